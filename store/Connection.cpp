#include "store/Connection.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "store/Audit.h"
#include "store/Errors.h"
#include "store/FileChecks.h"
#include "store/Location.h"
#include "store/LockWait.h"
#include "store/PgSession.h"
#include "store/Recordset.h"
#include "store/Utility.h"

namespace corvane::store {

namespace {

Error sqliteError(sqlite3 *db) {
    return Error{
        DatabaseReason(sqlite3_extended_errcode(db), sqlite3_errmsg(db), sqlite3_system_errno(db))};
}

// Waits for another writer in 1 ms steps, up to 10 s by the clock. SQLite's own timeout sleeps
// up to 100 ms at a time, which lets unlucky writers starve while others come and go. A thread
// waits for one lock at a time, so each thread keeps its own wait.
int waitForLock(void *, int count) {
    thread_local LockWait wait;
    if (!wait.again(count, LockWait::Clock::now())) {
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

// Connections of files that were replaced or removed while they were open. Closing one would
// close its -shm, which by name is the -shm of the file now at the path: that would drop the
// locks this process's connections to the new file hold on it, and the close could checkpoint
// into the old file. They stay open, unused, until the process ends.
void keepUntilExit(sqlite3 *db) {
    static std::mutex mutex;
    static auto *kept = new std::vector<sqlite3 *>();  // never freed, on purpose
    std::lock_guard lock(mutex);
    kept->push_back(db);
}

}  // namespace

Connection::Connection(sqlite3 *db, std::string path) : m_db(db), m_path(std::move(path)) {}

Connection::Connection(std::unique_ptr<PgSession> pg, std::string location)
    : m_db(nullptr), m_path(std::move(location)), m_pg(std::move(pg)) {}

std::string Connection::displayLocation() const {
    return RedactLocation(m_path);
}

Connection::~Connection() {
    if (m_pg) {
        m_statements.clear();
        m_statementOrder.clear();
        if (m_inTransaction && !m_pg->broken()) {
            (void)m_pg->run("ROLLBACK");
        }
        return;
    }
    if (m_inTransaction) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    m_statements.clear();
    m_statementOrder.clear();
    sqlite3_stmt *stmt = nullptr;
    while ((stmt = sqlite3_next_stmt(m_db, nullptr)) != nullptr) {
        sqlite3_finalize(stmt);
    }
    if (m_stale || !stillSameFile()) {
        keepUntilExit(m_db);
        return;
    }
    // Whatever the last commit left in the -wal goes into the file before the connection goes.
    if (!m_readOnly) {
        settle();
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
    if (m_pg) {
        return true;  // a server has no file to be replaced
    }
    const auto now = IdentityOf(m_path);
    return now && *now == m_identity;
}

Status Connection::checkStillSameFile() {
    if (m_pg) {
        return {};
    }
    if (!m_stale && !stillSameFile()) {
        m_stale = true;
    }
    if (m_stale) {
        return Error{"数据库文件已被替换或移走，原来的连接已停用：" + m_path};
    }
    return {};
}

int Connection::afterCommit(void *self, sqlite3 *, const char *, int frames) {
    if (frames > 0) {
        static_cast<Connection *>(self)->settle();
    }
    return SQLITE_OK;
}

bool Connection::settle() {
    if (m_pg) {
        return true;  // nothing waits in a -wal on a server
    }
    // Through a connection whose file was replaced the checkpoint would copy the new file's -wal
    // into the old file.
    if (!checkStillSameFile()) {
        m_settlePending = false;
        return false;
    }
    // Never waits: a writer or a reader in the way makes it copy what it can, and a later call
    // (the next commit, an idle timer, the close) finishes the job.
    sqlite3_busy_handler(m_db, nullptr, nullptr);
    int logFrames = -1, copied = -1;
    const int rc =
        sqlite3_wal_checkpoint_v2(m_db, "main", SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copied);
    sqlite3_busy_handler(m_db, &waitForLock, nullptr);
    m_settlePending = !(rc == SQLITE_OK && logFrames == 0);
    return !m_settlePending;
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
    conn->m_readOnly = readOnly;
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
    if (IsServerLocation(path)) {
        return openServer(path, nullptr, false);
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
    // Score changes are recorded by triggers that call these; without them no score is written.
    RegisterAuditFunctions(m_db);
    sqlite3_busy_handler(m_db, &waitForLock, nullptr);
    if (readOnly) {
        return {};
    }
    // After every commit the -wal is copied into the file and emptied, so that whenever no program
    // is writing, the file alone holds everything committed: a copy of it misses nothing, and a
    // file put in its place finds no frames of this one to take over.
    sqlite3_wal_hook(m_db, &Connection::afterCommit, this);
    return executeScript(
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
}

Result<std::unique_ptr<Connection>> Connection::openChecked(const std::string &path,
                                                            const std::string &password,
                                                            bool readOnly) {
    if (path.empty()) {
        return Error{"未给出数据库文件名"};
    }
    if (IsServerLocation(path)) {
        return openServer(path, &password, readOnly);
    }
    if (Status st = checkRegularFile(path); !st) {
        return Error{st.error()};
    }
    if (Status st = checkHeader(path, kVerifyPatience); !st) {
        return Error{st.error()};
    }
    if (!readOnly) {
        auto conn = openFile(path, SQLITE_OPEN_READWRITE, false);
        if (!conn) {
            return conn;
        }
        std::string reason;
        const Verdict v = checkPasswordOn(**conn, password, reason);
        if (v == Verdict::Matches) {
            return conn;
        }
        return Error{v == Verdict::WrongPassword
                         ? reason
                         : "数据库文件缺少口令校验信息（" + reason + "）：" + path};
    }
    // Read only (a backup's source): a file in use by other programs (it has a -wal) is read
    // through the engine as they see it; a file nobody has open through a view that makes no
    // journal files beside it, so a file of another password is left exactly as it was. Either
    // read can meet a writer at a bad moment; it is tried again for a while before the file is
    // called unreadable.
    std::string reason;
    const auto deadline = std::chrono::steady_clock::now() + kVerifyPatience;
    for (;;) {
        std::error_code ec;
        if (std::filesystem::exists(path + "-wal", ec)) {
            auto conn = openFile(path, SQLITE_OPEN_READONLY, true);
            if (conn) {
                const Verdict v = checkPasswordOn(**conn, password, reason);
                if (v == Verdict::Matches) {
                    return conn;
                }
                if (v == Verdict::WrongPassword) {
                    return Error{reason};
                }
            } else {
                reason = conn.error();
            }
        } else {
            const Verdict v = checkPasswordUntouched(path, password, reason);
            if (v == Verdict::Matches) {
                return openFile(path, SQLITE_OPEN_READONLY, true);
            }
            if (v == Verdict::WrongPassword) {
                return Error{reason};
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return Error{"数据库文件缺少口令校验信息（" + reason + "）：" + path};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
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
    if (m_pg) {
        if (m_pg->broken()) {
            if (m_inTransaction) {
                return Error{m_pg->errorOf(nullptr)};
            }
            // The call after a lost connection connects again.
            m_statements.clear();
            m_statementOrder.clear();
            if (Status st = m_pg->reconnect(); !st) {
                return Error{st.error()};
            }
        }
        if (Status st = takeDatabaseLockIfPending(); !st) {
            return Error{st.error()};
        }
    }
    // Before each transaction and each statement outside one: a file replaced on disk shares
    // its -wal and -shm names with this one, so nothing more is read or written through it.
    if (!m_pg && !m_inTransaction && sqlite3_get_autocommit(m_db) != 0) {
        if (Status st = checkStillSameFile(); !st) {
            return Error{st.error()};
        }
    }
    auto it = m_statements.find(sql);
    if (it != m_statements.end()) {
        m_statementOrder.splice(m_statementOrder.begin(), m_statementOrder, it->second);
    } else {
        std::unique_ptr<Statement> made;
        if (m_pg) {
            static std::atomic<std::uint64_t> counter{0};
            made = std::make_unique<Statement>(m_pg.get(), "corvane_" + std::to_string(++counter),
                                               sql);
        } else {
            sqlite3_stmt *stmt = nullptr;
            if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &stmt,
                                   nullptr) != SQLITE_OK) {
                return sqliteError(m_db);
            }
            if (stmt == nullptr) {
                return Error{"空语句"};
            }
            made = std::make_unique<Statement>(m_db, stmt);
        }
        // Beyond the bound the least recently used statement goes, unless a caller still reads
        // from it.
        for (auto victim = m_statementOrder.end();
             m_statements.size() >= kStatementCacheSize && victim != m_statementOrder.begin();) {
            --victim;
            if (!victim->statement->busy()) {
                if (const std::string name = victim->statement->serverName();
                    m_pg && !name.empty() && !m_pg->broken()) {
                    (void)m_pg->run("DEALLOCATE " + name);
                }
                m_statements.erase(victim->sql);
                victim = m_statementOrder.erase(victim);
            }
        }
        m_statementOrder.push_front({sql, std::move(made)});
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

Status Connection::executeMany(const std::string &sql, const std::vector<Params> &rows) {
    if (rows.empty()) {
        return {};
    }
    // The same checks and reconnection as for one run, and the values' count checked.
    auto st = prepare(sql, rows.front());
    if (!st) {
        return Error{st.error()};
    }
    return (*st)->runMany(rows);
}

Status Connection::executeScript(const std::string &sql) {
    if (m_pg) {
        if (m_pg->broken() && !m_inTransaction) {
            m_statements.clear();
            m_statementOrder.clear();
            if (Status st = m_pg->reconnect(); !st) {
                return st;
            }
        }
        if (Status st = takeDatabaseLockIfPending(); !st) {
            return st;
        }
        return m_pg->runScript(sql);
    }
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
    return m_pg ? m_pg->lastInsertRowId : sqlite3_last_insert_rowid(m_db);
}

int Connection::changes() const {
    return m_pg ? m_pg->changes : sqlite3_changes(m_db);
}

std::string Connection::lastError() const {
    if (m_pg) {
        return m_pg->errorOf(nullptr).message;
    }
    return sqliteError(m_db).message;
}

}  // namespace corvane::store
