#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "store/Connection.h"
#include "store/Result.h"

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

// Sessions by their 256-bit random token; they end on sign-out and after the idle time. They are
// kept in the database (corvane_web_session, the token only as its SHA-256 digest), so that a
// restart of the server signs nobody out; the anti-forgery token is derived from the session's
// token and stored nowhere. Every server on the database sees the same sessions. Times are
// wall-clock milliseconds since 1970; a session's last use is written at most once a minute, so
// that reading pages takes no write lock from the submissions (it may end up to a minute early).
class SessionStore final {
public:
    explicit SessionStore(std::chrono::milliseconds idle = std::chrono::hours(4));

    // A new session; returns its token.
    Result<std::string> create(store::Connection &conn, Session session, std::int64_t nowMs);
    // The live session of a token, marking it used now; expired ones are dropped.
    Result<std::optional<Session>> find(store::Connection &conn, const std::string &token,
                                        std::int64_t nowMs);
    Status remove(store::Connection &conn, const std::string &token);

private:
    std::int64_t m_idleMs;
};

}  // namespace corvane::webserver
