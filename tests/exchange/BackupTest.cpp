#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "exchange/Backups.h"
#include "exchange/PackagePassword.h"
#include "exchange/Packages.h"
#include "exchange/RarArchiver.h"
#include "store/Settings.h"
#include "tests/exchange/ExchangeFixture.h"
#include "web/parlowen.h"

namespace fs = std::filesystem;
using namespace corvane::exchange;
using corvane::test::Room;

namespace {
const std::string kCode = "20240601090000";

std::string readAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

// The web component keeps its connection open across an undo and sees the restored rows.
TEST(Backups, UndoRestoresTheChosenBackupUnderAnOpenWebObject) {
    Room a;
    a.addInterview(kCode, "面试");
    a.addJudges(kCode, 3);
    const auto k1 = a.addCandidate(kCode, "法律", 1, "张三");
    const auto k2 = a.addCandidate(kCode, "法律", 2, "李四");

    ShowAll *web = ShowAll_Create();
    const char *error = nullptr;
    auto submit = [&](const std::string &key) {
        ShowAll_CountPf(web, a.dbPath().c_str(), Room::password().c_str(), kCode.c_str(),
                        key.c_str(), "1", "88", "10.0.0.1");
        ShowAll_ErrorStr(web, &error);
        return std::string(error);
    };
    ASSERT_EQ(submit(k1), "");

    auto backup = BackupBeforeImport(a.conn(), a.programDir());
    ASSERT_TRUE(backup.ok()) << backup.error();
    EXPECT_EQ(fs::path(*backup).parent_path().filename(), "备份数据");
    EXPECT_EQ(fs::status(*backup).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const auto saved = a.dump();

    ASSERT_TRUE(a.conn().execute("DELETE FROM 评委考生 WHERE 自动编号 = ?", {k2}).ok());
    ASSERT_TRUE(a.conn().execute("DELETE FROM 考官打分").ok());
    ASSERT_EQ(submit(k1), "");  // the web object writes to the changed file

    auto listed = ListBackups(a.programDir());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_NE(listed[0].label.find("（"), std::string::npos);
    auto restored =
        RestoreBackup(a.conn(), a.programDir(), a.file("Vitrel恢复"), *backup, Room::password());
    ASSERT_TRUE(restored.ok()) << restored.error();
    EXPECT_TRUE(restored->restored);
    EXPECT_TRUE(fs::exists(restored->savedCurrent));
    EXPECT_NE(restored->savedCurrent, *backup);
    EXPECT_EQ(a.dump(), saved);
    // Reading the backups left none of the engine's side files beside them.
    for (const auto &e : fs::directory_iterator(a.file("备份数据"))) {
        EXPECT_EQ(e.path().extension(), ".mdb") << e.path();
    }

    // The same open web object now finds 李四 again and scores him in the restored file.
    ASSERT_EQ(submit(k2), "");
    EXPECT_EQ(a.text("SELECT 面试总分 FROM 考官打分 WHERE 考生序号 = ? AND 评委序号 = 1", {k2}),
              "88");
    ShowAll_Release(web);

    // Newest first: the backup of the state before the undo leads.
    listed = ListBackups(a.programDir());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].path, restored->savedCurrent);

    // A file that is not a database of this program is refused and changes nothing.
    const std::string junk = a.file("备份数据/junk.mdb");
    std::ofstream(junk) << "not a database";
    const auto before = a.dump();
    auto refused =
        RestoreBackup(a.conn(), a.programDir(), a.file("Vitrel恢复"), junk, Room::password());
    ASSERT_TRUE(refused.ok());
    EXPECT_FALSE(refused->restored);
    EXPECT_EQ(a.dump(), before);
}

