#include "store/Connection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "store/Errors.h"
#include "store/Recordset.h"
#include "store/Schema.h"
#include "store/Security.h"

namespace corvane::store {

namespace {

Error sqliteError(sqlite3 *db) {
    return Error{
        DatabaseReason(sqlite3_extended_errcode(db), sqlite3_errmsg(db), sqlite3_system_errno(db))};
}

// A path that is not a plain file, as a reason: missing, unreachable, or something else.
Status checkRegularFile(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return Error{errno == ENOENT
                         ? "数据库文件不存在：" + path
                         : "无法访问数据库文件（" + SystemReason(errno) + "）：" + path};
    }
    if (!S_ISREG(st.st_mode)) {
        return Error{"不是数据库文件（" +
                     std::string(S_ISDIR(st.st_mode) ? "这是文件夹" : "不是普通文件") + "）：" +
                     path};
    }
    return {};
}

// Makes the file, owner-only, unless it exists. The engine later gives its journal files the
// same permissions as the file itself.
Status createPrivateFile(const std::string &path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno == EEXIST ? Status{} : Status{Error{SystemReason(errno)}};
    }
    ::close(fd);
    return {};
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
    if (!file) {
        return Error{"无法读取数据库文件（" + SystemReason(errno) + "）：" + path};
    }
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

Status checkPassword(Connection &conn, const std::string &path, const std::string &password) {
    auto blob = conn.scalar("SELECT value FROM corvane_security WHERE name = 'password'");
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
    return {};
}

// "file:" followed by the path with every byte but letters, digits and "/-._~" escaped.
std::string fileUri(const std::string &path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) != 0 || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += ch;
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

// Reads the verifier through an immutable, read-only view: no lock, no -wal or -shm made. The
// verifier is written when the file is made and never changes, so the main file holds it.
Status checkPasswordUntouched(const std::string &path, const std::string &password) {
    sqlite3 *db = nullptr;
    const std::string uri = fileUri(path) + "?mode=ro&immutable=1";
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
        SQLITE_OK) {
        Error err{"无法打开数据库文件：" +
                  (db ? DatabaseReason(sqlite3_extended_errcode(db), sqlite3_errmsg(db),
                                       sqlite3_system_errno(db))
                      : std::string("内存不足"))};
        sqlite3_close(db);
        return err;
    }
    sqlite3_stmt *stmt = nullptr;
    std::string blob;
    if (sqlite3_prepare_v2(db, "SELECT value FROM corvane_security WHERE name = 'password'", -1,
                           &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_TEXT) {
        blob = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (blob.empty()) {
        return Error{"数据库文件缺少口令校验信息：" + path};
    }
    auto verifier = PasswordVerifier::parse(blob);
    if (!verifier) {
        return Error{verifier.error()};
    }
    return verifier->matches(password) ? Status{} : Status{Error{"数据库口令不正确"}};
}

}  // namespace

// ---- Statement ----

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

bool Statement::busy() const {
    return sqlite3_stmt_busy(m_stmt) != 0;
}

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

double Statement::columnDouble(int i) const {
    const int type = sqlite3_column_type(m_stmt, i);
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
        return sqlite3_column_double(m_stmt, i);
    }
    return type == SQLITE_NULL ? 0.0 : column(i).toDouble();
}

std::optional<std::int64_t> Statement::columnInteger(int i) const {
    if (sqlite3_column_type(m_stmt, i) != SQLITE_INTEGER) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(sqlite3_column_int64(m_stmt, i));
}

// ---- Connection ----

Connection::Connection(sqlite3 *db, std::string path) : m_db(db), m_path(std::move(path)) {}

Connection::~Connection() {
    if (m_inTransaction) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    m_statements.clear();
    m_statementOrder.clear();
    sqlite3_stmt *stmt = nullptr;
    while ((stmt = sqlite3_next_stmt(m_db, nullptr)) != nullptr) {
        sqlite3_finalize(stmt);
    }
    sqlite3_close(m_db);
}

std::optional<FileIdentity> IdentityOf(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<unsigned long long>(st.st_dev),
                        static_cast<unsigned long long>(st.st_ino)};
}

