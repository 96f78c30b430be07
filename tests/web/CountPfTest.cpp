// What one submission stores and reports, case by case.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "store/Connection.h"
#include "store/Database.h"
#include "tests/web/WebFixture.h"

namespace corvane::test {
namespace {

constexpr const char *kCode = "20240619090000";
constexpr const char *kKey = "202406190001";
// The whole message for a closed or unknown interview; the test compares it exactly.
constexpr const char *kNotOpened = "服务器端还未开放评委在网页录入评分！";
// Each error prefix must be followed by a reason; the tests check that the message is longer than
// the prefix.
constexpr const char *kConnectError = "链接错误：";
constexpr const char *kSaveError = "保存错误：";

// "9999-99-99" matches any date written with those digits: '9' stands for a digit.
bool hasShape(const std::string &text, const std::string &shape) {
    // Texts of different lengths never match. A '9' in shape accepts any digit, and every other
    // character must match exactly.
    if (text.size() != shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == '9' ? !digit : text[i] != shape[i]) {
            return false;
        }
    }
    return true;
}

bool startsWith(const std::string &text, const std::string &prefix) {
    // rfind starting at 0 can only find the prefix at position 0. An empty prefix always matches.
    return text.rfind(prefix, 0) == 0;
}

// An interview open to the web with `judges` judges and one candidate.
class CountPf : public ::testing::Test {
protected:
    // The 60 and 40 are the weights the combined total uses: 85 with no written score gives 51.
    void open(int judges, const std::vector<double> &items = {}) {
        m_db.addInterview(kCode, "是", 60, 40);
        m_db.addItems(kCode, items);
        m_db.addJudges(kCode, judges);
        m_db.addCandidate(kCode, kKey, "综合管理", 3);
    }
    // Returns the error text, where "" means the submission was stored.
    std::string submit(const std::string &judge, const std::string &scores) {
        m_web.countPf(m_db.submission(kCode, kKey, judge, scores));
        return m_web.errorStr();
    }
    // The column name is quoted as an identifier; the key values are bound, not spliced.
    std::string judgeColumn(int judge, const std::string &column) {
        return m_db.text(
            "SELECT \"" + column +
                "\" FROM 考官打分 WHERE 面试代号 = ? AND 考生序号 = ? AND 评委序号 = ?",
            {kCode, kKey, judge});
    }
    // Reads one column of the single candidate's result row.
    std::string result(const std::string &column) {
        return m_db.text("SELECT " + column + " FROM 考生得分 WHERE 面试代号 = ? AND 考生序号 = ?",
                         {kCode, kKey});
    }

