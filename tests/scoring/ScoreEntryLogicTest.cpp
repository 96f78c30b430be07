/*
 * Checks the score-entry rules that need no widgets: the tally sheet title, Enter navigation,
 * written-score key filtering, typed-score normalising, the changed-judge check, splitter heights,
 * and ScoreEntryStore's reading and row creation against a ScoringFixture database. Most tests are
 * tables of cases, with the input written into each failure message.
 */
#include <gtest/gtest.h>

#include "desktop/scoring/ScoreEntryLogic.h"
#include "tests/scoring/ScoringFixture.h"

namespace corvane::desktop::scoring {
namespace {

using test::ScoringFixture;

// A leading "/" drops the subject from the title, "+" puts it inside the title before its last
// words, and a plain subject is added at the end in full-width parentheses, even when it is empty.
// The spaces around "  +法律  " are trimmed before the "+" is read.
TEST(TallySheetTitle, SubjectDirectives) {
    const struct {
        const char *subject;
        const char *title;
    } cases[] = {
        {"/A", "公务员面试评分统分表"},     {"+A", "公务员面试A评分统分表"},
        {"A", "公务员面试评分统分表（A）"}, {"  +法律  ", "公务员面试法律评分统分表"},
        {"", "公务员面试评分统分表（）"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tallySheetTitle(QStringLiteral("公务员面试"), QString::fromUtf8(c.subject)),
                  QString::fromUtf8(c.title))
            << c.subject;
}

// Arguments are the current cell, the row count and the column count. Column 0 holds judge numbers
// and is never a target, so after the last cell of the last column Enter goes back to row 0,
// column 1.
TEST(NextCellOnEnter, MovesDownThenWrapsToNextColumnThenToFirstScoreColumn) {
    // Three judges, columns: judge number, total, two items.
    const struct {
        GridCell from, to;
    } cases[] = {
        {{0, 1}, {1, 1}},
        {{1, 2}, {2, 2}},
        {{2, 1}, {0, 2}},  // last row: top of the next column
        {{2, 3}, {0, 1}},  // last row of the last column: back to row 1, column 1
    };
    for (const auto &c : cases)
        EXPECT_EQ(nextCellOnEnter(c.from, 3, 4), c.to) << c.from.row << "," << c.from.column;
    // With one judge and only the total column, (0, 1) is the only score cell, so Enter stays
    // there.
    EXPECT_EQ(nextCellOnEnter({0, 1}, 1, 2), (GridCell{0, 1}));  // one judge, no items
}

// Takes the text already typed and the new character. A dot is allowed only while the text has
// none yet.
TEST(WrittenScoreInput, DigitsAndOneDot) {
    EXPECT_TRUE(acceptWrittenScoreChar(QString(), QLatin1Char('8')));
    EXPECT_TRUE(acceptWrittenScoreChar(QStringLiteral("8"), QLatin1Char('.')));
    EXPECT_FALSE(acceptWrittenScoreChar(QStringLiteral("8.5"), QLatin1Char('.')));
    EXPECT_FALSE(acceptWrittenScoreChar(QStringLiteral("8"), QLatin1Char('a')));
    EXPECT_FALSE(acceptWrittenScoreChar(QStringLiteral("8"), QLatin1Char('-')));
}

// Normalising only turns full-width digits and the full-width dot into ASCII and keeps everything
// else, including spaces. A plain score may be empty, may have spaces around it and may start with
// a dot, and must not exceed 100. Commas, either minus sign, exponents, other scripts' digits and
// a second dot are refused.
TEST(TypedScores, FullWidthFormsAndPlainScoresUpToAHundred) {
    const struct {
        const char *typed;
        const char *normalized;
        bool plain;
    } cases[] = {
        {"８", "8", true},           {"８．５", "8.5", true}, {"100", "100", true},
        {" 9.5 ", " 9.5 ", true},    {"", "", true},          {".5", ".5", true},
        {"abc", "abc", false},       {"8,5", "8,5", false},   {"−5", "−5", false},
        {"-5", "-5", false},         {"1e39", "1e39", false}, {"99999999999", "99999999999", false},
        {"100.01", "100.01", false}, {"٣", "٣", false},       {"8.5.1", "8.5.1", false},
    };
    for (const auto &c : cases) {
        const QString normalized = normalizeScoreText(QString::fromUtf8(c.typed));
        EXPECT_EQ(normalized, QString::fromUtf8(c.normalized)) << c.typed;
        EXPECT_EQ(isPlainScore(normalized), c.plain) << c.typed;
    }
}

TEST(ChangedJudges, RowsChangedAddedOrGoneSinceLoading) {
    // Each row pairs a judge number with the texts loaded for that judge.
    const StoredJudgeRows loaded{{1, {"a", "1", "86"}}, {2, {"b", "2", ""}}, {3, {"c", "3", ""}}};
    EXPECT_TRUE(changedJudges(loaded, loaded).empty());
    StoredJudgeRows now = loaded;
    now[2].values[2] = "90";             // judge 3 submitted
    now.push_back({4, {"d", "4", ""}});  // a row for a judge added since
    now.erase(now.begin());              // judge 1's row is gone
    // Judge 1 is gone, judge 3 changed and judge 4 is new, so all three are reported, in ascending
    // order. Judge 2 is unchanged and left out.
    EXPECT_EQ(changedJudges(loaded, now), (std::vector<std::int64_t>{1, 3, 4}));
    EXPECT_TRUE(changedJudgesQuestion({3, 7}).startsWith(
        QStringLiteral("评委3、评委7的分数在载入后已通过网页更新，")));
}

// The first height is the entry grid and the second the monitor, and the total is kept. The grid
// always keeps at least 50 pixels, while the monitor gets its 50 only when the flag is true: {400,
// 0} stays closed when it is false.
TEST(SplitterRule, KeepsFiftyPixelsForTheMonitorElseForTheGrid) {
    EXPECT_EQ(splitterRule({380, 20}, true), (SplitHeights{350, 50}));
    EXPECT_EQ(splitterRule({20, 380}, true), (SplitHeights{50, 350}));
    EXPECT_EQ(splitterRule({20, 380}, false), (SplitHeights{50, 350}));
    EXPECT_EQ(splitterRule({300, 100}, true), (SplitHeights{300, 100}));
    EXPECT_EQ(splitterRule({400, 0}, false), (SplitHeights{400, 0}));
}

TEST(ScoreEntryStore, SubjectsAreDistinctAscendingAndCandidatesByNumber) {
    ScoringFixture f;
    // Candidates are added out of order (B 2 before B 1) to show that the listing is sorted by
    // number, not by insertion.
    const std::string b2 = f.addCandidate("B", 2);
    const std::string b1 = f.addCandidate("B", 1);
    f.addCandidate("A", 1);
    ScoreEntryStore store(f.db.conn(), QString::fromLatin1(ScoringFixture::kCode));
    EXPECT_EQ(store.subjects().value(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    const auto list = store.candidates(QStringLiteral("B")).value();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].number, QStringLiteral("1"));
    EXPECT_EQ(list[0].key.toStdString(), b1);
    EXPECT_EQ(list[1].key.toStdString(), b2);
}

TEST(ScoreEntryStore, CandidateWithoutJudgeRowsGetsOneEmptyRowPerJudge) {
    ScoringFixture f;
    const std::string key = f.addCandidate("A", 1);
    ScoreEntryStore store(f.db.conn(), QString::fromLatin1(ScoringFixture::kCode));
    // Creates one empty row per judge in the judge score table for a candidate with none.
    ASSERT_TRUE(store.addMissingJudgeRows(QString::fromStdString(key)).ok());
    const auto sheet = store.loadScoreSheet(QString::fromStdString(key)).value();
    EXPECT_EQ(sheet.headers,
              (QStringList{QStringLiteral("评委序号"), QStringLiteral("面试总分"),
                           QStringLiteral("综合分析(40%)"), QStringLiteral("言语表达(60%)")}));
    ASSERT_EQ(sheet.rows.size(), 3u);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(sheet.rows[r], (QStringList{QString::number(r + 1), {}, {}, {}}));
    // Choosing the candidate again adds nothing.
    ASSERT_TRUE(store.addMissingJudgeRows(QString::fromStdString(key)).ok());
    EXPECT_EQ(f.db.text("SELECT count(*) FROM 考官打分"), "3");
}

TEST(ScoreEntryStore, WebRowsOfJudgesTwoAndThreeAreCompletedInJudgeOrder) {
    ScoringFixture f;
    const std::string key = f.addCandidate("A", 1);
    // Judges 3 and 2 get rows with total 86 and items 8 and 9, written in reverse order. Judge 1
    // has none yet.
    for (int judge : {3, 2})
        f.db.exec(
            "INSERT INTO 考官打分 (面试代号, 考生序号, 评委序号, 面试总分, 结构1, 结构2) "
            "VALUES (?, ?, ?, 86, 8, 9)",
            {ScoringFixture::kCode, key, judge});
    ScoreEntryStore store(f.db.conn(), QString::fromLatin1(ScoringFixture::kCode));
    ASSERT_TRUE(store.addMissingJudgeRows(QString::fromStdString(key)).ok());
    const auto sheet = store.loadScoreSheet(QString::fromStdString(key)).value();
    ASSERT_EQ(sheet.rows.size(), 3u);
    // The row added for judge 1 is empty and the sheet lists judges in ascending order, whatever
    // order the rows were written in.
    EXPECT_EQ(sheet.rows[0], (QStringList{QStringLiteral("1"), {}, {}, {}}));
    EXPECT_EQ(sheet.rows[1], (QStringList{QStringLiteral("2"), QStringLiteral("86"),
                                          QStringLiteral("8"), QStringLiteral("9")}));
    EXPECT_EQ(sheet.rows[2][0], QStringLiteral("3"));
}

}  // namespace
}  // namespace corvane::desktop::scoring
