// Page 4's work when the database is the centre's server: packages to and from rooms that keep
// their own file, backups into 备份数据/ and the undo.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "exchange/Backups.h"
#include "exchange/Packages.h"
#include "store/Audit.h"
#include "tests/exchange/ExchangeFixture.h"
#include "tests/support/ServerDatabase.h"

namespace fs = std::filesystem;
using namespace corvane::exchange;
using corvane::test::Room;

namespace {

const std::string kCode = "20240601090000";
const std::vector<std::string> kNoKeys{"自动编号"};

#define SKIP_UNLESS_ON_SERVER()                                                   \
    if (!corvane::test::OnServer()) {                                             \
        GTEST_SKIP() << "runs on the PostgreSQL test server (ctest -L postgres)"; \
    }

void fill(Room &room) {
    room.addInterview(kCode, "公务员面试");
    room.addItems(kCode, 2);
    room.addJudges(kCode, 3);
    const auto k1 = room.addCandidate(kCode, "法律", 1, "张三", 70);
    const auto k2 = room.addCandidate(kCode, "法律", 2, "李四", 80);
    room.addCandidate(kCode, "法律", 3, "王五", 75);
    room.score(kCode, k1, {80, 85, 90}, 2);
    room.score(kCode, k2, {70, 75, 72}, 2);
}

// Exports the subject from one room and imports it into the other, replacing the subject there.
void carry(Room &from, Room &to, const std::string &subject) {
    ASSERT_TRUE(StageExport(from.conn(), kCode, subject).ok());
    const std::string archive = from.file("包.rar");
    fs::remove(archive);
    auto exported = ExportPackage(from.conn(), from.programDir(), kCode, subject,
                                  from.file("Vitrel导出"), archive);
    ASSERT_TRUE(exported.ok()) << exported.error();
    const std::string folder = to.file("Vitrel导入");
    ASSERT_TRUE(UnpackPackage(to.programDir(), archive, folder).ok());
    ASSERT_TRUE(LoadStagingList(to.conn(), folder).ok());
    auto imported = ImportPackage(to.conn(), folder, ImportMode::ClearThenImport);
    ASSERT_TRUE(imported.ok()) << imported.error();
    EXPECT_EQ(imported->refusal, ImportRefusal::None);
}

std::map<std::string, std::vector<std::string>> scores(Room &room) {
    std::map<std::string, std::vector<std::string>> all;
    for (const char *t : {"面试名称", "结构字段", "评委考生", "考官打分", "考生得分", "结构得分"}) {
        all[t] =
            room.rows(t, {}, std::string(t) == "评委考生" ? std::vector<std::string>{} : kNoKeys);
    }
    return all;
}

}  // namespace

// A room on its own file sends a subject to the centre's server, the centre scores on, and the
// subject goes back to another room's file: the same rows at every step.
TEST(CentreExchange, PackagesBetweenRoomFilesAndTheServerOnServer) {
    SKIP_UNLESS_ON_SERVER();
    corvane::test::ServerDatabase database;
    Room room;
    fill(room);
    Room centre(database.url());
    carry(room, centre, "法律");
    EXPECT_EQ(scores(centre), scores(room));

    centre.score(kCode, "K" + kCode + "-3", {88, 86, 84}, 2);
    Room other;
    carry(centre, other, "法律");
    EXPECT_EQ(scores(other), scores(centre));
    auto check = corvane::store::VerifyAuditTrail(centre.conn());
    ASSERT_TRUE(check.ok()) << check.error();
    EXPECT_FALSE(check->brokenId.has_value());
}

// A backup of the server is a database file in 备份数据/, readable by its owner only, holding
// every row; the undo puts those rows back on the server in one step and the trail records it.
TEST(CentreExchange, BackupAndUndoOnServer) {
    SKIP_UNLESS_ON_SERVER();
    corvane::test::ServerDatabase database;
    Room centre(database.url());
    fill(centre);
    const auto before = scores(centre);
    auto backup = BackupBeforeImport(centre.conn(), centre.programDir());
    ASSERT_TRUE(backup.ok()) << backup.error();
    EXPECT_EQ(fs::path(*backup).parent_path().filename(), "备份数据");
    EXPECT_EQ(fs::status(*backup).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    centre.score(kCode, "K" + kCode + "-1", {60, 61, 62}, 2);
    centre.score(kCode, "K" + kCode + "-3", {90, 91, 92}, 2);
    ASSERT_NE(scores(centre), before);
    const long long trailBefore = centre.count("SELECT count(*) FROM corvane_audit");

    auto plan = PlanRestore(centre.conn(), centre.programDir(), centre.file("撤消"), *backup,
                            Room::password());
    ASSERT_TRUE(plan.ok()) << plan.error();
    ASSERT_TRUE(plan->valid);
    EXPECT_GT(plan->lostScoreChanges, 0);
    auto restored = RestorePlanned(centre.conn(), centre.programDir(), *plan, Room::password());
    ASSERT_TRUE(restored.ok()) << restored.error();
    EXPECT_TRUE(restored->restored);
    EXPECT_TRUE(fs::exists(restored->savedCurrent));
    EXPECT_EQ(scores(centre), before);

    // Nothing of the trail is lost; the undo's changes are recorded under its own source.
    EXPECT_GT(centre.count("SELECT count(*) FROM corvane_audit"), trailBefore);
    EXPECT_GT(centre.count("SELECT count(*) FROM corvane_audit WHERE source = ?",
                           {corvane::store::kAuditUndo}),
              0);
    auto check = corvane::store::VerifyAuditTrail(centre.conn());
    ASSERT_TRUE(check.ok()) << check.error();
    EXPECT_FALSE(check->brokenId.has_value());
}
