// Arguments as a web page may pass them: empty, huge, hostile or malformed.
#include <gtest/gtest.h>

#include <cctype>
#include <exception>
#include <ostream>

#include "tests/web/WebFixture.h"

namespace corvane::test {
namespace {

// The interview code and candidate key that SetUp creates; every case's submission names them
// unless the case replaces that very argument.
constexpr const char *kCode = "20240619090000";
constexpr const char *kKey = "202406190001";

// The expected result of a case. The test checks the error's prefix or its exact text, and for
// Stored it checks that exactly one new row is in the log.
enum class Outcome {
    ConnectError,  // "链接错误：" + reason, nothing written
    NotOpened,     // the not-opened message, nothing written
    SaveError,     // "保存错误：" + reason, nothing written
    Stored,        // accepted: logged with the argument as given
};

// Names one of the seven string fields of web::Submission, so that a case can replace one argument
// through argument() and leave the others valid.
enum class Arg { DataFn, PwStr, MsNo, KsXh, PwXh, PwFs, PwIp };

// One row of the table. The label also becomes the test name through caseName and is what PrintTo
// shows.
struct Case {
    std::string what;
    Arg arg;
    std::string value;
    Outcome outcome;
};

// Returns a reference, so assigning to the result writes straight into the submission's field.
std::string &argument(web::Submission &s, Arg a) {
    switch (a) {
        case Arg::DataFn:
            return s.dataFn;
        case Arg::PwStr:
            return s.pwStr;
        case Arg::MsNo:
            return s.msNo;
        case Arg::KsXh:
            return s.ksXh;
        case Arg::PwXh:
            return s.pwXh;
        case Arg::PwFs:
            return s.pwFs;
        case Arg::PwIp:
            return s.pwIp;
    }
    // Reached only by a value outside the enumerators; it is there so that every path returns a
    // reference.
    return s.pwIp;
}

// "0/1/1/.../1" with `count` pieces.
std::string pieces(int count) {
    // The first piece is the total and the rest are item scores. For example, pieces(3) is
    // "0/1/1". A count of 1 or less gives just "0".
    std::string s = "0";
    for (int i = 1; i < count; ++i) {
        s += "/1";
    }
    return s;
}

// Stands for the test database's path inside file-name cases.
constexpr const char *kDbPath = "{db}";

// Googletest calls this overload to print a parameter, so a failure shows the label instead of a
// megabyte value.
void PrintTo(const Case &c, std::ostream *os) {
    *os << c.what;
}

// INSTANTIATE_TEST_SUITE_P evaluates this once. The large values are built here and copied into
// the rows that use them.
std::vector<Case> cases() {
    const std::string dbPath = kDbPath;
    const std::string mb(1 << 20, 'a');
    std::string mbOfScores;
    // Appends two bytes per round: 524288 rounds reach exactly 1 << 20 bytes. The string ends in
    // "/", so its last piece is empty.
    while (mbOfScores.size() < (1u << 20)) {
        mbOfScores += "8/";
    }
    const std::string notUtf8 = "\xff\xfe";
    const std::string cutUtf8 = "\xe8\xaf";  // first two bytes of a three-byte character
    // The rows are grouped as empty, huge, SQL-bearing, malformed judge numbers, malformed scores,
    // and bad encodings. Several arguments are expected to be Stored because the log keeps them as
    // text.
    return {
        {"empty file name", Arg::DataFn, "", Outcome::ConnectError},
        {"empty password", Arg::PwStr, "", Outcome::ConnectError},
        {"empty interview code", Arg::MsNo, "", Outcome::NotOpened},
        {"empty candidate key goes on as an unknown candidate", Arg::KsXh, "", Outcome::Stored},
        {"empty judge number", Arg::PwXh, "", Outcome::SaveError},
        {"empty scores empty the total", Arg::PwFs, "", Outcome::Stored},
        {"empty address", Arg::PwIp, "", Outcome::Stored},

        {"huge file name", Arg::DataFn, "/" + mb, Outcome::ConnectError},
        {"huge password", Arg::PwStr, mb, Outcome::ConnectError},
        {"huge interview code", Arg::MsNo, mb, Outcome::NotOpened},
        {"huge candidate key", Arg::KsXh, mb, Outcome::Stored},
        {"huge judge number", Arg::PwXh, std::string(1 << 20, '1'), Outcome::SaveError},
        {"huge score list", Arg::PwFs, mbOfScores, Outcome::SaveError},
        {"huge item score", Arg::PwFs, "0/8/" + std::string(1 << 20, '9'), Outcome::SaveError},
        {"huge address", Arg::PwIp, mb, Outcome::Stored},

        {"file name with SQL", Arg::DataFn, dbPath + "'; DROP TABLE 面试名称; --",
         Outcome::ConnectError},
        {"file name with a wildcard", Arg::DataFn, dbPath + "%", Outcome::ConnectError},
        {"password with SQL", Arg::PwStr, "x\" OR \"1\"=\"1", Outcome::ConnectError},
        {"interview code that matches everything if spliced", Arg::MsNo, "' OR '1'='1",
         Outcome::NotOpened},
        {"interview code with a wildcard", Arg::MsNo, "2024%", Outcome::NotOpened},
        {"interview code with a statement", Arg::MsNo,
         std::string(kCode) + "'; DROP TABLE 提交记录; --", Outcome::NotOpened},
        {"candidate key with a statement", Arg::KsXh, "'; DROP TABLE 考官打分; --",
         Outcome::Stored},
        {"candidate key that matches everything if spliced", Arg::KsXh, "\" OR \"\"=\"",
         Outcome::Stored},
        {"judge number with a condition", Arg::PwXh, "1 OR 1=1", Outcome::SaveError},
        {"judge number with a statement", Arg::PwXh, "1; DROP TABLE 提交记录", Outcome::SaveError},
        {"scores with a statement", Arg::PwFs, "85'); DROP TABLE 考官打分; --", Outcome::SaveError},
        {"address with a statement", Arg::PwIp, "\"; DELETE FROM 考生得分; --", Outcome::Stored},

        {"judge number in words", Arg::PwXh, "abc", Outcome::SaveError},
        {"judge number with decimals", Arg::PwXh, "1.5", Outcome::SaveError},
        {"judge number in hexadecimal", Arg::PwXh, "0x1", Outcome::SaveError},
        {"judge number in Chinese", Arg::PwXh, "一", Outcome::SaveError},
        {"judge number with a leading zero", Arg::PwXh, "01", Outcome::Stored},
        {"judge number beyond 64 bits", Arg::PwXh, "99999999999999999999", Outcome::SaveError},
        {"judge number with two signs", Arg::PwXh, "+-1", Outcome::SaveError},
        {"judge number 0", Arg::PwXh, "0", Outcome::SaveError},
        {"judge number of no judge of the interview", Arg::PwXh, "12", Outcome::SaveError},

        {"total and every item column", Arg::PwFs, pieces(101), Outcome::Stored},
        {"one piece more than the columns", Arg::PwFs, pieces(102), Outcome::SaveError},
        {"word as item score", Arg::PwFs, "0/8/abc", Outcome::SaveError},
        {"decimal comma", Arg::PwFs, "0/8,5/9", Outcome::SaveError},
        {"not a number", Arg::PwFs, "0/NaN/9", Outcome::SaveError},
        {"infinity", Arg::PwFs, "0/8/inf", Outcome::SaveError},
        {"number beyond range", Arg::PwFs, "0/8/1e999", Outcome::SaveError},
        {"hexadecimal score", Arg::PwFs, "0/0x8/9", Outcome::SaveError},
        {"total far above 100", Arg::PwFs, "1e30", Outcome::SaveError},
        {"item score just above 100", Arg::PwFs, "0/8/100.01", Outcome::SaveError},
        {"item score below -100", Arg::PwFs, "0/-100.5/9", Outcome::SaveError},
        {"item scores of exactly 100 and -100", Arg::PwFs, "0/100/-100", Outcome::Stored},

        {"file name not UTF-8", Arg::DataFn, dbPath + notUtf8, Outcome::ConnectError},
        {"password not UTF-8", Arg::PwStr, notUtf8, Outcome::ConnectError},
        {"interview code not UTF-8", Arg::MsNo, cutUtf8, Outcome::SaveError},
        {"candidate key not UTF-8", Arg::KsXh, std::string(kKey) + notUtf8, Outcome::SaveError},
        {"judge number not UTF-8", Arg::PwXh, "1" + cutUtf8, Outcome::SaveError},
        {"scores not UTF-8", Arg::PwFs, "0/8/9" + notUtf8, Outcome::SaveError},
        {"address not UTF-8", Arg::PwIp, cutUtf8 + "10.0.0.1", Outcome::SaveError},
        // The forms the judges' server refuses too: an overlong NUL, a surrogate, a code point
        // beyond U+10FFFF.
        {"address with an overlong form", Arg::PwIp, "10.0.0.1\xc0\x80", Outcome::SaveError},
        {"scores with a surrogate", Arg::PwFs, "0/8/9\xed\xa0\x80", Outcome::SaveError},
        {"candidate key beyond Unicode", Arg::KsXh, std::string(kKey) + "\xf4\x90\x80\x80",
         Outcome::SaveError},
    };
}

// Maps the arguments that the log keeps verbatim to their column. Any other argument gives "", so
// the Stored check skips the comparison.
std::string loggedColumn(Arg a) {
    switch (a) {
        case Arg::KsXh:
            return "考生序号";
        case Arg::PwFs:
            return "提交分数";
        case Arg::PwIp:
            return "评委IP";
        default:
            return "";
    }
}

// One interview with two items and three judges, one judge already scored: a case that writes
// anything, even what a rollback should undo, shows up in the dump.
class CountPfBadArgument : public ::testing::TestWithParam<Case> {
protected:
    // Judge 1 scores first so that the tables already hold rows. The ASSERT stops the test here if
    // this baseline fails, so no case is judged against a database without that prior score.
    void SetUp() override {
        m_db.addInterview(kCode, "是");
        m_db.addItems(kCode, {40, 60});
        m_db.addJudges(kCode, 3);
        m_db.addCandidate(kCode, kKey, "综合管理", 1);
        m_web.countPf(m_db.submission(kCode, kKey, "1", "0/7/7"));
        ASSERT_EQ(m_web.errorStr(), "");
    }

