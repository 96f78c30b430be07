#include "web/ConnectionPool.h"

#include <sys/stat.h>

#include "store/Security.h"

namespace corvane::web {

namespace {

bool fileIdentity(const std::string &path, unsigned long long &device, unsigned long long &inode) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    device = static_cast<unsigned long long>(st.st_dev);
    inode = static_cast<unsigned long long>(st.st_ino);
    return true;
}

}  // namespace

ConnectionPool &ConnectionPool::instance() {
    static ConnectionPool pool;
    return pool;
}

Result<std::unique_ptr<store::Connection>> ConnectionPool::take(const std::string &path,
                                                                const std::string &password) {
    unsigned long long device = 0, inode = 0;
    if (fileIdentity(path, device, inode)) {
        const std::string digest = store::PasswordDigest(password);
        std::lock_guard lock(m_mutex);
        for (auto it = m_idle.begin(); it != m_idle.end(); ++it) {
            // A file replaced on disk since the connection was opened is opened afresh.
            if (it->conn->path() == path && it->passwordDigest == digest && it->device == device &&
                it->inode == inode) {
                auto conn = std::move(it->conn);
                m_idle.erase(it);
                return conn;
            }
        }
    }
    return store::Connection::open(path, password);
}

void ConnectionPool::give(std::unique_ptr<store::Connection> conn, const std::string &password) {
    if (!conn || conn->inTransaction()) {
        return;
    }
    Idle idle;
    if (!fileIdentity(conn->path(), idle.device, idle.inode)) {
        return;
    }
    idle.passwordDigest = store::PasswordDigest(password);
    idle.conn = std::move(conn);
    std::lock_guard lock(m_mutex);
    if (m_idle.size() >= kMaxIdle) {
        m_idle.erase(m_idle.begin());  // the oldest goes
    }
    m_idle.push_back(std::move(idle));
}

}  // namespace corvane::web
