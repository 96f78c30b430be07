/*
 * Keeps released database connections in one process-wide pool, matched on path and a password
 * digest, so that take() can reuse one instead of opening a new one. give() files a connection
 * under m_mutex with the time it was released, evicts the oldest one past kMaxIdle, and starts the
 * closer thread the first time. closeIdle() runs on that thread and closes each connection idle
 * for kIdleClose. It wakes when give() notifies it or at the next expiry. The destructor sets
 * m_stopping, wakes the closer and joins it before dropping what is left.
 */
#include "web/ConnectionPool.h"

#include "store/Security.h"

namespace corvane::web {

ConnectionPool &ConnectionPool::instance() {
    // A function-local static is built on its first call and destroyed at exit, and its destructor
    // joins the closer thread.
    static ConnectionPool pool;
    return pool;
}

ConnectionPool::~ConnectionPool() {
    {
        std::lock_guard lock(m_mutex);
        // This is set under the lock so that the closer's loop test and give()'s check both see
        // it; after this, give() drops every connection it is handed.
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_closer.joinable()) {
        m_closer.join();
    }
    m_idle.clear();
}

Result<std::unique_ptr<store::Connection>> ConnectionPool::take(const std::string &path,
                                                                const std::string &password) {
    // The pool holds only digests, so a plain password is never kept there; the digest is computed
    // before locking.
    const std::string digest = store::PasswordDigest(password);
    std::unique_ptr<store::Connection> conn;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_idle.begin(); it != m_idle.end(); ++it) {
            if (it->conn->path() == path && it->passwordDigest == digest) {
                conn = std::move(it->conn);
                m_idle.erase(it);
                break;
            }
        }
    }
    if (conn) {
        // The identity was taken when the connection opened; a file replaced on disk since then is
        // refused once (the old connection stays unused) and opened afresh on the next call.
        if (Status st = conn->checkStillSameFile(); !st) {
            return Error{st.error() + "；请重新提交"};
        }
        return conn;
    }
    return store::Connection::open(path, password);
}

void ConnectionPool::give(std::unique_ptr<store::Connection> conn, const std::string &password) {
    // A connection still in a transaction is never pooled and is destroyed here when conn goes out
    // of scope.
    if (!conn || conn->inTransaction()) {
        return;
    }
    if (conn->settlePending()) {
        conn->settle();
    }
    Idle idle{std::move(conn), store::PasswordDigest(password), std::chrono::steady_clock::now()};
    std::unique_ptr<store::Connection> oldest;  // closed outside the lock
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return;
        }
        // Entries are appended in release order, so the front is the longest idle. The 17th give()
        // moves entry 0 into oldest, which is closed after the lock is released.
        if (m_idle.size() >= kMaxIdle) {
            oldest = std::move(m_idle.front().conn);
            m_idle.erase(m_idle.begin());
        }
        m_idle.push_back(std::move(idle));
        // The thread starts lazily, so a process that never gives back a connection runs no
        // closer.
        if (!m_closer.joinable()) {
            m_closer = std::thread([this] { closeIdle(); });
        }
    }
    m_wake.notify_all();
}

std::size_t ConnectionPool::idleCount() {
    std::lock_guard lock(m_mutex);
    return m_idle.size();
}

void ConnectionPool::closeIdle() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_idle.empty()) {
            m_wake.wait(lock);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        std::vector<std::unique_ptr<store::Connection>> expired;
        // This starts at the latest possible deadline. With entries released 500 ms and 1500 ms
        // ago, next becomes now + 500 ms.
        auto next = now + kIdleClose;
        for (auto it = m_idle.begin(); it != m_idle.end();) {
            if (now - it->since >= kIdleClose) {
                expired.push_back(std::move(it->conn));
                it = m_idle.erase(it);
            } else {
                next = std::min(next, it->since + kIdleClose);
                ++it;
            }
        }
        if (!expired.empty()) {
            // Closing copies what is left in the -wal into the file; done outside the lock.
            lock.unlock();
            expired.clear();
            lock.lock();
            // The list may have changed while it was unlocked, so it is scanned again.
            continue;
        }
        m_wake.wait_until(lock, next);
    }
}

}  // namespace corvane::web
