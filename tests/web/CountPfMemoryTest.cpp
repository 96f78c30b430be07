// A web connection lives as long as the server: what it keeps must not grow with the submissions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>

#include "tests/web/WebFixture.h"

namespace corvane::test {
namespace {

constexpr const char *kCode = "20240619090000";

// Points the temporary folder at memory while it lives: twenty thousand synchronous commits on
// disk take minutes and show nothing more.
class TempFolderInMemory final {
public:
    TempFolderInMemory() {
        if (const char *old = std::getenv("TMPDIR")) {
            m_old = old;
        }
        std::error_code ec;
        if (std::filesystem::is_directory("/dev/shm", ec)) {
            ::setenv("TMPDIR", "/dev/shm", 1);
        }
    }
    ~TempFolderInMemory() {
        if (m_old) {
            ::setenv("TMPDIR", m_old->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    TempFolderInMemory(const TempFolderInMemory &) = delete;
    TempFolderInMemory &operator=(const TempFolderInMemory &) = delete;

private:
    std::optional<std::string> m_old;
};

// Submissions that vary in everything that shapes a statement: which judges have scored, how
// many pieces a score list has, which candidate and subject.
TEST(CountPfMemory, VariedSubmissionsLeaveTheStatementCacheAtItsBound) {
    const TempFolderInMemory inMemory;
    WebDatabase db;
    db.addInterview(kCode, "是");
    db.addItems(kCode, {20, 20, 20, 20, 20});
    db.addJudges(kCode, 7);
    for (int c = 1; c <= 40; ++c) {
        db.addCandidate(kCode, "20240619" + std::to_string(1000 + c), c % 2 ? "甲" : "乙", c);
    }
    web::ShowAllObject web = MakeShowAll();
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> candidate(1, 40), judge(1, 7), pieces(1, 101), score(0, 10);
    // On a server every submission is a round trip or more: fewer of them still shape far more
    // statements than the cache keeps.
    const int submissions = OnServer() ? 1500 : 20000;
    for (int i = 0; i < submissions; ++i) {
        std::string scores = std::to_string(score(rng));
        for (int k = pieces(rng); k > 1; --k) {
            scores += "/" + std::to_string(score(rng));
        }
        web.countPf(db.submission(kCode, "20240619" + std::to_string(1000 + candidate(rng)),
                                  std::to_string(judge(rng)), scores));
        ASSERT_EQ(web.errorStr(), "") << "submission " << i;
    }
    ASSERT_NE(web.connection(), nullptr);
    EXPECT_EQ(web.connection()->cachedStatementCount(), store::Connection::kStatementCacheSize);
}

}  // namespace
}  // namespace corvane::test
