/*
 * Checks that scoring done all at once gives the same result as scoring done one by one. Every
 * judge runs a thread that scores its room either over HTTP through one of the server processes or
 * through the library, and all threads start together on a latch. The submission log left in the
 * database is then replayed in stored order through the ShowAll library on a fresh database file.
 * Every final table is compared row by row. The parameter picks a database file or the PostgreSQL
 * test server.
 */
#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/Connection.h"
#include "store/Database.h"
#include "tests/centre/CentreSite.h"
#include "tests/support/ServerDatabase.h"
#include "tests/support/TempDir.h"
#include "web/parlowen.h"

using namespace corvane;
using namespace corvane::centre;

namespace {

// A judge's server is picked as room % kServers, so room 7 goes to server 1.
constexpr int kServers = 3;
// Every fifth room's judges score through the library (as another page host would), the rest
// over HTTP, spread over the servers.
constexpr int kLibraryEvery = 5;
// After scoring each of its candidates once, a judge changes its first two scores.
constexpr int kChanges = 2;

// Throws with the connection's error rather than returning it, so callers can use the connection
// directly.
std::unique_ptr<store::Connection> open(const std::string &location, const std::string &password) {
    auto conn = store::Connection::open(location, password);
    if (!conn) {
        throw std::runtime_error(conn.error());
    }
    return std::move(conn).value();
}

// One judge's whole day: every candidate of the room once, then a few changes.
void scoreDay(const Judge &judge, const std::string &location, int port,
              std::vector<std::string> &errors, std::mutex &mutex, std::latch &start) {
    // Only HTTP judges get a browser; port 0 means scoring through the library at location.
    std::unique_ptr<JudgeBrowser> browser;
    std::string error;
    if (port != 0) {
        browser = std::make_unique<JudgeBrowser>(port, judge);
        error = browser->signIn();
    }
    // Reached even when sign-in failed; the latch counts every judge, so skipping it would leave
    // all other threads waiting.
    start.arrive_and_wait();
    // Every candidate once with round 0, then the first kChanges candidates again with round 1; a
    // judge needs at least kChanges candidates.
    std::vector<std::pair<std::string, int>> plan;
    for (const auto &c : judge.candidates) {
        plan.emplace_back(c, 0);
    }
    for (int k = 0; k < kChanges; ++k) {
        plan.emplace_back(judge.candidates[static_cast<std::size_t>(k)], 1);
    }
    for (const auto &[candidate, n] : plan) {
        // The first error stops the judge, and only that error is kept.
        if (!error.empty()) {
            break;
        }
        const auto [a, b] = ItemScores(judge, candidate, n);
        error = browser ? browser->submit(candidate, a, b)
                        : SubmitThroughLibrary(location, judge, candidate, a, b);
    }
    if (!error.empty()) {
        // All threads share errors, so it is appended under the mutex.
        std::lock_guard lock(mutex);
        errors.push_back("面试 " + judge.interview + " 评委 " + std::to_string(judge.number) +
                         "：" + error);
    }
}

}  // namespace

// 30 rooms of 7 judges submit at once through three judges' servers and the library; the scores,
// totals and ranks left in the database equal those of the same submissions replayed one by one,
// in the order they were stored, on a fresh database.
// On a database file as on a server: every server shares the one database.
class CentreConcurrency : public testing::TestWithParam<bool> {};

