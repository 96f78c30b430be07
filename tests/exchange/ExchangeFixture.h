#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "store/Connection.h"
#include "tests/support/TempDir.h"

namespace corvane::test {

// One interview room: a program directory of its own (with the built archiver and settings) and
// its Data.mdb, with helpers to fill and score the roster.
class Room final {
public:
    Room();
    // A room whose database is `location` (a server database of the tests) instead of the file.
    explicit Room(const std::string &location);
    // A room on a database that is already there (a copy's destination): opened, not made.
    enum OpenExisting { Existing };
    Room(const std::string &location, OpenExisting);

    std::string programDir() const { return m_dir.path().string() + "/"; }
    std::string file(const std::string &name) const { return m_dir.file(name); }
    const std::string &dbPath() const { return m_dbPath; }
    store::Connection &conn() { return *m_conn; }
    static std::string password();

    void addInterview(const std::string &code, const std::string &name, int percent = 60,
                      int written = 40);
    void addItems(const std::string &code, int count);
    void addJudges(const std::string &code, int count);
    // A candidate with key "K" + code + number, unless a key is given; returns the key.
    std::string addCandidate(const std::string &code, const std::string &subject, int number,
                             const std::string &name, double written = 0,
                             const std::string &key = {});
    // Stores every judge's total (and item scores) for the candidate and tallies and ranks it.
    void score(const std::string &code, const std::string &key, const std::vector<double> &totals,
               int items = 0);

    std::string text(const std::string &sql, const store::Params &params = {});
    long long count(const std::string &sql, const store::Params &params = {});
    // Every row of the table as text, in a stable order, leaving out the columns named.
    std::vector<std::string> rows(const std::string &table, const std::string &where = {},
                                  const std::vector<std::string> &skip = {});
    // Every row of every table, for "nothing changed" checks.
    std::map<std::string, std::vector<std::string>> dump();

private:
    void linkProgramFiles();
    void openDatabase();
    TempDir m_dir;
    std::string m_dbPath;
    std::unique_ptr<store::Connection> m_conn;
};

// Rewrites one value of an unpacked package file, as a forged or damaged package would hold it.
void SetPackageValue(const std::string &path, int row, const std::string &column,
                     store::Value value);

}  // namespace corvane::test
