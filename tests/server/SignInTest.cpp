#include <gtest/gtest.h>

#include "store/SignInLocks.h"
#include "tests/server/ServerSite.h"
#include "web/server/ServerContext.h"

namespace corvane::test {
namespace {

constexpr const char *kWrong = "面试、评委序号或登录密码不正确";
constexpr const char *kLocked = "登录失败次数过多";

TEST(ServerSignIn, RightCredentialsOpenASessionAndEveryWrongPartGetsTheSameAnswer) {
    ServerSite site;
    struct Case {
        const char *what;
        std::string interview;
        int judge;
        std::string password;
    };
    const Case wrong[] = {
        {"wrong password", ServerSite::kOpen, 1, ServerSite::password(2)},
        {"judge not on the roster", ServerSite::kOpen, 9, ServerSite::password(1)},
        {"interview closed for the web", ServerSite::kClosed, 1, ServerSite::password(1)},
        {"unknown interview", "19990101000000", 1, ServerSite::password(1)},
        {"password not 8 digits", ServerSite::kOpen, 1, "1234567"},
    };
    for (const Case &c : wrong) {
        JudgeClient judge(site.port());
        EXPECT_EQ(judge.signIn(c.interview, c.judge, c.password), 401) << c.what;
        EXPECT_NE(judge.lastBody.find(kWrong), std::string::npos) << c.what;
        EXPECT_FALSE(judge.cookies.count("parlowen_session")) << c.what;
        auto page = judge.get("/score");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 303) << c.what;
    }
    JudgeClient judge(site.port());
    auto login = judge.get("/login");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->body.find("已结束的面试"), std::string::npos)
        << "closed interviews not offered";
    EXPECT_NE(login->body.find("公务员面试&lt;script&gt;"), std::string::npos);
    auto r = judge.post("/login", {{"token", judge.cookies["parlowen_signin"]},
                                   {"interview", ServerSite::kOpen},
                                   {"judge", "2"},
                                   {"password", ServerSite::password(2)}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 303);
    const std::string setCookie = r->get_header_value("Set-Cookie");
    EXPECT_NE(setCookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(setCookie.find("SameSite=Strict"), std::string::npos);
    EXPECT_EQ(judge.cookies["parlowen_session"].size(), 64u);
    auto page = judge.get("/score");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(ElementText(page->body, "who"), "评委 2");

    // Every attempt is logged with address and judge number; no password ever is.
    const auto log = site.log();
    EXPECT_EQ(log.size(), std::size(wrong) + 1);
    for (const auto &line : log) {
        EXPECT_NE(line.find("地址=127.0.0.1"), std::string::npos) << line;
        EXPECT_NE(line.find("评委="), std::string::npos) << line;
        for (int j = 1; j <= 3; ++j) {
            EXPECT_EQ(line.find(ServerSite::password(j)), std::string::npos) << line;
        }
    }
}

TEST(ServerSignIn, SignInWithoutTheFormsTokenIsRefused) {
    ServerSite site;
    JudgeClient judge(site.port());
    auto r = judge.post("/login", {{"token", std::string(64, 'a')},
                                   {"interview", ServerSite::kOpen},
                                   {"judge", "1"},
                                   {"password", ServerSite::password(1)}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_FALSE(judge.cookies.count("parlowen_session"));
}

TEST(ServerSignIn, WrongTriesHoldUpTheJudgeWithGrowingWaitsUntilTheOperatorLiftsThem) {
    ServerSite site(true, 6);
    JudgeClient judge(site.port());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(judge.signIn(ServerSite::kOpen, 1, "00000000"), 401);
    }
    // Held up: even the right password is refused for a while, with its own message.
    EXPECT_EQ(judge.signIn(ServerSite::kOpen, 1, ServerSite::password(1)), 429);
    EXPECT_NE(judge.lastBody.find(kLocked), std::string::npos);
    EXPECT_NE(judge.lastBody.find("15 秒后再试"), std::string::npos);
    // Another judge from the same address may still sign in.
    JudgeClient other(site.port());
    EXPECT_EQ(other.signIn(ServerSite::kOpen, 2, ServerSite::password(2)), 303);

    site.advance(std::chrono::seconds(15));
    EXPECT_EQ(judge.signIn(ServerSite::kOpen, 1, "00000000"), 401);
    site.advance(std::chrono::seconds(29));
    EXPECT_EQ(judge.signIn(ServerSite::kOpen, 1, ServerSite::password(1)), 429) << "now 30 s";
    // The operator lifts the lock in the desktop program, through the shared table.
    auto locks = store::signin::Current(site.db.conn(), 0);
    ASSERT_TRUE(locks.ok());
    ASSERT_EQ(locks->size(), 1u);
    EXPECT_EQ((*locks)[0].judge, 1);
    EXPECT_EQ((*locks)[0].address, "127.0.0.1");
    ASSERT_TRUE(store::signin::Lift(site.db.conn(), (*locks)[0]).ok());
    EXPECT_EQ(judge.signIn(ServerSite::kOpen, 1, ServerSite::password(1)), 303);

    // Twenty wrong tries from one address, spread over judge numbers, hold up the address (the
    // right password above started its count again).
    for (int judgeNo = 7; judgeNo <= 16; ++judgeNo) {
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(judge.signIn(ServerSite::kOpen, judgeNo, "00000000"), 401);
        }
    }
    EXPECT_EQ(judge.signIn(ServerSite::kOpen, 6, ServerSite::password(6)), 429);
    EXPECT_NE(judge.lastBody.find("5 分钟后再试"), std::string::npos);
    site.advance(std::chrono::minutes(5));
    EXPECT_EQ(judge.signIn(ServerSite::kOpen, 6, ServerSite::password(6)), 303);
}

TEST(ServerSignIn, SessionsEndAfterFourHoursIdleAndOnSignOut) {
    ServerSite site;
    JudgeClient judge(site.port());
    ASSERT_EQ(judge.signIn(ServerSite::kOpen, 1, ServerSite::password(1)), 303);
    site.advance(std::chrono::hours(4) - std::chrono::seconds(1));
    EXPECT_EQ(judge.get("/score")->status, 200) << "use keeps the session alive";
    site.advance(std::chrono::hours(4) - std::chrono::seconds(1));
    EXPECT_EQ(judge.get("/mine")->status, 200);
    site.advance(std::chrono::hours(4));
    EXPECT_EQ(judge.get("/score")->status, 303) << "four idle hours end it";

    ASSERT_EQ(judge.signIn(ServerSite::kOpen, 1, ServerSite::password(1)), 303);
    const std::string token = judge.cookies["parlowen_session"];
    auto out = judge.post("/logout", {{"csrf", judge.csrf()}});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, 303);
    judge.cookies["parlowen_session"] = token;  // an old token does not come back to life
    EXPECT_EQ(judge.get("/score")->status, 303);
}

// A field of the sign-in form that carries a line break never forges a line of the log: one-line
// fields refuse control characters (counting no try), and every logged field is escaped.
TEST(ServerSignIn, ControlCharactersNeverForgeALogLine) {
    ServerSite site;
    JudgeClient judge(site.port());
    const std::string forged =
        std::string(ServerSite::kOpen) +
        "\r\n[2024-06-19 09:00:00] 登录成功 地址=10.0.0.9 面试=" + ServerSite::kOpen + " 评委=1";
    EXPECT_EQ(judge.signIn(forged, 1, "00000000"), 400);
    EXPECT_EQ(site.db.text("SELECT count(*) FROM corvane_signin_lock"), "0");
    for (const std::string &line : site.log()) {
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        EXPECT_EQ(line.find("登录成功"), std::string::npos) << line;
    }
    EXPECT_EQ(webserver::LogSafe("a\r\nb\\c\x7f"), "a\\x0d\\x0ab\\\\c\\x7f");
}

// Digits typed with a Chinese input method are full-width: they sign in and score as the digits
// they show.
TEST(ServerSignIn, FullWidthDigitsSignInAndScore) {
    ServerSite site;
    JudgeClient judge(site.port());
    ASSERT_EQ(judge.signIn(ServerSite::kOpen, 1, "１２３４５６７１"), 303);
    auto r = judge.submit(ServerSite::candidate(1), {{"item1", "８"}, {"item2", "８．５"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(ElementText(r->body, "receipt-total"), "83.00") << r->body;
    EXPECT_EQ(site.db.text("SELECT 提交分数 FROM 提交记录"), "83.00/8/8.5");
}

// A restart of the server signs nobody out: the session lives in the database, under its token's
// digest only, with the same idle time; a form typed before the restart is stored after it.
TEST(ServerSignIn, SessionsOutliveARestartAndTheDatabaseHoldsNoToken) {
    ServerSite site;
    JudgeClient before(site.port());
    ASSERT_EQ(before.signIn(ServerSite::kOpen, 2, ServerSite::password(2)), 303);
    const std::string token = before.cookies["parlowen_session"];
    const std::string csrf = before.csrf();
    ASSERT_FALSE(csrf.empty());
    EXPECT_EQ(site.db.text("SELECT count(*) FROM corvane_web_session"), "1");
    EXPECT_EQ(site.db.text("SELECT count(*) FROM corvane_web_session WHERE token_digest = ? OR "
                           "judge_key = ? OR interview = ?",
                           {token, token, token}),
              "0");

    site.restart();
    JudgeClient after(site.port());
    after.cookies = before.cookies;
    EXPECT_EQ(after.get("/score")->status, 200);
    EXPECT_EQ(after.csrf(), csrf);
    // The form's anti-forgery token of before the restart still holds.
    auto r = after.post(
        "/submit",
        {{"csrf", csrf}, {"candidate", ServerSite::candidate(1)}, {"item1", "8"}, {"item2", "9"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(ElementText(r->body, "receipt-total"), "86.00") << r->body;
    EXPECT_EQ(site.db.text("SELECT 评委序号 FROM 提交记录"), "2");

    site.restart();
    site.advance(std::chrono::hours(4));
    JudgeClient late(site.port());
    late.cookies = before.cookies;
    EXPECT_EQ(late.get("/score")->status, 303) << "four idle hours end it, restart or not";
    EXPECT_EQ(site.db.text("SELECT count(*) FROM corvane_web_session"), "0");
}

}  // namespace
}  // namespace corvane::test
