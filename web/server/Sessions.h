#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace corvane::webserver {

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// A signed-in judge: the interview and judge number are bound at sign-in and never taken from a
// form afterwards.
struct Session {
    std::string interview;  // 面试代号
    int judge = 0;          // 评委序号
    std::string judgeKey;   // the judge's person key, so a re-made roster ends the session
    std::string csrf;       // anti-forgery token of every changing form
};

// Sessions by their 256-bit random token; they end on sign-out and after the idle time.
class SessionStore final {
public:
    explicit SessionStore(Clock clock, std::chrono::seconds idle = std::chrono::hours(4));

    // A new session; returns its token.
    std::string create(Session session);
    // The live session of a token, marking it used now; expired ones are dropped.
    std::optional<Session> find(const std::string &token);
    void remove(const std::string &token);

private:
    struct Entry {
        Session session;
        std::chrono::steady_clock::time_point lastSeen;
    };
    void dropExpired(std::chrono::steady_clock::time_point now);

    Clock m_clock;
    std::chrono::seconds m_idle;
    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_sessions;
};

}  // namespace corvane::webserver