bool Connection::stillSameFile() const {
    const auto now = IdentityOf(m_path);
    return now && *now == m_identity;
}

Result<std::unique_ptr<Connection>> Connection::openFile(const std::string &path, int flags,
                                                         bool readOnly) {
    // The identity is taken before the engine opens the path and checked again after, so a file
    // swapped in between is not mistaken for the one opened.
    const auto before = IdentityOf(path);
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        Error err{db ? DatabaseReason(sqlite3_extended_errcode(db), sqlite3_errmsg(db),
                                      sqlite3_system_errno(db))
                     : std::string("内存不足")};
        sqlite3_close(db);
        return Error{"无法打开数据库文件：" + err.message};
    }
    std::unique_ptr<Connection> conn(new Connection(db, path));
    if (Status st = conn->configure(readOnly); !st) {
        return Error{"无法打开数据库文件：" + st.error()};
    }
    const auto after = IdentityOf(path);
    if (!after || (before && *before != *after)) {
        return Error{"数据库文件在打开时被替换或删除：" + path};
    }
    conn->m_identity = *after;
    return conn;
}

Result<std::unique_ptr<Connection>> Connection::openUnchecked(const std::string &path,
                                                              bool create) {
    if (path.empty()) {
        return Error{"未给出数据库文件名"};
    }
    if (create) {
        if (Status st = createPrivateFile(path); !st) {
            return Error{"无法建立数据库文件（" + st.error() + "）：" + path};
        }
    }
    if (Status st = checkRegularFile(path); !st) {
        return Error{st.error()};
    }
    return openFile(path, SQLITE_OPEN_READWRITE, false);
}

Status Connection::configure(bool readOnly) {
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_handler(m_db, &waitForLock, nullptr);
    if (readOnly) {
        return {};
    }
    return executeScript(
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
}

Result<std::unique_ptr<Connection>> Connection::openChecked(const std::string &path,
                                                            const std::string &password,
                                                            bool readOnly) {
    if (path.empty()) {
        return Error{"未给出数据库文件名"};
    }
    if (Status st = checkRegularFile(path); !st) {
        return Error{st.error()};
    }
    if (Status st = checkHeader(path); !st) {
        return Error{st.error()};
    }
    if (readOnly) {
        // The password is checked on a view of the file that creates no journal files beside it,
        // so a file of another password is left exactly as it was.
        if (Status st = checkPasswordUntouched(path, password); !st) {
            return Error{st.error()};
        }
        return openFile(path, SQLITE_OPEN_READONLY, true);
    }
    auto conn = openFile(path, SQLITE_OPEN_READWRITE, false);
    if (!conn) {
        return conn;
    }
    if (Status st = checkPassword(**conn, path, password); !st) {
        return Error{st.error()};
    }
    return conn;
}

Result<std::unique_ptr<Connection>> Connection::open(const std::string &path,
                                                     const std::string &password) {
    return openChecked(path, password, false);
}

Result<std::unique_ptr<Connection>> Connection::openReadOnly(const std::string &path,
                                                             const std::string &password) {
    return openChecked(path, password, true);
}

Result<Statement *> Connection::prepare(const std::string &sql, const Params &params) {
    auto it = m_statements.find(sql);
    if (it != m_statements.end()) {
        m_statementOrder.splice(m_statementOrder.begin(), m_statementOrder, it->second);
    } else {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) !=
            SQLITE_OK) {
            return sqliteError(m_db);
        }
        if (stmt == nullptr) {
            return Error{"空语句"};
        }
        // Beyond the bound the least recently used statement goes, unless a caller still reads
        // from it.
        for (auto victim = m_statementOrder.end();
             m_statements.size() >= kStatementCacheSize && victim != m_statementOrder.begin();) {
            --victim;
            if (!victim->statement->busy()) {
                m_statements.erase(victim->sql);
                victim = m_statementOrder.erase(victim);
            }
        }
        m_statementOrder.push_front({sql, std::make_unique<Statement>(m_db, stmt)});
        it = m_statements.emplace(sql, m_statementOrder.begin()).first;
    }
    Statement *st = it->second->statement.get();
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
        sqlite3_free(msg);
        return sqliteError(m_db);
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
    return sqliteError(m_db).message;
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
