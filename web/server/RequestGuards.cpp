/*
 * Runs the checks every judge request passes before its page runs. WithJudge calls RefuseBadText,
 * takes a pooled connection, then calls AdmitJudge. AdmitJudge uses FindSignedJudge to turn the
 * session cookie into a judge still on the roster and, for POST, compares the form's csrf field
 * with the session's token. Store failures inside FindSignedJudge are thrown rather than answered.
 * ErrorPage fills in the body of a bare error answer, and SecurityHeaders adds fixed headers.
 */
#include "web/server/RequestGuards.h"

#include <stdexcept>

#include "store/Utility.h"
#include "web/server/Html.h"

namespace corvane::webserver {

namespace {

// kExpired is shown on a 403 when a non-GET request has no live session; kForged when a POST lacks
// the session's token.
constexpr const char *kExpired = "登录已失效或已退出，请重新登录。";
constexpr const char *kForged = "页面已过期或来源无效，评分没有保存。请返回评分页重新提交。";

}  // namespace

bool IsToken(const std::string &s) {
    // Length is checked first, then characters: 32 bytes give 64 digits, and upper-case hex fails.
    return s.size() == kTokenBytes * 2 &&
           s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string CookieValue(const Request &req, const std::string &name) {
    const std::string header = req.get_header_value("Cookie");
    std::size_t pos = 0;
    while (pos < header.size()) {
        // Each ;-separated part is trimmed and split at its first '='; the first part whose name
        // matches wins, and its value is returned as written. For "a=1; parlowen_session=ff" the
        // second part gives "ff".
        std::size_t end = header.find(';', pos);
        if (end == std::string::npos) {
            end = header.size();
        }
        const std::string_view part =
            store::TrimBlanks(std::string_view(header).substr(pos, end - pos));
        const auto eq = part.find('=');
        if (eq != std::string_view::npos && part.substr(0, eq) == name) {
            return std::string(part.substr(eq + 1));
        }
        pos = end + 1;
    }
    return {};
}

bool SingleField(const Request &req, const std::string &name, std::string &out) {
    const auto n = req.get_param_value_count(name);
    // An absent field gives n == 0: out is "" and the call succeeds, so callers see "" for
    // missing. Two or more values clear out and fail.
    out = n == 1 ? req.get_param_value(name) : std::string();
    return n <= 1;
}

bool RefuseBadText(ServerContext &ctx, const Request &req, Response &res) {
    // The path and query are checked before routing, a form's fields (read with the body) by
    // the page that takes them.
    bool valid = ValidText(req.path);
    for (const auto &[name, value] : req.params) {
        valid = valid && ValidText(name) && ValidText(value);
    }
    if (valid) {
        return false;
    }
    ctx.log("拒绝无效的文本 地址=" + req.remote_addr);
    SendHtml(res, 400,
             MessagePage({"请求无效", "", 0, "", false, 0}, "提交的内容不是有效的文本，没有保存。",
                         "/", "返回首页"));
    return true;
}

std::optional<SignedJudge> FindSignedJudge(ServerContext &ctx, const Request &req,
                                           store::Connection &conn) {
    const std::string token = CookieValue(req, kSessionCookie);
    // A cookie that is not token-shaped ends here without a store read.
    if (!IsToken(token)) {
        return std::nullopt;
    }
    auto found = ctx.sessions.find(conn, token, ctx.wallMs());
    if (!found) {
        // A store failure is thrown, not taken as signed out.
        throw std::runtime_error(found.error());
    }
    const std::optional<Session> &session = *found;
    if (!session) {
        return std::nullopt;
    }
    auto interview = FindInterview(conn, session->interview);
    auto judge = FindJudge(conn, session->interview, session->judge);
    if (!interview || !judge) {
        throw std::runtime_error(!interview ? interview.error() : judge.error());
    }
    // A judge still listed under a key other than the session's recorded one also ends the
    // session.
    if (!*interview || !*judge || (*judge)->key != session->judgeKey) {
        // The interview or the judge is gone from the roster.
        if (Status st = ctx.sessions.remove(conn, token); !st) {
            throw std::runtime_error(st.error());
        }
        return std::nullopt;
    }
    Frame frame{"评分", (*interview)->name, session->judge, session->csrf, false,
                0,      session->interview};
    return SignedJudge{token, *session, **interview, frame};
}

std::optional<SignedJudge> AdmitJudge(ServerContext &ctx, const Request &req, Response &res,
                                      store::Connection &conn) {
    auto who = FindSignedJudge(ctx, req, conn);
    if (!who) {
        // GET is redirected to sign in; any other method gets a 403 page linking to sign-in.
        if (req.method == "GET") {
            SendRedirect(res, "/login");
        } else {
            SendHtml(res, 403,
                     MessagePage({"请重新登录", "", 0, "", false, 0}, kExpired, "/login", "登录"));
        }
        return std::nullopt;
    }
    // Only POST is checked: the csrf field may appear at most once and must match the session's
    // token under SameSecret.
    if (req.method == "POST") {
        std::string csrf;
        if (!SingleField(req, "csrf", csrf) || !SameSecret(csrf, who->session.csrf)) {
            ctx.log("拒绝无效的表单 地址=" + req.remote_addr +
                    " 评委=" + std::to_string(who->session.judge));
            SendHtml(res, 403, MessagePage(who->frame, kForged, "/score", "返回评分"));
            return std::nullopt;
        }
    }
    return who;
}

void ErrorPage(Response &res) {
    // A body a handler already set is kept; only bare status answers get this page.
    if (!res.body.empty()) {
        return;
    }
    std::string text = "请求无效。";
    std::string link = "/", linkText = "返回首页";
    if (res.status == 301 || res.status == 426) {
        // Plain HTTP on the TLS port.
        text = "本服务器只接受加密连接，请在浏览器中输入以 https:// 开头的地址。";
        // The last Location header wins. Without one, link is cleared rather than left pointing
        // home.
        for (const auto &[name, value] : res.headers) {
            if (name == "Location") {
                link = value;
                linkText = "打开加密地址";
            }
        }
        if (linkText == "返回首页") {
            link.clear();
        }
    } else if (res.status == 404) {
        text = "页面不存在。";
    } else if (res.status == 413) {
        text = "提交的内容过大，没有保存。";
    } else if (res.status >= 500) {
        text = "服务器暂时无法处理请求，请稍后再试。";
    }
    res.set_content(MessagePage({"出错了", "", 0, "", false, 0}, text, link, linkText),
                    "text/html; charset=utf-8");
}

void SecurityHeaders(Response &res) {
    res.set_header("Content-Security-Policy",
                   "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; "
                   "form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cache-Control", "no-store");
}

}  // namespace corvane::webserver
