/*
 * Serves the judges' sign-in and sign-out. GET /login shows the form with the open interviews and
 * a token that goes both into a cookie and into the form. POST /login checks that token, the
 * interview, the wait after failed tries and the password, in that order. A sign-in that passes
 * replaces any earlier session with a new one and redirects to /score; a wrong one is recorded,
 * and the form is shown again with status 401. The helpers in the anonymous namespace share one
 * Attempt built by PostLogin and one pooled connection taken there.
 */
#include "web/server/SignInRoutes.h"

#include "store/SignInLocks.h"
#include "store/Utility.h"
#include "web/server/Html.h"
#include "web/server/Pages.h"
#include "web/server/RequestGuards.h"
#include "web/server/ScoreForm.h"

namespace corvane::webserver {

namespace {

constexpr const char *kWrongSignIn = "面试、评委序号或登录密码不正确，请重新输入。";

// Judge numbers as the sign-in form takes them: 1 to 999, digits only.
int judgeNumber(std::string_view text) {
    const std::string_view t = store::TrimBlanks(text);
    // Only trimmed text of one to three ASCII digits is parsed, so stoi cannot overflow; anything
    // else gives 0, which callers read as no number. Example: " 07 " trims to "07" and gives 7,
    // "1000" has four characters and gives 0, and "000" also gives 0.
    if (t.empty() || t.size() > 3 || t.find_first_not_of("0123456789") != std::string_view::npos) {
        return 0;
    }
    return std::stoi(std::string(t));
}

bool eightDigits(const std::string &s) {
    // True only for exactly eight ASCII digits; decides whether a stored or typed password takes
    // part as it is.
    return s.size() == 8 && s.find_first_not_of("0123456789") == std::string::npos;
}

// One try to sign in, as the form gave it.
struct Attempt {
    std::string code, password, address;
    int number = 0;          // 0 when the typed judge number is no number
    std::string shownJudge;  // the number as the form shows it again
    std::string judgeKey;    // "code#number" for a number of an interview open to the web
    // The judge value passed to the lock store: 0 when the interview is not open to the web or the
    // number is no number.
    int countedJudge() const { return judgeKey.empty() ? 0 : number; }
};

void signInPage(ServerContext &ctx, const Request &req, Response &res, const std::string &message,
                int status, const std::string &chosen = {}, const std::string &judge = {}) {
    // Each render lists the open interviews from the database, so a failed connection or query
    // answers with an internal error instead of the form.
    auto conn = ctx.pool.take();
    if (!conn) {
        ctx.internalError(res, conn.error());
        return;
    }
    auto interviews = OpenInterviews(***conn);
    if (!interviews) {
        ctx.internalError(res, interviews.error());
        return;
    }
    // A well-formed token in the cookie is kept across renders; otherwise a fresh one is made. The
    // same value goes into the cookie and into the form, and PostLogin compares the two.
    std::string token = CookieValue(req, kSignInCookie);
    if (!IsToken(token)) {
        token = RandomHex(kTokenBytes);
    }
    res.set_header("Set-Cookie", std::string(kSignInCookie) + "=" + token + ctx.cookieAttributes());
    SendHtml(res, status, SignInPage({*interviews, chosen, judge, message, token}));
}

// Refuses the attempt while its judge or address must wait after failed tries. True when it
// answered.
bool refuseWhileWaiting(ServerContext &ctx, const Request &req, Response &res,
                        store::Connection &conn, const Attempt &a) {
    auto wait = store::signin::WaitMs(conn, a.code, a.countedJudge(), a.address, ctx.wallMs());
    if (!wait) {
        ctx.internalError(res, wait.error());
        return true;
    }
    // Zero or less means no wait, and the attempt goes on to the password check.
    if (*wait <= 0) {
        return false;
    }
    ctx.log("登录被拒（失败次数过多） 地址=" + a.address + " 面试=" + a.code +
            " 评委=" + a.shownJudge);
    // Milliseconds round up to seconds, and from 60 seconds on, up to minutes: 1500 ms shows 2
    // seconds, 60000 ms shows 1 minute, and 61000 ms shows (61+59)/60 = 2 minutes.
    const auto seconds = (*wait + 999) / 1000;
    const std::string after = seconds < 60 ? std::to_string(seconds) + " 秒"
                                           : std::to_string((seconds + 59) / 60) + " 分钟";
    signInPage(ctx, req, res, "登录失败次数过多，已暂停登录，请 " + after + "后再试。", 429, a.code,
               a.shownJudge);
    return true;
}

// The judge the attempt signs in, or nothing for a wrong judge or password. The comparison runs
// whether or not the judge exists, on eight characters each time.
Result<std::optional<JudgeRow>> checkPassword(store::Connection &conn, const Attempt &a) {
    std::optional<JudgeRow> judge;
    // The judge is looked up only when judgeKey is set; otherwise the attempt fails without a
    // query.
    if (!a.judgeKey.empty()) {
        auto found = FindJudge(conn, a.code, a.number);
        if (!found) {
            return Error{found.error()};
        }
        judge = *found;
    }
    // A missing judge or a stored password that is not eight digits is compared as the dashes. A
    // typed password that is not eight digits is compared as the asterisks. Neither placeholder is
    // eight digits and they differ, so neither can match. judge.has_value() is tested after
    // SameSecret, so the comparison is never skipped.
    const std::string stored =
        judge && eightDigits(judge->password) ? judge->password : std::string("--------");
    const bool match =
        SameSecret(eightDigits(a.password) ? a.password : std::string("********"), stored) &&
        judge.has_value();
    return match ? judge : std::nullopt;
}

void signedIn(ServerContext &ctx, const Request &req, Response &res, store::Connection &conn,
              const Attempt &a, const JudgeRow &judge) {
    // Failing to record the success is only logged and does not stop the sign-in.
    if (Status st = store::signin::Succeeded(conn, a.code, a.number, a.address); !st) {
        ctx.log("无法记录登录成功：" + st.error());
    }
    // A session token the browser still sends is removed before the new one is made, so signing in
    // again leaves no earlier session behind. If that removal fails, an internal error is sent and
    // no session is made.
    const std::string old = CookieValue(req, kSessionCookie);
    if (IsToken(old)) {
        if (Status st = ctx.sessions.remove(conn, old); !st) {
            ctx.internalError(res, st.error());
            return;
        }
    }
    auto made = ctx.sessions.create(conn, {a.code, a.number, judge.key, {}}, ctx.wallMs());
    if (!made) {
        ctx.internalError(res, made.error());
        return;
    }
    const std::string &session = *made;
    ctx.log("登录成功 地址=" + a.address + " 面试=" + a.code + " 评委=" + std::to_string(a.number));
    res.set_header("Set-Cookie",
                   std::string(kSessionCookie) + "=" + session + ctx.cookieAttributes());
    SendRedirect(res, "/score");
}

void failed(ServerContext &ctx, const Request &req, Response &res, store::Connection &conn,
            const Attempt &a) {
    // The failure is recorded with the same judge value and address that refuseWhileWaiting asks
    // WaitMs about; failing to record it is only logged.
    if (Status st = store::signin::Failed(conn, a.code, a.countedJudge(), a.address, ctx.wallMs());
        !st) {
        ctx.log("无法记录登录失败：" + st.error());
    }
    ctx.log("登录失败 地址=" + a.address + " 面试=" + a.code + " 评委=" + a.shownJudge);
    signInPage(ctx, req, res, kWrongSignIn, 401, a.code, a.shownJudge);
}

}  // namespace

void GetHome(ServerContext &ctx, const Request &req, Response &res) {
    auto conn = ctx.pool.take();
    // A connection that cannot be taken counts as not signed in and redirects to /login.
    SendRedirect(res, conn && FindSignedJudge(ctx, req, ***conn) ? "/score" : "/login");
}

void GetLogin(ServerContext &ctx, const Request &req, Response &res) {
    auto conn = ctx.pool.take();
    if (conn && FindSignedJudge(ctx, req, ***conn)) {
        SendRedirect(res, "/score");
        return;
    }
    signInPage(ctx, req, res, {}, 200);
}

void PostLogin(ServerContext &ctx, const Request &req, Response &res) {
    if (RefuseBadText(ctx, req, res)) {
        return;
    }
    Attempt a;
    std::string token, judgeText;
    // If any of the four fields cannot be read by SingleField, the request gets 400 and no try is
    // counted.
    if (!SingleField(req, "token", token) || !SingleField(req, "interview", a.code) ||
        !SingleField(req, "judge", judgeText) || !SingleField(req, "password", a.password)) {
        SendHtml(
            res, 400,
            MessagePage({"请求无效", "", 0, "", false, 0}, "请求无效。", "/login", "返回登录"));
        return;
    }
    // Codes, numbers and passwords are one line each: a control character in them is no typing
    // error, and no try is counted for it.
    if (HasControl(a.code) || HasControl(store::TrimBlanks(judgeText)) || HasControl(a.password) ||
        HasControl(token)) {
        ctx.log("登录被拒（无效的文本） 地址=" + req.remote_addr);
        SendHtml(
            res, 400,
            MessagePage({"请求无效", "", 0, "", false, 0}, "请求无效。", "/login", "返回登录"));
        return;
    }
    // Full-width digits from an input method count as the digits they show.
    a.password = HalfWidthDigits(a.password);
    a.address = req.remote_addr;
    // The judge number is made half-width before parsing, so a full-width number parses like an
    // ASCII one. shownJudge stays empty for no number, so the form never echoes the invalid text.
    a.number = judgeNumber(HalfWidthDigits(judgeText));
    a.shownJudge = a.number > 0 ? std::to_string(a.number) : std::string();
    const std::string expected = CookieValue(req, kSignInCookie);
    // A missing, malformed or different token answers with 403 and the form again, before any
    // database access; no try is counted.
    if (!IsToken(expected) || !SameSecret(token, expected)) {
        ctx.log("登录被拒（页面已过期） 地址=" + a.address + " 评委=" + a.shownJudge);
        signInPage(ctx, req, res, "登录页面已过期，请重新输入。", 403, a.code, a.shownJudge);
        return;
    }
    auto conn = ctx.pool.take();
    if (!conn) {
        ctx.internalError(res, conn.error());
        return;
    }
    auto interview = FindInterview(***conn, a.code);
    if (!interview) {
        ctx.internalError(res, interview.error());
        return;
    }
    // If the interview does not exist, or its allowWeb is not the exact value compared here,
    // judgeKey stays empty. Then checkPassword fails without a lookup and countedJudge gives 0.
    const bool open = *interview && (*interview)->allowWeb == "是";
    a.judgeKey = open && a.number > 0 ? a.code + "#" + std::to_string(a.number) : std::string();
    // The wait is checked before the password, so an attempt that must wait never reaches the
    // comparison and adds no failure.
    if (refuseWhileWaiting(ctx, req, res, ***conn, a)) {
        return;
    }
    auto judge = checkPassword(***conn, a);
    // A store error, a wrong sign-in and a right one each get their own answer.
    if (!judge) {
        ctx.internalError(res, judge.error());
    } else if (!*judge) {
        failed(ctx, req, res, ***conn, a);
    } else {
        signedIn(ctx, req, res, ***conn, a, **judge);
    }
}

void PostLogout(ServerContext &ctx, const Request &req, Response &res) {
    WithJudge(ctx, req, res, [&](store::Connection &conn, const SignedJudge &who) {
        // The session is removed before the cookie is cleared; if removal fails, the cookie stays
        // and an internal error is sent.
        if (Status st = ctx.sessions.remove(conn, who.token); !st) {
            ctx.internalError(res, st.error());
            return;
        }
        ctx.log("退出 地址=" + req.remote_addr + " 面试=" + who.session.interview +
                " 评委=" + std::to_string(who.session.judge));
        res.set_header("Set-Cookie",
                       std::string(kSessionCookie) + "=; Max-Age=0" + ctx.cookieAttributes());
        SendRedirect(res, "/login");
    });
}

}  // namespace corvane::webserver
