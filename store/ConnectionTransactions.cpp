// A connection's transactions: begin, commit and roll back, savepoints, and on a server the
// advisory locks that serialise writers as a file's write lock does.
#include <sqlite3.h>

#include <cctype>

#include <libpq-fe.h>

#include "store/Connection.h"
#include "store/PgSession.h"

namespace corvane::store {

namespace {

// Advisory lock keys on a server: one for the whole database (every writer holds it, shared or
// exclusive), and a class of keys for (interview, subject) pairs.
constexpr std::int64_t kDatabaseLockKey = 0x436f7276616e65;  // "Corvane"
constexpr int kSubjectLockClass = 0x43565331;                // "CVS1"

bool plainName(const std::string &name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) {
        return false;
    }
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
            return false;
        }
    }
    return true;
}

Error noTransaction() {
    return Error{"没有进行中的事务"};
}

}  // namespace

Status Connection::takeDatabaseLockIfPending() {
    if (!m_pg || m_lock != LockState::Pending) {
        return {};
    }
    // A transaction that did not start by naming its subject excludes every other writer, as a
    // file's write lock does.
    m_lock = LockState::Database;
    // Prepared once per session like any other statement.
    auto r = scalar("SELECT pg_advisory_xact_lock(" + std::to_string(kDatabaseLockKey) + ")");
    if (!r) {
        return Error{r.error()};
    }
    return {};
}

Status Connection::lockSubject(const std::string &interviewCode, const std::string &subject) {
    if (!m_inTransaction) {
        return noTransaction();
    }
    if (!m_pg || m_lock == LockState::Database) {
        return {};
    }
    // The database-wide key first (shared), then the subject's: always in this order.
    std::string sql = "SELECT ";
    if (m_lock == LockState::Pending) {
        sql += "pg_advisory_xact_lock_shared(" + std::to_string(kDatabaseLockKey) + "), ";
    }
    sql += "pg_advisory_xact_lock(" + std::to_string(kSubjectLockClass) +
           ", hashtext(?1 || chr(31) || ?2))";
    m_lock = LockState::Subject;
    auto r = scalar(sql, {interviewCode, subject});
    if (!r) {
        return Error{r.error()};
    }
    return {};
}

Status Connection::lockDatabase() {
    if (!m_inTransaction) {
        return noTransaction();
    }
    if (!m_pg || m_lock == LockState::Database) {
        return {};
    }
    m_lock = LockState::Pending;
    return takeDatabaseLockIfPending();
}

Status Connection::savepoint(const std::string &name) {
    if (!m_inTransaction) {
        return noTransaction();
    }
    if (!plainName(name)) {
        return Error{"保存点名称无效"};
    }
    return execute("SAVEPOINT " + name);
}

Status Connection::rollbackToSavepoint(const std::string &name) {
    if (!m_inTransaction) {
        return noTransaction();
    }
    if (!plainName(name)) {
        return Error{"保存点名称无效"};
    }
    if (m_pg) {
        if (m_pg->broken()) {
            return Error{m_pg->errorOf(nullptr)};
        }
        // Runs even when the transaction failed: that is what undoes the failure.
        auto r = m_pg->run("ROLLBACK TO SAVEPOINT " + name);
        if (!r) {
            return Error{r.error()};
        }
        return {};
    }
    if (sqlite3_get_autocommit(m_db) != 0) {
        return {};  // the engine already rolled the whole transaction back
    }
    return executeScript("ROLLBACK TO " + name);
}

Status Connection::releaseSavepoint(const std::string &name) {
    if (!m_inTransaction) {
        return noTransaction();
    }
    if (!plainName(name)) {
        return Error{"保存点名称无效"};
    }
    return execute("RELEASE " + name);
}

bool Connection::transactionAborted() const {
    if (!m_inTransaction) {
        return false;
    }
    if (m_pg) {
        if (m_pg->broken()) {
            return true;
        }
        const PGTransactionStatusType t = PQtransactionStatus(m_pg->raw());
        return t == PQTRANS_INERROR || t == PQTRANS_IDLE || t == PQTRANS_UNKNOWN;
    }
    return sqlite3_get_autocommit(m_db) != 0;
}

Status Connection::beginTrans() {
    if (m_inTransaction) {
        return Error{"事务不能嵌套"};
    }
    if (m_pg) {
        if (m_pg->broken()) {
            m_statements.clear();
            m_statementOrder.clear();
            if (Status st = m_pg->reconnect(); !st) {
                return st;
            }
        }
        auto r = m_pg->run("BEGIN");
        if (!r && m_pg->broken()) {
            // Found gone at the start (an idle session the server ended): nothing was done yet.
            if (Status st = m_pg->reconnect(); !st) {
                return st;
            }
            r = m_pg->run("BEGIN");
        }
        if (!r) {
            return Error{r.error()};
        }
        m_inTransaction = true;
        m_lock = LockState::Pending;
        return {};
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
    if (m_pg) {
        m_inTransaction = false;
        m_lock = LockState::None;
        if (m_pg->broken()) {
            return Error{m_pg->errorOf(nullptr)};
        }
        auto r = m_pg->run("COMMIT");
        if (!r && m_pg->broken()) {
            // Lost while the server was committing: it may have committed or not, and only the
            // database can tell once connected again.
            std::string text = r.error();
            const std::string notSaved = "，本次操作没有保存";
            if (text.size() >= notSaved.size() &&
                text.compare(text.size() - notSaved.size(), notSaved.size(), notSaved) == 0) {
                text.erase(text.size() - notSaved.size());
            }
            return Error{text + "，提交是否完成无法确认"};
        }
        if (!r) {
            (void)m_pg->run("ROLLBACK");
            return Error{r.error()};
        }
        // The server answers a COMMIT of a failed transaction by rolling it back.
        if (std::string(PQcmdStatus(r->get())) != "COMMIT") {
            return Error{"事务中有语句出错，全部修改已撤消"};
        }
        return {};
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
    if (m_pg) {
        m_lock = LockState::None;
        if (m_pg->broken()) {
            return {};  // the server rolled it back when the connection ended
        }
        auto r = m_pg->run("ROLLBACK");
        if (!r) {
            return Error{r.error()};
        }
        return {};
    }
    if (sqlite3_get_autocommit(m_db)) {
        return {};  // the engine already rolled back
    }
    return execute("ROLLBACK");
}

}  // namespace corvane::store
