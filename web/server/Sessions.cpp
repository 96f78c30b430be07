/*
 * Keeps sessions in the corvane_web_session table under the digest of their token, so reading the
 * table yields no usable token. create prunes expired rows before inserting a new one. find
 * expires sessions by the same idle rule, writes last_ms at most once a minute, and derives the
 * anti-forgery token from the token it is given.
 */
#include "web/server/Sessions.h"

#include "store/Security.h"
#include "web/server/Html.h"

namespace corvane::webserver {

namespace {

constexpr std::size_t kTokenBytes = 32;  // 256 bits
constexpr std::int64_t kStoreEveryMs = 60 * 1000;

std::string digestOf(const std::string &token) {
    return store::PasswordDigest(token);
}

std::string csrfOf(const std::string &token) {
    // The prefix makes the anti-forgery token differ from the stored digest of the same token, so
    // it cannot be read from the table.
    return store::PasswordDigest("csrf\n" + token);
}

}  // namespace

SessionStore::SessionStore(std::chrono::milliseconds idle) : m_idleMs(idle.count()) {}

Result<std::string> SessionStore::create(store::Connection &conn, Session session,
                                         std::int64_t nowMs) {
    const std::string token = RandomHex(kTokenBytes);
    // Sessions idle past their time go first, so the table holds only live ones.
    if (Status st =
            conn.execute("DELETE FROM corvane_web_session WHERE last_ms <= ?", {nowMs - m_idleMs});
        !st) {
        return Error{st.error()};
    }
    if (Status st = conn.execute(
            "INSERT INTO corvane_web_session (token_digest, interview, judge, judge_key, "
            "last_ms) VALUES (?, ?, ?, ?, ?)",
            {digestOf(token), session.interview, session.judge, session.judgeKey, nowMs});
        !st) {
        return Error{st.error()};
    }
    return token;
}

Result<std::optional<Session>> SessionStore::find(store::Connection &conn, const std::string &token,
                                                  std::int64_t nowMs) {
    const std::string digest = digestOf(token);
    auto rs = conn.query(
        "SELECT interview, judge, judge_key, last_ms FROM corvane_web_session WHERE "
        "token_digest = ?",
        {digest});
    if (!rs) {
        return Error{rs.error()};
    }
    if (rs->isEmpty()) {
        return std::optional<Session>();
    }
    const std::int64_t lastMs = rs->field(3).toInt();
    // An expired session is deleted as soon as it is found and reported as absent, not as an
    // error.
    if (nowMs - lastMs >= m_idleMs) {
        if (Status st = remove(conn, token); !st) {
            return Error{st.error()};
        }
        return std::optional<Session>();
    }
    if (nowMs - lastMs >= kStoreEveryMs) {
        if (Status st =
                conn.execute("UPDATE corvane_web_session SET last_ms = ? WHERE token_digest = ?",
                             {nowMs, digest});
            !st) {
            return Error{st.error()};
        }
    }
    // Fields are read by their position in the SELECT, and the judge number is narrowed to int.
    return std::optional<Session>(Session{rs->field(0).toText(),
                                          static_cast<int>(rs->field(1).toInt()),
                                          rs->field(2).toText(), csrfOf(token)});
}

Status SessionStore::remove(store::Connection &conn, const std::string &token) {
    return conn.execute("DELETE FROM corvane_web_session WHERE token_digest = ?",
                        {digestOf(token)});
}

}  // namespace corvane::webserver
