/*
 * Checks the /submit endpoint through JudgeClient against what lands in the database. The tests
 * cover the receipt against the stored rows, the question asked before a second submission, and
 * interviews without items. They also cover bad or forged requests that must write nothing
 * (compared with DumpTables snapshots) and closing web scoring after sign-in. The last test shows
 * that a served form's key makes a repeated post store only once, and servedForm rebuilds the
 * hidden fields a browser would send back.
 */
#include <gtest/gtest.h>

#include <regex>

#include "tests/server/ServerSite.h"

namespace corvane::test {
namespace {

std::string stored(ServerSite &site, const std::string &sql, const std::string &candidate,
                   int judge = 1) {
    // Binds the open interview, the candidate and the judge to the three placeholders in that
    // order, so each query must use them in that order.
    return site.db.text(sql, {ServerSite::kOpen, candidate, judge});
}

TEST(ServerSubmit, TheReceiptShowsTheStoredRowAndASecondSubmissionIsConfirmedFirst) {
    ServerSite site;
    JudgeClient judge(site.port());
    ASSERT_EQ(judge.signIn(ServerSite::kOpen, 1, ServerSite::password(1)), 303);
    const std::string c = ServerSite::candidate(2);
    auto r = judge.submit(c, {{"item1", "8"}, {"item2", "9"}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    // The %s takes a column name. col formats it into a 256-byte buffer and reads judge 1's row
    // for the candidate.
    const char *row =
        "SELECT %s FROM 考官打分 WHERE 面试代号 = ? AND 考生序号 = ? AND 评委序号 = ?";
    const auto col = [&](const char *column) {
        char sql[256];
        std::snprintf(sql, sizeof sql, row, column);
        return stored(site, sql, c);
    };
    EXPECT_EQ(ElementText(r->body, "receipt-total"), "86.00");
    // The receipt shows two decimals, while 面试总分 reads back as "86".
    EXPECT_EQ(col("面试总分"), "86");
    EXPECT_EQ(ElementText(r->body, "receipt-item-1"), col("结构1"));
    EXPECT_EQ(ElementText(r->body, "receipt-item-2"), col("结构2"));
    EXPECT_EQ(ElementText(r->body, "receipt-time"),
              stored(site,
                     "SELECT 提交时间 FROM 提交记录 WHERE 面试代号 = ? AND 考生序号 = ? AND "
                     "评委序号 = ?",
                     c));
    // The log keeps the total, then the values as typed, separated by "/", and then the judge's
    // address.
    EXPECT_EQ(stored(site,
                     "SELECT 提交分数 || '|' || 评委IP FROM 提交记录 WHERE 面试代号 = ? AND "
                     "考生序号 = ? AND 评委序号 = ?",
                     c),
              "86.00/8/9|127.0.0.1");
    EXPECT_EQ(site.db.text("SELECT 最后得分 FROM 考生得分 WHERE 考生序号 = ?", {c}), "86");

    // The scoring page marks the candidate with the submitted total.
    EXPECT_NE(judge.get("/score")->body.find("2号（已提交 86.00）考生2"), std::string::npos);

    // Again for the same candidate: a question first, nothing stored until it is confirmed.
    const auto before = DumpTables(site.db.conn());
    r = judge.submit(c, {{"item1", "85"}, {"item2", "90"}});
    ASSERT_TRUE(r);
    EXPECT_FALSE(ElementText(r->body, "confirm-message").empty());
    EXPECT_EQ(DumpTables(site.db.conn()), before);
    // The same values with confirm set are stored: 85 × 40% + 90 × 60% = 34 + 54 = 88.
    r = judge.submit(c, {{"item1", "85"}, {"item2", "90"}}, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(ElementText(r->body, "receipt-total"), "88.00");
    // Two rows, the first submission and the confirmed one; the question logged nothing.
    EXPECT_EQ(site.db.text("SELECT count(*) FROM 提交记录"), "2");
    EXPECT_EQ(col("结构1"), "85");

    // My submissions: newest first.
    auto mine = judge.get("/mine");
    ASSERT_TRUE(mine);
    // Each score labelled and kept on one line of its own.
    const auto newer = mine->body.find(
                   "总分 88.00</span> <span class=\"score-part\">综合分析 85</span>"),
               older = mine->body.find("总分 86.00</span> <span class=\"score-part\">综合分析 8<");
    EXPECT_NE(newer, std::string::npos);
    // Newest first: the 88.00 entry comes before the 86.00 one.
    EXPECT_LT(newer, older);
}

TEST(ServerSubmit, AnInterviewWithoutItemsTakesATotalUnderTheSessionsJudgeNumber) {
    // With no 结构字段 rows, the form takes a single total.
    ServerSite site(false);
    JudgeClient judge(site.port());
    ASSERT_EQ(judge.signIn(ServerSite::kOpen, 2, ServerSite::password(2)), 303);
    // A judge number in the form is not read: the session's number is used.
    auto r =
        judge.submit(ServerSite::candidate(1), {{"total", "85.5"}, {"judge", "3"}, {"pwXh", "3"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(ElementText(r->body, "receipt-total"), "85.50");
    EXPECT_EQ(site.db.text("SELECT count(*) FROM 提交记录"), "1");
    EXPECT_EQ(site.db.text("SELECT 评委序号 FROM 提交记录"), "2");
    // Judge 3's row still reads 0, so the form's judge and pwXh fields changed nothing.
    EXPECT_EQ(site.db.text("SELECT 面试总分 FROM 考官打分 WHERE 评委序号 = 3"), "0");
}

TEST(ServerSubmit, BadInputIsRefusedWithAPageAndNothingIsStored) {
    ServerSite site;
    JudgeClient judge(site.port());
    ASSERT_EQ(judge.signIn(ServerSite::kOpen, 1, ServerSite::password(1)), 303);
    const std::string csrf = judge.csrf();
    const std::string c = ServerSite::candidate(1);
    struct Case {
        const char *what;
        std::string body;                // form text as sent
        // Every case names its cookie; "none" sends no Cookie header at all.
        std::string cookie = "session";  // "session", "forged" or "none"
        int status;
        const char *shows;
    };
    // A valid candidate and token, which the cases extend or replace.
    const std::string base = "candidate=" + c + "&csrf=" + csrf;
    const Case cases[] = {
        {"forged cookie", base + "&item1=8&item2=9", "forged", 403, "登录已失效"},
        {"no cookie", base + "&item1=8&item2=9", "none", 403, "登录已失效"},
        {"no anti-forgery token", "candidate=" + c + "&item1=8&item2=9", "session", 403,
         "来源无效"},
        {"wrong anti-forgery token",
         "candidate=" + c + "&csrf=" + std::string(64, '0') + "&item1=8&item2=9", "session", 403,
         "来源无效"},
        {"candidate of another interview",
         "candidate=" + std::string(ServerSite::kOtherCandidate) + "&csrf=" + csrf +
             "&item1=8&item2=9",
         "session", 400, "不属于本场面试"},
        {"letters", base + "&item1=8a&item2=9", "session", 400, "0 到 100 之间的数字"},
        {"negative", base + "&item1=-1&item2=9", "session", 400, "0 到 100 之间的数字"},
        {"above the maximum", base + "&item1=8&item2=100.5", "session", 400, "0 到 100"},
        {"exponent", base + "&item1=1e999&item2=9", "session", 400, "0 到 100"},
        {"missing item", base + "&item1=8", "session", 400, "未填写"},
        {"item given twice", base + "&item1=8&item1=9&item2=9", "session", 400, "重复"},
        {"10,000 characters", base + "&item1=" + std::string(10000, '9') + "&item2=9", "session",
         413, "过大"},
        {"invalid UTF-8", base + "&item1=%FF%FE&item2=9", "session", 400, "不是有效的文本"},
        {"script in a score", base + "&item1=%3Cscript%3Ealert(1)%3C/script%3E&item2=9", "session",
         400, "0 到 100"},
        {"script as candidate", "candidate=%3Cscript%3E&csrf=" + csrf + "&item1=8&item2=9",
         "session", 400, "不属于本场面试"},
    };
    // One snapshot before all cases. Each case is compared with it, so the first case that writes
    // anything fails.
    const auto before = DumpTables(site.db.conn());
    for (const Case &k : cases) {
        httplib::Headers headers;
        if (k.cookie == "session") {
            headers.emplace("Cookie", "parlowen_session=" + judge.cookies["parlowen_session"]);
        } else if (k.cookie == "forged") {
            headers.emplace("Cookie", "parlowen_session=" + std::string(64, 'f'));
        }
        // Posts through the raw client, with no cookie jar and no fresh token. The body goes as
        // written, so repeated fields and broken percent-encoding reach the server.
        auto r = judge.http.Post("/submit", headers, k.body, "application/x-www-form-urlencoded");
        ASSERT_TRUE(r) << k.what;
        EXPECT_EQ(r->status, k.status) << k.what;
        EXPECT_NE(r->body.find(k.shows), std::string::npos) << k.what << "\n" << r->body;
        // No answer may echo the sent markup unescaped.
        EXPECT_EQ(r->body.find("<script>"), std::string::npos) << k.what;
        EXPECT_EQ(DumpTables(site.db.conn()), before) << k.what;
    }
    // The server keeps serving the judge.
    EXPECT_EQ(judge.submit(c, {{"item1", "8"}, {"item2", "9"}})->status, 200);
}

TEST(ServerSubmit, ClosingWebScoringAfterSignInRefusesTheNextSubmission) {
    ServerSite site;
    JudgeClient judge(site.port());
    ASSERT_EQ(judge.signIn(ServerSite::kOpen, 1, ServerSite::password(1)), 303);
    // The token is taken while the interview is still open.
    const std::string csrf = judge.csrf();
    // Web scoring is closed directly in the table, after the judge has signed in.
    site.db.exec("UPDATE 面试名称 SET 允许网页 = '否' WHERE 面试代号 = ?", {ServerSite::kOpen});
    const auto before = DumpTables(site.db.conn());
    auto r = judge.post(
        "/submit",
        {{"csrf", csrf}, {"candidate", ServerSite::candidate(1)}, {"item1", "8"}, {"item2", "9"}});
    ASSERT_TRUE(r);
    // The test expects a refusal page and an unchanged database, and afterwards the scoring page
    // must show its "closed" element.
    EXPECT_EQ(r->status, 403);
    EXPECT_NE(r->body.find("服务器端还未开放评委在网页录入评分！"), std::string::npos);
    EXPECT_EQ(DumpTables(site.db.conn()), before);
    EXPECT_FALSE(ElementText(judge.get("/score")->body, "closed").empty());
}

}  // namespace
}  // namespace corvane::test

namespace corvane::test {
namespace {

// The scoring form of a candidate with its hidden fields, as the browser sends it back.
httplib::Params servedForm(JudgeClient &judge, const std::string &candidate) {
    // An empty subject and the candidate in the query select that candidate's form.
    auto page = judge.get("/score?subject=&candidate=" + candidate);
    httplib::Params form;
    // Takes only hidden inputs with lowercase names and exactly this attribute order.
    static const std::regex hiddenField(
        "<input type=\"hidden\" name=\"([a-z]+)\" value=\"([^\"]*)\">");
    if (!page) {
        return form;
    }
    for (std::sregex_iterator it(page->body.begin(), page->body.end(), hiddenField), end; it != end;
         ++it) {
        // Params is a multimap, so keeping only the first occurrence stops the csrf from being
        // sent twice.
        if (form.count((*it)[1].str()) == 0) {  // the sign-out form repeats the csrf
            form.emplace((*it)[1].str(), (*it)[2].str());
        }
    }
    return form;
}

// A form sent again (its answer lost on the way) is stored once and answered with the receipt of
// its first arrival, without the question a second submission asks.
TEST(ServerSubmit, AFormSentAgainIsStoredOnceAndGetsItsFirstReceipt) {
    ServerSite site;
    JudgeClient judge(site.port());
    ASSERT_EQ(judge.signIn(ServerSite::kOpen, 1, ServerSite::password(1)), 303);
    const std::string c = ServerSite::candidate(3);
    httplib::Params form = servedForm(judge, c);
    // The served form carries a single 64-character submission key.
    ASSERT_EQ(form.count("key"), 1u);
    ASSERT_EQ(form.find("key")->second.size(), 64u);
    form.emplace("item1", "8");
    form.emplace("item2", "9");
    auto first = judge.post("/submit", form);
    ASSERT_TRUE(first);
    ASSERT_EQ(ElementText(first->body, "receipt-total"), "86.00") << first->body;
    // Posts the same key again, as a browser retrying would. There is no question, and the answer
    // repeats the first receipt and its time, with one logged row.
    auto again = judge.post("/submit", form);
    ASSERT_TRUE(again);
    EXPECT_EQ(ElementText(again->body, "receipt-total"), "86.00") << again->body;
    EXPECT_EQ(ElementText(again->body, "receipt-time"), ElementText(first->body, "receipt-time"));
    EXPECT_EQ(site.db.text("SELECT count(*) FROM 提交记录"), "1");
    // Every serving of the form is a new submission: the next one asks first, then stores.
    httplib::Params next = servedForm(judge, c);
    EXPECT_NE(next.find("key")->second, form.find("key")->second);
    next.emplace("item1", "9");
    next.emplace("item2", "9");
    auto asked = judge.post("/submit", next);
    ASSERT_TRUE(asked);
    EXPECT_FALSE(ElementText(asked->body, "confirm-message").empty());
    // Adding confirm=1 to the same fields stores it: 90.00, and two rows.
    next.emplace("confirm", "1");
    auto second = judge.post("/submit", next);
    ASSERT_TRUE(second);
    EXPECT_EQ(ElementText(second->body, "receipt-total"), "90.00");
    EXPECT_EQ(site.db.text("SELECT count(*) FROM 提交记录"), "2");
    // A key that is no key is refused.
    next.erase("key");
    next.emplace("key", "1234");
    auto bad = judge.post("/submit", next);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    EXPECT_EQ(site.db.text("SELECT count(*) FROM 提交记录"), "2");
}

}  // namespace
}  // namespace corvane::test
