/*
 * Tests the call and timer screens: their settings, the text and JSON built from call and clock
 * state, and the keyed routes that read that state from the database. The route test writes calls
 * and clock changes through store::screens on the site's connection and reads them back over HTTP.
 * It then starts a second server on the same database file and expects the same call JSON.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "store/RoomScreens.h"
#include "tests/server/ServerSite.h"
#include "tests/support/TempDir.h"
#include "web/server/ScreenRoutes.h"
#include "web/server/ServerConfig.h"

namespace corvane::webserver {
namespace {

using test::ServerSite;
using namespace std::chrono_literals;

// Wall-clock milliseconds since the epoch, the timestamps these tests hand to RecordCall,
// StartClock and StopClock.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(ScreenSettings, CallAndTimerAreOffUntilOnAndTakeTheirOwnKeys) {
    test::TempDir dir;
    std::stringstream base;
    base << std::ifstream(test::SettingsPath()).rdbuf();
    const std::string security = base.str().substr(0, base.str().find("[web]"));
    const auto load = [&](const std::string &web) {
        const std::string ini = dir.file("Corvane.ini");
        std::ofstream(ini) << security << "\n[web]\n" << web;
        return LoadServerConfig(ini, dir.path().string() + "/");
    };
    auto off = load("");
    ASSERT_TRUE(off.ok()) << off.error();
    EXPECT_FALSE(off->call || off->timer);
    auto on = load("call=on\ntimer=on\ntimer_key=CandidateTimer2026xyz\n");
    ASSERT_TRUE(on.ok()) << on.error();
    EXPECT_TRUE(on->call && on->timer);
    EXPECT_EQ(on->callKey.size(), 32u);
    EXPECT_NE(load("call=on\n")->callKey, on->callKey) << "a new key at every start";
    EXPECT_EQ(on->timerKey, "CandidateTimer2026xyz");
    // A value other than on, a key that is too short, and a key with spaces must each fail with an
    // error that names [web].
    for (const char *wrong : {"call=yes\n", "timer=on\ntimer_key=short\n",
                              "call=on\ncall_key=with spaces and more text\n"}) {
        auto refused = load(wrong);
        ASSERT_FALSE(refused.ok()) << wrong;
        EXPECT_NE(refused.error().find("[web]"), std::string::npos) << refused.error();
    }
}

TEST(ScreenState, CallTextAndJsonCarryNumbersOnly) {
    // The subject with a quote and <b> appears in neither the text nor the JSON, which hold only
    // the room, the number and the next numbers.
    const store::screens::Call third{"第3考场", "M", "会计\"<b>", 5, {6, 7, 8}, 0};
    EXPECT_EQ(CallText(third), "请 5 号考生 进入第3考场");
    EXPECT_EQ(CallText({"", "M", "会计", 12, {}, 0}), "请 12 号考生 进入考场");
    EXPECT_EQ(CallStateJson({third}),
              "{\"calls\":[{\"room\":\"第3考场\",\"text\":\"请 5 号考生 进入第3考场\","
              "\"number\":5,\"next\":[6,7,8]}]}");
    EXPECT_EQ(
        CallStateJson({{"A\"\\<", "M", "", 1, {}, 0}}),
        "{\"calls\":[{\"room\":\"A\\\"\\\\\\u003c\",\"text\":\"请 1 号考生 进入A\\\"\\\\\\u003c\","
        "\"number\":1,\"next\":[]}]}");
    // A 600-second clock started at 1000 ms and read at 2500 ms has 600000 − 1500 = 598500 ms
    // left.
    store::screens::RoomClock clock{store::screens::ClockState::Running, 600, 1000, 600, 1000};
    EXPECT_EQ(TimerStateJson(clock, 2500),
              "{\"state\":\"running\",\"remaining_ms\":598500,\"length_s\":600}");
}

// The screens exist only for addresses with their keys; they show what the database holds, so a
// restarted server shows the same.
TEST(ScreenRoutesTest, KeyedPagesFollowTheDatabase) {
    std::unique_ptr<ServerSite> site = std::make_unique<ServerSite>();
    httplib::Client http("127.0.0.1", site->port());
    const std::string call = std::string("/call?key=") + ServerSite::kCallKey;
    const std::string timer = std::string("/timer?key=") + ServerSite::kTimerKey;
    // Each request lacks the right key for its screen: it has no key, a wrong one, or the call key
    // on the timer. All get 404.
    for (const std::string &refused :
         {std::string("/call"), std::string("/call?key=wrong"), std::string("/call/state"),
          std::string("/timer?key=") + ServerSite::kCallKey, std::string("/timer/state?key=x")}) {
        auto r = http.Get(refused);
        ASSERT_TRUE(r) << refused;
        EXPECT_EQ(r->status, 404) << refused;
    }
    auto page = http.Get(call);
    ASSERT_TRUE(page && page->status == 200);
    EXPECT_NE(page->body.find("请候考人员耐心等候叫号"), std::string::npos);
    EXPECT_NE(page->body.find("/static/screens.js"), std::string::npos);

    auto &conn = site->db.conn();
    ASSERT_TRUE(store::screens::RecordCall(
                    conn, {"第3考场", ServerSite::kOpen, "综合管理", 2, {3, 4, 5}, nowMs()})
                    .ok());
    ASSERT_TRUE(
        store::screens::RecordCall(conn, {"第1考场", ServerSite::kOpen, "综合管理", 7, {}, nowMs()})
            .ok());
    // Yesterday's call of another room is no call today.
    ASSERT_TRUE(
        store::screens::RecordCall(
            conn, {"第9考场", ServerSite::kOpen, "综合管理", 9, {}, nowMs() - kCallShownMs - 1000})
            .ok());
    auto all = http.Get(std::string("/call/state?key=") + ServerSite::kCallKey);
    ASSERT_TRUE(all && all->status == 200);
    EXPECT_EQ(all->get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(all->body,
              "{\"calls\":[{\"room\":\"第1考场\",\"text\":\"请 7 号考生 进入第1考场\",\"number\":7,"
              "\"next\":[]},{\"room\":\"第3考场\",\"text\":\"请 2 号考生 进入第3考场\","
              "\"number\":2,\"next\":[3,4,5]}]}");
    // The room parameter, percent-encoded UTF-8, limits the page to that room's call.
    auto one = http.Get(call + "&room=%E7%AC%AC3%E8%80%83%E5%9C%BA");
    ASSERT_TRUE(one && one->status == 200);
    EXPECT_NE(one->body.find("请 2 号考生 进入第3考场"), std::string::npos);
    EXPECT_EQ(one->body.find("第1考场"), std::string::npos);
    EXPECT_NE(one->body.find("data-room=\"第3考场\""), std::string::npos);
    EXPECT_EQ(one->body.find("考生1<"), std::string::npos) << "no candidate's name";

    // The timer: its own room's countdown as the database holds it.
    auto idle = http.Get(std::string("/timer/state?key=") + ServerSite::kTimerKey);
    ASSERT_TRUE(idle && idle->status == 200);
    EXPECT_EQ(idle->body, "{\"state\":\"idle\",\"remaining_ms\":0,\"length_s\":0}");
    ASSERT_TRUE(store::screens::StartClock(conn, ServerSite::kRoom, 600, nowMs()).ok());
    const auto remaining = [&] {
        auto r = http.Get(std::string("/timer/state?key=") + ServerSite::kTimerKey);
        EXPECT_TRUE(r && r->status == 200);
        // 15 is the length of "remaining_ms":, so the number runs from there up to the next comma.
        const auto at = r->body.find("\"remaining_ms\":") + 15;
        return std::stoll(r->body.substr(at, r->body.find(',', at) - at));
    };
    const long long first = remaining();
    // A clock freshly started at 600 s has between 540000 and 600000 ms left, which allows for a
    // slow machine.
    EXPECT_GT(first, 540'000);
    EXPECT_LE(first, 600'000);
    site->advance(30s);
    // After advance(30s), the countdown must have lost at least 30000 ms.
    EXPECT_LE(remaining(), first - 30'000);
    ASSERT_TRUE(store::screens::StopClock(conn, ServerSite::kRoom, 500, nowMs()).ok());
    // A stopped clock holds exactly the 500 s it was stopped with and no longer counts down.
    EXPECT_EQ(remaining(), 500'000);
    auto timerPage = http.Get(timer);
    ASSERT_TRUE(timerPage && timerPage->status == 200);
    EXPECT_NE(timerPage->body.find("id=\"clock\""), std::string::npos);
    EXPECT_NE(timerPage->body.find("第3考场"), std::string::npos);

    // Another server on the same database, as after a restart, shows the same calls.
    ServerOptions o;
    o.databasePath = site->db.path;
    o.databasePassword = test::DatabasePassword();
    o.listen = "127.0.0.1";
    o.port = 0;
    o.callKey = ServerSite::kCallKey;
    JudgeServer second(o);
    ASSERT_TRUE(second.bind().ok());
    std::thread runner([&second] { second.run(); });
    // Join is declared after runner, so it is destroyed first. The server is stopped and the
    // thread joined before the std::thread destructor runs, even when an ASSERT below returns
    // early.
    struct Join {
        JudgeServer &server;
        std::thread &thread;
        ~Join() {
            server.stop();
            thread.join();
        }
    } join{second, runner};
    httplib::Client restarted("127.0.0.1", second.port());
    auto again = restarted.Get(std::string("/call/state?key=") + ServerSite::kCallKey);
    ASSERT_TRUE(again);
    // The second server must produce the same JSON byte for byte, since the calls are read from
    // the database.
    EXPECT_EQ(again->body, all->body);
}

}  // namespace
}  // namespace corvane::webserver
