// Merging the rooms of one subject: persons keep their identity, newer scores are not overwritten
// unasked, and what comes from a package is checked and ranked like a tally.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "exchange/Packages.h"
#include "exchange/RedirectedConsole.h"
#include "store/Audit.h"
#include "store/Recordset.h"
#include "tests/exchange/ExchangeFixture.h"

namespace fs = std::filesystem;
using namespace corvane::exchange;
using corvane::store::Value;
using corvane::test::Room;

namespace {

// Two rooms that built the same interview on the same morning, each under its own code, and
// numbered their candidates with the same person keys (the day and a counter).
const std::string kCodeA = "20261214080000";
const std::string kCodeC = "20261214080500";

void buildRoom(Room &r, const std::string &code, const std::vector<std::string> &names) {
    r.addInterview(code, "2026年公务员面试");
    r.addJudges(code, 3);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string key = "20261214000" + std::to_string(i + 1);
        r.addCandidate(code, "法律", static_cast<int>(i) + 1, names[i], 70, key);
    }
    // Judges' keys collide as well: 2026121400 plus judge number 11, 12, 13.
    for (int j = 1; j <= 3; ++j) {
        EXPECT_TRUE(r.conn()
                        .execute("UPDATE 评委考生 SET 自动编号 = ? WHERE 面试代号 = ? AND 序号 = ? "
                                 "AND 类别 = '评委'",
                                 {"2026121400" + std::to_string(10 + j), code, j})
                        .ok());
    }
}

std::string exportLaw(Room &room, const std::string &code) {
    EXPECT_TRUE(StageExport(room.conn(), code, "法律").ok());
    const std::string archive = room.file("法律" + code + ".rar");
    auto result =
        ExportPackage(room.conn(), room.programDir(), code, "法律", room.file("out"), archive);
    EXPECT_TRUE(result.ok() && result->packed) << (result.ok() ? "" : result.error());
    return archive;
}

std::string openPackage(Room &room, const std::string &archive) {
    const std::string folder = room.file("in");
    EXPECT_TRUE(UnpackPackage(room.programDir(), archive, folder).ok());
    EXPECT_TRUE(LoadStagingList(room.conn(), folder).ok());
    return folder;
}

// Every score row of the room points at a candidate of its interview.
long long orphanScoreRows(Room &r) {
    long long orphans = 0;
    for (const char *t : {"考官打分", "考生得分", "结构得分"}) {
        orphans += r.count(std::string("SELECT COUNT(*) FROM ") + t +
                           " s WHERE NOT EXISTS (SELECT 1 FROM 评委考生 p WHERE p.自动编号 = "
                           "s.考生序号 AND p.面试代号 = s.面试代号 AND p.类别 = '考生')");
    }
    return orphans;
}

}  // namespace

