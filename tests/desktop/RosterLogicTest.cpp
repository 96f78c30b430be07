/*
 * Tests the roster rules that batchAdd, modifyPerson and deletePerson apply to the judges and
 * candidates of one interview. Each test calls them on the fixture's connection and reads the
 * tables back with SQL. SetUp stores a single interview with interview and written percentages of
 * 50 each, so both parts weigh equally in every total. The helpers batch-create people, look up a
 * person's key by category, subject and number, and build PersonEdit values for that same
 * interview. The checks cover numbering, refusals, password uniqueness, moved score rows,
 * reranking and verbatim storage of awkward text.
 */
#include <gtest/gtest.h>

#include <set>

#include "desktop/setup/RosterLogic.h"
#include "desktop/shell/InterviewQueries.h"
#include "tests/desktop/DesktopFixture.h"

namespace corvane::test {
namespace {

using namespace desktop::setup;

// Interview code that SetUp and every helper use, so all rows the tests create belong to this
// interview.
constexpr const char *kCode = "20240301090000";

class RosterLogicTest : public DesktopFixture {
protected:
    void SetUp() override {
        DesktopFixture::SetUp();
        storeInterview(kCode, "招聘面试", 50, 50);
    }

    // Fails the current test on a database error but still returns a default RosterOutcome, so
    // callers can go on reading its fields.
    RosterOutcome batch(const QString &category, const char *subject, int count) {
        auto r = batchAdd(
            *conn, {QString::fromLatin1(kCode), category, QString::fromUtf8(subject), count});
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
        return r.ok() ? *r : RosterOutcome{};
    }

    // Returns the 自动编号 text of the matching person; tests treat an empty result as no matching
    // row.
    std::string key(const char *category, const char *subject, int number) {
        return text("SELECT 自动编号 FROM 评委考生 WHERE 类别 = ? AND 考试科目 = ? AND 序号 = ?",
                    {category, subject, number});
    }

