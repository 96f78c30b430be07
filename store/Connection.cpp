#include "store/Connection.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "store/Recordset.h"
#include "store/Schema.h"
#include "store/Security.h"

namespace corvane::store {

namespace {

Error sqliteError(sqlite3 *db) {
    return Error{sqlite3_errmsg(db)};
}

// Waits for another writer in 1 ms steps, up to 10 s. SQLite's own timeout sleeps up to 100 ms
// at a time, which lets unlucky writers starve while others come and go.
int waitForLock(void *, int count) {
    if (count >= 10000) {
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

// Reads the file's header: an SQLite file carrying this program's application id. Checked before
// the engine opens the file, so that a foreign file is left exactly as it was.
Status checkHeader(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    char header[100] = {};
    if (!file.read(header, sizeof header)) {
        return Error{"不是本系统的数据库文件（文件太短）：" + path};
    }
    if (std::string(header, 16) != std::string("SQLite format 3\0", 16)) {
        return Error{"不是本系统的数据库文件：" + path};
    }
    std::uint32_t appId = 0;
    for (int i = 68; i < 72; ++i) {
        appId = (appId << 8) | static_cast<unsigned char>(header[i]);
    }
    if (appId != static_cast<std::uint32_t>(kApplicationId)) {
        return Error{"不是本系统的数据库文件：" + path};
    }
    return {};
}

}  // namespace

// ---- Statement ----

Status Statement::bind(const Params &params) {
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
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    Error err = sqliteError(m_db);
    sqlite3_reset(m_stmt);
    return err;
}

void Statement::reset() {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int Statement::columnCount() const {
    return sqlite3_column_count(m_stmt);
}

std::string Statement::columnName(int i) const {
    const char *name = sqlite3_column_name(m_stmt, i);
    return name ? name : "";
}

std::string Statement::columnDeclType(int i) const {
    const char *type = sqlite3_column_decltype(m_stmt, i);
    return type ? type : "";
}

Value Statement::column(int i) const {
    switch (sqlite3_column_type(m_stmt, i)) {
        case SQLITE_INTEGER:
            return Value(static_cast<std::int64_t>(sqlite3_column_int64(m_stmt, i)));
        case SQLITE_FLOAT:
            return Value(sqlite3_column_double(m_stmt, i));
        case SQLITE_NULL:
            return Value();
        default: {
            const auto *p = static_cast<const char *>(sqlite3_column_blob(m_stmt, i));
            const int n = sqlite3_column_bytes(m_stmt, i);
            return Value(std::string(p ? p : "", static_cast<std::size_t>(n)));
        }
    }
}

// ---- Connection ----

Connection::Connection(sqlite3 *db, std::string path) : m_db(db), m_path(std::move(path)) {}

Connection::~Connection() {
    if (m_inTransaction) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    m_statements.clear();
    // Finalize statements owned by the cache before closing.
    sqlite3_stmt *stmt = nullptr;
    while ((stmt = sqlite3_next_stmt(m_db, nullptr)) != nullptr) {
        sqlite3_finalize(stmt);
    }
    sqlite3_close(m_db);
}

Result<std::unique_ptr<Connection>> Connection::openUnchecked(const std::string &path,
                                                              bool create) {
    if (path.empty()) {
        return Error{"未给出数据库文件名"};
    }
    std::error_code ec;
    if (!create && !std::filesystem::is_regular_file(path, ec)) {
        return Error{(ec ? "无法访问数据库文件（" + ec.message() + "）："
                         : std::string("数据库文件不存在：")) +
                     path};
    }
    sqlite3 *db = nullptr;
    const int flags =
        SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        Error err{std::string("无法打开数据库文件：") + (db ? sqlite3_errmsg(db) : path)};
        sqlite3_close(db);
        return err;
    }
    std::unique_ptr<Connection> conn(new Connection(db, path));
    if (Status st = conn->configure(); !st) {
        return Error{"无法打开数据库文件：" + st.error()};
    }
    return conn;
}

Status Connection::configure() {
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_handler(m_db, &waitForLock, nullptr);
    return executeScript(
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
}

Result<std::unique_ptr<Connection>> Connection::open(const std::string &path,
                                                     const std::string &password) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return Error{(ec ? "无法访问数据库文件（" + ec.message() + "）："
                         : std::string("数据库文件不存在：")) +
                     path};
    }
    if (Status st = checkHeader(path); !st) {
        return Error{st.error()};
    }
    auto conn = openUnchecked(path, false);
    if (!conn) {
        return conn;
    }
    auto blob = (*conn)->scalar("SELECT value FROM corvane_security WHERE name = 'password'");
    if (!blob || !blob->isText()) {
        return Error{"数据库文件缺少口令校验信息：" + path};
    }
    auto verifier = PasswordVerifier::parse(blob->toText());
    if (!verifier) {
        return Error{verifier.error()};
    }
    if (!verifier->matches(password)) {
        return Error{"数据库口令不正确"};
    }
    return conn;
}

Result<Statement *> Connection::prepare(const std::string &sql, const Params &params) {
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) !=
            SQLITE_OK) {
            return sqliteError(m_db);
        }
        if (stmt == nullptr) {
            return Error{"空语句"};
        }
        it = m_statements.emplace(sql, std::make_unique<Statement>(m_db, stmt)).first;
    }
    Statement *st = it->second.get();
    st->reset();
    if (Status bound = st->bind(params); !bound) {
        return Error{bound.error()};
    }
    return st;
}

