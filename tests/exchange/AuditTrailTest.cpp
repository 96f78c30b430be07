#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exchange/Backups.h"
#include "exchange/Packages.h"
#include "store/Audit.h"
#include "store/Database.h"
#include "tests/exchange/ExchangeFixture.h"
#include "tests/support/Check.h"
#include "tests/support/ServerDatabase.h"
#include "web/parlowen.h"

using namespace corvane::exchange;
using corvane::store::VerifyAuditTrail;
using corvane::test::Room;

namespace {

const std::string kCode = "20240601090000";

// One recorded change, as the history shows it.
struct Change {
    std::string source, action, before, after, address;
};

std::vector<Change> history(Room &room, const std::string &key, long long judge) {
    auto rs = corvane::store::CandidateAuditHistory(room.conn(), kCode, key);
    EXPECT_TRUE(rs.ok()) << rs.error();
    std::vector<Change> out;
    for (int r = 0; rs.ok() && r < rs->recordCount(); ++r) {
        rs->moveTo(r);
        if (rs->integer("评委序号") == judge) {
            out.push_back({rs->text("来源"), rs->text("操作"), rs->text("修改前"),
                           rs->text("修改后"), rs->text("地址")});
        }
    }
    return out;
}

void expectChainIntact(Room &room) {
    auto check = VerifyAuditTrail(room.conn());
    ASSERT_TRUE(check.ok()) << check.error();
    EXPECT_GT(check->rows, 0);
    EXPECT_FALSE(check->brokenId.has_value()) << "first broken row " << *check->brokenId;
}

// A second program on the file that knows nothing of the trail (as the sqlite3 shell would).
struct ForeignWriter {
    sqlite3 *db = nullptr;
    explicit ForeignWriter(const std::string &path) {
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    }
    ~ForeignWriter() { sqlite3_close(db); }
    int run(const std::string &sql) {
        return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    std::string message() const { return sqlite3_errmsg(db); }
};

}  // namespace

// A web submission, a package import and the undo of that import, each with its source and its
// values before and after; the chain stays whole through the undo's restore of the file.
TEST(AuditTrail, RecordsWebImportAndUndoWithValuesBeforeAndAfter) {
    Room a;
    a.addInterview(kCode, "公务员面试");
    a.addJudges(kCode, 3);
    const auto key = a.addCandidate(kCode, "法律", 1, "张三", 70);
    a.score(kCode, key, {80, 85, 90});

    ShowAll *web = ShowAll_Create();
    ShowAll_CountPf(web, a.dbPath().c_str(), Room::password().c_str(), kCode.c_str(), key.c_str(),
                    "1", "88", "10.0.0.7");
    const char *error = nullptr;
    ShowAll_ErrorStr(web, &error);
    ASSERT_STREQ(error, "");
    ShowAll_Release(web);
    auto judge1 = history(a, key, 1);
    ASSERT_FALSE(judge1.empty());
    EXPECT_EQ(judge1.back().source, "网页");
    EXPECT_EQ(judge1.back().address, "10.0.0.7");
    EXPECT_EQ(judge1.back().action, "修改");
    EXPECT_EQ(judge1.back().before, "总分 80.00");
    EXPECT_EQ(judge1.back().after, "总分 88.00");
    expectChainIntact(a);

    // Room B takes the subject from a package, then undoes the import.
    ASSERT_TRUE(StageExport(a.conn(), kCode, "法律").ok());
    auto exported =
        ExportPackage(a.conn(), a.programDir(), kCode, "法律", a.file("导出"), a.file("包.rar"));
    ASSERT_TRUE(exported.ok() && exported->packed) << exported.error();
    Room b;
    const std::string folder = b.file("Vitrel导入");
    ASSERT_TRUE(UnpackPackage(b.programDir(), a.file("包.rar"), folder).ok());
    ASSERT_TRUE(LoadStagingList(b.conn(), folder).ok());
    auto backup = BackupBeforeImport(b.conn(), b.programDir());
    ASSERT_TRUE(backup.ok()) << backup.error();
    auto imported = ImportPackage(b.conn(), folder, ImportMode::ClearThenImport);
    ASSERT_TRUE(imported.ok()) << imported.error();
    const Change in{"数据包导入", "新增", "", "总分 88.00", ""};
    auto judge1InB = history(b, key, 1);
    ASSERT_EQ(judge1InB.size(), 1u);
    EXPECT_EQ(judge1InB[0].source, in.source);
    EXPECT_EQ(judge1InB[0].action, in.action);
    EXPECT_EQ(judge1InB[0].after, in.after);

    auto restored =
        RestoreBackup(b.conn(), b.programDir(), b.file("Vitrel恢复"), *backup, Room::password());
    ASSERT_TRUE(restored.ok() && restored->restored) << restored.error();
    judge1InB = history(b, key, 1);
    ASSERT_EQ(judge1InB.size(), 2u);  // the import's row survives the restore of the file
    EXPECT_EQ(judge1InB[0].source, "数据包导入");
    EXPECT_EQ(judge1InB[1].source, "撤消导入");
    EXPECT_EQ(judge1InB[1].action, "恢复");
    EXPECT_EQ(judge1InB[1].before, "总分 88.00");
    EXPECT_EQ(judge1InB[1].after, "");
    const auto written = history(b, key, 0);  // the written score has no judge
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1].before, "笔试 70.00");
    EXPECT_EQ(written[1].after, "");
    expectChainIntact(b);
}

