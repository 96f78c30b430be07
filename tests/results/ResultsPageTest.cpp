/*
 * Exercises the results page against a fresh temporary database holding one interview, checking
 * the columns it builds, their formats and colours, title-click sorting, the grid layout kept in
 * Grid.ini, the room filter and the handling of operator-typed names. The fixture creates and
 * opens the database, hands the connection to an AppState whose current interview is kCode, and
 * clears the current layout section. Helper methods insert judges, candidates with result rows,
 * judge scores, structure items and item scores through exec. show() builds the page once and
 * refreshes it on every call, and row() and captions() read back what the grid displays, by
 * position.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QMenu>
#include <QTest>
#include <memory>
#include <ostream>

#include "desktop/results/ResultsPage.h"
#include "desktop/shell/AppState.h"
#include "desktop/shell/MainWindow.h"
#include "gridkit/GridCommands.h"
#include "gridkit/GridIni.h"
#include "gridkit/GridLayout.h"
#include "gridkit/ResultsGrid.h"
#include "store/Database.h"
#include "store/Rooms.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

// Lets googletest print a QString as quoted text when an EXPECT_EQ on QStrings fails, instead of
// raw bytes.
inline void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}

namespace corvane::test {
namespace {

using desktop::results::ResultsPage;
using gridkit::ResultsGrid;

// Every inserted row carries this interview code, and the layout sections the page uses end with
// it, such as DBGridEh120240101080000.
constexpr const char *kCode = "20240101080000";

// A database with one interview, and the results page over it.
class ResultsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string db = dir.file(store::kDatabaseFileName);
        ASSERT_TRUE(store::CreateDatabase(db, DatabasePassword()).ok());
        // The raw pointer is taken before the connection is moved into the state, so the helpers
        // can still run SQL through it afterwards.
        auto opened = store::Connection::open(db, DatabasePassword());
        ASSERT_TRUE(opened.ok());
        conn = opened->get();
        // The trailing slash lets ini() append a file name; the same folder is passed to AppState
        // twice, so Grid.ini lands in the temporary directory.
        folder = QString::fromStdString(dir.path().string()) + QLatin1Char('/');
        state = std::make_unique<desktop::shell::AppState>(prompter, folder, folder);
        state->setConnection(std::move(opened).value());
        exec("INSERT INTO 面试名称 VALUES (?, '面试', 60, 40, '否', '平均分')", {kCode});
        state->setCurrent(desktop::shell::InterviewInfo{QString::fromLatin1(kCode),
                                                        QStringLiteral("面试"), 60, 40, false,
                                                        QStringLiteral("平均分")});
        // The current layout section lives in gridkit rather than in the page, so it is cleared
        // here to keep one test's section from carrying into the next.
        gridkit::SetCurrentLayoutSection(QString());
    }

    // Fails the test at once and prints the statement when any insert is rejected.
    void exec(const std::string &sql, const store::Params &params = {}) {
        const Status st = conn->execute(sql, params);
        ASSERT_TRUE(st.ok()) << st.error() << "\n" << sql;
    }

    // A judge row: key "J" plus the number, role 评委 and an empty subject, so judge 2 has key J2.
    void judge(int number, const std::string &name) {
        exec("INSERT INTO 评委考生 VALUES (?, ?, '评委', '', ?, ?, 0)",
             {"J" + std::to_string(number), kCode, number, name});
    }

    // A candidate with a result row: interview score, rank, total, total rank.
    void candidate(const std::string &key, const std::string &subject, int number,
                   const std::string &name, double written, double score, int rank) {
        // The same table as judges, with role 考生 and the subject filled in.
        exec("INSERT INTO 评委考生 VALUES (?, ?, '考生', ?, ?, ?, 0)",
             {key, kCode, subject, number, name});
        // Highest and lowest are fixed at 90 and 70; the total is score + 1 and the structure
        // score is score − 1, so a score of 85.5 gives a total of 86.5, and a score of 85 gives a
        // structure score of 84.
        exec(
            "INSERT INTO 考生得分 (面试代号, 考生序号, 笔试得分, 最后得分, 最高分, 最低分, 排名, "
            "总成绩, 总排名, 结构得分, 结构总成绩, 结构排名, 结构总排名) "
            "VALUES (?, ?, ?, ?, 90, 70, ?, ?, ?, ?, 0, ?, 0)",
            {kCode, key, written, score, rank, score + 1, rank, score - 1, rank});
    }

    // One judge's total for one candidate; a judge with no row here has not submitted.
    void judgeScore(const std::string &key, int judgeNumber, double score) {
        exec("INSERT INTO 考官打分 (面试代号, 考生序号, 评委序号, 面试总分) VALUES (?, ?, ?, ?)",
             {kCode, key, judgeNumber, score});
    }

    // A structure item with a fixed maximum of 50.
    void item(int number, const std::string &name) {
        exec("INSERT INTO 结构字段 VALUES (?, ?, ?, 50)", {kCode, number, name});
    }

    void itemScore(const std::string &key, double score) {
        exec("INSERT INTO 结构得分 (面试代号, 考生序号, 最后得分) VALUES (?, ?, ?)",
             {kCode, key, score});
    }

    // The page is built once at 800×500; later calls only run pageShown again, which acts as a
    // refresh, while page.reset() followed by show() builds it anew, as after a restart.
    ResultsGrid &show() {
        if (!page) {
            page = std::make_unique<ResultsPage>(*state);
            page->resize(800, 500);
        }
        page->pageShown();
        return *page->grid();
    }

    // Reads the display texts of one row by visual position, so a moved column changes the order
    // returned.
    QStringList row(int r) {
        QStringList texts;
        ResultsGrid &grid = *page->grid();
        for (int pos = 0; pos < grid.columnCount(); ++pos) {
            texts.append(grid.displayText(r, pos));
        }
        return texts;
    }

    QStringList captions() {
        QStringList list;
        for (int pos = 0; pos < page->grid()->columnCount(); ++pos) {
            list.append(page->grid()->columnAt(pos).caption);
        }
        return list;
    }

    QString ini() const { return folder + QStringLiteral("Grid.ini"); }
    bool sectionExists(const QString &s) const {
        return gridkit::LayoutSectionExists(ini().toStdString(), s.toStdString());
    }

    TempDir dir;
    QString folder;
    ScriptedPrompter prompter;
    std::unique_ptr<desktop::shell::AppState> state;
    store::Connection *conn = nullptr;
    std::unique_ptr<ResultsPage> page;
};

TEST_F(ResultsPageTest, JudgeColumnsHoldEachJudgesOwnScore) {
    // Judge columns follow the written score; an unnamed judge is titled 评委 with its number.
    judge(1, "");  // no name: titled by number
    judge(2, "王评");
    judge(3, "王评");  // a second judge of the same name
    candidate("C1", "数学", 1, "张三", 80, 85.5, 1);
    candidate("C2", "数学", 2, "李四", 70, 0, 2);  // nobody has scored
    candidate("C3", "数学", 3, "赵六", 60, 70, 3);
    judgeScore("C1", 1, 80);
    judgeScore("C1", 2, 85.5);
    judgeScore("C1", 3, 90);
    judgeScore("C3", 2, 70);  // judge 1 has not submitted
    judgeScore("C3", 3, 71);
    ResultsGrid &grid = show();
    EXPECT_EQ(captions(), (QStringList{"考试科目", "序号", "姓名", "笔试得分", "评委1", "王评",
                                       "王评", "最高分", "最低分", "面试得分", "面试排名", "总成绩",
                                       "总排名", "备注"}));
    // Two judges share the caption 王评, but the second one's field name gets its number appended,
    // so each column keeps its own score.
    EXPECT_EQ(grid.columnAt(5).fieldName, QStringLiteral("王评"));
    EXPECT_EQ(grid.columnAt(6).fieldName, QStringLiteral("王评_3"));
    // C1's judges gave 80, 85.5 and 90; highest and lowest come from the result row (90 and 70),
    // and the total 86.50 is score + 1.
    EXPECT_EQ(row(0), (QStringList{"数学", "1", "张三", "80.00", "80.00", "85.50", "90.00", "90.00",
                                   "70.00", "85.50", "1", "86.50", "1", "C1"}));
    // Nobody scored C2, so every judge cell shows 0.00.
    EXPECT_EQ(row(1).mid(4, 3), (QStringList{"0.00", "0.00", "0.00"}));
    // Judge 1 never scored C3, so its cell shows 0.00 while the other two show their own scores.
    EXPECT_EQ(row(2).mid(4, 3), (QStringList{"0.00", "70.00", "71.00"}));
    // The hidden 备注 column carries the candidate's key, C1 in the first row.
    EXPECT_EQ(grid.columnWidth(13), 0);  // 备注 is not seen
    EXPECT_TRUE(prompter.shown().isEmpty());
}

TEST_F(ResultsPageTest, NoJudgesRunStraightFromWrittenScoreToHighest) {
    candidate("C1", "数学", 1, "张三", 80, 0, 0);
    show();
    // Without judges the written score is followed directly by 最高分.
    EXPECT_EQ(captions().mid(3, 2), (QStringList{"笔试得分", "最高分"}));
}

TEST_F(ResultsPageTest, ItemColumnsAndTheUnstructuredFallback) {
    candidate("C1", "数学", 1, "张三", 80, 85, 1);
    show();
    prompter.clear();
    // Index 1 is the structure-item view; with no items it shows one message and falls back to
    // index 0, so the plain layout section stays current.
    page->displayType()->setCurrentIndex(1);  // no items: one message, back to type 0
    EXPECT_EQ(prompter.texts(),
              QStringList{
                  "当前选定的面试没有输入面试结构内容，为非结构化面试，只能按评委总分统计打印！"});
    EXPECT_EQ(page->displayType()->currentIndex(), 0);
    EXPECT_EQ(gridkit::CurrentLayoutSection(), QStringLiteral("DBGridEh120240101080000"));

    item(1, "仪表");
    item(2, "表达");
    candidate("C2", "数学", 2, "李四", 70, 60, 2);
    itemScore("C1", 30);
    itemScore("C1", 44.5);
    prompter.clear();
    page->displayType()->setCurrentIndex(1);
    EXPECT_TRUE(prompter.shown().isEmpty());
    // In the item view the judge, highest and lowest columns give way to one column per item.
    EXPECT_EQ(captions(), (QStringList{"考试科目", "序号", "姓名", "笔试得分", "仪表", "表达",
                                       "面试得分", "面试排名", "总成绩", "总排名", "备注"}));
    // 面试得分 84.00 is the structure score (score 85 − 1), 面试排名 is the structure rank 1, and 总成绩 and
    // 总排名 come from the structure totals inserted as 0.
    EXPECT_EQ(row(0), (QStringList{"数学", "1", "张三", "80.00", "30.00", "44.50", "84.00", "1",
                                   "0.00", "0", "C1"}));
    EXPECT_EQ(row(1).mid(4, 2), (QStringList{"0.00", "0.00"}));  // no tallies: the placeholder
    // C2 has no item scores: the recordset holds 0.001 as a placeholder, which the 0.00 format
    // shows as 0.00.
    EXPECT_EQ(page->grid()->recordset().valueAt(1, 4).toDouble(), 0.001);
    // The item view keeps its own layout, marked by JG between the grid name and the interview
    // code.
    EXPECT_EQ(gridkit::CurrentLayoutSection(), QStringLiteral("DBGridEh1JG20240101080000"));
}

TEST_F(ResultsPageTest, SubjectsWithoutTheirSignSortTogetherAndColourByTheRosterList) {
    candidate("C1", "/数学", 1, "甲", 80, 85, 1);
    candidate("C2", "数学", 2, "乙", 80, 85, 1);
    candidate("C3", "+物理", 1, "丙", 80, 85, 1);
    candidate("C4", "语文", 1, "丁", 80, 85, 1);
    ResultsGrid &grid = show();
    // Roster list: "+物理", "/数学", "数学", "语文" (0 and 2 green).
    const QStringList subjects = {row(0)[0], row(1)[0], row(2)[0], row(3)[0]};
    EXPECT_EQ(subjects, (QStringList{"数学", "数学", "物理", "语文"}));
    const auto colour = [&](int r) {
        return grid.model()->index(r, 0).data(Qt::BackgroundRole).value<QColor>();
    };
    // Colours come from each subject's position in the roster list, with entries 0 and 2 green and
    // the others grey.
    EXPECT_EQ(colour(0), QColor(192, 220, 192));  // "数学" is entry 2
    // "物理" is matched without its sign and is not in the list in that form, so it stays grey.
    EXPECT_EQ(colour(2), QColor(192, 192, 192));  // "物理" is stored only with its sign
    EXPECT_EQ(colour(3), QColor(192, 192, 192));  // "语文" is entry 3
}

TEST_F(ResultsPageTest, LayoutIsComputedOnceThenRestored) {
    judge(1, "甲");
    candidate("C1", "数学", 1, "张三", 80, 85, 1);
    ResultsGrid &grid = show();
    const QString section = QStringLiteral("DBGridEh120240101080000");
    // The first show with no saved layout computes one and writes its section to Grid.ini.
    EXPECT_TRUE(sectionExists(section));
    // With one judge the columns are: subject, number, name, written score, judge, highest,
    // lowest, interview score, interview rank, total, total rank, 备注; the first three are frozen,
    // scores get 0.00 and the name and ranks get no format.
    EXPECT_EQ(grid.frozenColumns(), 3);
    EXPECT_EQ(grid.columnAt(3).displayFormat, QStringLiteral("0.00"));
    EXPECT_TRUE(grid.columnAt(2).displayFormat.isEmpty());
    EXPECT_TRUE(grid.columnAt(8).displayFormat.isEmpty());   // 面试排名
    EXPECT_TRUE(grid.columnAt(10).displayFormat.isEmpty());  // 总排名

    grid.moveColumn(2, 0);
    grid.setColumnWidth(0, 150);
    ASSERT_TRUE(gridkit::SaveGridLayout(grid, ini(), section));
    page.reset();  // as after a restart
    ResultsGrid &again = show();
    // The saved layout is read back instead of computed: no frozen columns, 姓名 first at width 150,
    // and the score format kept.
    EXPECT_EQ(again.frozenColumns(), 0);
    EXPECT_EQ(again.columnAt(0).fieldName, QStringLiteral("姓名"));
    EXPECT_EQ(again.columnWidth(0), 150);
    EXPECT_EQ(again.displayText(0, 3), QStringLiteral("80.00"));

    // Erased (as by "恢复表格默认格式"): computed again.
    ASSERT_TRUE(gridkit::EraseLayoutSection(ini().toStdString(), section.toStdString()));
    show();
    // With the section erased, the next refresh computes the default again, so 考试科目 is first and
    // three columns are frozen.
    EXPECT_EQ(page->grid()->frozenColumns(), 3);
    EXPECT_EQ(page->grid()->columnAt(0).fieldName, QStringLiteral("考试科目"));
}

TEST_F(ResultsPageTest, TitleClicksSortWithinSubjectsAlternatingDirection) {
    candidate("C1", "语文", 1, "甲", 60, 85, 1);
    candidate("C2", "数学", 1, "乙", 70, 70, 2);
    candidate("C3", "数学", 2, "丙", 90, 80, 1);
    ResultsGrid &grid = show();
    const auto names = [&] {
        return QStringList{grid.displayText(0, 2), grid.displayText(1, 2), grid.displayText(2, 2)};
    };
    const auto title = [&](int pos) {
        return std::make_pair(
            grid.model()->headerData(pos, Qt::Horizontal, Qt::ForegroundRole).value<QColor>(),
            grid.model()->headerData(pos, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
    };
    // Rows stay grouped by subject, 数学 before 语文, and sort only within it: 丙 90, 乙 70, then 甲
    // alone in 语文. The clicked title turns blue and bold.
    emit grid.titleClicked(3);  // 笔试得分, first click: descending
    EXPECT_EQ(names(), (QStringList{"丙", "乙", "甲"}));
    EXPECT_EQ(title(3), std::make_pair(QColor(Qt::blue), true));
    // Column 6 is 面试得分 here; ascending puts 乙 70 before 丙 80, the title turns red, and the earlier
    // title loses its bold.
    emit grid.titleClicked(6);  // any other title: ascending
    EXPECT_EQ(names(), (QStringList{"乙", "丙", "甲"}));
    EXPECT_EQ(title(6), std::make_pair(QColor(Qt::red), true));
    EXPECT_FALSE(title(3).second);
    show();  // a refresh drops the sort
    // The refresh returns to number order within the subject (乙 is 1, 丙 is 2), which happens to
    // match the last sort.
    EXPECT_EQ(names(), (QStringList{"乙", "丙", "甲"}));
    emit grid.titleClicked(6);
    // The refresh also forgot the click direction, so this first click on column 6 sorts
    // descending: 丙 80 before 乙 70.
    EXPECT_EQ(names(), (QStringList{"丙", "乙", "甲"}));
}

TEST_F(ResultsPageTest, ADraggedWidthIsSavedWhenTheMouseIsReleased) {
    candidate("C1", "数学", 1, "张三", 80, 85, 1);
    ResultsGrid &grid = show();
    const QString section = QStringLiteral("DBGridEh120240101080000");
    // The current section is moved away so the check below can show that the release sets it back
    // to this grid's section.
    gridkit::SetCurrentLayoutSection(QStringLiteral("elsewhere"));
    grid.horizontalHeader()->resizeSection(grid.horizontalHeader()->logicalIndex(2), 133);
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton);
    EXPECT_EQ(gridkit::CurrentLayoutSection(), section);
    const auto entries = gridkit::ReadLayoutSection(ini().toStdString(), section.toStdString());
    ASSERT_TRUE(entries.has_value());
    bool found = false;
    for (const auto &[key, value] : *entries) {
        if (key == "DBGridEh1.姓名") {
            // The saved entry starts with the column's position and width, here 姓名 at 2 and 133
            // wide.
            found = QString::fromStdString(value).startsWith(QStringLiteral("2,133,"));
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(ResultsPageTest, AColumnDraggedToAnotherPlaceIsSavedAtOnce) {
    candidate("C1", "数学", 1, "张三", 80, 85, 1);
    ResultsGrid &grid = show();
    const QString section = QStringLiteral("DBGridEh120240101080000");
    // Reads the position saved for one field, or −1 when the section or key is missing.
    const auto savedPlaceOf = [&](const std::string &field) {
        const auto entries = gridkit::ReadLayoutSection(ini().toStdString(), section.toStdString());
        for (const auto &[key, value] : entries.value_or(gridkit::IniEntries{})) {
            if (key == "DBGridEh1." + field)
                return QString::fromStdString(value).section(QLatin1Char(','), 0, 0).toInt();
        }
        return -1;
    };
    // With no judges, 总成绩 sits at position 8 in the computed layout.
    ASSERT_EQ(savedPlaceOf("总成绩"), 8);
    // The header moves the section as a drag ends, after the mouse button was released.
    grid.horizontalHeader()->moveSection(8, 3);
    // Moving 总成绩 to 3 is written straight away, and 笔试得分 moves up one to 4.
    EXPECT_EQ(savedPlaceOf("总成绩"), 3);
    EXPECT_EQ(savedPlaceOf("笔试得分"), 4);
    page.reset();  // leaving and showing the page again keeps the place
    EXPECT_EQ(show().columnAt(3).fieldName, QStringLiteral("总成绩"));
}

TEST_F(ResultsPageTest, UnstructuredMessageStandsOverAnEmptyGrid) {
    judge(1, "甲");
    candidate("C1", "数学", 1, "张三", 80, 85, 1);
    ResultsGrid &grid = show();
    ASSERT_GT(grid.model()->rowCount(), 0);
    // Another interview without structure items, shown by items.
    const char *other = "20240202080000";
    exec("INSERT INTO 面试名称 VALUES (?, '面试二', 60, 40, '否', '平均分')", {other});
    state->setCurrent(desktop::shell::InterviewInfo{QString::fromLatin1(other),
                                                    QStringLiteral("面试二"), 60, 40, false,
                                                    QStringLiteral("平均分")});
    int rowsBehind = -1, columnsBehind = -1;
    bool painting = false;
    // The hook runs while the message is up, recording what the grid shows behind it at that
    // moment.
    prompter.whileMessageShown([&](const QString &) {
        rowsBehind = grid.model()->rowCount();
        columnsBehind = grid.model()->columnCount();
        painting = grid.updatesEnabled();
    });
    page->displayType()->setCurrentIndex(1);
    EXPECT_EQ(prompter.lastText(),
              "当前选定的面试没有输入面试结构内容，为非结构化面试，只能按评委总分统计打印！");
    // The grid was emptied before the message, so the new interview's message never appears over
    // the earlier one's rows.
    EXPECT_EQ(rowsBehind, 0) << "the earlier interview's results are not behind the message";
    EXPECT_EQ(columnsBehind, 0);
    EXPECT_TRUE(painting) << "the grid paints itself, not what lay there before";
    EXPECT_TRUE(grid.updatesEnabled());
    EXPECT_EQ(grid.model()->rowCount(), 0);  // the new interview has no candidates
    prompter.whileMessageShown({});
}

TEST_F(ResultsPageTest, OperatorTypedNamesAreOnlyCaptions) {
    // Names with quotes, percent signs, keywords, a 120-character run and the candidate column
    // name 姓名 all become judge captions.
    const std::string names[] = {"a'); drop table 评委考生;--", "100% \"引号\"", "desc",
                                 std::string(120, 'x'),         "姓名",          "a b,c=d",
                                 "select * from 考生得分"};
    int n = 0;
    for (const std::string &name : names) {
        judge(++n, name);
    }
    item(1, "a'); drop table 评委考生;--");
    item(2, "a'); drop table 评委考生;--");
    candidate("C1", "数学", 1, "张三", 80, 85, 1);
    judgeScore("C1", 1, 81);
    ResultsGrid &grid = show();
    // Eleven fixed columns plus one per judge.
    ASSERT_EQ(grid.columnCount(), 11 + 7);
    QStringList fields;
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(grid.columnAt(4 + i).caption, QString::fromStdString(names[i]));
        fields.append(grid.columnAt(4 + i).fieldName);
    }
    // Judge 5 is named 姓名, so its field gets the judge number appended and does not collide with
    // the candidate's name column.
    EXPECT_EQ(fields[4], QStringLiteral("姓名_5"));  // not the candidate's name column
    EXPECT_EQ(grid.displayText(0, 4), QStringLiteral("81.00"));
    EXPECT_EQ(grid.displayText(0, 2), QStringLiteral("张三"));
    // Each click on the same title flips direction: blue for descending first, then red for
    // ascending.
    emit grid.titleClicked(6);  // the judge named "desc": descending, then ascending
    EXPECT_EQ(grid.model()->headerData(6, Qt::Horizontal, Qt::ForegroundRole).value<QColor>(),
              QColor(Qt::blue));
    emit grid.titleClicked(6);
    EXPECT_EQ(grid.model()->headerData(6, Qt::Horizontal, Qt::ForegroundRole).value<QColor>(),
              QColor(Qt::red));
    page->displayType()->setCurrentIndex(1);
    // The two items share one name, so their captions match while their field names stay apart.
    EXPECT_EQ(grid.columnAt(4).caption, grid.columnAt(5).caption);
    EXPECT_NE(grid.columnAt(4).fieldName, grid.columnAt(5).fieldName);
    // The layout keys name exactly one column each, and the tables are untouched.
    show();
    for (int pos = 0; pos < grid.columnCount(); ++pos) {
        // Each field name must lead back to its own position, so layout keys never point at two
        // columns.
        EXPECT_EQ(grid.positionOfField(grid.columnAt(pos).fieldName), pos);
    }
    auto count = conn->scalar("SELECT count(*) FROM 评委考生");
    ASSERT_TRUE(count.ok());
    // Seven judges plus one candidate: none of the names was run as SQL.
    EXPECT_EQ(count->toInt(), 8);
    EXPECT_TRUE(prompter.shown().isEmpty());
}

// A centre's interview entered in two rooms: each row shows the rooms that entered it, the ranks
// stay whole numbers, and the room filter keeps one room's rows.
TEST_F(ResultsPageTest, RowsShowTheRoomsThatEnteredThemAndFilterByRoom) {
    judge(1, "甲评");
    candidate("C1", "数学", 1, "张三", 80, 85, 1);
    candidate("C2", "数学", 2, "李四", 70, 80, 2);
    candidate("C3", "数学", 3, "王五", 60, 75, 3);
    candidate("C4", "数学", 4, "赵六", 60, 0, 0);  // entered nowhere (before the rooms)
    // Notes that a room entered a candidate; a judge number of 0 stands for a saved score sheet in
    // the comments below.
    const auto entered = [&](const std::string &room, const std::string &key, int judgeNumber) {
        ASSERT_TRUE(store::RecordRoomEntry(*conn, room, kCode, key, judgeNumber).ok());
    };
    entered("第2考场", "C1", 0);  // its score sheet saved in room 2
    entered("第1考场", "C2", 1);  // a web submission in room 1
    entered("第2考场", "C3", 0);  // saved in room 2, then a judge submitted in room 1
    entered("第1考场", "C3", 1);
    entered("第1考场", "C3", 1);  // noted again: still one room
    entered("第9考场", "X9", 0);  // a candidate no longer on the roster
    ResultsGrid &grid = show();
    const QStringList heads = captions();
    // The 考场 column sits just before 备注, so its position is the count of columns minus two.
    EXPECT_EQ(heads.mid(heads.size() - 4), (QStringList{"总成绩", "总排名", "考场", "备注"}));
    const int room = static_cast<int>(heads.size()) - 2;
    // From 面试得分 on: score 85, rank 1, total 85 + 1 = 86 and total rank 1; the ranks are shown
    // without decimals.
    EXPECT_EQ(row(0).mid(room - 4),
              (QStringList{"85.00", "1", "86.00", "1", "第2考场", "C1"}));  // ranks not "0.00"
    EXPECT_EQ(row(1)[room], QStringLiteral("第1考场"));
    // Each room is listed once, joined by 、 with 第1考场 before 第2考场, even though room 1 was noted
    // twice for C3.
    EXPECT_EQ(row(2)[room], QStringLiteral("第1考场、第2考场"));
    EXPECT_EQ(row(3)[room], QString());
    EXPECT_GT(grid.columnWidth(room), 0);
    QComboBox *filter = page->roomFilter();
    EXPECT_FALSE(filter->parentWidget()->isHidden());
    // 全部考场 plus rooms 1, 2 and 9; room 9 is listed though its only candidate is not on the roster.
    ASSERT_EQ(filter->count(), 4);
    EXPECT_EQ(filter->itemText(0), QStringLiteral("全部考场"));
    EXPECT_EQ(filter->itemText(3), QStringLiteral("第9考场"));

    filter->setCurrentIndex(1);  // 第1考场
    // Room 1 entered C2 and C3, so only their two rows stay.
    ASSERT_EQ(grid.recordset().recordCount(), 2);
    EXPECT_EQ(row(0)[2], QStringLiteral("李四"));
    EXPECT_EQ(row(1)[2], QStringLiteral("王五"));
    // The filter only hides rows: 李四 keeps the rank 2 from the whole subject.
    EXPECT_EQ(row(0)[room - 3], QStringLiteral("2"));  // the rank within the whole subject
    show();                                            // a refresh keeps the chosen room
    EXPECT_EQ(grid.recordset().recordCount(), 2);
    filter->setCurrentIndex(0);
    EXPECT_EQ(grid.recordset().recordCount(), 4);

    // Another interview without rooms: as without a centre, and the choice does not hide its rows.
    filter->setCurrentIndex(2);
    const char *other = "20240202080000";
    exec("INSERT INTO 面试名称 VALUES (?, '另一面试', 60, 40, '否', '平均分')", {other});
    exec("INSERT INTO 评委考生 VALUES ('D1', ?, '考生', '数学', 1, '钱七', 0)", {other});
    exec("INSERT INTO 考生得分 (面试代号, 考生序号, 笔试得分) VALUES (?, 'D1', 50)", {other});
    state->setCurrent(desktop::shell::InterviewInfo{QString::fromLatin1(other),
                                                    QStringLiteral("另一面试"), 60, 40, false,
                                                    QStringLiteral("平均分")});
    show();
    // The new interview has no room entries, so its one row shows, with no 考场 column and the
    // filter reduced to its first item and hidden.
    EXPECT_EQ(grid.recordset().recordCount(), 1);
    EXPECT_FALSE(captions().contains(QStringLiteral("考场")));
    EXPECT_EQ(filter->count(), 1);
    EXPECT_TRUE(filter->parentWidget()->isHidden());
    EXPECT_TRUE(prompter.shown().isEmpty());
}

TEST_F(ResultsPageTest, MainWindowCarriesTheDisplayTypeAndTheGridMenu) {
    desktop::shell::MainWindow window(*state, desktop::shell::defaultPageFactories());
    auto *panel = window.panel6();
    // The display-type combo box is found by its object name inside panel6.
    auto *combo = panel->findChild<QComboBox *>(QStringLiteral("ComboBox14"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("按评委打分的总分平均分显示"));
    auto *results = qobject_cast<ResultsPage *>(window.page(desktop::shell::kResultsPage));
    ASSERT_NE(results, nullptr);
    // The grid's context menu carries seven actions.
    EXPECT_EQ(results->gridMenu()->actions().size(), 7);
}

}  // namespace
}  // namespace corvane::test
