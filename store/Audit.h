#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "store/Recordset.h"
#include "store/Result.h"

struct sqlite3;

namespace corvane::store {

class Connection;

// Where a score change comes from, as the trail names it.
inline constexpr const char *kAuditDesktopEntry = "桌面第2页录分";
inline constexpr const char *kAuditWeb = "网页";
inline constexpr const char *kAuditPackageImport = "数据包导入";
inline constexpr const char *kAuditSheetImport = "表格导入";
inline constexpr const char *kAuditUndo = "撤消导入";

// The trail's table, its triggers on the score tables and the guards of the trail itself. Every
// statement may run again on a file that has them.
const char *AuditSchemaScript();

// The same trail on a database server: the table, its triggers written for the server (the same
// rows and digests as on a file) and the guards.
std::string AuditServerScript();

// Gives a server connection its context (program, operating-system user, default source), which
// the server's triggers read from the session; a session without it cannot change a score.
Status PrepareServerAudit(Connection &conn);

// Makes the functions the trail's triggers call known on a connection, with a context of its
// own: source and address empty, the process's default source (below), this program's name and
// the operating-system user. A writer without them (another program on the file) cannot change
// a score at all, so no change escapes the trail.
void RegisterAuditFunctions(sqlite3 *db);

// The source recorded for changes on connections no scope names (e.g. "桌面" for Vitrel).
void SetDefaultAuditSource(const std::string &source);

// Names the source (and the peer's address) of the changes made on a connection while it lives;
// the one before comes back afterwards.
class AuditScope final {
public:
    AuditScope(Connection &conn, const std::string &source, const std::string &address = {});
    ~AuditScope();
    AuditScope(const AuditScope &) = delete;
    AuditScope &operator=(const AuditScope &) = delete;

private:
    Connection &m_conn;
    sqlite3 *m_db;
    std::string m_source;
    std::string m_address;
};

// The result of checking the trail's chain of digests.
struct AuditCheck {
    std::int64_t rows = 0;
    // The first row whose digest does not follow from its content and the row before it.
    std::optional<std::int64_t> brokenId;
    std::int64_t brokenTimeMs = 0;
};
Result<AuditCheck> VerifyAuditTrail(Connection &conn);

// One candidate's history, oldest first, with the operator's captions as column names.
Result<Recordset> CandidateAuditHistory(Connection &conn, const std::string &interviewCode,
                                        const std::string &personKey);

// What a restore of the whole file would otherwise lose of the trail, and the scores it
// replaces. Taken from the live file just before the copy.
struct AuditSnapshot {
    struct Row {
        std::int64_t id = 0;
        std::string digest;
        std::vector<std::optional<std::string>> fields;  // time .. after, as stored
    };
    std::vector<Row> rows;
    // (interview, candidate, judge or -1 for the written score) -> recorded values
    std::map<std::tuple<std::string, std::string, std::int64_t>, std::string> scores;
};
Result<AuditSnapshot> TakeAuditSnapshot(Connection &conn);
// After a restore over the live file: keeps the trail's rows the restored file lacks, then
// records every score the restore changed, under `source`, in one transaction.
Status RecordRestore(Connection &conn, const AuditSnapshot &before, const std::string &source);
// Appends rows of another database's trail (content as recorded there) to this one's, each
// chained to the row before it here; inside the caller's transaction.
Status AppendAuditRows(Connection &conn, const std::vector<AuditSnapshot::Row> &rows);

}  // namespace corvane::store
