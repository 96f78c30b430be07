#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store/Connection.h"
#include "store/Result.h"

namespace corvane::web {

// Opened, checked connections kept between page requests. Each page request makes its own
// object; opening a connection costs the password check and an extra disk sync on its first
// write, so a released object hands its connection back here for the next one.
class ConnectionPool final {
public:
    static ConnectionPool &instance();

    // An idle connection to the same file (still the file it opened, by device and inode) opened
    // with the same password, or a newly opened one.
    Result<std::unique_ptr<store::Connection>> take(const std::string &path,
                                                    const std::string &password);
    void give(std::unique_ptr<store::Connection> conn, const std::string &password);

private:
    struct Idle {
        std::unique_ptr<store::Connection> conn;
        std::string passwordDigest;
    };
    static constexpr std::size_t kMaxIdle = 16;

    std::mutex m_mutex;
    std::vector<Idle> m_idle;
};

}  // namespace corvane::web
