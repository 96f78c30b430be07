// The audit trail on a database server: written by the server's own triggers, verified by the
// same check as a file's, and closed to writers outside this system.
#include <gtest/gtest.h>

#include "store/Audit.h"
#include "store/Connection.h"
#include "store/Database.h"
#include "tests/support/TestDatabase.h"

namespace corvane::store {
namespace {

class ServerAudit : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::OnServer()) {
            GTEST_SKIP() << "needs the test server (ctest -L postgres)";
        }
        db = std::make_unique<test::TestDatabase>();
        db->exec("INSERT INTO 面试名称 VALUES ('M', '面试', 100, 0, '是', '平均分')");
        {
            const AuditScope scope(db->conn(), kAuditWeb, "10.0.0.7");
            db->exec("INSERT INTO 考官打分 (面试代号, 考生序号, 评委序号) VALUES ('M', 'k1', 1)");
            db->exec("UPDATE 考官打分 SET 面试总分 = 85.125, 结构1 = 8 WHERE 考生序号 = 'k1'");
            db->exec("INSERT INTO 考生得分 (面试代号, 考生序号, 笔试得分) VALUES ('M', 'k1', 70)");
        }
        db->exec("UPDATE 考官打分 SET 面试总分 = 90 WHERE 考生序号 = 'k1'");
    }
    std::unique_ptr<test::TestDatabase> db;
};

TEST_F(ServerAudit, ChangesAreRecordedWithTheirSourceAndTheChainVerifies) {
    auto history = CandidateAuditHistory(db->conn(), "M", "k1");
    ASSERT_TRUE(history.ok()) << history.error();
    ASSERT_EQ(history->recordCount(), 3);  // the empty row made first records nothing
    history->moveTo(0);
    EXPECT_EQ(history->text("操作"), "新增");
    EXPECT_EQ(history->text("修改后"), "总分 85.13；结构1 8.00");
    EXPECT_EQ(history->text("来源"), kAuditWeb);
    EXPECT_EQ(history->text("地址"), "10.0.0.7");
    history->moveTo(2);
    EXPECT_EQ(history->text("操作"), "修改");
    EXPECT_EQ(history->text("修改前"), "总分 85.13；结构1 8.00");
    EXPECT_EQ(history->text("地址"), "");  // the scope's address went with the scope

    auto check = VerifyAuditTrail(db->conn());
    ASSERT_TRUE(check.ok()) << check.error();
    EXPECT_EQ(check->rows, 3);
    EXPECT_FALSE(check->brokenId.has_value());
}

TEST_F(ServerAudit, TheTrailCannotBeChangedAndAnEditedRowIsNamed) {
    for (const char *sql : {"UPDATE corvane_audit SET after = '总分 99' WHERE id = 2",
                            "DELETE FROM corvane_audit WHERE id = 3", "TRUNCATE corvane_audit"}) {
        SCOPED_TRACE(sql);
        const Status st = db->conn().execute(sql);
        EXPECT_FALSE(st.ok());
        EXPECT_NE(st.error().find("修改记录不能"), std::string::npos) << st.error();
    }
    // Whoever gets past the guards (the tables' owner can switch them off) breaks the chain.
    db->exec("ALTER TABLE corvane_audit DISABLE TRIGGER corvane_audit_keep");
    db->exec("UPDATE corvane_audit SET after = '总分 99' WHERE id = 2");
    db->exec("ALTER TABLE corvane_audit ENABLE TRIGGER corvane_audit_keep");
    auto check = VerifyAuditTrail(db->conn());
    ASSERT_TRUE(check.ok()) << check.error();
    ASSERT_TRUE(check->brokenId.has_value());
    EXPECT_EQ(*check->brokenId, 2);
}

// The session's source goes to the server with the first write; a rollback undoes it there, and
// the next write must send it again rather than be recorded under the one before.
TEST_F(ServerAudit, TheSourceOfAWriteAfterARollbackIsStillRecorded) {
    {
        const AuditScope scope(db->conn(), kAuditWeb, "10.0.0.9");
        ASSERT_TRUE(db->conn().beginTrans().ok());
        db->exec("UPDATE 考官打分 SET 面试总分 = 91 WHERE 考生序号 = 'k1'");
        ASSERT_TRUE(db->conn().rollbackTrans().ok());
        db->exec("UPDATE 考官打分 SET 面试总分 = 92 WHERE 考生序号 = 'k1'");
    }
    auto history = CandidateAuditHistory(db->conn(), "M", "k1");
    ASSERT_TRUE(history.ok()) << history.error();
    ASSERT_EQ(history->recordCount(), 4);
    history->moveTo(3);
    EXPECT_EQ(history->text("修改后"), "总分 92.00；结构1 8.00");
    EXPECT_EQ(history->text("来源"), kAuditWeb);
    EXPECT_EQ(history->text("地址"), "10.0.0.9");
}

TEST_F(ServerAudit, AWriterWithoutThisSystemsSessionCannotChangeAScore) {
    // Another program on the same database: the session names no program.
    auto other = Connection::openUnchecked(db->path, false);
    ASSERT_TRUE(other.ok()) << other.error();
    ASSERT_TRUE((*other)->setServerSetting("corvane.program", ""));
    const Status st = (*other)->execute("UPDATE 考官打分 SET 面试总分 = 10 WHERE 考生序号 = 'k1'");
    EXPECT_FALSE(st.ok());
    EXPECT_EQ(db->text("SELECT 面试总分 FROM 考官打分 WHERE 考生序号 = 'k1'"), "90");
}

// A session's temporary table named like the trail (the owner may make one; the programs' role
// may not, see the copy tests) does not take the trail's place: the change goes to the real trail.
TEST_F(ServerAudit, ATemporaryTableNamedLikeTheTrailIsNotWrittenInstead) {
    const std::string real = "SELECT count(*) FROM public.corvane_audit";
    const std::string before = db->text(real);
    db->exec("CREATE TEMP TABLE corvane_audit (LIKE public.corvane_audit INCLUDING ALL)");
    db->exec("UPDATE 考官打分 SET 面试总分 = 70 WHERE 考生序号 = 'k1'");
    EXPECT_EQ(db->text("SELECT count(*) FROM pg_temp.corvane_audit"), "0");
    EXPECT_EQ(std::stoll(db->text(real)), std::stoll(before) + 1);
    db->exec("DROP TABLE pg_temp.corvane_audit");
    auto check = VerifyAuditTrail(db->conn());
    ASSERT_TRUE(check.ok()) << check.error();
    EXPECT_TRUE(check->intact());
}

// The switch that lets an import record its net changes is no way around the trail: a session
// that turns it on and changes a score without recording it cannot commit.
TEST_F(ServerAudit, ChangesMadeWithRowRecordsOffMustBeRecordedByCommit) {
    ASSERT_TRUE(db->conn().beginTrans().ok());
    ASSERT_TRUE(db->conn().setServerSetting("corvane.net", "on"));
    db->exec("UPDATE 考官打分 SET 面试总分 = 10 WHERE 考生序号 = 'k1'");
    const Status committed = db->conn().commitTrans();
    EXPECT_FALSE(committed.ok());
    EXPECT_NE(committed.error().find("分数只能由本系统的程序修改"), std::string::npos)
        << committed.error();
    (void)db->conn().rollbackTrans();
    ASSERT_TRUE(db->conn().setServerSetting("corvane.net", ""));
    EXPECT_EQ(db->text("SELECT 面试总分 FROM 考官打分 WHERE 考生序号 = 'k1'"), "90");
}

}  // namespace
}  // namespace corvane::store
