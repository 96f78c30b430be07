/*
 * Tests the exchange between candidate spreadsheets and the interview tables. Every test builds a
 * Room, and most fill it through fill(). The template and judge sheets are written, read back with
 * ReadSpreadsheet and fed to ImportCandidates through import(). Whole-database dumps taken before
 * an import show that a no-op or refused import changes nothing. The legacy .xls path is read from
 * files made by WriteXls.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "exchange/Backups.h"
#include "exchange/RosterSheets.h"
#include "tests/exchange/ExchangeFixture.h"
#include "tests/exchange/XlsWriter.h"

namespace fs = std::filesystem;
using namespace corvane::exchange;
using corvane::test::Room;
using corvane::test::XlsCell;

namespace {

// Every helper, import and query uses this interview code, so each test works on the single
// interview that fill creates.
const std::string kCode = "20240601090000";

// A text cell has no number, like a cell the reader found as text.
SheetCell text(const std::string &s) {
    return {s, std::nullopt};
}
// A numeric cell carries both the text NumberText gives and the value, so it can stand for a
// number cell read from a sheet.
SheetCell num(double n) {
    return {corvane::store::NumberText(n), n};
}

// A room with keys of 12 characters, two subjects, and scored candidates in both.
void fill(Room &r) {
    // The checked totals fit 60% of the judges' average plus 40% of the written score. For 李四 that
    // is 0.6×90 + 0.4×80 = 86, and for 张三 it is 0.6×80 + 0.4×70 = 76.
    r.addInterview(kCode, "面试", 60, 40);
    // Three judges, matching the three marks that each score() call gives.
    r.addJudges(kCode, 3);
    r.addCandidate(kCode, "法律", 1, "张三", 70, "202406010001");
    r.addCandidate(kCode, "法律", 2, "李四", 80, "202406010002");
    r.addCandidate(kCode, "经济", 1, "王五", 90, "202406010003");
    // Each candidate gets the same mark from all three judges, so the average equals that mark.
    r.score(kCode, "202406010001", {80, 80, 80});
    r.score(kCode, "202406010002", {90, 90, 90});
    r.score(kCode, "202406010003", {85, 85, 85});
}

corvane::Result<CandidateImportOutcome> import(Room &r, const SheetRows &rows) {
    // The 60 and 40 repeat the figures that fill gives addInterview.
    return ImportCandidates(r.conn(), kCode, 60, 40, rows);
}

}  // namespace

TEST(RosterSheets, TemplateRoundTripChangesNothingAndCreatesNobody) {
    Room r;
    fill(r);
    const std::string path = r.file("模板.xlsx");
    ASSERT_TRUE(WriteCandidateTemplate(r.conn(), kCode, path).ok());
    auto rows = ReadSpreadsheet(path);
    ASSERT_TRUE(rows.ok()) << rows.error();
    // A header row plus the three candidates from fill.
    ASSERT_EQ(rows->size(), 4u);
    EXPECT_EQ((*rows)[0][0].text, "系统编号");
    EXPECT_EQ((*rows)[1][0].text, "202406010001");
    // The 12-digit system number comes back as text with no number, so the key is not read as a
    // numeric value.
    EXPECT_FALSE((*rows)[1][0].number);  // column A is text
    EXPECT_EQ((*rows)[3][1].text, "经济");
    // Comparing full dumps proves that re-importing the unchanged template writes nothing at all.
    const auto before = r.dump();
    auto out = import(r, *rows);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out->created, 0);
    EXPECT_EQ(out->rows, 3);
    EXPECT_EQ(r.dump(), before);

    ASSERT_TRUE(WriteJudgePasswords(r.conn(), kCode, r.file("评委.xlsx")).ok());
    // The judges' login passwords are readable by their owner only.
    EXPECT_EQ(
        std::filesystem::status(r.file("评委.xlsx")).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto judges = ReadSpreadsheet(r.file("评委.xlsx"));
    ASSERT_TRUE(judges.ok());
    ASSERT_EQ(judges->size(), 4u);
    EXPECT_EQ((*judges)[1][0].text, "面试");
    EXPECT_EQ((*judges)[3][2].text, "评委3");
    EXPECT_EQ((*judges)[3][3].text, "12345673");
    // A name gets .xlsx appended unless it already ends in .xlsx in any case. A .xls name is
    // extended too, not replaced.
    EXPECT_EQ(CompletedSpreadsheetName("/a/b"), "/a/b.xlsx");
    EXPECT_EQ(CompletedSpreadsheetName("/a/b.XLSX"), "/a/b.XLSX");
    EXPECT_EQ(CompletedSpreadsheetName("/a/b.xls"), "/a/b.xls.xlsx");
}

TEST(RosterSheets, MovingACandidateRanksBothSubjects) {
    Room r;
    fill(r);
    // The header needs only its first cell. The data row keeps 李四's system number but names 经济 and
    // number 2.
    const SheetRows rows{{text("系统编号")},
                         {text("202406010002"), text("经济"), num(2), text("李四"), num(80)}};
    // Before the move, 张三 (76) ranks behind 李四 (86) in 法律.
    ASSERT_EQ(r.text("SELECT 总排名 FROM 考生得分 WHERE 考生序号 = '202406010001'"), "2");
    auto out = import(r, rows);
    ASSERT_TRUE(out.ok()) << out.error();
    // Both the subject the candidate left and the one it joined are ranked again.
    EXPECT_EQ(out->rankedSubjects, (std::vector<std::string>{"法律", "经济"}));
    EXPECT_EQ(r.text("SELECT 考试科目 FROM 评委考生 WHERE 自动编号 = '202406010002'"), "经济");
    // 李四 (86) led 法律 and is now second in 经济 behind 王五 (87); 张三, second before, now
    // leads 法律 alone.
    EXPECT_EQ(r.text("SELECT 总排名 FROM 考生得分 WHERE 考生序号 = '202406010002'"), "2");
    EXPECT_EQ(r.text("SELECT 总排名 FROM 考生得分 WHERE 考生序号 = '202406010003'"), "1");
    EXPECT_EQ(r.text("SELECT 总排名 FROM 考生得分 WHERE 考生序号 = '202406010001'"), "1");
    EXPECT_EQ(r.text("SELECT 总成绩 FROM 考生得分 WHERE 考生序号 = '202406010002'"), "86");
}

// Rows matched by subject and number, new candidates, bad system numbers and bad values.
TEST(RosterSheets, RowsWithoutSystemNumbersAndBadInput) {
    Room r;
    fill(r);
    // Row one has no system number, so 法律/1 matches 张三; the name is trimmed and the text "75.5" is
    // read as a number. Rows two and three carry 13- and 11-digit numbers and create two new
    // candidates. 缺考 is stored as a written score of 0.
    const SheetRows rows{
        {text("系统编号")},
        {text(""), text("法律"), num(1), text(" 张三改 "), text("75.5")},
        {text("2024060100010"), text("法律"), text("3"), text("新人"), text("缺考")},
        {text("20240601000"), text("新科目"), num(1), text("另一人"), num(60)},
    };
    auto out = import(r, rows);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out->created, 2);
    EXPECT_EQ(r.text("SELECT 姓名 FROM 评委考生 WHERE 自动编号 = '202406010001'"), "张三改");
    EXPECT_EQ(r.text("SELECT 笔试得分 FROM 考生得分 WHERE 考生序号 = '202406010001'"), "75.5");
    EXPECT_EQ(r.text("SELECT 笔试得分 FROM 考生得分 s JOIN 评委考生 p ON p.自动编号 = s.考生序号 "
                     "WHERE p.姓名 = '新人'"),
              "0");
    // count() returns the selected length, which is 12 like the keys that fill creates.
    EXPECT_EQ(r.count("SELECT length(自动编号) FROM 评委考生 WHERE 姓名 = '另一人'"), 12);

    // Each case holds its rows, whether the outcome must report an empty subject, and the text the
    // error must contain (nullptr when the import succeeds).
    struct Bad {
        SheetRows rows;
        bool emptySubject;
        const char *error;
    };
    // The first case has a valid row for 甲, but a later row's blank subject makes the import
    // succeed with emptySubject set and no change. The second fails on "三" given as a number.
    const Bad cases[] = {
        {{{text("h")}, {text(""), text("法律"), num(5), text("甲")}, {text(""), text("  ")}},
         true,
         nullptr},
        {{{text("h")}, {text(""), text("法律"), text("三"), text("乙")}}, false, "不是整数"},
    };
    for (const auto &c : cases) {
        const auto before = r.dump();
        auto bad = import(r, c.rows);
        if (c.error) {
            ASSERT_FALSE(bad.ok());
            EXPECT_NE(bad.error().find(c.error), std::string::npos) << bad.error();
        } else {
            ASSERT_TRUE(bad.ok());
            EXPECT_TRUE(bad->emptySubject);
        }
        EXPECT_EQ(r.dump(), before);
    }
    // A sheet with only the header row is reported through headerOnly.
    auto headerOnly = import(r, {{text("系统编号")}});
    ASSERT_TRUE(headerOnly.ok());
    EXPECT_TRUE(headerOnly->headerOnly);
}

// A roster names the candidates of the whole interview, whichever room imports it: the room of a
// candidate is the one that scores them, so the import notes none (one room's roster would
// otherwise list in its room the candidates another room interviews).
TEST(RosterSheets, AnImportInARoomNotesNoRoom) {
    Room r;
    fill(r);
    const SheetRows rows{
        {text("系统编号")},
        {text("202406010001"), text("法律"), num(1), text("张三"), num(72)},
        {text(""), text("经济"), num(2), text("新人"), num(66)},
    };
    // The final nullptr argument is the one that import() leaves out; with it, the room entry
    // table stays empty.
    auto out = ImportCandidates(r.conn(), kCode, 60, 40, rows, nullptr);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out->rows, 2);
    EXPECT_EQ(r.count("SELECT count(*) FROM corvane_room_entry"), 0);
}

TEST(RosterSheets, ReadsLegacyXlsAndRefusesOtherFiles) {
    Room r;
    const std::string path = r.file("模板.xls");
    // A number cell is written with empty text, its value and isNumber set.
    corvane::test::WriteXls(
        path, {{{"系统编号"}, {"考试科目"}, {"面试序号"}, {"姓名"}, {"笔试得分"}},
               {{"202406010001"}, {"法律"}, {"", 3, true}, {"张三"}, {"", 88.5, true}}});
    auto rows = ReadSpreadsheet(path);
    ASSERT_TRUE(rows.ok()) << rows.error();
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[1][0].text, "202406010001");
    EXPECT_EQ((*rows)[1][1].text, "法律");
    EXPECT_EQ((*rows)[1][2].number.value_or(-1), 3);
    EXPECT_EQ((*rows)[1][4].number.value_or(-1), 88.5);

    // Plain text under an .xlsx name must fail, with the error naming the path.
    std::ofstream(r.file("x.xlsx")) << "not a spreadsheet at all";
    auto bad = ReadSpreadsheet(r.file("x.xlsx"));
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().find(r.file("x.xlsx")), std::string::npos);
    // A file that starts like a zip archive but is broken must also fail.
    std::ofstream(r.file("y.xlsx")) << "PK\x03\x04 broken zip";
    EXPECT_FALSE(ReadSpreadsheet(r.file("y.xlsx")).ok());
}
