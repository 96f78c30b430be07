#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "exchange/Backups.h"
#include "exchange/Packages.h"
#include "exchange/RarArchiver.h"
#include "tests/exchange/ExchangeFixture.h"
#include "web/parlowen.h"

namespace fs = std::filesystem;
using namespace corvane::exchange;
using corvane::test::Room;

namespace {
const std::string kCode = "20240601090000";
}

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
