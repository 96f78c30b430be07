/*
 * Checks how one room's subject travels to another: stage it, export it to an archive, unpack that
 * into the fixed "Vitrel导入" folder, load its staging list, then import in one of two modes. The
 * helpers fix that order, and importPackage always reads from the folder openPackage filled. Tests
 * compare whole tables between the two rooms with chosen columns left out. They also check that
 * refused or failing imports leave the database dump unchanged, and that unpacked files and work
 * folders carry owner-only permissions.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "exchange/Packages.h"
#include "exchange/RarArchiver.h"
#include "exchange/RedirectedConsole.h"
#include "store/Recordset.h"
#include "store/Rooms.h"
#include "tests/exchange/ExchangeFixture.h"

namespace fs = std::filesystem;
using namespace corvane::exchange;
using corvane::test::Room;

namespace {

const std::string kCode = "20240601090000";
// Passed as the third argument of rows(), which names columns left out of a comparison, so score
// rows from two rooms compare equal even though their own 自动编号 differ.
const std::vector<std::string> kNoKeys{"自动编号"};

// Room A: an interview with two items, three judges, subject 法律 with three candidates (two
// scored) and subject 经济 with one.
void fillRoomA(Room &a) {
    a.addInterview(kCode, "公务员面试");
    a.addItems(kCode, 2);
    a.addJudges(kCode, 3);
    // Candidates added without a key get "K" + code + "-" + number; later tests rebuild 王五's key
    // that way as "K<code>-3". 赵六 gets an explicit key so the 经济 candidate is easy to tell apart.
    const auto k1 = a.addCandidate(kCode, "法律", 1, "张三", 70);
    const auto k2 = a.addCandidate(kCode, "法律", 2, "李四", 80);
    a.addCandidate(kCode, "法律", 3, "王五", 75);
    a.addCandidate(kCode, "经济", 1, "赵六", 60, "E1");
    // Only 张三 and 李四 are scored, so a ReplaceOrAppend import of this subject takes two candidates
    // while a ClearThenImport takes all three.
    a.score(kCode, k1, {80, 85, 90}, 2);
    a.score(kCode, k2, {70, 75, 72}, 2);
}

// Staging must come before export: without staged rows ExportPackage refuses with NothingStaged.
// The archive name holds a space and Chinese text. The work folder passed in must be gone after
// packing.
std::string exportSubject(Room &room, const std::string &subject) {
    EXPECT_TRUE(StageExport(room.conn(), kCode, subject).ok());
    const std::string archive = room.file("包 " + subject + ".rar");
    auto result = ExportPackage(room.conn(), room.programDir(), kCode, subject,
                                room.file("Vitrel导出"), archive);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
    EXPECT_TRUE(result.ok() && result->packed);
    EXPECT_FALSE(fs::exists(room.file("Vitrel导出")));
    return archive;
}

// The ASSERTs here end only this helper, not the calling test. Calling it twice reuses the same
// folder, as the room-entry test does.
void openPackage(Room &room, const std::string &archive) {
    const std::string folder = room.file("Vitrel导入");
    ASSERT_TRUE(UnpackPackage(room.programDir(), archive, folder).ok());
    ASSERT_TRUE(LoadStagingList(room.conn(), folder).ok());
    ASSERT_TRUE(RequiredFilesPresent(folder));
}

// On failure this returns a default ImportOutcome so callers can still read fields; the EXPECT has
// already marked the test failed.
ImportOutcome importPackage(Room &room, ImportMode mode) {
    auto outcome = ImportPackage(room.conn(), room.file("Vitrel导入"), mode);
    EXPECT_TRUE(outcome.ok()) << (outcome.ok() ? "" : outcome.error());
    return outcome.ok() ? *outcome : ImportOutcome{};
}

// Room A holds two subjects, so its score rows are filtered to 法律 candidates before being compared
// with room B, which only ever received 法律.
std::vector<std::string> subjectRows(Room &r, const std::string &table) {
    return r.rows(table, "考生序号 IN (SELECT 自动编号 FROM 评委考生 WHERE 考试科目 = '法律')",
                  kNoKeys);
}

}  // namespace

TEST(Packages, ModeOneIntoAnEmptyDatabaseCreatesTheInterviewAndCopiesTheSubject) {
    Room a, b;
    fillRoomA(a);
    const std::string archive = exportSubject(a, "法律");
    openPackage(b, archive);
    // One staging row per 法律 candidate, unscored 王五 included, and none for 赵六 of 经济.
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM 导入导出"), 3);
    auto heading = ReadPackageHeading(b.conn(), b.file("Vitrel导入"));
    ASSERT_TRUE(heading.ok());
    EXPECT_EQ(heading->interviewName, "公务员面试");
    EXPECT_EQ(heading->subject, "法律");

    const ImportOutcome out = importPackage(b, ImportMode::ClearThenImport);
    EXPECT_EQ(out.refusal, ImportRefusal::None);
    EXPECT_TRUE(out.newInterview);
    EXPECT_EQ(b.rows("面试名称"), a.rows("面试名称"));
    EXPECT_EQ(b.rows("结构字段"), a.rows("结构字段"));
    EXPECT_EQ(b.rows("评委考生", "类别 = '评委'"), a.rows("评委考生", "类别 = '评委'"));
    EXPECT_EQ(b.rows("评委考生", "类别 = '考生'"), a.rows("评委考生", "考试科目 = '法律'"));
    for (const char *t : {"考官打分", "考生得分", "结构得分"}) {
        EXPECT_EQ(b.rows(t, {}, kNoKeys), subjectRows(a, t)) << t;
    }
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM 评委考生 WHERE 考试科目 = '经济'"), 0);
}

TEST(Packages, ModeTwoMergesOnlyScoredCandidatesAndRanksAgain) {
    Room a, b;
    fillRoomA(a);
    // 王五's key is rebuilt from the default key form. 钱七 is added before the export, so room B also
    // holds him, unscored.
    const std::string k3 = "K" + kCode + "-3";
    const std::string k4 = a.addCandidate(kCode, "法律", 4, "钱七", 65);
    openPackage(b, exportSubject(a, "法律"));
    importPackage(b, ImportMode::ClearThenImport);
    // Room B scores 王五, its third judge giving 0; room A scores 钱七, whom B leaves unscored.
    b.score(kCode, k3, {95, 96, 0}, 2);
    a.score(kCode, k4, {60, 61, 62}, 2);
    const auto k4Before = a.rows("考官打分", "考生序号 = '" + k4 + "'");
    // The ranks of the whole subject are made anew; the scores of 钱七 stay.
    const std::vector<std::string> ranks{"排名", "总排名", "结构排名", "结构总排名"};
    const auto k4Result = a.rows("考生得分", "考生序号 = '" + k4 + "'", ranks);

    openPackage(a, exportSubject(b, "法律"));
    const ImportOutcome out = importPackage(a, ImportMode::ReplaceOrAppend);
    EXPECT_EQ(out.refusal, ImportRefusal::None);
    EXPECT_FALSE(out.newInterview);

    // 王五: only B's non-zero judge rows, B's result.
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM 考官打分 WHERE 考生序号 = ?", {k3}), 2);
    EXPECT_EQ(a.text("SELECT 最后得分 FROM 考生得分 WHERE 考生序号 = ?", {k3}),
              b.text("SELECT 最后得分 FROM 考生得分 WHERE 考生序号 = ?", {k3}));
    // 钱七: unscored in the package, so left as it is here.
    EXPECT_EQ(a.rows("考官打分", "考生序号 = '" + k4 + "'"), k4Before);
    EXPECT_EQ(a.rows("考生得分", "考生序号 = '" + k4 + "'", ranks), k4Result);
    // Totals ranked anew across the subject: equal totals share a rank.
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM 考生得分 s JOIN 评委考生 p ON p.自动编号 = s.考生序号 "
                      "WHERE p.考试科目 = '法律' AND s.总成绩 > 0 AND s.总排名 <> 1 + (SELECT "
                      "COUNT(*) FROM 考生得分 t JOIN 评委考生 q ON q.自动编号 = t.考生序号 WHERE "
                      "q.考试科目 = '法律' AND t.总成绩 > s.总成绩)"),
              0);
    // All four 法律 candidates, including 钱七 who was scored only here, end up with a total rank.
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM 考生得分 WHERE 总排名 > 0 AND 考生序号 IN (SELECT "
                      "自动编号 FROM 评委考生 WHERE 考试科目 = '法律')"),
              4);
}

TEST(Packages, ModeOneOnAnExistingInterviewReplacesTheSubjectWithItsScoreRows) {
    Room a, b;
    fillRoomA(a);
    b.addInterview(kCode, "公务员面试");
    b.addJudges(kCode, 3);
    // STRAY is scored in 法律 and must vanish with all its score rows. OTHER in 经济 must keep its
    // three judge rows, because a clearing import touches only the imported subject.
    const auto stray = b.addCandidate(kCode, "法律", 9, "旧考生", 50, "STRAY");
    b.score(kCode, stray, {50, 50, 50});
    const auto other = b.addCandidate(kCode, "经济", 9, "别科", 50, "OTHER");
    b.score(kCode, other, {66, 66, 66});
    openPackage(b, exportSubject(a, "法律"));
    importPackage(b, ImportMode::ClearThenImport);
    for (const char *t : {"考官打分", "考生得分", "结构得分"}) {
        EXPECT_EQ(b.count(std::string("SELECT COUNT(*) FROM ") + t + " WHERE 考生序号 = 'STRAY'"),
                  0)
            << t;
    }
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM 评委考生 WHERE 自动编号 = 'STRAY'"), 0);
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM 考官打分 WHERE 考生序号 = 'OTHER'"), 3);
    EXPECT_EQ(b.rows("评委考生", "考试科目 = '法律'"), a.rows("评委考生", "考试科目 = '法律'"));
}

// A centre's database imports a package: the candidates taken are noted under the importing room,
// and the rooms of the candidates a clearing import deletes go with them.
TEST(Packages, TheImportingRoomIsNotedForTheCandidatesItTakes) {
    Room a, b;
    fillRoomA(a);
    b.addInterview(kCode, "公务员面试");
    b.addJudges(kCode, 3);
    const auto stray = b.addCandidate(kCode, "法律", 9, "旧考生", 50, "STRAY");
    const auto other = b.addCandidate(kCode, "经济", 9, "别科", 50, "OTHER");
    for (const auto &key : {stray, other})
        ASSERT_TRUE(corvane::store::RecordRoomEntry(b.conn(), "旧考场", kCode, key).ok());
    // Lists, sorted and space-joined, the candidates (judge = 0) noted in corvane_room_entry under
    // one room name, or an empty text when there are none.
    const auto roomsOf = [&](const std::string &room) {
        return b.text(
            "SELECT ifnull(group_concat(candidate, ' '), '') FROM (SELECT candidate FROM "
            "corvane_room_entry WHERE room = ? AND judge = 0 ORDER BY candidate)",
            {room});
    };
    const std::string archive = exportSubject(a, "法律");
    openPackage(b, archive);
    auto out =
        ImportPackage(b.conn(), b.file("Vitrel导入"), ImportMode::ClearThenImport, {}, "第1考场");
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(roomsOf("第1考场"), "K" + kCode + "-1 K" + kCode + "-2 K" + kCode + "-3");
    // The clearing import removed the 旧考场 entry of STRAY along with its candidate, while OTHER's
    // entry is kept.
    EXPECT_EQ(roomsOf("旧考场"), "OTHER");  // STRAY was deleted with its subject

    openPackage(b, archive);
    out = ImportPackage(b.conn(), b.file("Vitrel导入"), ImportMode::ReplaceOrAppend, {}, "第2考场");
    ASSERT_TRUE(out.ok()) << out.error();
    // The merging import notes only the two scored candidates under 第2考场, and the 第1考场 entries
    // stay as they were, so one candidate may be noted under two rooms.
    EXPECT_EQ(roomsOf("第2考场"), "K" + kCode + "-1 K" + kCode + "-2");  // the scored ones only
    EXPECT_EQ(roomsOf("第1考场"), "K" + kCode + "-1 K" + kCode + "-2 K" + kCode + "-3");
}

TEST(Packages, StagingEditsLimitTheImport) {
    Room a, b;
    fillRoomA(a);
    openPackage(b, exportSubject(a, "法律"));
    // Deleting a staging row before import drops that candidate (李四, K-2) from the import, with
    // all of his judge scores.
    b.conn().execute("DELETE FROM 导入导出 WHERE 序号 = 2").ok();
    importPackage(b, ImportMode::ClearThenImport);
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM 评委考生 WHERE 类别 = '考生'"), 2);
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM 考官打分 WHERE 考生序号 = ?", {"K" + kCode + "-2"}), 0);
}

// Refused packages leave the database exactly as it was.
TEST(Packages, RefusalsAndBadFilesLeaveTheDatabaseUntouched) {
    Room a;
    fillRoomA(a);
    const std::string archive = exportSubject(a, "法律");
    struct Case {
        const char *what;
        // Refusal cases change the database before the package is opened. File cases damage the
        // unpacked files after openPackage, because unpacking would otherwise overwrite them.
        std::function<void(Room &)> prepare;  // after the package is opened for the file cases
        ImportRefusal refusal;
        const char *error;  // part of the error text when the import fails
    };
    const Case cases[] = {
        {"percentages differ", [](Room &b) { b.addInterview(kCode, "公务员面试", 50, 50); },
         ImportRefusal::Mismatch, nullptr},
        {"fewer judges",
         [](Room &b) {
             b.addInterview(kCode, "公务员面试");
             b.addJudges(kCode, 1);
         },
         ImportRefusal::TooFewJudges, nullptr},
        {"swapped columns",
         [](Room &b) {
             const std::string f = b.file("Vitrel导入/pwks.dat");
             auto rs = corvane::store::Recordset::loadFromFile(f);
             ASSERT_TRUE(rs.ok());
             auto cols = rs->columns();
             // Header and every row swap columns 4 and 5 together, so the values stay with their
             // names but the column order no longer matches the local 评委考生 table.
             std::swap(cols[4], cols[5]);
             std::vector<std::vector<corvane::store::Value>> rows;
             for (int r = 0; r < rs->recordCount(); ++r) {
                 std::vector<corvane::store::Value> row;
                 for (int c = 0; c < rs->fieldCount(); ++c) {
                     row.push_back(rs->valueAt(r, c));
                 }
                 std::swap(row[4], row[5]);
                 rows.push_back(row);
             }
             ASSERT_TRUE(corvane::store::Recordset(cols, rows).saveToFile(f).ok());
         },
         ImportRefusal::None, "pwks.dat的数据列与本机数据库的评委考生表不一致"},
        {"truncated file",
         [](Room &b) {
             const std::string f = b.file("Vitrel导入/kgdf.dat");
             // Cutting the last seven bytes leaves a record set the loader must reject rather than
             // read partly.
             fs::resize_file(f, fs::file_size(f) - 7);
         },
         ImportRefusal::None, "文件不是有效的数据集"},
        {"absurd row count",
         [](Room &b) {
             const std::string f = b.file("Vitrel导入/ksdf.dat");
             // A hand-written header whose counts the rest of the file cannot back; the loader has
             // to reject it instead of reserving room for the rows it claims.
             std::ofstream(f, std::ios::binary | std::ios::trunc)
                 << std::string("CORVANE-RECORDSET\n\x01\0\0\0\x01\0\0\0", 26)
                 << std::string("\x01\0\0\0a\0\0\0\0\x40\x42\x0f\0", 13);
         },
         ImportRefusal::None, "文件不是有效的数据集"},
    };
    for (const auto &c : cases) {
        Room b;
        // The presence of an expected error text decides which kind of case this is and when
        // prepare runs.
        const bool fileCase = c.error != nullptr;
        if (!fileCase) {
            c.prepare(b);
        }
        openPackage(b, archive);
        if (fileCase) {
            c.prepare(b);
        }
        const auto before = b.dump();
        auto out = ImportPackage(b.conn(), b.file("Vitrel导入"), ImportMode::ClearThenImport);
        if (c.error != nullptr) {
            ASSERT_FALSE(out.ok()) << c.what;
            EXPECT_NE(out.error().find(c.error), std::string::npos) << c.what << out.error();
        } else {
            ASSERT_TRUE(out.ok()) << c.what;
            EXPECT_EQ(out->refusal, c.refusal) << c.what;
        }
        EXPECT_EQ(b.dump(), before) << c.what;
    }
    // The refusal text is built directly from an outcome, so the missing judge count, here 2, must
    // appear in the message.
    ImportOutcome judges;
    judges.refusal = ImportRefusal::TooFewJudges;
    judges.interviewName = "公务员面试";
    judges.missingJudges = 2;
    EXPECT_EQ(ImportRefusalText(judges),
              "导入的面试名称公务员面试的评委数大于当前的评委数，请增加2个评委后再试！");
}

TEST(Packages, ExportRefusesWithoutStagedRowsJudgesOrCandidates) {
    Room a;
    a.addInterview(kCode, "面试");
    a.addCandidate(kCode, "法律", 1, "张三");
    auto run = [&](const std::string &subject) {
        auto r =
            ExportPackage(a.conn(), a.programDir(), kCode, subject, a.file("out"), a.file("x.rar"));
        EXPECT_TRUE(r.ok());
        return r.ok() ? r->refusal : ExportRefusal::None;
    };
    // The export refusals come in order: first nothing staged, then no judges, then no staged
    // candidates for 经济.
    EXPECT_EQ(run("法律"), ExportRefusal::NothingStaged);
    ASSERT_TRUE(StageExport(a.conn(), kCode, "法律").ok());
    EXPECT_EQ(run("法律"), ExportRefusal::NoJudges);
    a.addJudges(kCode, 2);
    EXPECT_EQ(run("经济"), ExportRefusal::NoCandidates);
    // No refused export leaves an archive behind.
    EXPECT_FALSE(fs::exists(a.file("x.rar")));
    // The extension is appended only when it is missing, and an upper-case ".RAR" counts as
    // present.
    EXPECT_EQ(CompletedArchiveName("/t/a"), "/t/a.rar");
    EXPECT_EQ(CompletedArchiveName("/t/a.RAR"), "/t/a.RAR");
}

// An archive with entries outside the plain file names: only the known plain files arrive.
TEST(Packages, UnpackingTakesOnlyTheKnownPlainFiles) {
    Room a;
    const std::string src = a.file("evil");
    fs::create_directories(src + "/sub");
    std::ofstream(src + "/sub/dldc.dat") << "inside a folder";
    std::ofstream(src + "/pwks.dat") << "plain";
    std::ofstream(src + "/other.txt") << "unknown";
    fs::create_symlink("/etc/passwd", src + "/msmc.dat");
    const std::string archive = a.file("evil.rar");
    // The archive stores a file inside a folder, a plain known file, an unknown name, and a
    // symbolic link kept as a link (-snl), all under full paths (-spf2).
    TRedirectedConsole pack({"/usr/bin/7zz", "a", "-t7z", "-p" + std::string("x"), "-snl", "-spf2",
                             archive, src + "/sub/dldc.dat", src + "/pwks.dat", src + "/other.txt",
                             src + "/msmc.dat"});
    ASSERT_TRUE(pack.run());
    ASSERT_EQ(pack.exitCode(), 0);
    // The archive is not encrypted with the package password, so 7-Zip ignores the password.
    const std::string folder = a.file("in");
    auto st = UnpackPackage(a.programDir(), archive, folder);
    std::vector<std::string> names;
    for (const auto &e : fs::recursive_directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    // Unpacking may fail outright or deliver just pwks.dat. The nested dldc.dat and the link named
    // msmc.dat must never show up in the folder either way.
    EXPECT_TRUE(names.empty() || names == std::vector<std::string>{"pwks.dat"})
        << (st.ok() ? "" : st.error());
    EXPECT_FALSE(fs::exists(a.file("in/dldc.dat")));
    EXPECT_FALSE(fs::exists(a.file("in/msmc.dat")));
}

// Every score of a package passes the check of a web submission: out of range, not finite or
// not a number refuses the whole import in either mode, naming file, row and value.
TEST(Packages, AbsurdOrTextScoresRefuseTheImport) {
    Room a;
    fillRoomA(a);
    const std::string archive = exportSubject(a, "法律");
    struct Case {
        const char *file;
        int row;
        const char *column;
        corvane::store::Value value;
        const char *named;  // the error names this (file, row and value)
    };
    const Case cases[] = {
        {"kgdf.dat", 1, "面试总分", 1e30,
         "kgdf.dat第2行的“面试总分”不是 -100 到 100 之间的分数：1e+30"},
        {"ksdf.dat", 0, "最后得分", "abc",
         "ksdf.dat第1行的“最后得分”不是 -100 到 100 之间的分数：“abc”"},
        {"ksdf.dat", 1, "最后得分", "", "ksdf.dat第2行的“最后得分”"},
        {"pwks.dat", 0, "面试得分", -100.5,
         "pwks.dat第1行的“面试得分”不是 -100 到 100 之间的分数：-100.5"},
        {"kgdf.dat", 0, "结构2", 101, "kgdf.dat第1行的“结构2”"},
        {"jgdf.dat", 2, "评委3", -1e300,
         "jgdf.dat第3行的“评委3”不是 -100 到 100 之间的分数：-1e+300"},
        {"ksdf.dat", 0, "总成绩", "85分",
         "ksdf.dat第1行的“总成绩”不是 -100 到 100 之间的分数：“85分”"},
    };
    for (const auto &c : cases) {
        // Every damaged value is tried in both modes, each time in a fresh room, and neither mode
        // may change the dump.
        for (ImportMode mode : {ImportMode::ClearThenImport, ImportMode::ReplaceOrAppend}) {
            Room b;
            openPackage(b, archive);
            corvane::test::SetPackageValue(b.file("Vitrel导入/") + c.file, c.row, c.column,
                                           c.value);
            const auto before = b.dump();
            auto out = ImportPackage(b.conn(), b.file("Vitrel导入"), mode);
            ASSERT_FALSE(out.ok()) << c.file << " " << c.column;
            EXPECT_NE(out.error().find(c.named), std::string::npos) << out.error();
            EXPECT_EQ(b.dump(), before) << c.file << " " << c.column;
        }
    }
    // The bounds themselves are scores a judge may give.
    Room b;
    openPackage(b, archive);
    // -100 and 100 themselves are accepted, in judges' scores and in the written score alike.
    corvane::test::SetPackageValue(b.file("Vitrel导入/kgdf.dat"), 0, "结构1", 100);
    corvane::test::SetPackageValue(b.file("Vitrel导入/kgdf.dat"), 1, "结构1", -100);
    corvane::test::SetPackageValue(b.file("Vitrel导入/ksdf.dat"), 0, "笔试得分",
                                   100);  // the same bounds
    EXPECT_EQ(importPackage(b, ImportMode::ClearThenImport).refusal, ImportRefusal::None);
}

// The unpacked package (the judges' passwords among it) is the user's alone.
TEST(Packages, UnpackedFilesAreReadableByTheirOwnerOnly) {
    Room a, b;
    fillRoomA(a);
    openPackage(b, exportSubject(a, "法律"));
    const auto mode = [](const std::string &p) {
        // Keeps only the permission bits, so the expected value is exactly 0700 for the folder and
        // 0600 for files.
        return fs::status(p).permissions() & fs::perms::all;
    };
    EXPECT_EQ(mode(b.file("Vitrel导入")), fs::perms::owner_all);
    for (const auto &e : fs::directory_iterator(b.file("Vitrel导入"))) {
        EXPECT_EQ(mode(e.path().string()), fs::perms::owner_read | fs::perms::owner_write)
            << e.path();
    }
    // A folder left by a program that has ended goes; one of a running program stays.
    const std::string tmp = b.file("tmp");
    // The leftover folder uses the same prefix as MakePrivateFolder. The cleanup removes it but
    // keeps the folder just made, which must itself be 0700.
    fs::create_directories(tmp + "/Vitrel导入-999999999-abc");
    auto mine = MakePrivateFolder(tmp, "Vitrel导入-");
    ASSERT_TRUE(mine.ok());
    EXPECT_EQ(mode(*mine), fs::perms::owner_all);
    RemoveLeftoverFolders(tmp, "Vitrel导入-");
    EXPECT_FALSE(fs::exists(tmp + "/Vitrel导入-999999999-abc"));
    EXPECT_TRUE(fs::exists(*mine));
}