TEST_P(CentreConcurrency, RoomsSubmittingAtOnceEqualASerialReplay) {
    const bool onServer = GetParam();
    if (onServer && !test::OnServer()) {
        GTEST_SKIP() << "runs on the PostgreSQL test server (ctest -L postgres)";
    }
    test::TempDir dir;
    std::optional<test::ServerDatabase> server;
    if (onServer) {
        server.emplace();
    }
    // On the file engine the URL is the path of Data.mdb in the temporary folder.
    const std::string url = onServer ? server->url() : dir.file("Data.mdb");
    const std::string password = DatabasePassword();
    const CentreShape shape;
    {
        Status fresh = store::CreateDatabase(url, password);
        ASSERT_TRUE(fresh.ok()) << fresh.error();
        Status filled = FillCentre(*open(url, password), shape);
        ASSERT_TRUE(filled.ok()) << filled.error();
    }
    std::vector<std::unique_ptr<ServerProcess>> servers;
    for (int s = 0; s < kServers; ++s) {
        // On a server each process gets its own folder; on a file all share the folder holding
        // Data.mdb.
        const std::string folder =
            onServer ? dir.file("server" + std::to_string(s)) : dir.path().string();
        servers.push_back(std::make_unique<ServerProcess>(folder, url, 0));  // any free port
    }
    for (auto &s : servers) {
        ASSERT_TRUE(s->waitReady()) << "服务器未启动，端口 " << s->port();
    }

    const std::vector<Judge> judges = Judges(shape);
    std::vector<std::string> errors;
    std::mutex mutex;
    std::latch start(static_cast<std::ptrdiff_t>(judges.size()));
    std::vector<std::thread> day;
    for (const Judge &j : judges) {
        // With kLibraryEvery 5 rooms 4, 9, 14 and so on score through the library.
        const bool library = j.room % kLibraryEvery == kLibraryEvery - 1;
        const int port = library ? 0 : servers[static_cast<std::size_t>(j.room % kServers)]->port();
        // The judges vector outlives the threads, which are all joined before it is used again, so
        // references to it are passed.
        day.emplace_back(scoreDay, std::cref(j), std::cref(url), port, std::ref(errors),
                         std::ref(mutex), std::ref(start));
    }
    for (auto &t : day) {
        t.join();
    }
    if (!errors.empty()) {
        for (auto &s : servers) {
            ADD_FAILURE() << "端口 " << s->port() << " 的服务器：\n" << s->logTail();
        }
    }
    servers.clear();
    // errors.front() sits in the failure message, which gtest only streams when the assertion
    // fails, so it is never read on an empty vector.
    ASSERT_TRUE(errors.empty()) << errors.size() << " 位评委未完成，第一位：" << errors.front();

    auto centre = open(url, password);
    const auto log = SubmissionLog(*centre);
    const std::size_t perJudge = static_cast<std::size_t>(shape.candidatesPerRoom + kChanges);
    ASSERT_EQ(log.size(), judges.size() * perJudge);
    const auto together = FinalTables(*centre);

    // The replay always runs on a database file, also when the live run used PostgreSQL.
    const std::string replayPath = dir.file("replay.mdb");
    centre.reset();
    ASSERT_TRUE(store::CreateDatabase(replayPath, password).ok());
    auto replay = open(replayPath, password);
    ASSERT_TRUE(FillCentre(*replay, shape).ok());
    // One page object replays every submission in log order; an empty error string means it was
    // accepted.
    ShowAll *page = ShowAll_Create();
    for (const auto &s : log) {
        ShowAll_CountPf(page, replayPath.c_str(), password.c_str(), s.interview.c_str(),
                        s.candidate.c_str(), s.judge.c_str(), s.scores.c_str(), s.address.c_str());
        const char *error = nullptr;
        ShowAll_ErrorStr(page, &error);
        ASSERT_STREQ(error, "") << s.interview << " " << s.candidate << " " << s.judge;
    }
    ShowAll_Release(page);
    const auto serial = FinalTables(*replay);

    for (const auto &[table, rows] : serial) {
        // at() throws when the live run lacks a table of the replay.
        const auto &live = together.at(table);
        ASSERT_EQ(live.size(), rows.size()) << table;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            ASSERT_EQ(live[r], rows[r]) << table << " 第 " << r + 1 << " 行";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, CentreConcurrency, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &param) {
                             return param.param ? "PostgreSQL" : "DatabaseFile";
                         });
