// Submission keys: a form sent again is stored once and answered as stored, by CountPf and by the
// batch path alike; a key is never taken over by another judge's or candidate's submission.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <utility>

#include "store/Database.h"
#include "tests/web/WebFixture.h"
#include "web/SubmissionKeys.h"

namespace corvane::test {
namespace {

constexpr const char *kCode = "20240619090000";
constexpr const char *kFirst = "202406190001";
constexpr const char *kSecond = "202406190002";

class SubmissionKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_db.addInterview(kCode, "是");
        m_db.addJudges(kCode, 3);
        m_db.addCandidate(kCode, kFirst, "综合管理", 1);
        m_db.addCandidate(kCode, kSecond, "综合管理", 2);
    }

    web::Submission keyed(const std::string &candidate, const std::string &judge,
                          const std::string &scores, const std::string &key) {
        web::Submission s = m_db.submission(kCode, candidate, judge, scores);
        s.key = key;
        return s;
    }

    std::string judgeTotal(const std::string &candidate, int judge) {
        return m_db.text("SELECT 面试总分 FROM 考官打分 WHERE 考生序号 = ? AND 评委序号 = ?",
                         {candidate, judge});
    }

    WebDatabase m_db;
};

TEST_F(SubmissionKeyTest, AFormSentAgainIsStoredOnceAndAnsweredAsStored) {
    const std::string key = web::NewSubmissionKey();
    web::ShowAllObject web = MakeShowAll();
    web.countPf(keyed(kFirst, "1", "85", key));
    ASSERT_EQ(web.errorStr(), "");
    // The same form again, even from another object (a reloaded page), and once more with other
    // scores typed meanwhile: the first submission stands.
    web::ShowAllObject other = MakeShowAll();
    other.countPf(keyed(kFirst, "1", "85", key));
    EXPECT_EQ(other.errorStr(), "");
    web.countPf(keyed(kFirst, "1", "60", key));
    EXPECT_EQ(web.errorStr(), "");
    EXPECT_EQ(m_db.count("提交记录"), 1);
    EXPECT_EQ(m_db.count("corvane_submission_key"), 1);
    EXPECT_EQ(judgeTotal(kFirst, 1), "85");
    // A new form is a new submission.
    web.countPf(keyed(kFirst, "1", "70", web::NewSubmissionKey()));
    EXPECT_EQ(web.errorStr(), "");
    EXPECT_EQ(m_db.count("提交记录"), 2);
    EXPECT_EQ(judgeTotal(kFirst, 1), "70");
}

TEST_F(SubmissionKeyTest, AKeyOfAnotherSubmissionOrOfNoFormIsRefusedAndNothingIsWritten) {
    const std::string key = web::NewSubmissionKey();
    web::ShowAllObject web = MakeShowAll();
    web.countPf(keyed(kFirst, "1", "85", key));
    ASSERT_EQ(web.errorStr(), "");
    const TableDump before = m_db.dump();
    struct Case {
        std::string candidate, judge, key, error;
    };
    const std::vector<Case> cases = {
        {kFirst, "2", key, "保存错误：提交编号已用于另一份评分"},
        {kSecond, "1", key, "保存错误：提交编号已用于另一份评分"},
        {kFirst, "1", "not-a-key", "保存错误：提交编号无效"},
        {kFirst, "1", key.substr(1), "保存错误：提交编号无效"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.candidate + " " + c.judge + " " + c.key);
        web.countPf(keyed(c.candidate, c.judge, "90", c.key));
        EXPECT_EQ(web.errorStr(), c.error);
    }
    EXPECT_EQ(ChangedTables(before, m_db.dump()), "");
}

// The batch path: keys already stored are answered as stored; the others are stored, each once,
// also when one key comes twice in the same batch.
TEST_F(SubmissionKeyTest, ABatchStoresEachKeyOnce) {
    const std::string stored = web::NewSubmissionKey(), fresh = web::NewSubmissionKey();
    web::ShowAllObject web = MakeShowAll();
    web.countPf(keyed(kFirst, "1", "85", stored));
    ASSERT_EQ(web.errorStr(), "");
    const std::vector<std::string> texts = web.countPfBatch({
        keyed(kFirst, "1", "85", stored),
        keyed(kFirst, "2", "75", fresh),
        keyed(kSecond, "3", "65", {}),
        keyed(kFirst, "2", "75", fresh),
    });
    EXPECT_EQ(texts, std::vector<std::string>(4, ""));
    EXPECT_EQ(m_db.count("提交记录"), 3);
    EXPECT_EQ(m_db.count("corvane_submission_key"), 3);
    EXPECT_EQ(judgeTotal(kFirst, 2), "75");
    EXPECT_EQ(judgeTotal(kSecond, 3), "65");
}