    // The two trailing 50s are fixed percentages that match the interview stored in SetUp. The
    // written score defaults to "0".
    PersonEdit edit(const std::string &personKey, const QString &category, const char *subject,
                    int number, const char *name, const char *written = "0") {
        return {QString::fromLatin1(kCode),
                QString::fromStdString(personKey),
                category,
                QString::fromUtf8(subject),
                number,
                QString::fromUtf8(name),
                QString::fromUtf8(written),
                50,
                50};
    }
};

// Judges are named 主评委 first and 评委N after that, and each gets an eight-digit password of at least
// 10000000 stored in 面试得分. A second judge batch is refused and adds no rows.
TEST_F(RosterLogicTest, JudgeBatchMakesNamesNumbersKeysAndUniquePasswords) {
    const RosterOutcome out = batch(kJudgeCategory, "", 3);
    EXPECT_TRUE(out.refusal.isEmpty());
    EXPECT_TRUE(out.judgesChanged);
    auto rs = conn->query("SELECT * FROM 评委考生 ORDER BY 序号");
    ASSERT_TRUE(rs.ok());
    ASSERT_EQ(rs->recordCount(), 3);
    const char *names[] = {"主评委", "评委2", "评委3"};
    std::set<std::string> passwords;
    std::string previousKey;
    for (int i = 0; i < 3; ++i, rs->next()) {
        EXPECT_EQ(rs->text("姓名"), names[i]);
        EXPECT_EQ(rs->integer("序号"), i + 1);
        const std::string pw = rs->text("面试得分");
        EXPECT_EQ(pw.size(), 8u) << pw;
        EXPECT_GE(std::stoll(pw), 10000000);
        passwords.insert(pw);
        const std::string k = rs->text("自动编号");
        ASSERT_EQ(k.size(), 12u);
        if (!previousKey.empty()) {
            // The numeric part of the key from position 8 on rises by exactly one from each judge
            // to the next, in number order.
            EXPECT_EQ(std::stoll(k.substr(8)), std::stoll(previousKey.substr(8)) + 1);
        }
        previousKey = k;
    }
    EXPECT_EQ(passwords.size(), 3u);
    EXPECT_EQ(out.personKey.toStdString(), key("评委", "", 1));
    // Once judges exist, batchAvailable reports that no further judge batch is possible for this
    // interview.
    EXPECT_FALSE(*batchAvailable(*conn, QString::fromLatin1(kCode), kJudgeCategory, {}));
    EXPECT_EQ(batch(kJudgeCategory, "", 2).refusal,
              QStringLiteral("该面试的评委数据已经录入，不能重复录入，请先删除后再录"));
    EXPECT_EQ(text("SELECT count(*) FROM 评委考生"), "3");
}

// The subject is trimmed. An all-blank subject is refused, and " 语文 " is stored as 语文 with empty
// names. Each candidate also gets a 考生得分 row with a written score of 0.
TEST_F(RosterLogicTest, CandidateBatchOncePerSubjectWithResultRows) {
    EXPECT_EQ(batch(kCandidateCategory, "  ", 3).refusal,
              QStringLiteral("考试科目没有录入，无法增加，录入后重试"));
    EXPECT_TRUE(batch(kCandidateCategory, " 语文 ", 3).refusal.isEmpty());
    EXPECT_EQ(text("SELECT group_concat(序号 || ':' || ifnull(姓名, '') || ':' || 考试科目) FROM "
                   "评委考生"),
              "1::语文,2::语文,3::语文");
    EXPECT_EQ(text("SELECT count(*) FROM 考生得分 WHERE 笔试得分 = 0"), "3");
    // A batch is refused only for a subject that already has candidates; 数学 is still accepted
    // afterwards.
    EXPECT_EQ(batch(kCandidateCategory, "语文", 2).refusal,
              QStringLiteral("该面试的考生数据已经录入，不能重复录入，请先删除后再录"));
    EXPECT_TRUE(batch(kCandidateCategory, "+数学", 2).refusal.isEmpty());
    EXPECT_FALSE(batch(kCandidateCategory, "英语", kMaxCandidateBatch + 1).refusal.isEmpty());
    EXPECT_FALSE(batch(kJudgeCategory, "", kMaxJudges + 1).refusal.isEmpty());
    // The count is 5 because the two over-limit batches added nothing: three 语文 candidates plus
    // two 数学 candidates.
    EXPECT_EQ(text("SELECT count(*) FROM 评委考生"), "5");
    auto subjects = desktop::shell::loadSubjects(*conn, QString::fromLatin1(kCode));
    EXPECT_EQ(*subjects, (QStringList{QStringLiteral("+数学"), QStringLiteral("语文")}));
}

// For three judges, number 5 is out of range, and 1 and 3 are taken, so each is refused. Keeping 2
// is accepted.
TEST_F(RosterLogicTest, JudgesStayNumberedOneToTheirCount) {
    batch(kJudgeCategory, "", 3);
    const std::string second = key("评委", "", 2);
    const std::string third = key("评委", "", 3);
    const QString gap = QStringLiteral(
        "评委序号必须从1到评委人数连续编号，不能重复也不能空缺，请重新输入评委序号！");
    const struct {
        int number;
        bool refused;
    } renumbers[] = {{5, true}, {1, true}, {3, true}, {2, false}};
    for (const auto &r : renumbers) {
        auto out = modifyPerson(*conn, edit(second, kJudgeCategory, "", r.number, "评委2"));
        ASSERT_TRUE(out.ok()) << out.error();
        EXPECT_EQ(out->refusal, r.refused ? gap : QString()) << r.number;
    }
    EXPECT_EQ(text("SELECT group_concat(序号) FROM 评委考生 ORDER BY 序号"), "1,2,3");

    // Only the highest-numbered judge may be deleted. When that judge has only zero-total 考官打分
    // rows, those rows are deleted along with the judge.
    auto middle = deletePerson(*conn, QString::fromLatin1(kCode), QString::fromStdString(second));
    EXPECT_EQ(middle->refusal,
              QStringLiteral("只能删除序号最大的评委，以保持评委序号从1开始连续编号！"));
    exec("INSERT INTO 考官打分 (面试代号, 考生序号, 评委序号, 面试总分) VALUES (?, 'x', 3, 0)",
         {kCode});
    auto last = deletePerson(*conn, QString::fromLatin1(kCode), QString::fromStdString(third));
    EXPECT_TRUE(last->refusal.isEmpty());
    EXPECT_EQ(text("SELECT group_concat(序号) FROM 评委考生 ORDER BY 序号"), "1,2");
    EXPECT_EQ(text("SELECT count(*) FROM 考官打分"), "0");  // its unscored rows went with it
}

// Moving the judge from 5 to 3 is accepted because it restores the 1..3 sequence. The judge's 考官打分
// rows follow the new number.
TEST_F(RosterLogicTest, RenumberingRepairsABrokenJudgeNumberingAndMovesScoreRows) {
    batch(kJudgeCategory, "", 3);
    exec("UPDATE 评委考生 SET 序号 = 5 WHERE 序号 = 3");  // e.g. an older file with a gap
    exec("INSERT INTO 考官打分 (面试代号, 考生序号, 评委序号, 面试总分) VALUES (?, 'x', 5, 0)",
         {kCode});
    auto out = modifyPerson(*conn, edit(key("评委", "", 5), kJudgeCategory, "", 3, "评委3"));
    ASSERT_TRUE(out.ok());
    EXPECT_TRUE(out->refusal.isEmpty());
    EXPECT_EQ(text("SELECT 评委序号 FROM 考官打分"), "3");
}

// A judge with a nonzero score keeps number 2 even though 7 was asked for. The name change is
// still saved, and the edit comes back with a note rather than a refusal. Deletion is refused and
// the score row stays.
TEST_F(RosterLogicTest, ScoredPersonsKeepTheirNumberAndCannotBeDeleted) {
    batch(kJudgeCategory, "", 2);
    exec("INSERT INTO 考官打分 (面试代号, 考生序号, 评委序号, 面试总分) VALUES (?, 'x', 2, 88)",
         {kCode});
    auto judge = modifyPerson(*conn, edit(key("评委", "", 2), kJudgeCategory, "", 7, "李四"));
    ASSERT_TRUE(judge.ok());
    EXPECT_EQ(judge->notes,
              QStringList{QStringLiteral("已经存在该评委的打分记录，禁止修改评委或考生的序号!")});
    EXPECT_EQ(text("SELECT 序号 || 姓名 FROM 评委考生 WHERE 序号 = 2"), "2李四");
    auto del =
        deletePerson(*conn, QString::fromLatin1(kCode), QString::fromStdString(key("评委", "", 2)));
    EXPECT_EQ(del->refusal, QStringLiteral("已经存在该评委的打分记录，禁止删除评委或考生记录!"));
    EXPECT_EQ(text("SELECT 评委序号 FROM 考官打分"), "2");
}

TEST_F(RosterLogicTest, ScoredCandidateMovesSubjectAndBothSubjectsAreReranked) {
    batch(kCandidateCategory, "语文", 2);
    batch(kCandidateCategory, "数学", 1);
    const std::string a1 = key("考生", "语文", 1), a2 = key("考生", "语文", 2),
                      b1 = key("考生", "数学", 1);
    exec("UPDATE 考生得分 SET 最后得分 = 90, 排名 = 1 WHERE 考生序号 = ?", {a1});
    exec("UPDATE 考生得分 SET 最后得分 = 80, 排名 = 2 WHERE 考生序号 = ?", {a2});
    exec("UPDATE 考生得分 SET 最后得分 = 95, 排名 = 1 WHERE 考生序号 = ?", {b1});

    // Subject and name are trimmed, and the requested number 5 is dropped because the candidate
    // already has scores.
    auto out = modifyPerson(*conn, edit(a1, kCandidateCategory, " 数学 ", 5, " 张三 ", "70"));
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out->notes,
              QStringList{QStringLiteral("已经存在该考生的打分记录，禁止修改评委或考生的序号!")});
    EXPECT_EQ(text("SELECT 序号 || '/' || 考试科目 || '/' || 姓名 FROM 评委考生 WHERE 自动编号 = ?",
                   {a1}),
              "1/数学/张三");
    EXPECT_EQ(
        text("SELECT 笔试得分 || '/' || 总成绩 || '/' || 排名 FROM 考生得分 WHERE 考生序号 = ?",
             {a1}),
        "70.0/80.0/2");  // (50 × 70 + 50 × 90) / 100, second in 数学 behind 95
    // Removing a1 from 语文 leaves a2 alone there, so a2 moves up from second to first.
    EXPECT_EQ(text("SELECT 排名 FROM 考生得分 WHERE 考生序号 = ?", {a2}), "1");  // the old subject
}

// The structure total is (50 × 60.5 + 50 × 80) / 100 = 30.25 + 40 = 70.25. 总成绩 stays null because
// 最后得分 was never set.
TEST_F(RosterLogicTest, WrittenScoreOnlyStructureScoredAndNotANumber) {
    batch(kCandidateCategory, "语文", 2);
    const std::string a1 = key("考生", "语文", 1), a2 = key("考生", "语文", 2);
    exec("UPDATE 考生得分 SET 结构得分 = 80 WHERE 考生序号 = ?", {a1});
    ASSERT_TRUE(modifyPerson(*conn, edit(a1, kCandidateCategory, "语文", 1, "", "60.5")).ok());
    EXPECT_EQ(text("SELECT ifnull(总成绩, '-') || '/' || 结构总成绩 || '/' || 结构排名 FROM "
                   "考生得分 WHERE 考生序号 = ?",
                   {a1}),
              "-/70.25/1");
    // A written score that does not parse as a number, such as ".", is stored as 0.
    ASSERT_TRUE(modifyPerson(*conn, edit(a2, kCandidateCategory, "语文", 2, "", ".")).ok());
    EXPECT_EQ(text("SELECT 笔试得分 FROM 考生得分 WHERE 考生序号 = ?", {a2}), "0");
    EXPECT_EQ(modifyPerson(*conn, edit(a2, kCandidateCategory, " ", 2, "")).value().refusal,
              QStringLiteral("考试科目没有录入，无法修改，录入后重试"));
}

// Deleting a2 removes only a2's rows from every score table and leaves a1's untouched. 显示成绩 is
// matched on 考生代号 rather than 考生序号.
TEST_F(RosterLogicTest, DeletingAnUnscoredCandidateDeletesAllItsRows) {
    batch(kCandidateCategory, "语文", 2);
    const std::string a1 = key("考生", "语文", 1);
    const std::string a2 = key("考生", "语文", 2);
    // The zero rows that choosing both candidates for score entry and saving empty sheets leave.
    for (const std::string &k : {a1, a2}) {
        exec("INSERT INTO 考官打分 (面试代号, 考生序号, 评委序号, 面试总分) VALUES (?, ?, 1, 0)",
             {kCode, k});
        exec("INSERT INTO 结构得分 (面试代号, 考生序号) VALUES (?, ?)", {kCode, k});
        exec("INSERT INTO 显示成绩 (面试代号, 考生代号, 平均分) VALUES (?, ?, 0)", {kCode, k});
    }
    auto out = deletePerson(*conn, QString::fromLatin1(kCode), QString::fromStdString(a2));
    ASSERT_TRUE(out.ok());
    EXPECT_TRUE(out->refusal.isEmpty());
    for (const char *table : {"考生得分", "考官打分", "结构得分"}) {
        const std::string count = std::string("SELECT count(*) FROM ") + table;
        EXPECT_EQ(text(count + " WHERE 考生序号 = ?", {a2}), "0") << table;
        EXPECT_EQ(text(count + " WHERE 考生序号 = ?", {a1}), "1") << table;
    }
    EXPECT_EQ(text("SELECT group_concat(考生代号) FROM 显示成绩"), a1);
    EXPECT_EQ(text("SELECT count(*) FROM 评委考生"), "1");
}

// Quotes, percent signs, SQL text and a leading slash are kept exactly as given in both subjects
// and names. Each subject forms its own one-candidate batch, which gives four people in total.
TEST_F(RosterLogicTest, NamesAndSubjectsAreStoredExactly) {
    const char *subjects[] = {"\"语文\"", "100%", "'; DROP TABLE 评委考生; --", "/综合"};
    for (const char *s : subjects) {
        EXPECT_TRUE(batch(kCandidateCategory, s, 1).refusal.isEmpty()) << s;
        const std::string k = key("考生", s, 1);
        ASSERT_FALSE(k.empty()) << s;
        ASSERT_TRUE(modifyPerson(*conn, edit(k, kCandidateCategory, s, 1, "O'Brien \"%\"")).ok());
        EXPECT_EQ(text("SELECT 姓名 FROM 评委考生 WHERE 自动编号 = ?", {k}), "O'Brien \"%\"");
    }
    EXPECT_EQ(text("SELECT count(*) FROM 评委考生"), "4");
}

}  // namespace
}  // namespace corvane::test
