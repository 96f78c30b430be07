// Database locations: which name a server, and how they are shown.
#include <gtest/gtest.h>

#include "store/Connection.h"
#include "store/Database.h"
#include "store/Location.h"
#include "tests/support/TestDatabase.h"

namespace corvane::store {
namespace {

TEST(Location, ServerUrlsAreToldFromFilesAndShownWithoutTheirPassword) {
    struct Case {
        const char *location;
        bool server;
        const char *shown;
    } const cases[] = {
        {"/srv/data/Data.mdb", false, "/srv/data/Data.mdb"},
        {"postgres-backup/Data.mdb", false, "postgres-backup/Data.mdb"},
        {"postgresql://corvane@db.example/centre", true, "postgresql://corvane@db.example/centre"},
        {"postgres://corvane:s3cret@db.example:5432/centre?sslmode=verify-full", true,
         "postgres://corvane:***@db.example:5432/centre?sslmode=verify-full"},
        {"postgresql://corvane@/centre?host=/run/pg&password=s3cret&sslmode=disable", true,
         "postgresql://corvane@/centre?host=/run/pg&password=***&sslmode=disable"},
        {"postgresql://a:b@c@host/db", true, "postgresql://a:***@host/db"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(IsServerLocation(c.location), c.server);
        EXPECT_EQ(RedactLocation(c.location), c.shown);
    }
}

TEST(Location, ASuperuserRoleIsRefused) {
    if (!test::OnServer()) {
        GTEST_SKIP() << "needs the test server (ctest -L postgres)";
    }
    test::TestDatabase db;  // made by the role corvane
    // The same database through the server's superuser.
    std::string url = test::ServerAdminUrl();
    const std::string name =
        db.path.substr(db.path.find("@/") + 2, db.path.find('?') - db.path.find("@/") - 2);
    url.replace(url.find("@/") + 2, url.find('?') - url.find("@/") - 2, name);
    auto conn = Connection::open(url, test::DatabasePassword());
    ASSERT_FALSE(conn.ok());
    EXPECT_EQ(conn.error().rfind("链接错误：", 0), 0u) << conn.error();
    EXPECT_NE(conn.error().find("超级用户"), std::string::npos) << conn.error();
}

// A copy into a server gives the rows their numbers; new rows continue after them.
TEST(ServerRowNumbers, NewRowsFollowCopiedNumbers) {
    if (!test::OnServer()) {
        GTEST_SKIP() << "needs the test server (ctest -L postgres)";
    }
    test::TestDatabase db;
    db.exec("INSERT INTO 提交记录 (自动编号, 面试代号) VALUES (41, 'M')");
    ASSERT_TRUE(ResyncRowNumbers(db.conn()));
    db.exec("INSERT INTO 提交记录 (面试代号) VALUES ('M')");
    EXPECT_EQ(db.conn().lastInsertRowId(), 42);
    EXPECT_EQ(db.text("SELECT max(rowid) FROM 提交记录"), "42");
}

}  // namespace
}  // namespace corvane::store
