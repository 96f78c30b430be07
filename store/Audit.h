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
inline constexpr const char *kAuditBeforeTrail = "启用修改记录前已有";

// The trail's table, its triggers on the score tables and the guards of the trail itself. Every
// statement may run again on a file that has them.
const char *AuditSchemaScript();

// The same trail on a database server: the table, its triggers written for the server (the same
// rows and digests as on a file) and the guards.
std::string AuditServerScript();

// Runs a server script (the one above, or the schema that includes it) with its own objects named
// in the connection's current schema.
Status RunServerScript(Connection &conn, std::string script);

// Once per file: records every score its trail names nowhere (entered before the file had a
// trail) as found, so that from then on every score equals the latest record of it. A file made
// by this version is marked as done when it is made.
Status RecordScoresBeforeTrail(Connection &conn);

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

// A score whose stored value is not the `after` of its latest record: changed past the trail, or
// its records cut off. `recorded` is empty when the trail names the score nowhere.
struct ScoreMismatch {
    std::string interview;
    std::string candidate;
    std::int64_t judge = 0;  // -1 for the written score
    std::optional<std::string> recorded;
    std::string current;  // as the trail writes a score; empty: none (or no row)
};

// Records the changes a package import makes as a save would: one record per score that differs
// afterwards, not a removal and an entry for every row it writes again. Inside the caller's
// transaction: begin() after it starts, finish() before it commits (a scope left without
// finish() records nothing, for its transaction is rolled back). On a server the session's rows
// are then not recorded one by one, and the server refuses the commit unless every score they
// changed has its record by then.
class AuditNetScope final {
public:
    AuditNetScope(Connection &conn, const std::string &source);
    ~AuditNetScope();
    AuditNetScope(const AuditNetScope &) = delete;
    AuditNetScope &operator=(const AuditNetScope &) = delete;
    Status begin();
    Status finish();

private:
    void setNet(bool on);
    Connection &m_conn;
    AuditScope m_scope;
    std::string m_source;
    std::map<std::tuple<std::string, std::string, std::int64_t>, std::string> m_before;
    bool m_started = false;
};

// The result of checking the trail: its chain of digests, and every score against its latest
// record.
struct AuditCheck {
    std::int64_t rows = 0;
    // The first row whose digest does not follow from its content and the row before it.
    std::optional<std::int64_t> brokenId;
    std::int64_t brokenTimeMs = 0;
    std::vector<ScoreMismatch> mismatches;
    // The newest row (0 and empty for an empty trail), printed as its short code.
    std::int64_t headId = 0;
    std::string headDigest;

    bool intact() const { return !brokenId && mismatches.empty(); }
};
Result<AuditCheck> VerifyAuditTrail(Connection &conn);

// The short code of the trail's newest row, printed on every tally sheet and results printout:
// "<record number>-XXXX-XXXX-XXXX", the first 12 hexadecimal digits of its digest.
std::string AuditHeadCode(std::int64_t headId, const std::string &headDigest);
std::string AuditHeadCode(const AuditCheck &check);

// Whether the trail still holds a printed head unchanged: the row of that number with that
// digest, and an intact chain up to it.
struct HeadCheck {
    std::int64_t id = 0;
    bool found = false;  // the row is there with the printed digest
    AuditCheck trail;
    bool holds() const { return found && (!trail.brokenId || *trail.brokenId > id); }
};
Result<HeadCheck> CheckAuditHead(Connection &conn, const std::string &code);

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
