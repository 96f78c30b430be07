#include "web/ConnectionPool.h"

#include "store/Security.h"

namespace corvane::web {

ConnectionPool &ConnectionPool::instance() {
    static ConnectionPool pool;
    return pool;
}

Result<std::unique_ptr<store::Connection>> ConnectionPool::take(const std::string &path,
                                                                const std::string &password) {
    const std::string digest = store::PasswordDigest(password);
    std::unique_ptr<store::Connection> stale;  // closed outside the lock
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_idle.begin(); it != m_idle.end(); ++it) {
            if (it->conn->path() != path || it->passwordDigest != digest) {
                continue;
            }
            // The identity was taken when the connection opened; a file replaced on disk since
            // then is opened afresh and the old connection closed.
            auto conn = std::move(it->conn);
            m_idle.erase(it);
            if (conn->stillSameFile()) {
                return conn;
            }
            stale = std::move(conn);
            break;
        }
    }
    stale.reset();
    return store::Connection::open(path, password);
}

void ConnectionPool::give(std::unique_ptr<store::Connection> conn, const std::string &password) {
    if (!conn || conn->inTransaction() || !conn->stillSameFile()) {
        return;
    }
    Idle idle{std::move(conn), store::PasswordDigest(password)};
    std::lock_guard lock(m_mutex);
    if (m_idle.size() >= kMaxIdle) {
        m_idle.erase(m_idle.begin());  // the oldest goes
    }
    m_idle.push_back(std::move(idle));
}

}  // namespace corvane::web
