#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "exchange/Backups.h"
#include "exchange/DatabaseCopy.h"
#include "store/Audit.h"
#include "store/Database.h"
#include "store/Rooms.h"
#include "tests/exchange/ExchangeFixture.h"
#include "tests/support/Check.h"
#include "tests/support/ServerDatabase.h"
#include "tests/support/TempDir.h"

using namespace corvane::exchange;
using corvane::store::VerifyAuditTrail;
using corvane::test::Room;

namespace {

const std::string kCode = "20240601090000";
const std::string kOther = "20240602090000";

// Every row of the interview in every table, record numbers included (or, with `numbers` false,
// left out: a destination that held rows numbers the copied ones after its own).
std::map<std::string, std::vector<std::string>> contents(Room &room, const std::string &code,
                                                         bool numbers = true) {
    std::map<std::string, std::vector<std::string>> all;
    for (const char *t : {"面试名称", "结构字段", "评委考生", "考生得分", "考官打分", "结构得分",
                          "提交记录", "显示成绩", "导入导出"}) {
        all[t] =
            room.rows(t, "面试代号 = '" + code + "'",
                      numbers ? std::vector<std::string>{} : std::vector<std::string>{"自动编号"});
    }
    return all;
}

// Which room received each submission of the interview, by what the note points at.
std::vector<std::string> roomNotes(corvane::store::Connection &conn, const std::string &code) {
    auto rs = conn.query(
        "SELECT r.room, s.考生序号, s.评委序号, s.提交时间, s.提交分数 FROM "
        "corvane_room_submission r "
        "LEFT JOIN 提交记录 s ON s.自动编号 = r.submission WHERE r.interview = ? ORDER BY "
        "r.submission",
        {code});
    if (!rs) {
        ADD_FAILURE() << rs.error();
        return {};
    }
    std::vector<std::string> out;
    for (int r = 0; r < rs->recordCount(); ++r) {
        std::string line;
        for (int c = 0; c < rs->fieldCount(); ++c) {
            line += rs->valueAt(r, c).toText() + "|";
        }
        out.push_back(line);
    }
    return out;
}

// A judge's web submission as the judges' server stores it: logged, then noted under the room.
void submit(Room &room, const std::string &code, const std::string &key, int judge,
            const std::string &roomName, const std::string &time) {
    corvane::test::check(room.conn().execute(
        "INSERT INTO 提交记录 (面试代号, 考生序号, 评委序号, 提交时间, 提交分数, 评委IP) "
        "VALUES (?, ?, ?, ?, '85/40/45', '10.0.0.5')",
        {code, key, judge, time}));
    corvane::test::check(
        corvane::store::RecordWebSubmissionRoom(room.conn(), roomName, code, key, judge));
}

// Two submissions whose room notes are written the other way round, as two pages committing at
// once may leave them.
void submitCrossed(Room &room, const std::string &code, const std::string &first,
                   const std::string &second) {
    for (const std::string &key : {first, second}) {
        corvane::test::check(room.conn().execute(
            "INSERT INTO 提交记录 (面试代号, 考生序号, 评委序号, 提交时间, 提交分数, 评委IP) "
            "VALUES (?, ?, 3, '2024-06-01 11:30:00:000', '80/40/40', '10.0.0.6')",
            {code, key}));
    }
    for (const std::string &key : {second, first}) {
        corvane::test::check(
            corvane::store::RecordWebSubmissionRoom(room.conn(), "第1考场", code, key, 3));
    }
}

// A scored structured interview with web submissions noted under `roomName`, as a room holds it
// after the day. The log has gaps, as rolled-back submissions leave them.
void fillRoom(Room &room, const std::string &code, const std::string &keyPrefix = {},
              const std::string &roomName = "第1考场") {
    room.addInterview(code, "面试" + code);
    room.addItems(code, 2);
    room.addJudges(code, 3);
    for (int n = 1; n <= 4; ++n) {
        const std::string key =
            room.addCandidate(code, n <= 2 ? "法律" : "财会", n, "考生" + std::to_string(n), 60 + n,
                              keyPrefix.empty() ? "" : keyPrefix + std::to_string(n));
        room.score(code, key, {80.0 + n, 85, 90.5 - n}, 2);
        if (n == 2) {
            // A submission the room's server took before the room was named: no note.
            submit(room, code, key, 3, "", "2024-06-01 09:59:00:000");
        }
        submit(room, code, key, 1, roomName, "2024-06-01 10:0" + std::to_string(n) + ":00:000");
        submit(room, code, key, 2, roomName, "2024-06-01 10:0" + std::to_string(n) + ":30:000");
        corvane::test::check(room.conn().execute(
            "DELETE FROM 提交记录 WHERE 面试代号 = ? AND 考生序号 = ? AND 评委序号 = 2",
            {code, key}));
        corvane::test::check(room.conn().execute(
            "DELETE FROM corvane_room_submission WHERE submission NOT IN (SELECT 自动编号 FROM "
            "提交记录)"));
    }
    room.score(code, "K" + code + "-1", {70, 75, 80}, 2);  // a changed score: two trail rows
}

std::vector<std::string> trail(Room &room) {
    return room.rows("corvane_audit");
}

struct Outcome {
    bool ok;
    std::string message;
};

Outcome copy(Room &from, Room &to) {
    auto r = CopyRowsChecked(from.conn(), to.conn());
    return {r.ok(), r.ok() ? std::string() : r.error()};
}

}  // namespace