    WebDatabase m_db;
    web::ShowAllObject m_web = MakeShowAll();
};

// Each case gets a fresh database, while m_web is reused across them. The blank after "是" must be
// refused, so the stored permission is not trimmed.
TEST_F(CountPf, RefusesInterviewsNotOpenToTheWeb) {
    struct Case {
        const char *what;
        const char *allowWeb;  // "" stores NULL
        const char *code;
    };
    const Case cases[] = {
        {"web not allowed", "否", kCode},
        {"permission never set", "", kCode},
        {"permission with a blank", "是 ", kCode},
        {"unknown interview", "是", "20991231235959"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WebDatabase db;
        db.addInterview(kCode, c.allowWeb);
        db.addJudges(kCode, 3);
        db.addCandidate(kCode, kKey, "综合管理", 1);
        const TableDump before = db.dump();
        // Only the last case passes a different code from the one created.
        m_web.countPf(db.submission(c.code, kKey, "1", "85"));
        EXPECT_EQ(m_web.errorStr(), kNotOpened);
        EXPECT_EQ(ChangedTables(before, db.dump()), "");
    }
}

TEST_F(CountPf, ConnectionErrorsNameTheReasonAndALaterCallReconnects) {
    open(3);
    {
        // These files are written inside a block, so the SQLite connection goes out of scope
        // before any case opens the file.
        std::ofstream(m_db.file("notes.txt")) << "这不是数据库\n";
        std::ofstream(m_db.file("empty.mdb"));
        auto plain = store::Connection::openUnchecked(m_db.file("plain.db"), true);
        ASSERT_TRUE(plain);
        ASSERT_TRUE((*plain)->execute("CREATE TABLE t (a TEXT)"));
    }
    // A directory given as the file name.
    std::filesystem::create_directory(m_db.file("folder"));
    struct Case {
        const char *what;
        std::string file;
        std::string password;
    };
    const Case cases[] = {
        {"missing file", m_db.file("missing.mdb"), m_db.password()},
        {"wrong password", m_db.path(), m_db.password() + "x"},
        {"empty password", m_db.path(), ""},
        {"text file", m_db.file("notes.txt"), m_db.password()},
        {"empty file", m_db.file("empty.mdb"), m_db.password()},
        {"SQLite file of another program", m_db.file("plain.db"), m_db.password()},
        {"folder", m_db.file("folder"), m_db.password()},
    };
    // After each failed connection, a good submission on the same object must succeed and log one
    // row.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TableDump before = m_db.dump();
        web::Submission s = m_db.submission(kCode, kKey, "1", "85");
        s.dataFn = c.file;
        s.pwStr = c.password;
        m_web.countPf(s);
        EXPECT_TRUE(startsWith(m_web.errorStr(), kConnectError)) << m_web.errorStr();
        EXPECT_GT(m_web.errorStr().size(), std::string(kConnectError).size()) << "no reason given";
        EXPECT_EQ(ChangedTables(before, m_db.dump()), "");

        // The same object, given the right file and password, connects again and stores.
        EXPECT_EQ(submit("1", "85"), "");
        EXPECT_EQ(m_db.count("提交记录"), static_cast<long long>(before.at("提交记录").size()) + 1);
    }
}

// A page given the wrong file must not turn it into a database or leave journal files beside it.
TEST_F(CountPf, AFileThatIsNotOursIsLeftAsItWas) {
    struct Case {
        const char *what;
        std::string content;
    };
    const Case cases[] = {
        {"text file", "这不是数据库\n"},
        {"empty file", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory per case, so the listing below sees only this case's files.
        TempDir dir;
        const std::string file = dir.file("Data.mdb");
        std::ofstream(file, std::ios::binary) << c.content;
        web::Submission s = m_db.submission(kCode, kKey, "1", "85");
        s.dataFn = file;
        m_web.countPf(s);
        EXPECT_TRUE(startsWith(m_web.errorStr(), kConnectError)) << m_web.errorStr();
        // Reads the file back in binary and compares its size and bytes with what was written.
        std::string after(std::filesystem::file_size(file), '\0');
        std::ifstream(file, std::ios::binary)
            .read(after.data(), static_cast<std::streamsize>(after.size()));
        EXPECT_EQ(after.size(), c.content.size());
        EXPECT_TRUE(after == c.content) << "the file was changed";
        // Exactly one name is allowed: no journal or other file may appear beside the given one.
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
            names.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(names, std::vector<std::string>{"Data.mdb"});
    }
}

// Judge 1 stores into m_db, judge 2 into other, and judge 3 is refused on m_db by a wrong
// password.
TEST_F(CountPf, AnOpenConnectionIsNotReusedForAnotherFileOrPassword) {
    open(3);
    WebDatabase other;
    other.addInterview(kCode, "是");
    other.addJudges(kCode, 3);
    other.addCandidate(kCode, kKey, "综合管理", 1);

    EXPECT_EQ(submit("1", "80"), "");
    m_web.countPf(other.submission(kCode, kKey, "2", "70"));
    EXPECT_EQ(m_web.errorStr(), "");
    web::Submission wrong = m_db.submission(kCode, kKey, "3", "75");
    wrong.pwStr = "wrong";
    m_web.countPf(wrong);
    EXPECT_TRUE(startsWith(m_web.errorStr(), kConnectError)) << m_web.errorStr();

    // Each file logs exactly its own submission: the refused one left no row.
    EXPECT_EQ(m_db.count("提交记录"), 1);
    EXPECT_EQ(other.count("提交记录"), 1);
    EXPECT_EQ(other.text("SELECT 面试总分 FROM 考官打分 WHERE 评委序号 = 2"), "70");
    // Judge 3's total is the 0 that judge 1's first submission created, not 75.
    EXPECT_EQ(m_db.text("SELECT 面试总分 FROM 考官打分 WHERE 评委序号 = 3"), "0");
}

TEST_F(CountPf, TotalWithoutItemsIsStoredAndLogged) {
    open(3);
    ASSERT_EQ(submit("2", "85"), "");
    EXPECT_EQ(judgeColumn(2, "面试总分"), "85");
    EXPECT_EQ(result("最后得分"), "85");
    EXPECT_EQ(result("最高分"), "85");
    EXPECT_EQ(result("最低分"), "85");
    // Two weights of 60 and 40 in open(); a missing written score counts as nothing.
    EXPECT_EQ(result("总成绩"), "51") << "85 x 60% with no written score";
    EXPECT_EQ(result("排名"), "1");
    // No items were configured, so no item rows exist.
    EXPECT_EQ(m_db.count("结构得分"), 0);

    auto log = m_db.conn().query(
        "SELECT 面试代号, 考生序号, 评委序号, 提交时间, 提交分数, 评委IP FROM 提交记录");
    ASSERT_TRUE(log);
    ASSERT_EQ(log->recordCount(), 1);
    EXPECT_EQ(log->text("面试代号"), kCode);
    EXPECT_EQ(log->text("考生序号"), kKey);
    EXPECT_TRUE(log->field("评委序号").isInteger());
    EXPECT_EQ(log->text("评委序号"), "2");
    // Milliseconds follow the seconds, separated by a colon.
    EXPECT_TRUE(hasShape(log->text("提交时间"), "9999-99-99 99:99:99:999"))
        << log->text("提交时间");
    EXPECT_EQ(log->text("提交分数"), "85");
    // This address comes from m_db.submission; the page's argument is stored as given.
    EXPECT_EQ(log->text("评委IP"), "192.168.1.20");
}

// The item scores are out of 10 and weighted 40 and 60.
TEST_F(CountPf, TenPointItemScoresMakeTheTotal) {
    open(3, {40, 60});
    ASSERT_EQ(submit("1", "0/8/9"), "");
    EXPECT_EQ(judgeColumn(1, "结构1"), "8");
    EXPECT_EQ(judgeColumn(1, "结构2"), "9");
    EXPECT_EQ(judgeColumn(1, "面试总分"), "86") << "0 replaced by 10 x (40% x 8 + 60% x 9)";
    EXPECT_EQ(result("最后得分"), "86");
    EXPECT_EQ(result("结构得分"), "86");
    auto items = m_db.conn().query(
        "SELECT 最后得分, 最高分, 最低分, 评委1, 评委2 FROM 结构得分 ORDER BY 自动编号");
    ASSERT_TRUE(items);
    ASSERT_EQ(items->recordCount(), 2);
    // 10 × 40% × 8 = 32, and 10 × 60% × 9 = 54 on the next row.
    EXPECT_EQ(items->text("最后得分"), "32");
    EXPECT_EQ(items->text("评委1"), "32");
    EXPECT_EQ(items->text("评委2"), "") << "judges without scores are not counted";
    // Moves to the second item row in 自动编号 order.
    items->next();
    EXPECT_EQ(items->text("最后得分"), "54");
}

// "70" has one piece, so both items keep 8 and 9 and the total is recomputed from them. "70//" has
// three pieces with two empty, so the items are emptied and 70 stands.
TEST_F(CountPf, ItemColumnsBeyondTheLastPieceKeepTheirValueAndEmptyPiecesEmptyThem) {
    open(3, {40, 60});
    ASSERT_EQ(submit("1", "0/8/9"), "");
    ASSERT_EQ(submit("1", "70"), "");
    EXPECT_EQ(judgeColumn(1, "结构1"), "8");
    EXPECT_EQ(judgeColumn(1, "结构2"), "9");
    EXPECT_EQ(judgeColumn(1, "面试总分"), "86") << "the kept items still decide the total";
    ASSERT_EQ(submit("1", "70//"), "");
    EXPECT_EQ(judgeColumn(1, "结构1"), "");
    EXPECT_EQ(judgeColumn(1, "结构2"), "");
    EXPECT_EQ(judgeColumn(1, "面试总分"), "70");
}

TEST_F(CountPf, ANonNumericPieceRollsEverythingBack) {
    open(3, {40, 60});
    ASSERT_EQ(submit("1", "0/8/9"), "");
    const TableDump before = m_db.dump();
    // A bad piece in any position, and a decimal comma, must all be refused.
    for (const char *scores : {"85/abc", "0/8/abc", "abc/8/9", "0/8,5/9"}) {
        SCOPED_TRACE(scores);
        EXPECT_TRUE(startsWith(submit("2", scores), kSaveError)) << m_web.errorStr();
        EXPECT_GT(m_web.errorStr().size(), std::string(kSaveError).size());
        // Judge 2's rows must not be half written: the dump still equals the one taken after judge
        // 1.
        EXPECT_EQ(ChangedTables(before, m_db.dump()), "");
    }
    EXPECT_EQ(submit("2", "0/7/7"), "") << "the object stays usable after a rolled-back submission";
}

// A total that no score column can hold must not be stored as infinity and reported as stored.
TEST_F(CountPf, ATotalBeyondTheNumberRangeIsRefused) {
    open(3);
    ASSERT_EQ(submit("1", "80"), "");
    const TableDump before = m_db.dump();
    // 1e999 overflows a double. 400 nines is also beyond the about 1.8e308 a double holds.
    for (const std::string &total : {std::string("1e999"), std::string(400, '9')}) {
        // Keeps the trace short for the 400-digit value.
        SCOPED_TRACE(total.substr(0, 20));
        EXPECT_TRUE(startsWith(submit("2", total), kSaveError)) << m_web.errorStr();
        EXPECT_EQ(ChangedTables(before, m_db.dump()), "");
    }
}

// The first submission creates a row for every one of the five judges; the other four hold 0. The
// display row waits for all five.
TEST_F(CountPf, FirstOfFiveJudgesCreatesZeroRowsAndDisplayWaitsForAllFive) {
    open(5);
    ASSERT_EQ(submit("3", "80"), "");
    EXPECT_EQ(m_db.count("考官打分"), 5);
    EXPECT_EQ(m_db.text("SELECT count(*) FROM 考官打分 WHERE 面试总分 = 0 AND 评委序号 <> 3"), "4");
    // The four zero rows do not count, so judge 3's 80 alone makes the score.
    EXPECT_EQ(result("最后得分"), "80");
    EXPECT_EQ(m_db.count("显示成绩"), 0);

    const char *rest[][2] = {{"1", "90"}, {"2", "70"}, {"4", "85"}};
    for (const auto &[judge, score] : rest) {
        ASSERT_EQ(submit(judge, score), "");
        EXPECT_EQ(m_db.count("显示成绩"), 0) << "judge " << judge;
    }
    ASSERT_EQ(submit("5", "75"), "");
    EXPECT_EQ(m_db.count("考官打分"), 5);
    EXPECT_EQ(result("最后得分"), "80") << "90 and 70 dropped: (80 + 85 + 75) / 3";
    EXPECT_EQ(result("最高分"), "90");
    EXPECT_EQ(result("最低分"), "70");

    // Displayed only after the fifth submission; 考生序号 "3" is the number that open() gave the
    // candidate.
    auto display = m_db.conn().query("SELECT * FROM 显示成绩");
    ASSERT_TRUE(display);
    ASSERT_EQ(display->recordCount(), 1);
    EXPECT_EQ(display->text("面试代号"), kCode);
    EXPECT_EQ(display->text("考生代号"), kKey);
    EXPECT_EQ(display->text("面试名称"), "面试");
    EXPECT_EQ(display->text("面试科目"), "综合管理");
    EXPECT_EQ(display->text("考生序号"), "3");
    EXPECT_EQ(display->text("平均分"), "80");
    EXPECT_EQ(display->text("是否显示"), "否");
    EXPECT_TRUE(hasShape(display->text("面试日期"), "9999-99-99")) << display->text("面试日期");
}

// The log keeps both submissions, while the score row is replaced. 10 × (40% × 6 + 60% × 7) = 10 ×
// (2.4 + 4.2) = 66.
TEST_F(CountPf, ASecondSubmissionOfAJudgeReplacesTheFirst) {
    open(3, {40, 60});
    ASSERT_EQ(submit("2", "0/8/9"), "");
    ASSERT_EQ(submit("2", "0/6/7"), "");
    EXPECT_EQ(m_db.count("提交记录"), 2);
    EXPECT_EQ(m_db.text("SELECT count(*) FROM 考官打分 WHERE 评委序号 = 2"), "1");
    EXPECT_EQ(judgeColumn(2, "结构1"), "6");
    EXPECT_EQ(judgeColumn(2, "结构2"), "7");
    EXPECT_EQ(judgeColumn(2, "面试总分"), "66");
    EXPECT_EQ(result("最后得分"), "66");
    EXPECT_EQ(m_db.count("结构得分"), 2) << "item rows are rebuilt, not added";
}

TEST_F(CountPf, BlanksAroundEveryArgumentAreTrimmed) {
    open(3, {40, 60});
    web::Submission s = m_db.submission(kCode, kKey, "1", "0/8/9");
    // Every argument, the path and password included, is wrapped in tabs, spaces and a CRLF;
    // untrimmed, the file would not open.
    for (std::string *arg : {&s.dataFn, &s.pwStr, &s.msNo, &s.ksXh, &s.pwXh, &s.pwFs, &s.pwIp}) {
        *arg = " \t" + *arg + " \r\n";
    }
    m_web.countPf(s);
    ASSERT_EQ(m_web.errorStr(), "");
    // Joins four log columns with '|' to compare them in one string.
    EXPECT_EQ(
        m_db.text(
            "SELECT 考生序号 || '|' || 评委序号 || '|' || 提交分数 || '|' || 评委IP FROM 提交记录"),
        std::string(kKey) + "|1|0/8/9|192.168.1.20");
    EXPECT_EQ(judgeColumn(1, "面试总分"), "86");
}

// One judge per candidate. Three candidates share 综合管理, and 财务 has one.
TEST_F(CountPf, CandidatesOfASubjectAreRankedTogether) {
    open(1);
    m_db.addCandidate(kCode, "202406190002", "综合管理", 4);
    m_db.addCandidate(kCode, "202406190003", "综合管理", 5);
    m_db.addCandidate(kCode, "202406190004", "财务", 1);
    const char *scores[][2] = {
        {kKey, "85"}, {"202406190002", "90"}, {"202406190003", "85"}, {"202406190004", "95"}};
    for (const auto &[key, score] : scores) {
        m_web.countPf(m_db.submission(kCode, key, "1", score));
        ASSERT_EQ(m_web.errorStr(), "");
    }
    auto ranks = m_db.conn().query("SELECT 排名 FROM 考生得分 ORDER BY 考生序号");
    ASSERT_TRUE(ranks.ok());
    std::string joined;
    for (ranks->first(); !ranks->eof(); ranks->next()) {
        joined += (joined.empty() ? "" : ",") + ranks->text("排名");
    }
    // Ordered by key: 85 and 85 share rank 2 behind 90, and the lone 财务 candidate is 1.
    EXPECT_EQ(joined, "2,1,2,1");
}

TEST_F(CountPf, WrittenScoreCountsInTheCombinedTotal) {
    open(1);
    m_db.setWrittenScore(kCode, kKey, 80);
    ASSERT_EQ(submit("1", "85.5"), "");
    EXPECT_EQ(result("笔试得分"), "80");
    EXPECT_EQ(result("总成绩"), "83.3") << "(85.5 x 60 + 80 x 40) / 100";
}

// Released objects hand their connection to the next page request, but never one that still
// points at a file since replaced on disk: those scores would be lost with the old file.
TEST(CountPfConnections, AReplacedFileIsNeverWrittenThroughAnOldConnection) {
    // Skipped on a server, because this test renames the database file.
    CORVANE_SKIP_ON_SERVER("a server database has no file to replace");
    WebDatabase first;
    first.addInterview("M1", "是");
    first.addJudges("M1", 1);
    first.addCandidate("M1", "K1", "数学", 1);
    {
        // Released at the end of the block while holding the connection to the file about to be
        // renamed.
        auto obj = MakeShowAll();
        obj.countPf(first.submission("M1", "K1", "1", "80"));
        ASSERT_EQ(obj.errorStr(), "");
    }  // released: its connection waits for the next request
    const std::string path = first.path();
    // A new database now sits at the old path, with the interview open and judge 1; the old file
    // keeps the first score.
    std::filesystem::rename(path, path + ".old");
    ASSERT_TRUE(store::CreateDatabase(path, first.password()).ok());
    {
        auto conn = store::Connection::open(path, first.password());
        ASSERT_TRUE(conn.ok());
        ASSERT_TRUE(
            (*conn)
                ->execute("INSERT INTO 面试名称 VALUES ('M1', '新', 100, 0, '是', '平均分')")
                .ok());
        ASSERT_TRUE((*conn)
                        ->execute("INSERT INTO 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号, "
                                  "姓名) VALUES ('J1', 'M1', '评委', '', 1, '评委1')")
                        .ok());
    }
    // The pooled connection finds its file replaced: that call is refused, the next one opens
    // the new file.
    auto obj = MakeShowAll();
    obj.countPf(first.submission("M1", "K1", "1", "90"));
    // The first call through the pooled connection is refused; the second must succeed.
    ASSERT_TRUE(obj.errorStr().starts_with("链接错误：")) << obj.errorStr();
    obj.countPf(first.submission("M1", "K1", "1", "90"));
    ASSERT_EQ(obj.errorStr(), "");
    auto conn = store::Connection::open(path, first.password());
    ASSERT_TRUE(conn.ok());
    // The new file's log holds 90 as the first submission row.
    EXPECT_EQ((*conn)->scalar("SELECT 提交分数 FROM 提交记录")->toText(), "90");
}

// No score is above 100: an absurd piece is refused whole and cannot wreck the result, while a
// negative piece is stored and simply not counted.
TEST_F(CountPf, AbsurdScoresAreRefusedAndNegativeOnesNotCounted) {
    open(3);
    ASSERT_EQ(submit("1", "80"), "");
    ASSERT_EQ(submit("2", "90"), "");
    ASSERT_EQ(submit("3", "70"), "");
    ASSERT_EQ(result("最后得分"), "80");
    const TableDump before = m_db.dump();
    // Values above 100 or below -100 are refused with "超出范围" in the reason.
    for (const char *total : {"1e30", "1e39", "100.01", "-100.01"}) {
        SCOPED_TRACE(total);
        const std::string error = submit("1", total);
        EXPECT_TRUE(startsWith(error, kSaveError)) << error;
        EXPECT_NE(error.find("超出范围"), std::string::npos) << error;
        EXPECT_EQ(ChangedTables(before, m_db.dump()), "");
    }
    // -5 is within range, so it is stored, but it is left out of the result: the average of 90 and
    // 70 stays 80.
    ASSERT_EQ(submit("1", "-5"), "");
    EXPECT_EQ(judgeColumn(1, "面试总分"), "-5");
    EXPECT_EQ(result("最后得分"), "80");  // 90 and 70 remain: their average
    EXPECT_EQ(result("最高分"), "90");
    EXPECT_EQ(result("排名"), "1");
}

// The engine's and the system's failures reach the page as Chinese reasons behind the prefixes.
TEST_F(CountPf, FailuresAreReportedWithAChineseReason) {
    // Skipped on a server, because this test writes into the database file.
    CORVANE_SKIP_ON_SERVER("damages the database file; the server's failures are tested apart");
    open(3);
    ASSERT_EQ(submit("1", "80"), "");
    // A damaged judges' table: the file opens, the submission cannot be stored.
    WebDatabase damaged;
    damaged.addInterview(kCode, "是");
    damaged.addJudges(kCode, 3);
    damaged.addCandidate(kCode, kKey, "综合管理", 1);
    {
        // Finds the first page of 考官打分_考生, checkpoints so that page lives in the main file, then
        // overwrites it. The offset assumes 4096-byte pages numbered from 1.
        const auto page = damaged.conn().scalar(
            "SELECT rootpage FROM sqlite_master WHERE name = '考官打分_考生'");
        ASSERT_TRUE(page.ok());
        ASSERT_TRUE(damaged.conn().executeScript("PRAGMA wal_checkpoint(TRUNCATE)").ok());
        std::fstream file(damaged.path(), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>((page->toInt() - 1) * 4096));
        file << std::string(4096, '\x5a');
    }
    // The submissions are built up front; the lambda gives a path inside a folder that does not
    // exist.
    struct Case {
        const char *what;
        web::Submission submission;
        const char *prefix;
        const char *reason;  // a part of the reason
    } const cases[] = {
        {"judge number with decimals", m_db.submission(kCode, kKey, "1.5", "80"), kSaveError,
         "评委序号"},
        {"judge number beyond 64 bits", m_db.submission(kCode, kKey, "99999999999999999999", "80"),
         kSaveError, "评委序号"},
        {"missing file",
         [&] {
             web::Submission s = m_db.submission(kCode, kKey, "1", "80");
             s.dataFn = m_db.file("none/Data.mdb");
             return s;
         }(),
         kConnectError, "不存在"},
        {"damaged file", damaged.submission(kCode, kKey, "1", "80"), kSaveError, "损坏"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        m_web.countPf(c.submission);
        const std::string error = m_web.errorStr();
        EXPECT_TRUE(startsWith(error, c.prefix)) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // No English engine or system text may reach the page.
        for (const char *english : {"cannot", "such file", "malformed", "database"}) {
            EXPECT_EQ(error.find(english), std::string::npos) << error;
        }
    }
}

// The page learns the password from NowPw; without the settings file, its key or a password in
// it, both say so, and CountPf does not blame the password the page passed.
TEST(CountPfSettings, MissingSettingsAreAConnectionErrorWithTheirReason) {
    // A settings path whose file is missing, lacks the key, or leaves it empty must make both
    // nowPw and countPf fail, with nothing logged.
    WebDatabase db;
    db.addInterview(kCode, "是");
    db.addJudges(kCode, 1);
    db.addCandidate(kCode, kKey, "综合管理", 1);
    TempDir dir;
    // nokey.ini has no database_password line; empty.ini has the key with no value.
    std::ofstream(dir.file("nokey.ini")) << "[security]\npackage_password = p\n";
    std::ofstream(dir.file("empty.ini"))
        << "[security]\ndatabase_password =\npackage_password = p\n";
    struct Case {
        const char *what;
        std::string settings;
        const char *reason;
    } const cases[] = {
        {"no settings file", dir.file("none.ini"), "找不到设置文件"},
        {"no password key", dir.file("nokey.ini"), "database_password"},
        {"empty password", dir.file("empty.ini"), "database_password"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        web::ShowAllObject web(c.settings);
        EXPECT_FALSE(web.nowPw().ok());
        web.countPf(db.submission(kCode, kKey, "1", "80"));
        EXPECT_TRUE(startsWith(web.errorStr(), kConnectError)) << web.errorStr();
        EXPECT_NE(web.errorStr().find(c.reason), std::string::npos) << web.errorStr();
        EXPECT_EQ(db.count("提交记录"), 0);
    }
}

// A database file with one interview open to the web, one judge and one candidate; no connection
// is left open on it.
void makeOpenInterview(const std::string &path, const std::string &password) {
    // ASSERT_* here returns only from this helper, and the calling test goes on.
    ASSERT_TRUE(store::CreateDatabase(path, password).ok());
    auto conn = store::Connection::open(path, password);
    ASSERT_TRUE(conn.ok());
    // ?1 binds kCode in all three statements.
    for (const char *sql : {"INSERT INTO 面试名称 VALUES (?1, '面试', 100, 0, '是', '平均分')",
                            "INSERT INTO 评委考生 VALUES ('J1', ?1, '评委', '', 1, '', 0)",
                            "INSERT INTO 评委考生 VALUES ('K1', ?1, '考生', '甲', 1, '', 0)"}) {
        ASSERT_TRUE((*conn)->execute(sql, {kCode}).ok()) << sql;
    }
}

// Gives the logged scores in 自动编号 order, joined by commas, or "" when the file does not open.
std::string loggedScores(const std::string &path, const std::string &password) {
    auto conn = store::Connection::open(path, password);
    EXPECT_TRUE(conn.ok());
    if (!conn) {
        return {};
    }
    auto rows = (*conn)->query("SELECT 提交分数 FROM 提交记录 ORDER BY 自动编号");
    std::string joined;
    for (rows->first(); !rows->eof(); rows->next()) {
        joined += (joined.empty() ? "" : ",") + rows->text("提交分数");
    }
    return joined;
}

// A file replaced on disk between two submissions gets the second one, whether the same object
// submits again or the next object takes the first one's connection from the pool.
TEST(CountPfConnections, TheSecondSubmissionLandsInTheReplacingFile) {
    CORVANE_SKIP_ON_SERVER("a server database has no file to replace");
    // Each pass uses a fresh directory. The first pass reuses one object; the second releases it
    // and makes a new one after the swap.
    const std::string password = ProgramDatabasePassword();
    for (const bool pooled : {false, true}) {
        SCOPED_TRACE(pooled ? "two pooled objects" : "one object");
        TempDir dir;
        const std::string path = dir.file("Data.mdb");
        makeOpenInterview(path, password);
        makeOpenInterview(dir.file("new.mdb"), password);
        // The fields in web::Submission order: file, password, interview, candidate, judge,
        // scores, address.
        const web::Submission first{path, password, kCode, "K1", "1", "80", "10.0.0.1"};
        // Held by pointer, so reset() can release the object and return its connection to the
        // pool.
        auto web = std::make_unique<web::ShowAllObject>(MakeShowAll());
        web->countPf(first);
        ASSERT_EQ(web->errorStr(), "");
        {
            // The first score into the old file itself, not only its journal named after the path.
            auto conn = store::Connection::open(path, password);
            ASSERT_TRUE(conn.ok());
            ASSERT_TRUE((*conn)->executeScript("PRAGMA wal_checkpoint(TRUNCATE)").ok());
        }
        // Swaps the files: the one holding 80 moves away, and the untouched copy takes its path.
        std::filesystem::rename(path, dir.file("old.mdb"));
        std::filesystem::rename(dir.file("new.mdb"), path);
        if (pooled) {
            web.reset();  // its connection goes back to the pool after the replacement
            web = std::make_unique<web::ShowAllObject>(MakeShowAll());
        }
        web::Submission second = first;
        second.pwFs = "90";
        // Refused once, with the reason; the next call opens the file now at the path.
        web->countPf(second);
        ASSERT_TRUE(web->errorStr().starts_with("链接错误：")) << web->errorStr();
        web->countPf(second);
        ASSERT_EQ(web->errorStr(), "");
        // Releases the object before the files are opened for the checks below.
        web.reset();
        EXPECT_EQ(loggedScores(path, password), "90");
        // The old file keeps only the first score, so the second never went through the old
        // connection.
        EXPECT_EQ(loggedScores(dir.file("old.mdb"), password), "80");
    }
}

}  // namespace
}  // namespace corvane::test