// A database made before submission keys gains their table when opened, and its interviews'
// keys go with the interview.
TEST_F(SubmissionKeyTest, AnOlderDatabaseGainsTheKeysWhenOpened) {
    if (OnServer()) {
        ASSERT_TRUE(m_db.conn().execute("DROP TABLE corvane_submission_key"));
        ASSERT_TRUE(m_db.conn().execute("DELETE FROM corvane_security WHERE name = 'additions'"));
    } else {
        ASSERT_TRUE(m_db.conn().execute("DROP TRIGGER corvane_submission_key_删除"));
        ASSERT_TRUE(m_db.conn().execute("DROP TABLE corvane_submission_key"));
    }
    ASSERT_TRUE(store::AddOwnTables(m_db.conn()));
    web::ShowAllObject web = MakeShowAll();
    web.countPf(keyed(kFirst, "1", "85", web::NewSubmissionKey()));
    ASSERT_EQ(web.errorStr(), "");
    EXPECT_EQ(m_db.count("corvane_submission_key"), 1);
    ASSERT_TRUE(m_db.conn().execute("DELETE FROM 面试名称 WHERE 面试代号 = ?", {kCode}));
    EXPECT_EQ(m_db.count("corvane_submission_key"), 0);
}

// Between the web object and the test server: passes everything on, but once armed, cuts the
// connection right after the server has answered a COMMIT, before the answer reaches the client.
// The transaction is committed; the client sees only a lost connection.
class CommitCutter final {
public:
    // Relays the server's socket in `serverDir` through a socket of its own.
    explicit CommitCutter(std::string serverDir) : m_serverDir(std::move(serverDir)) {
        m_listener = socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un addr = address(m_dir.path().string());
        ok = ::bind(m_listener, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0 &&
             listen(m_listener, 16) == 0 && pipe(m_stop) == 0;
        if (ok) {
            m_thread = std::thread([this] { relay(); });
        }
    }
    ~CommitCutter() {
        if (m_thread.joinable()) {
            (void)!write(m_stop[1], "x", 1);
            m_thread.join();
        }
        for (int fd : {m_listener, m_stop[0], m_stop[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    CommitCutter(const CommitCutter &) = delete;
    CommitCutter &operator=(const CommitCutter &) = delete;

    // The test server's URL through the relay, with a password file naming the relay's folder.
    std::string url(const std::string &serverUrl) {
        const std::string folder = m_dir.path().string();
        std::ifstream in(std::getenv("PGPASSFILE"));
        std::ofstream out(m_dir.file("pgpass"));
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(m_serverDir + ":", 0) == 0) {
                out << folder << line.substr(m_serverDir.size()) << "\n";
            }
        }
        out.close();
        chmod(m_dir.file("pgpass").c_str(), 0600);
        std::string u = serverUrl;
        u.replace(u.find(m_serverDir), m_serverDir.size(), folder);
        return u + "&passfile=" + m_dir.file("pgpass");
    }
    // The next COMMIT is cut off; cuts() counts the cuts made.
    void arm() { m_armed = true; }
    int cuts() const { return m_cuts; }

    bool ok = false;

private:
    static sockaddr_un address(const std::string &folder) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::string name = folder + "/.s.PGSQL.5432";
        name.copy(a.sun_path, sizeof a.sun_path - 1);
        return a;
    }

    void relay() {
        std::vector<std::pair<int, int>> pairs;  // client, server
        for (;;) {
            std::vector<pollfd> fds{{m_stop[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            for (const auto &[client, server] : pairs) {
                fds.push_back({client, POLLIN, 0});
                fds.push_back({server, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), -1) < 0 || fds[0].revents != 0) {
                break;
            }
            if (fds[1].revents & POLLIN) {
                const int client = accept(m_listener, nullptr, nullptr);
                const int server = socket(AF_UNIX, SOCK_STREAM, 0);
                const sockaddr_un addr = address(m_serverDir);
                if (connect(server, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0) {
                    pairs.emplace_back(client, server);
                } else {
                    close(client);
                    close(server);
                }
            }
            std::vector<std::pair<int, int>> kept;
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                const auto [client, server] = pairs[i];
                const bool alive = pass(client, server, fds[2 + 2 * i].revents, true) &&
                                   pass(server, client, fds[3 + 2 * i].revents, false);
                if (alive) {
                    kept.emplace_back(client, server);
                } else {
                    close(client);
                    close(server);
                }
            }
            pairs = std::move(kept);
        }
        for (const auto &[client, server] : pairs) {
            close(client);
            close(server);
        }
    }

    // Passes what `from` has to `to`; false when the pair is to be closed.
    bool pass(int from, int to, short revents, bool fromClient) {
        if (revents == 0) {
            return true;
        }
        char buf[65536];
        const ssize_t n = read(from, buf, sizeof buf);
        if (n <= 0) {
            return false;
        }
        const std::string chunk(buf, static_cast<std::size_t>(n));
        if (write(to, buf, static_cast<std::size_t>(n)) != n) {
            return false;
        }
        if (!fromClient || !m_armed ||
            chunk.find(std::string("COMMIT\0", 7)) == std::string::npos) {
            return true;
        }
        // The server's answer to the COMMIT (its command tag) is read and dropped with the
        // connection.
        std::string answer;
        while (answer.find(std::string("COMMIT\0", 7)) == std::string::npos) {
            const ssize_t m = read(to, buf, sizeof buf);
            if (m <= 0) {
                break;
            }
            answer.append(buf, static_cast<std::size_t>(m));
        }
        m_armed = false;
        ++m_cuts;
        return false;
    }

    TempDir m_dir;
    std::string m_serverDir;
    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    std::atomic<bool> m_armed{false};
    std::atomic<int> m_cuts{0};
    std::thread m_thread;
};

// The connection is lost just after the server committed: the judge is told the submission is
// stored, a resend stores nothing more, and a batch whose commit was cut, made again one by one,
// logs each submission once.
TEST_F(SubmissionKeyTest, ACommitWhoseAnswerIsLostIsReportedAsStoredAndStoredOnce) {
    if (!OnServer()) {
        GTEST_SKIP() << "needs the test server (ctest -L postgres)";
    }
    const std::string base = m_db.path();
    const std::size_t host = base.find("host=") + 5;
    const std::size_t end = base.find('&', host);
    CommitCutter cutter(base.substr(host, end == std::string::npos ? end : end - host));
    ASSERT_TRUE(cutter.ok);
    const std::string url = cutter.url(base);
    const auto through = [&](web::Submission s) {
        s.dataFn = url;
        return s;
    };
    web::ShowAllObject web = MakeShowAll();
    web.countPf(through(keyed(kFirst, "1", "85", web::NewSubmissionKey())));
    ASSERT_EQ(web.errorStr(), "");

    const web::Submission cut = through(keyed(kFirst, "2", "75", web::NewSubmissionKey()));
    cutter.arm();
    web.countPf(cut);
    EXPECT_EQ(cutter.cuts(), 1);
    EXPECT_EQ(web.errorStr(), "");
    web.countPf(cut);
    EXPECT_EQ(web.errorStr(), "");
    EXPECT_EQ(m_db.count("提交记录"), 2);
    EXPECT_EQ(judgeTotal(kFirst, 2), "75");

    cutter.arm();
    const std::vector<std::string> texts =
        web.countPfBatch({through(keyed(kSecond, "1", "60", {})),
                          through(keyed(kSecond, "2", "70", web::NewSubmissionKey()))});
    EXPECT_EQ(cutter.cuts(), 2);
    EXPECT_EQ(texts, std::vector<std::string>(2, ""));
    EXPECT_EQ(m_db.count("提交记录"), 4);
    EXPECT_EQ(m_db.count("corvane_submission_key"), 4);
}

}  // namespace
}  // namespace corvane::test
