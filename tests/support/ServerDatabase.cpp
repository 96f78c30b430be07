/*
 * Connects the tests to the PostgreSQL test server. OnServer reads CORVANE_TEST_ENGINE, and the
 * URL helpers read one-line files whose folder CORVANE_TEST_PG_URL gives. Before returning, both
 * URL helpers point libpq at the password file beside the URL file, once per process. Each
 * ServerDatabase opens a connection on the base URL, drops any leftover database of its name and
 * creates it, then derives its own URL from the base one. Its destructor drops the database again
 * and ignores failure.
 */
#include "tests/support/ServerDatabase.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "store/Connection.h"

namespace corvane::test {

namespace {

// Returns the file `name` in the folder of the URL file: "/run/pg/url" and "pgpass" give
// "/run/pg/pgpass". A path without a slash gives the bare name, which is then resolved against the
// working directory.
std::string stateFile(const std::string &name) {
    const char *urlFile = std::getenv("CORVANE_TEST_PG_URL");
    if (urlFile == nullptr || *urlFile == '\0') {
        throw std::runtime_error(
            "CORVANE_TEST_PG_URL is not set: run the server tests through ctest -L postgres");
    }
    const std::string path(urlFile);
    const auto slash = path.rfind('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name;
}

std::string readLine(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line) || line.empty()) {
        throw std::runtime_error("the test server is not running (no " + path + ")");
    }
    return line;
}

void usePasswordFile() {
    // The harness's password file; never a password in a URL or on a command line.
    static const bool done = [] {
        // The last argument 0 keeps any PGPASSFILE the environment already sets. The static
        // initializer makes this run once, however many callers there are.
        setenv("PGPASSFILE", stateFile("pgpass").c_str(), 0);
        return true;
    }();
    (void)done;
}

}  // namespace

bool OnServer() {
    const char *engine = std::getenv("CORVANE_TEST_ENGINE");
    return engine != nullptr && std::string(engine) == "postgres";
}

std::string ServerBaseUrl() {
    usePasswordFile();
    return readLine(std::getenv("CORVANE_TEST_PG_URL"));
}

std::string ServerAdminUrl() {
    usePasswordFile();
    return readLine(stateFile("admin-url"));
}

ServerDatabase::ServerDatabase() {
    static std::atomic<int> counter{0};
    // The process id keeps parallel test processes apart, and the counter keeps several databases
    // within one process apart.
    m_name = "corvane_t" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    const std::string base = ServerBaseUrl();
    auto conn = store::Connection::openUnchecked(base, false);
    if (!conn) {
        throw std::runtime_error(conn.error());
    }
    // The forced drop comes first so that a database left behind by an earlier process with the
    // same id cannot make CREATE fail.
    for (const std::string &sql :
         {"DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)", "CREATE DATABASE " + m_name}) {
        if (auto st = (*conn)->executeScript(sql); !st) {
            throw std::runtime_error(st.error());
        }
    }
    // The base URL's "/corvane_test" (13 characters) is replaced by "/" plus the new name, so
    // whatever follows it in the URL stays.
    const auto at = base.find("/corvane_test");
    m_url = base.substr(0, at) + "/" + m_name + base.substr(at + 13);
}

ServerDatabase::~ServerDatabase() {
    auto conn = store::Connection::openUnchecked(ServerBaseUrl(), false);
    if (conn) {
        (void)(*conn)->executeScript("DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)");
    }
}

}  // namespace corvane::test
