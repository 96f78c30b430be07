/*
 * Gives one interface over two engines: a SQLite statement stepped row by row, or a server
 * statement held in PgStatement through libpq. A server statement is prepared on its session
 * lazily, and again whenever the session's generation no longer matches preparedIn. It runs whole
 * on the first step or columnCount, and its buffered rows are then walked by index. Callers bind,
 * step until false, then reset; reset drops the rows, so the next step runs the statement afresh.
 */
#include "store/Statement.h"

#include <sqlite3.h>

#include <libpq-fe.h>

#include "store/Errors.h"
#include "store/PgSession.h"

namespace corvane::store {

namespace {

Error sqliteError(sqlite3 *db) {
    return Error{
        DatabaseReason(sqlite3_extended_errcode(db), sqlite3_errmsg(db), sqlite3_system_errno(db))};
}

}  // namespace

// The server's side of a statement: its text for the server, the values bound, and the rows of
// its last run.
struct PgStatement {
    PgSession *session;
    std::string name;
    PgSql sql;
    std::uint64_t preparedIn = 0;  // the session generation it was prepared on
    Params params;
    PgResult result;
    bool ran = false;
    // Index of the row being read: -1 before the first step, so the first step moves it to 0.
    int row = -1;
    std::vector<int> columns;  // result columns shown to the caller
    // The error of the last run, kept until step hands it out once.
    std::optional<Error> failure;
};

namespace {

// Runs a server statement with its bound values and keeps its rows (or its error) for reading.
void run(PgStatement &p) {
    p.ran = true;
    p.row = -1;
    p.columns.clear();
    p.failure.reset();
    // A read outside a transaction that finds the connection gone (the server ended an idle
    // session) is made again on a new one: it changed nothing, so nothing can happen twice.
    const bool retryable = p.sql.startsWithSelect && p.session->idle();
    Result<PgResult> r = Error{};
    // Makes at most two attempts. The second comes only when the read was retryable, the session
    // is broken and a reconnect succeeds; a failed prepare also falls through to this check.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) {
            if (!retryable || !p.session->broken() || !p.session->reconnect()) {
                break;
            }
        }
        // Prepares only when the statement is not yet prepared on the session's current
        // generation.
        if (p.preparedIn != p.session->generation()) {
            if (Status st = p.session->prepare(p.name, p.sql); !st) {
                r = Error{st.error()};
                continue;
            }
            p.preparedIn = p.session->generation();
        }
        r = p.session->runPrepared(p.name, p.sql, p.params);
        if (r) {
            break;
        }
    }
    if (!r) {
        p.failure = Error{r.error()};
        return;
    }
    p.result = std::move(*r);
    // An insert's result has no rows for the caller, so no columns are listed.
    if (p.sql.isInsert) {
        return;
    }
    // The rowid every table of the server carries is shown only when asked for, and once.
    bool rowidShown = false;
    // Maps each caller column index to a result column. Every rowid column is skipped unless the
    // SQL names rowid, and even then only the first one is kept.
    for (int i = 0; i < PQnfields(p.result.get()); ++i) {
        if (std::string(PQfname(p.result.get(), i)) == "rowid") {
            if (!p.sql.namesRowid || rowidShown) {
                continue;
            }
            rowidShown = true;
        }
        p.columns.push_back(i);
    }
}

}  // namespace

Statement::Statement(sqlite3 *db, sqlite3_stmt *stmt) : m_db(db), m_stmt(stmt) {}

Statement::Statement(PgSession *session, std::string name, const std::string &sql)
    : m_pg(std::make_unique<PgStatement>()) {
    m_pg->session = session;
    m_pg->name = std::move(name);
    m_pg->sql = TranslateForServer(sql);
}

std::string Statement::serverName() const {
    // Empty until the statement is prepared on the current generation, so a name from an earlier
    // generation is never returned.
    return m_pg && m_pg->preparedIn == m_pg->session->generation() ? m_pg->name : std::string();
}

Statement::~Statement() {
    if (m_stmt) {
        sqlite3_finalize(m_stmt);
    }
}

bool Statement::busy() const {
    if (m_pg) {
        return m_pg->ran;
    }
    return sqlite3_stmt_busy(m_stmt) != 0;
}

Status Statement::bind(const Params &params) {
    if (m_pg) {
        // Server values are only stored here; they are sent when the statement runs.
        if (static_cast<int>(params.size()) != m_pg->sql.paramCount) {
            return Error{"参数个数与语句不符"};
        }
        m_pg->params = params;
        return {};
    }
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(m_stmt)) {
        return Error{"参数个数与语句不符"};
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int idx = static_cast<int>(i) + 1;
        const Value &v = params[i];
        int rc = SQLITE_OK;
        if (v.isNull()) {
            rc = sqlite3_bind_null(m_stmt, idx);
        } else if (v.isInteger()) {
            rc = sqlite3_bind_int64(m_stmt, idx, v.toInt());
        } else if (v.isReal()) {
            rc = sqlite3_bind_double(m_stmt, idx, v.toDouble());
        } else {
            const std::string text = v.toText();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because text is
            // destroyed at the end of this block. Any value that is not null, integer or real is
            // bound as text.
            rc = sqlite3_bind_text(m_stmt, idx, text.data(), static_cast<int>(text.size()),
                                   SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) {
            return sqliteError(m_db);
        }
    }
    return {};
}

