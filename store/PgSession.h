#pragma once

// The PostgreSQL side of the store: one libpq connection, the dialect's differences and its
// errors in the operator's words. Used only inside store/.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/Result.h"
#include "store/Value.h"

struct pg_conn;
struct pg_result;

namespace corvane::store {

using Params = std::vector<Value>;

// What every message of a lost or refused server connection starts with.
inline constexpr const char *kServerConnectError = "链接错误：";

// A server at its connection limit turns new connections away. Opening one (and reconnecting)
// then tries again, waiting a little longer each time (from 50 ms up to 1 s), until a connection
// slot is free or this much time has passed; then it fails with a message that says so.
inline constexpr std::chrono::milliseconds kServerFullPatience{10000};
// For tests: another patience (zero: the constant above again), and a function called each time
// the server turns a connection away for its limit (empty: none).
void SetServerFullPatienceForTests(std::chrono::milliseconds patience);
void SetServerFullListenerForTests(std::function<void()> listener);

// A statement of this system's SQL made ready for the server: "?" marks become $1, $2, … and an
// INSERT gives back the rowid of the rows it made.
struct PgSql {
    std::string text;
    int paramCount = 0;
    bool isInsert = false;    // "RETURNING rowid" was added: its rows are not the caller's
    bool namesRowid = false;  // the select list asks for the rowid column
    bool startsWithSelect = false;
    std::string firstWord;  // in lower case
};
PgSql TranslateForServer(const std::string &sql);

// The first word of a statement, in lower case, after blanks and comments.
std::string FirstSqlWord(const std::string &sql);

// This system's table script (SQLite's dialect) as PostgreSQL statements: types mapped, STRICT
// dropped, an automatic number as an identity column and every table given a last column
// `rowid`. Triggers are left out (the server has its own, see Schema.cpp).
std::string TranslateSchemaForServer(const std::string &script);

struct PgResultDeleter {
    void operator()(pg_result *r) const;
};
using PgResult = std::unique_ptr<pg_result, PgResultDeleter>;

class PgSession final {
public:
    // Connects to the URL; the role's password comes from SetServerPassword() or libpq's
    // password file. Every error starts with "链接错误：".
    static Result<std::unique_ptr<PgSession>> connect(const std::string &location, bool readOnly);
    ~PgSession();
    PgSession(const PgSession &) = delete;
    PgSession &operator=(const PgSession &) = delete;

    const std::string &location() const { return m_location; }
    // The connection is gone (the server ended it, or the network).
    bool broken() const;
    // Connected and not inside a transaction block.
    bool idle() const;
    // Connects again when broken; the session's settings are set again.
    Status reconnect();
    // How often the session was made; prepared statements of an older one are gone.
    std::uint64_t generation() const { return m_generation; }

    // A statement prepared under `name` on this session.
    Status prepare(const std::string &name, const PgSql &sql);
    Result<PgResult> runPrepared(const std::string &name, const PgSql &sql, const Params &params);
    // The prepared statement once for each set of values, all sent before the first answer is
    // read (one round trip per kPipelineChunk runs). Stops at the first failure, whose error it
    // returns; `changes` is the sum of the rows changed. For statements whose rows are not read.
    static constexpr std::size_t kPipelineChunk = 256;
    Status runPreparedMany(const std::string &name, const PgSql &sql,
                           const std::vector<Params> &rows);
    Result<PgResult> run(const std::string &text, const Params &params = {});
    // Several statements without values.
    Status runScript(const std::string &script);

    // A setting of the session (set_config(name, value, false)), set again after a reconnect.
    // It reaches the server just before the next statement that may change data (one statement
    // for all settings changed since), so that a setting changed and changed back between two
    // writes costs nothing.
    Status setSetting(const std::string &name, const std::string &value);
    std::string setting(const std::string &name) const;

    pg_conn *raw() const { return m_conn; }

    std::int64_t lastInsertRowId = 0;
    int changes = 0;

    // The error of a failed result, in the operator's words.
    Error errorOf(const pg_result *result) const;

private:
    PgSession(pg_conn *conn, std::string location, bool readOnly);
    Result<PgResult> check(pg_result *raw);
    Status applySettings();
    // Sends the settings that differ from what the server holds, before a statement that may
    // change data; `firstWord` is that statement's first word in lower case.
    Status flushSettings(const std::string &firstWord);
    // After a rollback: settings sent inside the transaction may be undone on the server.
    void afterRollback();

    pg_conn *m_conn;
    std::string m_location;
    bool m_readOnly;
    std::uint64_t m_generation = 1;
    std::vector<std::pair<std::string, std::string>> m_settings;
    // What the server holds of m_settings (a name missing: not known to be set).
    std::vector<std::pair<std::string, std::string>> m_applied;
    // Settings were sent inside the open transaction: a rollback may undo them.
    bool m_appliedInTransaction = false;
    // The statement under way may change data (or runs inside a transaction).
    bool m_writing = true;
};

// A value of a result column, by the column's type.
Value PgValue(const pg_result *result, int row, int column);
// The column's type as this system's tables name it: INTEGER, REAL, TEXT or "".
std::string PgTypeName(const pg_result *result, int column);

}  // namespace corvane::store