// Every row arrives and reads back the same; the room's trail travels first (a fresh
// destination gets the very ids and digests) and the copy itself is recorded after it.
TEST(DatabaseCopy, CopiesEveryRowAndTheTrailIntoAFreshDatabase) {
    Room room;
    fillRoom(room, kCode);
    Room centre;
    auto report = CopyRowsChecked(room.conn(), centre.conn());
    ASSERT_TRUE(report.ok()) << report.error();
    // Every row keeps its number, so the notes of the rooms point where they pointed, and the
    // copy takes the next submission.
    EXPECT_EQ(contents(centre, kCode), contents(room, kCode));
    EXPECT_EQ(roomNotes(centre.conn(), kCode), roomNotes(room.conn(), kCode));
    submit(centre, kCode, "K" + kCode + "-2", 3, "第1考场", "2024-06-01 11:00:00:000");
    const auto before = trail(room);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(report->auditRows, static_cast<long long>(before.size()));
    const auto after = centre.rows("corvane_audit", "id <= " + std::to_string(before.size()));
    EXPECT_EQ(after, before);
    EXPECT_GT(centre.count("SELECT count(*) FROM corvane_audit WHERE source = '数据库复制' AND "
                           "action = '新增'"),
              0);
    auto check = VerifyAuditTrail(centre.conn());
    ASSERT_TRUE(check.ok()) << check.error();
    EXPECT_FALSE(check->brokenId.has_value());
}

// A centre that already holds another room's interview keeps it untouched; the second room's
// trail is chained on after the centre's own.
TEST(DatabaseCopy, AddsToADatabaseHoldingOtherInterviews) {
    Room first;
    fillRoom(first, kOther, "A");
    Room second;
    fillRoom(second, kCode, "B", "第2考场");
    Room centre;
    ASSERT_TRUE(copy(first, centre).ok);
    const auto firstThere = contents(centre, kOther);
    const Outcome o = copy(second, centre);
    ASSERT_TRUE(o.ok) << o.message;
    EXPECT_EQ(contents(centre, kOther), firstThere);
    // The centre numbered its own rows first: the second room's come after them, and its notes
    // still name the submissions they were made for.
    EXPECT_EQ(contents(centre, kCode, false), contents(second, kCode, false));
    EXPECT_EQ(roomNotes(centre.conn(), kOther), roomNotes(first.conn(), kOther));
    EXPECT_EQ(roomNotes(centre.conn(), kCode), roomNotes(second.conn(), kCode));
    ASSERT_FALSE(roomNotes(centre.conn(), kCode).empty());
    submit(centre, kCode, "B1", 3, "第2考场", "2024-06-01 11:00:00:000");
    auto check = VerifyAuditTrail(centre.conn());
    ASSERT_TRUE(check.ok()) << check.error();
    EXPECT_FALSE(check->brokenId.has_value());
    EXPECT_EQ(centre.count("SELECT count(*) FROM corvane_audit WHERE interview = ? AND source <> "
                           "'数据库复制'",
                           {kCode}),
              static_cast<long long>(trail(second).size()));
}