// Room A's package merged into room C's interview of the same name: the shared keys name other
// persons there, so replacing or appending is refused before anything changes, naming them; kept
// as a second interview, A's persons get new keys through every table and C keeps its own.
TEST(Merging, SameDayRoomsNeverReplaceEachOthersCandidates) {
    Room a, c;
    buildRoom(a, kCodeA, {"张三", "李四", "王五"});
    buildRoom(c, kCodeC, {"赵六", "钱七", "孙八"});
    a.score(kCodeA, "202612140001", {86.4, 80, 82});
    c.score(kCodeC, "202612140001", {70, 71, 72});
    const std::string archive = exportLaw(a, kCodeA);

    // (Clear-then-import deletes C's candidates of the subject first, as its question says and
    // names them: no key there names anyone any more.)
    {
        const std::string folder = openPackage(c, archive);
        const auto before = c.dump();
        auto out = ImportPackage(c.conn(), folder, ImportMode::ReplaceOrAppend, kCodeC);
        ASSERT_TRUE(out.ok()) << out.error();
        EXPECT_EQ(out->refusal, ImportRefusal::KeyConflict);
        const std::string text = ImportRefusalText(*out);
        EXPECT_NE(text.find("张三（法律 第1号），本机是赵六（法律 第1号）"), std::string::npos)
            << text;
        auto after = c.dump();
        after["导入导出"] = before.at("导入导出");
        EXPECT_EQ(after, before);
    }

    // Kept as a second interview of the same name: a new interview here.
    const std::string folder = openPackage(c, archive);
    const auto cPersons = c.rows("评委考生", "面试代号 = '" + kCodeC + "'");
    const auto cScores = c.rows("考官打分", "面试代号 = '" + kCodeC + "'", {"自动编号"});
    auto out = ImportPackage(c.conn(), folder, ImportMode::ClearThenImport);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out->refusal, ImportRefusal::None);
    EXPECT_TRUE(out->newInterview);
    EXPECT_EQ(out->renumbered, 6);  // three candidates and three judges
    EXPECT_EQ(c.rows("评委考生", "面试代号 = '" + kCodeC + "'"), cPersons);
    EXPECT_EQ(c.rows("考官打分", "面试代号 = '" + kCodeC + "'", {"自动编号"}), cScores);
    EXPECT_EQ(
        c.count("SELECT COUNT(*) FROM 评委考生 WHERE 面试代号 = ? AND 类别 = '考生'", {kCodeA}), 3);
    // New keys keep the format (the day and four digits) and carry A's scores with them.
    EXPECT_EQ(c.count("SELECT COUNT(*) FROM 评委考生 WHERE length(自动编号) <> 12 OR 自动编号 GLOB "
                      "'*[^0-9]*'"),
              0);
    const std::string zhang =
        c.text("SELECT 自动编号 FROM 评委考生 WHERE 姓名 = '张三' AND 面试代号 = ?", {kCodeA});
    EXPECT_NE(zhang, "202612140001");
    EXPECT_EQ(c.text("SELECT group_concat(面试总分, ' ') FROM (SELECT 面试总分 FROM 考官打分 WHERE "
                     "考生序号 = ? ORDER BY 评委序号)",
                     {zhang}),
              "86.4 80.0 82.0");
    EXPECT_EQ(orphanScoreRows(c), 0);
    EXPECT_EQ(c.count("SELECT COUNT(*) FROM 评委考生"), 12);
}

// A correction made here after the package went out, then room B's older copy merged back: the
// question's counts say how many scored candidates are replaced and how many of them are newer
// here.
TEST(Merging, ReplaceOrAppendCountsNewerLocalScores) {
    Room a, b;
    buildRoom(a, kCodeA, {"张三", "李四", "王五"});
    a.score(kCodeA, "202612140001", {81.2, 80, 82});
    a.score(kCodeA, "202612140002", {75, 76, 77});
    const std::string first = exportLaw(a, kCodeA);
    ASSERT_TRUE(ImportPackage(b.conn(), openPackage(b, first), ImportMode::ClearThenImport).ok());
    // A judge corrects 张三 over the web in room A.
    {
        corvane::store::AuditScope scope(a.conn(), corvane::store::kAuditWeb);
        ASSERT_TRUE(
            a.conn()
                .execute("UPDATE 考官打分 SET 面试总分 = 99 WHERE 考生序号 = ? AND 评委序号 = 1",
                         {"202612140001"})
                .ok());
    }
    const std::string back = exportLaw(b, kCodeA);  // made after the correction, holding 81.2
    const std::string folder = openPackage(a, back);
    auto count = CountMergeReplacements(a.conn(), folder, kCodeA);
    ASSERT_TRUE(count.ok()) << count.error();
    EXPECT_EQ(count->replaced, 2);
    EXPECT_EQ(count->changedLater, 1);

    // Room B then scores 李四 anew: its copy is the newer one, and is not counted.
    b.score(kCodeA, "202612140002", {90, 91, 92});
    const std::string newer = exportLaw(b, kCodeA);
    count = CountMergeReplacements(a.conn(), openPackage(a, newer), kCodeA);
    ASSERT_TRUE(count.ok()) << count.error();
    EXPECT_EQ(count->replaced, 2);
    EXPECT_EQ(count->changedLater, 1);
}

