/*
 * Builds the database the store and tally tests use. On the server it is a fresh ServerDatabase's
 * URL; otherwise it is Data.mdb in the TempDir. The database is created with the password from the
 * program's settings file and then opened. exec and text report statement errors as test failures
 * instead of throwing.
 */
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "store/Database.h"
#include "store/Settings.h"

namespace corvane::test {

std::string SettingsPath() {
    return std::string(CORVANE_PROGRAM_DIR) + "/Corvane.ini";
}

std::string DatabasePassword() {
    auto settings = store::LoadSettings(SettingsPath());
    if (!settings) {
        throw std::runtime_error(settings.error());
    }
    return settings->databasePassword;
}

TestDatabase::TestDatabase()
    : m_server(OnServer() ? std::make_unique<ServerDatabase>() : nullptr),
      path(m_server ? m_server->url() : m_dir.file("Data.mdb")) {
    if (auto st = store::CreateDatabase(path, DatabasePassword()); !st) {
        throw std::runtime_error(st.error());
    }
    auto conn = store::Connection::open(path, DatabasePassword());
    if (!conn) {
        throw std::runtime_error(conn.error());
    }
    m_conn = std::move(conn).value();
}

void TestDatabase::exec(const std::string &sql, const store::Params &params) {
    auto st = m_conn->execute(sql, params);
    // ASSERT_TRUE returns only from exec, so the calling test keeps running. The SQL is printed to
    // show which statement failed.
    ASSERT_TRUE(st.ok()) << st.error() << "\n" << sql;
}

std::string TestDatabase::text(const std::string &sql, const store::Params &params) {
    auto v = m_conn->scalar(sql, params);
    // A failed query gives an empty string after a non-fatal failure.
    EXPECT_TRUE(v.ok()) << (v.ok() ? "" : v.error());
    return v.ok() ? v->toText() : std::string();
}

}  // namespace corvane::test