// Rows the destination already holds are never duplicated or overwritten: the copy is refused,
// names what clashes, and leaves the destination as it was.
TEST(DatabaseCopy, RefusesClashesAndChangesNothing) {
    struct Case {
        const char *name;
        std::string clashingCode;
        std::string keyPrefix;
        const char *named;
    };
    const Case cases[] = {
        {"same interview", kCode, "X", "面试代号 20240601090000"},
        {"person key taken by another interview", kOther, "", "人员编号 K20240601090000-1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Room room;
        fillRoom(room, kCode);
        Room centre;
        if (c.keyPrefix.empty()) {
            // Another interview whose candidate happens to carry the same person key.
            centre.addInterview(c.clashingCode, "别的面试");
            centre.addCandidate(c.clashingCode, "法律", 1, "李四", 50, "K" + kCode + "-1");
        } else {
            fillRoom(centre, c.clashingCode, c.keyPrefix);
        }
        const auto dump = centre.dump();
        const auto trailBefore = trail(centre);
        const Outcome o = copy(room, centre);
        EXPECT_FALSE(o.ok);
        EXPECT_NE(o.message.find(c.named), std::string::npos) << o.message;
        EXPECT_EQ(centre.dump(), dump);
        EXPECT_EQ(trail(centre), trailBefore);
    }
}

// A value that does not read back as written (here a foreign trigger on the destination changes
// a name) rolls the whole copy back and names the table and row.
TEST(DatabaseCopy, AMismatchRollsBackAndNamesTableAndRow) {
    Room room;
    fillRoom(room, kCode);
    Room centre;
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(centre.dbPath().c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TRIGGER t AFTER INSERT ON 评委考生 WHEN NEW.序号 = 2 AND "
                               "NEW.类别 = '考生' BEGIN UPDATE 评委考生 SET 姓名 = '王五' WHERE "
                               "rowid = NEW.rowid; END",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const auto dump = centre.dump();
    const Outcome o = copy(room, centre);
    EXPECT_FALSE(o.ok);
    // Judges 1 to 3 come first, then the candidates: the second candidate is row 5.
    EXPECT_NE(o.message.find("表 评委考生 第 5 行，列 姓名"), std::string::npos) << o.message;
    EXPECT_EQ(centre.dump(), dump);
}

// The tool's copy to a file makes the file and, when the copy fails, leaves nothing behind.
TEST(DatabaseCopy, ToolMakesTheFileAndRemovesItOnFailure) {
    Room room;
    fillRoom(room, kCode);
    corvane::test::TempDir dir;
    const std::string made = dir.file("中心.mdb");
    auto ok = CopyDatabaseLocation(room.dbPath(), made, Room::password());
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(std::filesystem::status(made).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A room whose trail was edited behind the guards is not copied: an auditor must look first.
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(room.dbPath().c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "DROP TRIGGER corvane_audit_keep; UPDATE corvane_audit SET after = "
                               "'总分 99.00' WHERE id = 2",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const std::string refused = dir.file("拒绝.mdb");
    auto bad = CopyDatabaseLocation(room.dbPath(), refused, Room::password());
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().find("第 2 条"), std::string::npos) << bad.error();
    EXPECT_FALSE(std::filesystem::exists(refused));
    EXPECT_FALSE(CopyDatabaseLocation(room.dbPath(), room.dbPath(), Room::password()).ok());
}

// A room's file into the centre's server database and back into a new file: the same rows, the
// trail whole on the server; a second copy of the same room into the server is refused.
TEST(DatabaseCopy, FileToServerAndBack) {
    if (!corvane::test::OnServer()) {
        GTEST_SKIP() << "runs on the PostgreSQL test server (ctest -L postgres)";
    }
    corvane::test::ServerDatabase centre;
    const std::string url = centre.url();
    const std::string pw = Room::password();
    ASSERT_TRUE(corvane::store::CreateDatabase(url, pw).ok());
    Room room;
    fillRoom(room, kCode);
    auto in = CopyDatabaseLocation(room.dbPath(), url, pw);
    ASSERT_TRUE(in.ok()) << in.error();
    std::map<std::string, std::vector<std::string>> onServer;
    {
        Room server(url, Room::Existing);
        auto check = VerifyAuditTrail(server.conn());
        ASSERT_TRUE(check.ok()) << check.error();
        EXPECT_FALSE(check->brokenId.has_value());
        EXPECT_EQ(contents(server, kCode), contents(room, kCode));
        EXPECT_EQ(roomNotes(server.conn(), kCode), roomNotes(room.conn(), kCode));
        // The server numbers the next submissions after the copied ones.
        submitCrossed(server, kCode, "K" + kCode + "-2", "K" + kCode + "-3");
        submitCrossed(room, kCode, "K" + kCode + "-2", "K" + kCode + "-3");
        EXPECT_EQ(roomNotes(server.conn(), kCode), roomNotes(room.conn(), kCode));
        onServer = contents(server, kCode);
    }
    auto again = CopyDatabaseLocation(room.dbPath(), url, pw);
    ASSERT_FALSE(again.ok());
    EXPECT_NE(again.error().find("面试代号 " + kCode), std::string::npos) << again.error();

    corvane::test::TempDir dir;
    const std::string back = dir.file("回来.mdb");
    auto out = CopyDatabaseLocation(url, back, pw);
    ASSERT_TRUE(out.ok()) << out.error();
    // The file holds the server's very rows, gaps in the log included, and takes submissions.
    Room copy(back, Room::Existing);
    EXPECT_EQ(contents(copy, kCode), onServer);
    EXPECT_EQ(roomNotes(copy.conn(), kCode), roomNotes(room.conn(), kCode));
    submit(copy, kCode, "K" + kCode + "-4", 3, "第1考场", "2024-06-01 12:00:00:000");
    submit(room, kCode, "K" + kCode + "-4", 3, "第1考场", "2024-06-01 12:00:00:000");
    EXPECT_EQ(roomNotes(copy.conn(), kCode), roomNotes(room.conn(), kCode));
}

// The programs' role on a centre database its owner made for it: a room's file copies in and a
// score changes, recorded in the trail; the tables, their triggers and the trail's rows are out
// of its reach. A role that does not exist, or the owner itself, is refused and nothing is made.
TEST(DatabaseCopy, ProgramRoleWorksWithRowsOnlyAndTheTrailOnlyGrows) {
    if (!corvane::test::OnServer()) {
        GTEST_SKIP() << "runs on the PostgreSQL test server (ctest -L postgres)";
    }
    corvane::test::ServerDatabase centre;
    const std::string owner = centre.url();
    const std::string pw = Room::password();
    for (const char *refused : {"corvane_nobody", "corvane"}) {
        EXPECT_FALSE(corvane::store::CreateDatabase(owner, pw, refused).ok()) << refused;
    }
    ASSERT_TRUE(corvane::store::CreateDatabase(owner, pw, "corvane_app").ok());
    std::string app = owner;
    app.replace(app.find("corvane@"), 8, "corvane_app@");

    Room room;
    fillRoom(room, kCode);
    auto in = CopyDatabaseLocation(room.dbPath(), app, pw);
    ASSERT_TRUE(in.ok()) << in.error();
    auto conn = corvane::store::Connection::open(app, pw);
    ASSERT_TRUE(conn.ok()) << conn.error();
    const auto trailRows = [&] { return (*conn)->scalar("SELECT count(*) FROM corvane_audit"); };
    const auto before = trailRows();
    ASSERT_TRUE(before.ok()) << before.error();
    corvane::test::check((*conn)->execute(
        "UPDATE 考官打分 SET 面试总分 = 77 WHERE 面试代号 = ? AND 评委序号 = 1", {kCode}));
    EXPECT_GT(trailRows()->toInt(), before->toInt()) << "the change is recorded";
    const auto judgeOne = [&] {
        return (*conn)
            ->scalar("SELECT 面试总分 FROM 考官打分 WHERE 面试代号 = ? AND 评委序号 = 1 LIMIT 1",
                     {kCode})
            ->toText();
    };
    // Page 4's backup and undo work with the rows only.
    auto backup = BackupBeforeImport(**conn, room.programDir());
    ASSERT_TRUE(backup.ok()) << backup.error();
    corvane::test::check((*conn)->execute(
        "UPDATE 考官打分 SET 面试总分 = 66 WHERE 面试代号 = ? AND 评委序号 = 1", {kCode}));
    Room centreRoom(app, Room::Existing);
    submit(centreRoom, kCode, "K" + kCode + "-4", 3, "第1考场", "2024-06-01 12:00:00:000");
    const long long undone = centreRoom.count("SELECT max(自动编号) FROM 提交记录");
    auto restored = RestoreBackup(**conn, room.programDir(), room.file("Vitrel恢复"), *backup, pw);
    ASSERT_TRUE(restored.ok()) << restored.error();
    EXPECT_TRUE(restored->restored);
    EXPECT_EQ(judgeOne(), "77");
    // The backup's rows with their numbers and notes; the next submission takes a number that
    // no submission had before, the undone one included.
    EXPECT_EQ(roomNotes(**conn, kCode), roomNotes(room.conn(), kCode));
    submit(centreRoom, kCode, "K" + kCode + "-4", 3, "第1考场", "2024-06-01 12:01:00:000");
    EXPECT_GT(centreRoom.count("SELECT max(自动编号) FROM 提交记录"), undone);
    const long long changed = trailRows()->toInt();

    for (const char *sql :
         {"DELETE FROM corvane_audit", "UPDATE corvane_audit SET action = 'x'",
          "TRUNCATE corvane_audit", "ALTER TABLE corvane_audit DISABLE TRIGGER ALL",
          "DROP TRIGGER corvane_audit_judge ON 考官打分", "DROP TABLE 考官打分",
          "CREATE TABLE corvane_extra (a integer)",
          // a temporary table named like the trail, to take its place in this session
          "CREATE TEMP TABLE corvane_audit (LIKE public.corvane_audit INCLUDING ALL)",
          "CREATE TEMP TABLE corvane_shadow (a integer)"}) {
        EXPECT_FALSE((*conn)->execute(sql).ok()) << sql;
    }
    EXPECT_EQ(trailRows()->toInt(), changed);
    auto check = VerifyAuditTrail(**conn);
    ASSERT_TRUE(check.ok()) << check.error();
    EXPECT_TRUE(check->intact());
}

// A centre made by an earlier version: the programs' role cannot replace the trail's functions and
// is told who can; the owner's update does it and gives the role its rights again.
TEST(DatabaseCopy, TheOwnerUpdatesACentreOfAnEarlierVersion) {
    if (!corvane::test::OnServer()) {
        GTEST_SKIP() << "runs on the PostgreSQL test server (ctest -L postgres)";
    }
    corvane::test::ServerDatabase centre;
    const std::string owner = centre.url();
    const std::string pw = Room::password();
    ASSERT_TRUE(corvane::store::CreateDatabase(owner, pw, "corvane_app").ok());
    std::string app = owner;
    app.replace(app.find("corvane@"), 8, "corvane_app@");
    {
        auto own = corvane::store::Connection::open(owner, pw);
        ASSERT_TRUE(own.ok()) << own.error();
        corvane::test::check((*own)->execute(
            "UPDATE corvane_security SET value = 'earlier' WHERE name = 'additions'"));
    }
    auto refused = corvane::store::OpenDatabase(app, pw);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("vitrel-db update"), std::string::npos) << refused.error();
    ASSERT_TRUE(corvane::store::UpdateServerDatabase(owner, pw, "corvane_app").ok());
    auto opened = corvane::store::OpenDatabase(app, pw);
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_FALSE((*opened)->execute("CREATE TEMP TABLE corvane_shadow (a integer)").ok());
}
