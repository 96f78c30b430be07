#pragma once

#include <string>

namespace corvane::test {

// The engine the store, tally and web tests run on: the database file (default) or, with
// CORVANE_TEST_ENGINE=postgres, the test server the CTest fixture started (CORVANE_TEST_PG_URL
// names the file holding its URL; the libpq password file lies beside it).
bool OnServer();

// Skips a test that is about database files only (journal files, replaced files, permissions).
#define CORVANE_SKIP_ON_SERVER(reason)                         \
    do {                                                       \
        if (::corvane::test::OnServer()) {                     \
            GTEST_SKIP() << "database files only: " << reason; \
        }                                                      \
    } while (0)

// A fresh, empty database on the test server, dropped again with this object.
class ServerDatabase final {
public:
    ServerDatabase();
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase &) = delete;
    ServerDatabase &operator=(const ServerDatabase &) = delete;

    const std::string &url() const { return m_url; }
    const std::string &name() const { return m_name; }

private:
    std::string m_name;
    std::string m_url;
};

// The test server's base URL (role corvane) and its superuser's URL.
std::string ServerBaseUrl();
std::string ServerAdminUrl();

}  // namespace corvane::test
