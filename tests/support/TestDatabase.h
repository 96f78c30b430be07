#pragma once

#include <memory>
#include <string>

#include "store/Connection.h"
#include "tests/support/ServerDatabase.h"
#include "tests/support/TempDir.h"

namespace corvane::test {

// The settings file of the built program directory, and the database password it holds.
std::string SettingsPath();
std::string DatabasePassword();

// A fresh, empty database in a temporary folder (or on the test server, see OnServer()), open
// on one connection.
class TestDatabase final {
private:
    TempDir m_dir;  // before `path`, which lies in it
    std::unique_ptr<ServerDatabase> m_server;

public:
    TestDatabase();
    std::string path;  // the file, or the server database's URL
    store::Connection &conn() { return *m_conn; }
    // Runs a statement and fails the test on error.
    void exec(const std::string &sql, const store::Params &params = {});
    // The first column of the first row as text.
    std::string text(const std::string &sql, const store::Params &params = {});

private:
    std::unique_ptr<store::Connection> m_conn;
};

}  // namespace corvane::test
