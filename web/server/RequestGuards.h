#pragma once

#include <optional>
#include <string>

#include "store/Connection.h"
#include "web/server/HttpServer.h"
#include "web/server/JudgeData.h"
#include "web/server/Pages.h"
#include "web/server/ServerContext.h"
#include "web/server/Sessions.h"

namespace corvane::webserver {

// What every request passes before a page runs: well-formed text, a live session checked against
// the roster as it is now, and the session's anti-forgery token on every changing form.

inline constexpr const char *kSessionCookie = "parlowen_session";
inline constexpr const char *kSignInCookie = "parlowen_signin";
inline constexpr std::size_t kTokenBytes = 32;

// A random token as the server makes them: 64 lower-case hex digits.
bool IsToken(const std::string &s);
// The value of the named cookie of the request, "" when it has none.
std::string CookieValue(const Request &req, const std::string &name);
// A form field given at most once; a repeated field makes the request invalid.
bool SingleField(const Request &req, const std::string &name, std::string &out);

// Answers 400 unless every text of the request (path, query and form fields) is well-formed.
// True when it answered.
bool RefuseBadText(ServerContext &ctx, const Request &req, Response &res);

// The signed-in judge of a request.
struct SignedJudge {
    std::string token;
    Session session;
    InterviewRow interview;
    Frame frame;
};

// The judge the request's session belongs to, while the interview and the judge are still on the
// roster; a session whose judge is gone is ended.
std::optional<SignedJudge> FindSignedJudge(ServerContext &ctx, const Request &req,
                                           store::Connection &conn);

// Runs `handler(conn, judge)` for a signed-in judge only: others are sent to sign in, and a form
// without the session's anti-forgery token is refused.
template <class Handler>
void WithJudge(ServerContext &ctx, const Request &req, Response &res, Handler handler);

// The body of an error answer that has none.
void ErrorPage(Response &res);
// The headers every answer carries.
void SecurityHeaders(Response &res);

// ---- implementation ----

// The sign-in-or-refuse part of WithJudge; the judge when the handler may run.
std::optional<SignedJudge> AdmitJudge(ServerContext &ctx, const Request &req, Response &res,
                                      store::Connection &conn);

template <class Handler>
void WithJudge(ServerContext &ctx, const Request &req, Response &res, Handler handler) {
    if (RefuseBadText(ctx, req, res)) {
        return;
    }
    auto conn = ctx.pool.take();
    if (!conn) {
        ctx.internalError(res, conn.error());
        return;
    }
    if (auto who = AdmitJudge(ctx, req, res, ***conn)) {
        handler(***conn, *who);
    }
}

}  // namespace corvane::webserver