// Written scores and totals are checked like judges' scores, judge numbers must be the
// interview's judges, and totals and all four ranks are computed here.
TEST(Merging, ImportedResultsAreCheckedRecomputedAndRanked) {
    Room a;
    buildRoom(a, kCodeA, {"张三", "李四", "王五"});
    a.score(kCodeA, "202612140001", {80, 80, 80});
    a.score(kCodeA, "202612140002", {90, 90, 90});
    const std::string archive = exportLaw(a, kCodeA);
    struct Refused {
        const char *file;
        int row;
        const char *column;
        Value value;
        const char *named;
    };
    const Refused refused[] = {
        {"ksdf.dat", 0, "笔试得分", 1e30, "ksdf.dat第1行的“笔试得分”不是 -100 到 100 之间的分数"},
        {"ksdf.dat", 1, "总成绩", 1e30, "ksdf.dat第2行的“总成绩”不是 -100 到 100 之间的分数"},
        {"kgdf.dat", 0, "评委序号", 999, "kgdf.dat第1行的“评委序号”999不是本面试的评委"},
    };
    for (const auto &r : refused) {
        Room b;
        const std::string folder = openPackage(b, archive);
        corvane::test::SetPackageValue(folder + "/" + r.file, r.row, r.column, r.value);
        const auto before = b.dump();
        auto out = ImportPackage(b.conn(), folder, ImportMode::ClearThenImport);
        ASSERT_FALSE(out.ok()) << r.column;
        EXPECT_NE(out.error().find(r.named), std::string::npos) << out.error();
        EXPECT_EQ(b.dump(), before) << r.column;
    }

    // A forged total within the range is not taken: the total is computed from the scores.
    Room b;
    buildRoom(b, kCodeA, {"张三", "李四", "王五"});
    b.score(kCodeA, "202612140003", {85, 85, 85});  // 王五, scored only here
    const std::string folder = openPackage(b, archive);
    corvane::test::SetPackageValue(folder + "/ksdf.dat", 0, "总成绩", 99.5);
    corvane::test::SetPackageValue(folder + "/ksdf.dat", 0, "总排名", 1);
    auto out = ImportPackage(b.conn(), folder, ImportMode::ReplaceOrAppend);
    ASSERT_TRUE(out.ok()) << out.error();
    // 60 % of 80 and 40 % of the written 70.
    EXPECT_EQ(b.text("SELECT 总成绩 FROM 考生得分 WHERE 考生序号 = '202612140001'"), "76");
    const std::string ranks =
        "SELECT group_concat(排名 || '/' || 总排名, ' ') FROM (SELECT s.排名, s.总排名 FROM "
        "考生得分 "
        "s JOIN 评委考生 p ON p.自动编号 = s.考生序号 ORDER BY p.序号)";
    EXPECT_EQ(b.text(ranks), "3/3 1/1 2/2");
}

// A damaged value or an archive with its files in a folder is told by package file, row and
// column, or as an incomplete package, never by a temporary path.
TEST(Merging, DamagedPackagesAreToldWithoutTemporaryPaths) {
    Room a;
    buildRoom(a, kCodeA, {"张三"});
    a.score(kCodeA, "202612140001", {80, 80, 80});
    Room b;
    const std::string folder = openPackage(b, exportLaw(a, kCodeA));
    // A NaN stored as a number: the file form writes numbers as text.
    {
        const std::string path = folder + "/kgdf.dat";
        std::ifstream in(path, std::ios::binary);
        std::ostringstream read;
        read << in.rdbuf();
        std::string bytes = read.str();
        const std::string number = std::string("R\x02\0\0\0", 5) + "80";
        const auto at = bytes.find(number);
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, number.size(), std::string("R\x03\0\0\0", 5) + "nan");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    auto out = ImportPackage(b.conn(), folder, ImportMode::ClearThenImport);
    ASSERT_FALSE(out.ok());
    EXPECT_NE(out.error().find("kgdf.dat（第1行“面试总分”列的值“nan”"), std::string::npos)
        << out.error();
    EXPECT_EQ(out.error().find(folder), std::string::npos) << out.error();

    // The package files inside a folder of the archive.
    Room c;
    const std::string src = c.file("src/sub");
    fs::create_directories(src);
    for (const char *f : {"dldc.dat", "pwks.dat", "msmc.dat", "mspw.dat"}) {
        fs::copy_file(folder + "/" + f, src + "/" + f);
    }
    const std::string archive = c.file("sub.rar");
    corvane::exchange::TRedirectedConsole pack(
        {"/usr/bin/7zz", "a", "-t7z", "-spf2", archive, c.file("src/sub")});
    ASSERT_TRUE(pack.run());
    const std::string into = c.file("in");
    // Either the archiver finds nothing to unpack, or the list cannot be loaded: said plainly.
    auto unpacked = UnpackPackage(c.programDir(), archive, into);
    const std::string error =
        unpacked.ok() ? LoadStagingList(c.conn(), into).error() : unpacked.error();
    EXPECT_TRUE(error.find("数据包不完整，缺少数据文件dldc.dat") != std::string::npos ||
                error.find("压缩文件中没有可以解压的文件") != std::string::npos)
        << error;
    EXPECT_EQ(error.find(into), std::string::npos) << error;
}