Result<bool> Statement::step() {
    if (m_pg) {
        PgStatement &p = *m_pg;
        if (!p.ran) {
            run(p);
        }
        // A failed run is reported once: ran is cleared, so the next step runs the statement
        // again.
        if (p.failure) {
            Error err = std::move(*p.failure);
            p.failure.reset();
            p.ran = false;
            return err;
        }
        if (p.sql.isInsert) {
            return false;
        }
        // Row starts at -1, so the first step reads row 0; step returns true while the index is
        // below the result's row count.
        ++p.row;
        return p.row < PQntuples(p.result.get());
    }
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    // The error is read first, and the statement is then reset so that it can run again.
    Error err = sqliteError(m_db);
    sqlite3_reset(m_stmt);
    return err;
}

Status Statement::runMany(const std::vector<Params> &rows) {
    if (m_pg) {
        PgStatement &p = *m_pg;
        // Drops any earlier result, prepares on the current generation if needed, and sends all
        // sets of values in one call.
        reset();
        if (p.preparedIn != p.session->generation()) {
            if (Status st = p.session->prepare(p.name, p.sql); !st) {
                return st;
            }
            p.preparedIn = p.session->generation();
        }
        return p.session->runPreparedMany(p.name, p.sql, rows);
    }
    // SQLite has no batch call, so each set is reset, bound and stepped until done. The first
    // error stops the loop and leaves the later sets unrun.
    for (const Params &params : rows) {
        reset();
        if (Status st = bind(params); !st) {
            return st;
        }
        for (;;) {
            auto row = step();
            if (!row) {
                return Error{row.error()};
            }
            if (!*row) {
                break;
            }
        }
    }
    reset();
    return {};
}

void Statement::reset() {
    if (m_pg) {
        m_pg->result.reset();
        m_pg->failure.reset();
        m_pg->ran = false;
        m_pg->row = -1;
        return;
    }
    sqlite3_reset(m_stmt);
    // Clearing bindings makes a later step without bind see NULLs rather than the last values.
    sqlite3_clear_bindings(m_stmt);
}

int Statement::columnCount() const {
    if (m_pg) {
        // The server tells the columns when the statement runs.
        if (!m_pg->ran) {
            run(*m_pg);
        }
        return static_cast<int>(m_pg->columns.size());
    }
    return sqlite3_column_count(m_stmt);
}

std::string Statement::columnName(int i) const {
    if (m_pg) {
        // Reads the run's result, so it is valid only after the statement has run; i indexes the
        // filtered columns.
        return PQfname(m_pg->result.get(), m_pg->columns[static_cast<std::size_t>(i)]);
    }
    const char *name = sqlite3_column_name(m_stmt, i);
    return name ? name : "";
}

std::string Statement::columnDeclType(int i) const {
    if (m_pg) {
        return PgTypeName(m_pg->result.get(), m_pg->columns[static_cast<std::size_t>(i)]);
    }
    const char *type = sqlite3_column_decltype(m_stmt, i);
    return type ? type : "";
}

Value Statement::column(int i) const {
    if (m_pg) {
        return PgValue(m_pg->result.get(), m_pg->row, m_pg->columns[static_cast<std::size_t>(i)]);
    }
    switch (sqlite3_column_type(m_stmt, i)) {
        case SQLITE_INTEGER:
            return Value(static_cast<std::int64_t>(sqlite3_column_int64(m_stmt, i)));
        case SQLITE_FLOAT:
            return Value(sqlite3_column_double(m_stmt, i));
        case SQLITE_NULL:
            return Value();
        default: {
            // Text and blobs are read as raw bytes with their length, so zero bytes inside them
            // survive. A zero-length value may give a null pointer, which is read as empty.
            const auto *p = static_cast<const char *>(sqlite3_column_blob(m_stmt, i));
            const int n = sqlite3_column_bytes(m_stmt, i);
            return Value(std::string(p ? p : "", static_cast<std::size_t>(n)));
        }
    }
}

double Statement::columnDouble(int i) const {
    if (m_pg) {
        return column(i).toDouble();
    }
    const int type = sqlite3_column_type(m_stmt, i);
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
        return sqlite3_column_double(m_stmt, i);
    }
    return type == SQLITE_NULL ? 0.0 : column(i).toDouble();
}

std::optional<std::int64_t> Statement::columnInteger(int i) const {
    if (m_pg) {
        const Value v = column(i);
        return v.isInteger() ? std::optional<std::int64_t>(v.toInt()) : std::nullopt;
    }
    // Only values stored as integers count, so a real such as 3.0 gives nullopt.
    if (sqlite3_column_type(m_stmt, i) != SQLITE_INTEGER) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(sqlite3_column_int64(m_stmt, i));
}

}  // namespace corvane::store
