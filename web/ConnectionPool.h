#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/Connection.h"
#include "store/Result.h"

namespace corvane::web {

// Opened, checked connections kept between page requests. Each page request makes its own
// object; opening a connection costs the password check and an extra disk sync on its first
// write, so a released object hands its connection back here for the next one. A connection left
// idle for a short while is closed, so that a program that has stopped submitting holds no
// connection, and leaves nothing of its own in the database's -wal.
class ConnectionPool final {
public:
    static ConnectionPool &instance();
    ~ConnectionPool();

    // An idle connection to the same file (still the file it opened, by device and inode) opened
    // with the same password, or a newly opened one. When the idle connection finds its file
    // replaced on disk, it is dropped and the call refuses; the next call opens the new file.
    Result<std::unique_ptr<store::Connection>> take(const std::string &path,
                                                    const std::string &password);
    void give(std::unique_ptr<store::Connection> conn, const std::string &password);

    // How long a connection stays idle in the pool before it is closed.
    static constexpr std::chrono::milliseconds kIdleClose{2000};
    // Connections idle now (for tests).
    std::size_t idleCount();

private:
    struct Idle {
        std::unique_ptr<store::Connection> conn;
        std::string passwordDigest;
        std::chrono::steady_clock::time_point since;
    };
    static constexpr std::size_t kMaxIdle = 16;

    void closeIdle();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Idle> m_idle;
    bool m_stopping = false;
    std::thread m_closer;
};

}  // namespace corvane::web
