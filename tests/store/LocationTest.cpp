// Database locations: which name a server, and how they are shown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "store/Connection.h"
#include "store/Database.h"
#include "store/Location.h"
#include "store/PgSession.h"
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

// A role of the test server allowed one connection at a time (a server at its connection limit
// answers the same way), with the rights of the role corvane; dropped again with this object.
class OneConnectionRole {
public:
    explicit OneConnectionRole(const std::string &databaseUrl)
        : m_name("corvane_one_" + std::to_string(::getpid())), m_url(databaseUrl) {
        auto admin = Connection::openUnchecked(test::ServerAdminUrl(), false);
        if (admin) {
            m_admin = std::move(admin).value();
            m_ready = m_admin
                          ->execute("CREATE ROLE " + m_name +
                                    " LOGIN CONNECTION LIMIT 1 IN ROLE corvane PASSWORD '" +
                                    kPassword + "'")
                          .ok();
        }
        m_url.replace(m_url.find("://") + 3, m_url.find('@') - m_url.find("://") - 3, m_name);
        SetServerPassword(m_url, kPassword);
    }
    ~OneConnectionRole() {
        SetServerPassword(m_url, "");
        if (m_admin) {
            (void)m_admin->execute("DROP ROLE IF EXISTS " + m_name);
        }
    }
    OneConnectionRole(const OneConnectionRole &) = delete;
    OneConnectionRole &operator=(const OneConnectionRole &) = delete;
    bool ready() const { return m_ready; }
    const std::string &url() const { return m_url; }

private:
    static constexpr const char *kPassword = "one-slot-Pw7";
    std::string m_name, m_url;
    std::unique_ptr<Connection> m_admin;
    bool m_ready = false;
};

// The patience and listener of a server at its limit, put back on every way out.
struct ServerFullHooks {
    ServerFullHooks(std::chrono::milliseconds patience, std::function<void()> listener) {
        SetServerFullPatienceForTests(patience);
        SetServerFullListenerForTests(std::move(listener));
    }
    ~ServerFullHooks() {
        SetServerFullListenerForTests({});
        SetServerFullPatienceForTests(std::chrono::milliseconds(0));
    }
};

// A server with no connection slot left: opening waits for one, and gets it once it is free;
// when none frees within the bound, the call fails saying so, nothing done.
TEST(ServerConnectionLimit, OpeningWaitsForAFreeSlotWithinItsBoundThenSaysTheServerIsFull) {
    if (!test::OnServer()) {
        GTEST_SKIP() << "needs the test server (ctest -L postgres)";
    }
    test::TestDatabase db;
    OneConnectionRole role(db.path);
    ASSERT_TRUE(role.ready());
    auto first = Connection::open(role.url(), test::DatabasePassword());
    ASSERT_TRUE(first) << first.error();

    // The slot is given up when the server has turned the second connection away once.
    std::atomic<int> refusals{0};
    {
        ServerFullHooks hooks(std::chrono::minutes(2), [&] {
            if (refusals++ == 0) {
                first->reset();
            }
        });
        auto second = Connection::open(role.url(), test::DatabasePassword());
        ASSERT_TRUE(second) << second.error();
        EXPECT_GE(refusals.load(), 1);
        EXPECT_TRUE((*second)->scalar("SELECT count(*) FROM 面试名称"));

        // Held now by the second: a third waits its (short) bound out and is told why.
        refusals = 1;  // the listener lets nothing go any more
        SetServerFullPatienceForTests(std::chrono::milliseconds(200));
        auto third = Connection::open(role.url(), test::DatabasePassword());
        ASSERT_FALSE(third);
        EXPECT_EQ(third.error().rfind("链接错误：", 0), 0u) << third.error();
        EXPECT_NE(third.error().find("连接数已满"), std::string::npos) << third.error();
        // Opening writes nothing: what was not saved is for the caller that was writing to say.
        EXPECT_NE(third.error().find("请稍后重试"), std::string::npos) << third.error();
        EXPECT_EQ(third.error().find("没有保存"), std::string::npos) << third.error();
        EXPECT_GE(refusals.load(), 2);
    }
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