Status Connection::execute(const std::string &sql, const Params &params) {
    auto st = prepare(sql, params);
    if (!st) {
        return Error{st.error()};
    }
    for (;;) {
        auto row = (*st)->step();
        if (!row) {
            return Error{row.error()};
        }
        if (!*row) {
            break;
        }
    }
    (*st)->reset();
    return {};
}

Status Connection::executeScript(const std::string &sql) {
    char *msg = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
        Error err{msg ? msg : sqlite3_errmsg(m_db)};
        sqlite3_free(msg);
        return err;
    }
    return {};
}

Result<Recordset> Connection::query(const std::string &sql, const Params &params) {
    auto st = prepare(sql, params);
    if (!st) {
        return Error{st.error()};
    }
    Statement *s = *st;
    std::vector<Column> columns;
    for (int i = 0; i < s->columnCount(); ++i) {
        columns.push_back({s->columnName(i), s->columnDeclType(i)});
    }
    std::vector<std::vector<Value>> rows;
    for (;;) {
        auto more = s->step();
        if (!more) {
            return Error{more.error()};
        }
        if (!*more) {
            break;
        }
        std::vector<Value> row;
        row.reserve(columns.size());
        for (int i = 0; i < s->columnCount(); ++i) {
            row.push_back(s->column(i));
        }
        rows.push_back(std::move(row));
    }
    s->reset();
    return Recordset(std::move(columns), std::move(rows));
}

Result<Value> Connection::scalar(const std::string &sql, const Params &params) {
    auto st = prepare(sql, params);
    if (!st) {
        return Error{st.error()};
    }
    auto row = (*st)->step();
    if (!row) {
        return Error{row.error()};
    }
    Value v = *row ? (*st)->column(0) : Value();
    (*st)->reset();
    return v;
}

std::int64_t Connection::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(m_db);
}

int Connection::changes() const {
    return sqlite3_changes(m_db);
}

std::string Connection::lastError() const {
    return sqlite3_errmsg(m_db);
}

Status Connection::beginTrans() {
    if (m_inTransaction) {
        return Error{"事务不能嵌套"};
    }
    if (Status st = execute("BEGIN IMMEDIATE"); !st) {
        return st;
    }
    m_inTransaction = true;
    return {};
}

Status Connection::commitTrans() {
    if (!m_inTransaction) {
        return Error{"没有进行中的事务"};
    }
    Status st = execute("COMMIT");
    if (!st) {
        // A failed commit leaves nothing half-written: roll back what is pending.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    m_inTransaction = false;
    return st;
}

Status Connection::rollbackTrans() {
    if (!m_inTransaction) {
        return {};
    }
    m_inTransaction = false;
    if (sqlite3_get_autocommit(m_db)) {
        return {};  // the engine already rolled back
    }
    return execute("ROLLBACK");
}

// ---- Transaction ----

Transaction::~Transaction() {
    if (m_active) {
        (void)m_conn.rollbackTrans();
    }
}

Status Transaction::begin() {
    Status st = m_conn.beginTrans();
    m_active = st.ok();
    return st;
}

Status Transaction::commit() {
    m_active = false;
    return m_conn.commitTrans();
}

}  // namespace corvane::store
