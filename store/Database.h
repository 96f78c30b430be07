#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "store/Connection.h"
#include "store/Result.h"

struct sqlite3;

namespace corvane::store {

inline constexpr const char *kDatabaseFileName = "Data.mdb";

// Makes a fresh, empty database file with every table, protected by the password's verifier.
// Refuses to overwrite an existing file. On a server database, a `programRole` (the role the
// programs sign in with) gets the rights to work with the rows and no other: the role that
// creates the database keeps the tables.
Status CreateDatabase(const std::string &path, const std::string &password,
                      const std::string &programRole = {});

// A server database made by an earlier version, brought up to this one by the role that owns its
// tables (the programs' role cannot replace the trail's functions): the tables and functions this
// version adds or changes, and with `programRole` that role's rights made again as
// CreateDatabase gives them.
Status UpdateServerDatabase(const std::string &location, const std::string &password,
                            const std::string &programRole);

// Copies a database consistently (even while another program writes to it) to a new file,
// readable by its owner only. The source is opened read only and must be a database of this
// system with the given password; nothing in it changes.
Status BackupDatabase(const std::string &source, const std::string &destination,
                      const std::string &password);

// Copies every page of `from` into `to` (both "main") with the engine's online backup, in one
// step, so that the copy is one consistent state of the source even while other programs write.
// A source or destination busy with another writer is waited for and tried again, up to
// `patience`; only then is the copy given up, with the engine's reason.
Status CopyDatabase(sqlite3 *to, sqlite3 *from,
                    std::chrono::milliseconds patience = std::chrono::milliseconds(30000));

// The same copy between two open connections: `to` takes every page of `from`.
Status CopyDatabase(Connection &to, Connection &from,
                    std::chrono::milliseconds patience = std::chrono::milliseconds(30000));

// Copies the open database `from` into a new file at `destination`, made here readable and
// writable by its owner only. An existing file is never overwritten; a failed copy leaves nothing
// behind at `destination`.
Status CopyDatabaseToNewFile(Connection &from, const std::string &destination);

// Opens the program's database with the configured password and adds the own tables and
// indexes a file of an earlier version lacks.
Result<std::unique_ptr<Connection>> OpenDatabase(const std::string &path,
                                                 const std::string &password);
Status AddOwnTables(Connection &conn);

// After rows were written with their automatic numbers given (a copy into a server database):
// the server's counters of those numbers continue after the largest number of each table, so
// that the next row made there does not collide. Nothing to do in a file.
Status ResyncRowNumbers(Connection &conn);

// The names of the database's tables, in byte order.
Result<std::vector<std::string>> TableNames(Connection &conn);

}  // namespace corvane::store
