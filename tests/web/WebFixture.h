#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "store/Connection.h"
#include "tests/support/ServerDatabase.h"
#include "tests/support/TempDir.h"
#include "web/ShowAllObject.h"

namespace corvane::test {

// The settings file of the built program directory, where the database password lives.
std::string ProgramSettingsPath();
std::string ProgramDatabasePassword();

// Every row of every table as text, for "nothing was written" checks.
using TableDump = std::map<std::string, std::vector<std::string>>;
// The tables whose rows differ between two dumps, "" when none: short enough for a failure message.
std::string ChangedTables(const TableDump &before, const TableDump &after);

// A fresh database file in a temporary folder (or a database on the test server), with helpers
// to fill the roster.
class WebDatabase final {
public:
    WebDatabase() : WebDatabase(OnServer()) {}
    // On the test server or in a file, whatever the engine the tests run on.
    explicit WebDatabase(bool onServer);

    const std::string &path() const { return m_path; }
    const std::string &password() const { return m_password; }
    store::Connection &conn() { return *m_conn; }
    std::string file(const std::string &name) const { return m_dir.file(name); }

    void addInterview(const std::string &code, const std::string &allowWeb, int percent = 100,
                      int writtenPercent = 0, const std::string &name = "面试");
    void addItems(const std::string &code, const std::vector<double> &percents);
    void addJudges(const std::string &code, int count);
    void addCandidate(const std::string &code, const std::string &key, const std::string &subject,
                      int number);
    void setWrittenScore(const std::string &code, const std::string &key, double score);

    // One value of a query, as text ("" for NULL or no row).
    std::string text(const std::string &sql, const store::Params &params = {});
    long long count(const std::string &table);
    TableDump dump();

    // A submission to this database with the right password.
    web::Submission submission(const std::string &msNo, const std::string &ksXh,
                               const std::string &pwXh, const std::string &pwFs) const;

private:
    TempDir m_dir;
    std::unique_ptr<ServerDatabase> m_server;
    std::string m_path;
    std::string m_password;
    std::unique_ptr<store::Connection> m_conn;
};

// A web object reading the built settings, as libparlowen.so does.
web::ShowAllObject MakeShowAll();

}  // namespace corvane::test
