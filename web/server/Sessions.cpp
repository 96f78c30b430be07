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

std::optional<int> SignInGuard::lockedMinutes(const std::string &judgeKey,
                                              const std::string &address) {
    const auto now = m_clock();
    std::lock_guard lock(m_mutex);
    auto left = std::chrono::steady_clock::duration::zero();
    for (const auto *counter : {m_judges.count(judgeKey) ? &m_judges[judgeKey] : nullptr,
                                m_addresses.count(address) ? &m_addresses[address] : nullptr}) {
        if (counter && counter->lockedUntil > now) {
            left = std::max(left, counter->lockedUntil - now);
        }
    }
    if (left <= std::chrono::steady_clock::duration::zero()) {
        return std::nullopt;
    }
    const auto minutes = std::chrono::ceil<std::chrono::minutes>(left).count();
    return static_cast<int>(std::max<decltype(minutes)>(1, minutes));
}

void SignInGuard::count(std::unordered_map<std::string, Counter> &map, const std::string &key,
                        int limit, std::chrono::steady_clock::time_point now) {
    Counter &c = map[key];
    if (c.lockedUntil != std::chrono::steady_clock::time_point{} && c.lockedUntil <= now) {
        c = Counter{};  // an ended lock starts the count again
    }
    if (++c.failures >= limit) {
        c.failures = 0;
        c.lockedUntil = now + kLockTime;
    }
}

void SignInGuard::failed(const std::string &judgeKey, const std::string &address) {
    const auto now = m_clock();
    std::lock_guard lock(m_mutex);
    prune(now);
    if (!judgeKey.empty()) {
        count(m_judges, judgeKey, kJudgeLimit, now);
    }
    count(m_addresses, address, kAddressLimit, now);
}

void SignInGuard::succeeded(const std::string &judgeKey) {
    std::lock_guard lock(m_mutex);
    m_judges.erase(judgeKey);
}

void SignInGuard::prune(std::chrono::steady_clock::time_point now) {
    // Keep the tables bounded: forget counters without a running lock once they grow large.
    for (auto *map : {&m_judges, &m_addresses}) {
        if (map->size() >= kMaxEntries) {
            std::erase_if(*map, [&](const auto &kv) { return kv.second.lockedUntil <= now; });
        }
    }
}

}  // namespace corvane::webserver