// A writer without the trail's functions cannot change a score, cannot change the trail while
// its guards stand, and an edit or removal made past them names the first broken row.
TEST(AuditTrail, ForeignWritesFailAndTamperingIsFound) {
    struct Case {
        const char *name;
        const char *tamper;
        long long firstBroken;
    };
    const Case cases[] = {
        {"edited value", "UPDATE corvane_audit SET after = '总分 99.00' WHERE id = 2", 2},
        {"edited digest too",
         "UPDATE corvane_audit SET after = '总分 99.00', digest = 'x' WHERE id = 2", 2},
        {"removed row", "DELETE FROM corvane_audit WHERE id = 2", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Room a;
        a.addInterview(kCode, "公务员面试");
        a.addJudges(kCode, 3);
        const auto key = a.addCandidate(kCode, "法律", 1, "张三", 70);
        a.score(kCode, key, {80, 85, 90});
        const std::string total = "SELECT 面试总分 FROM 考官打分 WHERE 评委序号 = 1";
        {
            ForeignWriter shell(a.dbPath());
            // Refused with the reason, whichever score table and change.
            for (const char *change :
                 {"UPDATE 考官打分 SET 面试总分 = 99 WHERE 评委序号 = 1", "DELETE FROM 考官打分",
                  "INSERT INTO 考官打分 (面试代号, 考生序号, 评委序号) VALUES ('x', 'y', 9)",
                  "UPDATE 考生得分 SET 笔试得分 = 99", "DELETE FROM 考生得分"}) {
                EXPECT_NE(shell.run(change), SQLITE_OK) << change;
                EXPECT_NE(shell.message().find("分数只能由本系统的程序修改"), std::string::npos)
                    << change << ": " << shell.message();
            }
            // A roster fix elsewhere goes through.
            EXPECT_EQ(shell.run("UPDATE 评委考生 SET 姓名 = '张叁' WHERE 姓名 = '张三'"), SQLITE_OK)
                << shell.message();
            EXPECT_NE(shell.run("UPDATE corvane_audit SET after = '' WHERE id = 2"), SQLITE_OK);
            EXPECT_NE(shell.run("DELETE FROM corvane_audit WHERE id = 2"), SQLITE_OK);
            ASSERT_EQ(shell.run("DROP TRIGGER corvane_audit_keep; DROP TRIGGER "
                                "corvane_audit_keep_rows"),
                      SQLITE_OK);
            ASSERT_EQ(shell.run(c.tamper), SQLITE_OK);
        }
        EXPECT_EQ(a.text(total), "80");
        auto check = VerifyAuditTrail(a.conn());
        ASSERT_TRUE(check.ok()) << check.error();
        ASSERT_TRUE(check->brokenId.has_value());
        EXPECT_EQ(*check->brokenId, c.firstBroken);
    }
}

// A replace-mode import of a subject in which one judge's score changed records that one change,
// as a save would, not a removal and an entry of every row it writes again; the trail verifies.
void importRecordsNetChanges(Room &a, Room &b) {
    a.addInterview(kCode, "公务员面试");
    a.addJudges(kCode, 7);
    const auto key = a.addCandidate(kCode, "法律", 1, "张三", 70);
    a.addCandidate(kCode, "法律", 2, "李四", 75);
    a.score(kCode, key, {80, 81, 82, 83, 84, 85, 86});
    const auto carry = [&] {
        ASSERT_TRUE(StageExport(a.conn(), kCode, "法律").ok());
        std::filesystem::remove(a.file("包.rar"));
        auto exported = ExportPackage(a.conn(), a.programDir(), kCode, "法律", a.file("导出"),
                                      a.file("包.rar"));
        ASSERT_TRUE(exported.ok() && exported->packed) << exported.error();
        const std::string folder = b.file("Vitrel导入");
        ASSERT_TRUE(UnpackPackage(b.programDir(), a.file("包.rar"), folder).ok());
        ASSERT_TRUE(LoadStagingList(b.conn(), folder).ok());
        auto imported = ImportPackage(b.conn(), folder, ImportMode::ClearThenImport);
        ASSERT_TRUE(imported.ok()) << imported.error();
        ASSERT_EQ(imported->refusal, ImportRefusal::None);
    };
    carry();
    EXPECT_EQ(history(b, key, 3).size(), 1u);  // entered once
    const long long rows = b.count("SELECT count(*) FROM corvane_audit");
    corvane::test::check(a.conn().execute(
        "UPDATE 考官打分 SET 面试总分 = 90 WHERE 考生序号 = ? AND 评委序号 = 3", {key}));
    carry();
    EXPECT_EQ(b.count("SELECT count(*) FROM corvane_audit"), rows + 1);
    const auto judge3 = history(b, key, 3);
    ASSERT_EQ(judge3.size(), 2u);
    EXPECT_EQ(judge3[1].source, "数据包导入");
    EXPECT_EQ(judge3[1].action, "修改");
    EXPECT_EQ(judge3[1].before, "总分 82.00");
    EXPECT_EQ(judge3[1].after, "总分 90.00");
    auto check = VerifyAuditTrail(b.conn());
    ASSERT_TRUE(check.ok()) << check.error();
    EXPECT_TRUE(check->intact());
}

TEST(AuditTrail, ReplacingImportRecordsNetChanges) {
    Room a, b;
    importRecordsNetChanges(a, b);
}

TEST(AuditTrail, ReplacingImportRecordsNetChangesOnServer) {
    if (!corvane::test::OnServer()) {
        GTEST_SKIP() << "runs on the PostgreSQL test server (ctest -L postgres)";
    }
    corvane::test::ServerDatabase centre;
    Room a;
    Room b(centre.url());
    importRecordsNetChanges(a, b);
}

// A file whose scores were entered before it had a trail: the first program of this version to
// open it records them as found, once, and the trail then verifies.
TEST(AuditTrail, ScoresFromBeforeTheTrailAreRecordedOnce) {
    Room a;
    a.addInterview(kCode, "公务员面试");
    a.addJudges(kCode, 2);
    const auto key = a.addCandidate(kCode, "法律", 1, "张三", 70);
    a.score(kCode, key, {80, 85});
    {
        ForeignWriter shell(a.dbPath());  // the file as an earlier version left it
        ASSERT_EQ(shell.run("DROP TRIGGER corvane_audit_keep_rows; DELETE FROM corvane_audit; "
                            "DELETE FROM corvane_security WHERE name = 'audit_baseline'"),
                  SQLITE_OK)
            << shell.message();
    }
    auto unrecorded = VerifyAuditTrail(a.conn());
    ASSERT_TRUE(unrecorded.ok());
    EXPECT_EQ(unrecorded->mismatches.size(), 3u);  // two judges and the written score

    for (int open = 0; open < 2; ++open) {
        auto conn = corvane::store::OpenDatabase(a.dbPath(), Room::password());
        ASSERT_TRUE(conn.ok()) << conn.error();
    }
    EXPECT_EQ(a.count("SELECT count(*) FROM corvane_audit"), 3);
    const auto judge2 = history(a, key, 2);
    ASSERT_EQ(judge2.size(), 1u);
    EXPECT_EQ(judge2[0].source, corvane::store::kAuditBeforeTrail);
    EXPECT_EQ(judge2[0].action, "补记");
    EXPECT_EQ(judge2[0].after, "总分 85.00");
    expectChainIntact(a);
    auto check = VerifyAuditTrail(a.conn());
    EXPECT_TRUE(check->mismatches.empty());
}
