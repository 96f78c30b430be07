#include "web/server/Sessions.h"

#include "web/server/Html.h"

namespace corvane::webserver {

namespace {

constexpr std::size_t kTokenBytes = 32;  // 256 bits
constexpr std::size_t kMaxEntries = 20000;

}  // namespace

SessionStore::SessionStore(Clock clock, std::chrono::seconds idle)
    : m_clock(std::move(clock)), m_idle(idle) {}

std::string SessionStore::create(Session session) {
    session.csrf = RandomHex(kTokenBytes);
    std::string token = RandomHex(kTokenBytes);
    const auto now = m_clock();
    std::lock_guard lock(m_mutex);
    if (m_sessions.size() >= kMaxEntries) {
        dropExpired(now);
    }
    m_sessions[token] = Entry{std::move(session), now};
    return token;
}

std::optional<Session> SessionStore::find(const std::string &token) {
    const auto now = m_clock();
    std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(token);
    if (it == m_sessions.end()) {
        return std::nullopt;
    }
    if (now - it->second.lastSeen >= m_idle) {
        m_sessions.erase(it);
        return std::nullopt;
    }
    it->second.lastSeen = now;
    return it->second.session;
}

void SessionStore::remove(const std::string &token) {
    std::lock_guard lock(m_mutex);
    m_sessions.erase(token);
}

void SessionStore::dropExpired(std::chrono::steady_clock::time_point now) {
    std::erase_if(m_sessions, [&](const auto &kv) { return now - kv.second.lastSeen >= m_idle; });
}

}  // namespace corvane::webserver
