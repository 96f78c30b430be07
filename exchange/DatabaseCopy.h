#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/Connection.h"
#include "store/Result.h"

namespace corvane::exchange {

// The source the trail records for scores that arrive by a whole-database copy.
inline constexpr const char *kAuditDatabaseCopy = "数据库复制";

// How many rows of one table a copy moved.
struct CopiedTable {
    std::string name;
    std::int64_t rows = 0;
};

// What a checked copy did.
struct CopyReport {
    std::vector<CopiedTable> tables;
    std::int64_t auditRows = 0;           // rows of the source's score-change trail carried over
    std::vector<std::string> interviews;  // interview codes copied
};

// How the destination's own rows are treated.
enum class CopyMode {
    // The destination keeps its rows; a copy that would add rows of an interview (or a person
    // key) it already holds is refused, naming what clashes.
    AddRefusingClashes,
    // Every copied table of the destination is emptied first (undoing to a backup). The
    // destination's trail is kept and records the change; the source's trail is not added.
    Replace,
};

// Copies every row of every data table of `from` into `to` in one transaction on `to`, then
// reads the new rows back and compares them value by value with the source, in the source's
// order; any difference rolls everything back and names the table and row. The source is read in
// one consistent snapshot and is never changed. Its score-change trail must verify; in
// AddRefusingClashes mode it is appended to the destination's trail (same content, chained
// there), and the copied scores are then recorded under "数据库复制". Sign-in pauses and the
// password verifier stay each database's own.
Result<CopyReport> CopyRowsChecked(store::Connection &from, store::Connection &to,
                                   CopyMode mode = CopyMode::AddRefusingClashes);

// True when the connection reaches a database server rather than a file.
bool OnServer(const store::Connection &conn);

// A server database's backup: a new database file at `destination` (owner only, protected by
// `password`) holding every row of `from`, checked as above; nothing is left behind on failure.
Status CopyToNewFile(store::Connection &from, const std::string &destination,
                     const std::string &password);

// The tool's copy between two locations (database files or server URLs). A file destination that
// does not exist is made with `password` and removed again when the copy fails; a server
// destination must already hold the schema (vitrel-db create). Both ends are opened with
// `password`.
Result<CopyReport> CopyDatabaseLocation(const std::string &from, const std::string &to,
                                        const std::string &password);

}  // namespace corvane::exchange