// A package holding Data.mdb is a backup too.
TEST(Backups, UndoFromAnArchiveHoldingADatabase) {
    Room a;
    a.addInterview(kCode, "面试");
    auto backup = BackupBeforeImport(a.conn(), a.programDir());
    ASSERT_TRUE(backup.ok());
    fs::create_directories(a.file("pack"));
    fs::copy_file(*backup, a.file("pack/Data.mdb"));
    auto packed = ArchivePackage(a.programDir(), true, a.file("pack/*"), a.file("old.rar"));
    ASSERT_TRUE(packed.ok() && *packed);
    ASSERT_TRUE(a.conn().execute("DELETE FROM 面试名称").ok());
    auto restored = RestoreBackup(a.conn(), a.programDir(), a.file("Vitrel恢复"), a.file("old.rar"),
                                  Room::password());
    ASSERT_TRUE(restored.ok()) << restored.error();
    EXPECT_TRUE(restored->restored);
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM 面试名称"), 1);
}

// Backups stay within the number and size set in Corvane.ini, newest first; the one just made is
// never deleted, and files the program did not make are left alone.
TEST(Backups, OldBackupsGoBeyondTheLimits) {
    Room a;
    a.addInterview(kCode, "面试");
    const std::string folder = a.file("备份数据/");
    fs::create_directories(folder);
    for (int day = 10; day <= 15; ++day) {  // six older backups of 1 MB each
        std::ofstream(folder + "202401" + std::to_string(day) + "080000备份.mdb")
            << std::string(1024 * 1024, 'x');
    }
    std::ofstream(folder + "手工保存.mdb") << "kept";
    std::ofstream(folder + "20240101080000备份.mdb.partial") << "kept";
    // Side files the engine left beside a backup go with it.
    std::ofstream(folder + "20240110080000备份.mdb-wal") << "gone with its backup";
    std::ofstream(folder + "20240110080000备份.mdb-shm") << "gone with its backup";

    // Defaults while Corvane.ini says nothing of backups.
    EXPECT_EQ(LoadBackupLimits(a.programDir()).count, 30);
    EXPECT_EQ(LoadBackupLimits(a.programDir()).megabytes, 500u);
    fs::remove(a.file("Corvane.ini"));
    fs::copy_file(std::string(CORVANE_PROGRAM_DIR) + "/Corvane.ini", a.file("Corvane.ini"));
    std::ofstream(a.file("Corvane.ini"), std::ios::app)
        << "\n[backup]\nkeep_count=4\nkeep_megabytes=abc\n";
    EXPECT_EQ(LoadBackupLimits(a.programDir()).count, 4);
    EXPECT_EQ(LoadBackupLimits(a.programDir()).megabytes, 500u);

    auto made = BackupBeforeImport(a.conn(), a.programDir());
    ASSERT_TRUE(made.ok()) << made.error();
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    const std::string newest = fs::path(*made).filename().string();
    EXPECT_EQ(names, (std::vector<std::string>{"20240101080000备份.mdb.partial",
                                               "20240113080000备份.mdb", "20240114080000备份.mdb",
                                               "20240115080000备份.mdb", newest, "手工保存.mdb"}));

    // A size limit below the newest backup keeps that one alone.
    EXPECT_EQ(PruneBackups(a.programDir(), folder + "20240113080000备份.mdb", {10, 0}), 3);
    EXPECT_TRUE(fs::exists(folder + "20240113080000备份.mdb"));
    EXPECT_FALSE(fs::exists(*made));
    EXPECT_TRUE(fs::exists(folder + "手工保存.mdb"));

    // An undo's own backup never removes the backup it restores from.
    std::ofstream(folder + "20240120080000备份.mdb") << "newer";
    EXPECT_EQ(PruneBackups(a.programDir(), folder + "20240120080000备份.mdb", {1, 500},
                           folder + "20240113080000备份.mdb"),
              0);
    EXPECT_TRUE(fs::exists(folder + "20240113080000备份.mdb"));
}