    // Declared before m_web, so it is constructed first and destroyed after m_web.
    WebDatabase m_db;
    web::ShowAllObject m_web = MakeShowAll();
};

TEST_P(CountPfBadArgument, GetsItsOutcomeAndWritesNothingOnError) {
    const Case &c = GetParam();
    // A valid resubmission by judge 1. Only the argument replaced below can make it fail.
    web::Submission s = m_db.submission(kCode, kKey, "1", "0/8/9");
    std::string value = c.value;
    // Only the first "{db}" is replaced. The file-name cases put it at the start, followed by the
    // suffix under test.
    if (const auto at = value.find(kDbPath); at != std::string::npos) {
        value.replace(at, std::string(kDbPath).size(), m_db.path());
    }
    argument(s, c.arg) = value;
    // Taken after the argument is set and before the call, so any write by countPf shows as a
    // difference.
    const TableDump before = m_db.dump();
    try {
        m_web.countPf(s);
    } catch (const std::exception &e) {
        // Only the first 200 bytes are printed, because a message may carry a megabyte value.
        FAIL() << "CountPf threw instead of reporting: " << std::string(e.what()).substr(0, 200);
    }
    const std::string error = m_web.errorStr();
    // A server indexes at most about 2700 bytes of a key: a longer candidate key is refused
    // there, with nothing written.
    const bool beyondServerIndex = OnServer() && value.size() > 2700 && c.arg == Arg::KsXh;
    // For a Stored case on a server, this lands in SaveError. The prefix below comes from
    // c.outcome, and since only ConnectError selects the connect prefix, that case expects the
    // save prefix.
    switch (beyondServerIndex ? Outcome::SaveError : c.outcome) {
        case Outcome::ConnectError:
        case Outcome::SaveError: {
            const std::string prefix =
                c.outcome == Outcome::ConnectError ? "链接错误：" : "保存错误：";
            EXPECT_EQ(error.substr(0, prefix.size()), prefix) << error.substr(0, 200);
            EXPECT_GT(error.size(), prefix.size()) << "no reason given";
            // Every error case requires an unchanged dump: even a write that is later rolled back
            // must leave no trace.
            EXPECT_EQ(ChangedTables(before, m_db.dump()), "");
            break;
        }
        case Outcome::NotOpened:
            EXPECT_EQ(error, "服务器端还未开放评委在网页录入评分！");
            EXPECT_EQ(ChangedTables(before, m_db.dump()), "");
            break;
        case Outcome::Stored: {
            EXPECT_EQ(error, "") << error.substr(0, 200);
            const TableDump after = m_db.dump();
            // Exactly one new log row, whatever else the submission touched.
            EXPECT_EQ(after.at("提交记录").size(), before.at("提交记录").size() + 1);
            // Catches a value that dropped a table while still reporting success.
            for (const auto &[table, rows] : before) {
                EXPECT_TRUE(after.count(table)) << table << " is gone";
            }
            if (const std::string column = loggedColumn(c.arg); !column.empty()) {
                // Compared with == rather than EXPECT_EQ, so a mismatch does not print megabyte
                // strings. The newest row by 自动编号 is the one this call wrote.
                EXPECT_TRUE(m_db.text("SELECT " + column +
                                      " FROM 提交记录 ORDER BY 自动编号 DESC LIMIT 1") == value)
                    << "the argument was not stored as given";
            }
            break;
        }
    }
}

// "huge file name" -> HugeFileName
std::string caseName(const ::testing::TestParamInfo<Case> &info) {
    // Googletest allows only letters, digits and underscores in names. Each run of other
    // characters becomes a capital on the next letter, so "judge number 0" gives "JudgeNumber0".
    // The labels must stay distinct after this.
    std::string name;
    bool upper = true;
    for (char ch : info.param.what) {
        // The cast matters because passing a negative char to isalnum or toupper is undefined.
        if (std::isalnum(static_cast<unsigned char>(ch))) {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, CountPfBadArgument, ::testing::ValuesIn(cases()), caseName);

// The blanks around each piece must be trimmed, and the pieces stored as numbers rather than text.
TEST(CountPfInput, ScoresWithBlanksAroundPiecesAreStoredAsNumbers) {
    WebDatabase db;
    db.addInterview(kCode, "是");
    db.addItems(kCode, {40, 60});
    db.addJudges(kCode, 3);
    db.addCandidate(kCode, kKey, "综合管理", 1);
    web::ShowAllObject web = MakeShowAll();
    web.countPf(db.submission(kCode, kKey, "1", "0 / 8 /9 "));
    ASSERT_EQ(web.errorStr(), "");
    auto items = db.conn().query("SELECT 结构1, 结构2 FROM 考官打分 WHERE 评委序号 = 1");
    ASSERT_TRUE(items.ok());
    // Checks the stored type, not only the value: text "8" would compare equal as a string.
    EXPECT_TRUE(items->field(0).isReal() && items->field(1).isReal());
    // 10 × (40% × 8 + 60% × 9) = 10 × (3.2 + 5.4) = 86; the submitted total of 0 is replaced.
    EXPECT_EQ(db.text("SELECT 面试总分 FROM 考官打分 WHERE 评委序号 = 1"), "86");
}

}  // namespace
}  // namespace corvane::test