// Before an undo the program can say what the restore throws away: the web submissions the
// backup lacks and the judge scores that changed since.
TEST(Backups, PlanCountsWhatARestoreWouldLose) {
    Room a;
    a.addInterview(kCode, "面试");
    a.addJudges(kCode, 3);
    const auto k1 = a.addCandidate(kCode, "法律", 1, "张三");
    const auto k2 = a.addCandidate(kCode, "法律", 2, "李四");
    a.score(kCode, k2, {70, 71, 72});
    auto backup = BackupBeforeImport(a.conn(), a.programDir());
    ASSERT_TRUE(backup.ok());

    ShowAll *web = ShowAll_Create();
    for (const char *judge : {"1", "2"}) {
        ShowAll_CountPf(web, a.dbPath().c_str(), Room::password().c_str(), kCode.c_str(),
                        k1.c_str(), judge, "88", "10.0.0.1");
    }
    ShowAll_CountPf(web, a.dbPath().c_str(), Room::password().c_str(), kCode.c_str(), k2.c_str(),
                    "3", "90", "10.0.0.1");
    ShowAll_Release(web);
    ASSERT_EQ(a.count("SELECT COUNT(*) FROM 提交记录"), 3);

    auto plan = PlanRestore(a.conn(), a.programDir(), a.file("恢复"), *backup, Room::password());
    ASSERT_TRUE(plan.ok()) << plan.error();
    EXPECT_TRUE(plan->valid);
    EXPECT_EQ(plan->lostSubmissions, 3);
    EXPECT_EQ(plan->lostScoreChanges, 3);  // two new rows of 张三, one changed row of 李四
    auto restored = RestorePlanned(a.conn(), a.programDir(), *plan, Room::password());
    ASSERT_TRUE(restored.ok() && restored->restored);
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM 提交记录"), 0);

    plan = PlanRestore(a.conn(), a.programDir(), a.file("恢复"), *backup, Room::password());
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(plan->lostSubmissions, 0);
    EXPECT_EQ(plan->lostScoreChanges, 0);
}

// The package password set from the program lands in Corvane.ini (the other lines kept, the file
// the owner's only, written in place of a link rather than through it).
TEST(PackagePassword, SetFromTheProgramAndCheckedFirst) {
    Room a;
    const std::string shipped = std::string(CORVANE_PROGRAM_DIR) + "/Corvane.ini";
    const std::string shippedText = readAll(shipped);
    auto settings = corvane::store::LoadSettings(a.file("Corvane.ini"));
    ASSERT_TRUE(settings.ok());
    EXPECT_TRUE(IsShippedPackagePassword(settings->packagePassword));
    for (const char *bad : {"short", "with blank 123", "中文密码中文密码中文", ""}) {
        EXPECT_FALSE(PackagePasswordProblem(bad).empty()) << bad;
        EXPECT_FALSE(SetPackagePassword(a.programDir(), bad).ok()) << bad;
    }
    EXPECT_FALSE(PackagePasswordProblem(settings->packagePassword).empty());

    ASSERT_TRUE(SetPackagePassword(a.programDir(), "Room#2026-pkg").ok());
    auto changed = corvane::store::LoadSettings(a.file("Corvane.ini"));
    ASSERT_TRUE(changed.ok());
    EXPECT_EQ(changed->packagePassword, "Room#2026-pkg");
    EXPECT_EQ(changed->databasePassword, settings->databasePassword);
    EXPECT_FALSE(IsShippedPackagePassword(changed->packagePassword));
    EXPECT_FALSE(fs::is_symlink(a.file("Corvane.ini")));
    EXPECT_EQ(fs::status(a.file("Corvane.ini")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readAll(shipped), shippedText);
    EXPECT_EQ(corvane::store::ReadIniValue(a.file("Corvane.ini"), "web", "port").value(), "8080");

    // Packages of this room now open only with the new password.
    fs::create_directories(a.file("pack"));
    std::ofstream(a.file("pack/dldc.dat")) << "x";
    auto packed = ArchivePackage(a.programDir(), true, a.file("pack/*"), a.file("p.rar"));
    ASSERT_TRUE(packed.ok() && *packed);
    auto elsewhere =
        ArchivePackage(std::string(CORVANE_PROGRAM_DIR) + "/", false, a.file("o"), a.file("p.rar"));
    EXPECT_FALSE(elsewhere.ok() && *elsewhere);
}
