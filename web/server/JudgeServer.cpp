#include "web/server/JudgeServer.h"

#include <cstdio>
#include <mutex>

#include "store/Database.h"
#include "store/SignInLocks.h"
#include "store/Utility.h"
#include "store/Value.h"
#include "web/server/Assets.h"
#include "web/server/Html.h"
#include "web/server/HttpServer.h"
#include "web/server/JudgeData.h"
#include "web/server/Pages.h"
#include "web/server/ScoreForm.h"
#include "web/server/Submitter.h"

namespace corvane::webserver {

namespace {

constexpr const char *kSessionCookie = "parlowen_session";
constexpr const char *kSignInCookie = "parlowen_signin";
constexpr std::size_t kTokenBytes = 32;
constexpr std::size_t kMaxBody = 64 * 1024;
constexpr const char *kWrongSignIn = "面试、评委序号或登录密码不正确，请重新输入。";
constexpr const char *kExpired = "登录已失效或已退出，请重新登录。";
constexpr const char *kForged = "页面已过期或来源无效，评分没有保存。请返回评分页重新提交。";
constexpr const char *kNotOpened = "服务器端还未开放评委在网页录入评分！";

bool isToken(const std::string &s) {
    return s.size() == kTokenBytes * 2 &&
           s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string cookie(const Request &req, const std::string &name) {
    const std::string header = req.get_header_value("Cookie");
    std::size_t pos = 0;
    while (pos < header.size()) {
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

// A form field given at most once; a repeated field makes the request invalid.
bool single(const Request &req, const std::string &name, std::string &out) {
    const auto n = req.get_param_value_count(name);
    out = n == 1 ? req.get_param_value(name) : std::string();
    return n <= 1;
}

// Judge numbers as the sign-in form takes them: 1 to 999, digits only.
int judgeNumber(std::string_view text) {
    const std::string_view t = store::TrimBlanks(text);
    if (t.empty() || t.size() > 3 || t.find_first_not_of("0123456789") != std::string_view::npos) {
        return 0;
    }
    return std::stoi(std::string(t));
}

bool eightDigits(const std::string &s) {
    return s.size() == 8 && s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

struct JudgeServer::Impl {
    explicit Impl(ServerOptions o)
        : options(std::move(o)),
          sessions(options.clock),
          pool(options.databasePath, options.databasePassword) {}

    ServerOptions options;
    std::unique_ptr<HttpServer> server;
    SessionStore sessions;
    // Wall time as the clock moves: the sign-in counters are shared with the desktop program.
    std::chrono::system_clock::time_point wallStart = std::chrono::system_clock::now();
    std::chrono::steady_clock::time_point clockStart = options.clock();
    ReadPool pool;
    int boundPort = 0;
    std::mutex logMutex;
    std::mutex writeMutex;

    std::int64_t wallMs() const {
        const auto now =
            wallStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                            options.clock() - clockStart);
        return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch())
            .count();
    }

    bool tls() const { return !options.tlsCert.empty() || !options.tlsKey.empty(); }

    void log(const std::string &what) {
        const std::string line = "[" + store::LocalTimeText("%Y-%m-%d %H:%M:%S") + "] " + what;
        std::lock_guard lock(logMutex);
        if (options.log) {
            options.log(line);
        } else {
            std::fprintf(stderr, "%s\n", line.c_str());
            std::fflush(stderr);
        }
    }

    std::string cookieAttributes() const {
        return std::string("; Path=/; HttpOnly; SameSite=Strict") + (tls() ? "; Secure" : "");
    }

    static void html(Response &res, int status, const std::string &body) {
        res.status = status;
        res.set_content(body, "text/html; charset=utf-8");
    }

    static void redirect(Response &res, const std::string &to) {
        res.status = 303;
        res.set_header("Location", to);
    }

    void internalError(Response &res, const std::string &detail) {
        log("内部错误：" + detail);
        html(res, 500,
             MessagePage({"出错了", "", 0, "", false, 0}, "服务器暂时无法处理请求，请稍后再试。",
                         "/", "返回"));
    }

    // The signed-in judge of a request, checked against the roster as it is now.
    struct Signed {
        std::string token;
        Session session;
        InterviewRow interview;
        Frame frame;
    };

    std::optional<Signed> signedIn(const Request &req, store::Connection &conn) {
        const std::string token = cookie(req, kSessionCookie);
        if (!isToken(token)) {
            return std::nullopt;
        }
        auto session = sessions.find(token);
        if (!session) {
            return std::nullopt;
        }
        auto interview = FindInterview(conn, session->interview);
        auto judge = FindJudge(conn, session->interview, session->judge);
        if (!interview || !judge) {
            throw std::runtime_error(!interview ? interview.error() : judge.error());
        }
        if (!*interview || !*judge || (*judge)->key != session->judgeKey) {
            sessions.remove(token);  // the interview or the judge is gone from the roster
            return std::nullopt;
        }
        Frame frame{"评分", (*interview)->name, session->judge, session->csrf, false, 0};
        return Signed{token, *session, **interview, frame};
    }

    // Pages for a signed-in judge only; others are sent to sign in.
    template <class Handler>
    void withJudge(const Request &req, Response &res, Handler handler) {
        if (refuseBadText(req, res)) {
            return;
        }
        auto conn = pool.take();
        if (!conn) {
            internalError(res, conn.error());
            return;
        }
        auto who = signedIn(req, ***conn);
        if (!who) {
            if (req.method == "GET") {
                redirect(res, "/login");
            } else {
                html(res, 403,
                     MessagePage({"请重新登录", "", 0, "", false, 0}, kExpired, "/login", "登录"));
            }
            return;
        }
        if (req.method == "POST") {
            std::string csrf;
            if (!single(req, "csrf", csrf) || !SameSecret(csrf, who->session.csrf)) {
                log("拒绝无效的表单 地址=" + req.remote_addr +
                    " 评委=" + std::to_string(who->session.judge));
                html(res, 403, MessagePage(who->frame, kForged, "/score", "返回评分"));
                return;
            }
        }
        handler(***conn, *who);
    }

    void signInPage(const Request &req, Response &res, const std::string &message, int status,
                    const std::string &chosen = {}, const std::string &judge = {}) {
        auto conn = pool.take();
        if (!conn) {
            internalError(res, conn.error());
            return;
        }
        auto interviews = OpenInterviews(***conn);
        if (!interviews) {
            internalError(res, interviews.error());
            return;
        }
        std::string token = cookie(req, kSignInCookie);
        if (!isToken(token)) {
            token = RandomHex(kTokenBytes);
        }
        res.set_header("Set-Cookie", std::string(kSignInCookie) + "=" + token + cookieAttributes());
        html(res, status, SignInPage({*interviews, chosen, judge, message, token}));
    }

    void getLogin(const Request &req, Response &res) {
        auto conn = pool.take();
        if (conn && signedIn(req, ***conn)) {
            redirect(res, "/score");
            return;
        }
        signInPage(req, res, {}, 200);
    }

    void postLogin(const Request &req, Response &res) {
        if (refuseBadText(req, res)) {
            return;
        }
        std::string token, code, judgeText, password;
        if (!single(req, "token", token) || !single(req, "interview", code) ||
            !single(req, "judge", judgeText) || !single(req, "password", password)) {
            html(
                res, 400,
                MessagePage({"请求无效", "", 0, "", false, 0}, "请求无效。", "/login", "返回登录"));
            return;
        }
        const std::string address = req.remote_addr;
        const int number = judgeNumber(judgeText);
        const std::string shownJudge = number > 0 ? std::to_string(number) : std::string();
        const std::string expected = cookie(req, kSignInCookie);
        if (!isToken(expected) || !SameSecret(token, expected)) {
            log("登录被拒（页面已过期） 地址=" + address + " 评委=" + shownJudge);
            signInPage(req, res, "登录页面已过期，请重新输入。", 403, code, shownJudge);
            return;
        }
        auto conn = pool.take();
        if (!conn) {
            internalError(res, conn.error());
            return;
        }
        auto interview = FindInterview(***conn, code);
        if (!interview) {
            internalError(res, interview.error());
            return;
        }
        const bool open = *interview && (*interview)->allowWeb == "是";
        const std::string judgeKey =
            open && number > 0 ? code + "#" + std::to_string(number) : std::string();
        auto wait =
            store::signin::WaitMs(***conn, code, judgeKey.empty() ? 0 : number, address, wallMs());
        if (!wait) {
            internalError(res, wait.error());
            return;
        }
        if (*wait > 0) {
            log("登录被拒（失败次数过多） 地址=" + address + " 面试=" + code +
                " 评委=" + shownJudge);
            const auto seconds = (*wait + 999) / 1000;
            const std::string after = seconds < 60 ? std::to_string(seconds) + " 秒"
                                                   : std::to_string((seconds + 59) / 60) + " 分钟";
            signInPage(req, res, "登录失败次数过多，已暂停登录，请 " + after + "后再试。", 429,
                       code, shownJudge);
            return;
        }
        std::optional<JudgeRow> judge;
        if (!judgeKey.empty()) {
            auto found = FindJudge(***conn, code, number);
            if (!found) {
                internalError(res, found.error());
                return;
            }
            judge = *found;
        }
        // The comparison runs whether or not the judge exists, on eight characters each time.
        const std::string stored =
            judge && eightDigits(judge->password) ? judge->password : std::string("--------");
        const bool match =
            SameSecret(eightDigits(password) ? password : std::string("********"), stored) &&
            judge.has_value();
        if (!match) {
            if (Status st = store::signin::Failed(***conn, code, judgeKey.empty() ? 0 : number,
                                                  address, wallMs());
                !st) {
                log("无法记录登录失败：" + st.error());
            }
            log("登录失败 地址=" + address + " 面试=" + code + " 评委=" + shownJudge);
            signInPage(req, res, kWrongSignIn, 401, code, shownJudge);
            return;
        }
        if (Status st = store::signin::Succeeded(***conn, code, number, address); !st) {
            log("无法记录登录成功：" + st.error());
        }
        const std::string old = cookie(req, kSessionCookie);
        if (isToken(old)) {
            sessions.remove(old);
        }
        const std::string session = sessions.create({code, number, judge->key, {}});
        log("登录成功 地址=" + address + " 面试=" + code + " 评委=" + std::to_string(number));
        res.set_header("Set-Cookie",
                       std::string(kSessionCookie) + "=" + session + cookieAttributes());
        redirect(res, "/score");
    }

    void postLogout(const Request &req, Response &res) {
        withJudge(req, res, [&](store::Connection &, const Signed &who) {
            sessions.remove(who.token);
            log("退出 地址=" + req.remote_addr + " 面试=" + who.session.interview +
                " 评委=" + std::to_string(who.session.judge));
            res.set_header("Set-Cookie",
                           std::string(kSessionCookie) + "=; Max-Age=0" + cookieAttributes());
            redirect(res, "/login");
        });
    }

    // The scoring page with the subject and candidate chosen, and the form's values and errors.
    // Without the lists, only what a submission needs is read: the items and the candidate.
    Result<ScoreView> scoreView(store::Connection &conn, const Signed &who,
                                const std::string &subject, const std::string &candidate,
                                bool withLists = true) {
        ScoreView view;
        if (who.interview.allowWeb != "是") {
            view.closed = true;
            return view;
        }
        const std::string &code = who.session.interview;
        auto items = Items(conn, code);
        if (!items) {
            return Error{items.error()};
        }
        view.items = *items;
        if (!candidate.empty()) {
            auto c = FindCandidate(conn, code, candidate, who.session.judge);
            if (!c) {
                return Error{c.error()};
            }
            view.candidate = *c;
        }
        view.subject = view.candidate ? view.candidate->subject : subject;
        if (Status st = withLists ? addLists(conn, who, view) : Status(); !st) {
            return Error{st.error()};
        }
        return view;
    }

    // The subjects and the chosen subject's candidates, marked with this judge's submissions.
    Status addLists(store::Connection &conn, const Signed &who, ScoreView &view) {
        const std::string &code = who.session.interview;
        auto subjects = Subjects(conn, code);
        if (!subjects) {
            return Error{subjects.error()};
        }
        view.subjects = *subjects;
        if (std::find(view.subjects.begin(), view.subjects.end(), view.subject) ==
            view.subjects.end()) {
            view.subject = view.subjects.empty() ? std::string() : view.subjects.front();
        }
        auto candidates = Candidates(conn, code, view.subject, who.session.judge);
        if (!candidates) {
            return Error{candidates.error()};
        }
        view.candidates = *candidates;
        return {};
    }

    void getScore(const Request &req, Response &res) {
        withJudge(req, res, [&](store::Connection &conn, const Signed &who) {
            std::string subject, candidate;
            if (!single(req, "subject", subject) || !single(req, "candidate", candidate)) {
                html(res, 400, MessagePage(who.frame, "请求无效。", "/score", "返回评分"));
                return;
            }
            auto view = scoreView(conn, who, subject, candidate);
            if (view && view->candidate && !subject.empty() &&
                view->candidate->subject != subject) {
                // Without scripts the form sends the new subject with the old candidate.
                view = scoreView(conn, who, subject, {});
            }
            if (!view) {
                internalError(res, view.error());
                return;
            }
            html(res, 200, ScorePage(who.frame, *view));
        });
    }

    void postSubmit(const Request &req, Response &res) {
        withJudge(req, res,
                  [&](store::Connection &conn, const Signed &who) { submit(req, res, conn, who); });
    }

    void submit(const Request &req, Response &res, store::Connection &conn, const Signed &who) {
        std::string key, confirm;
        if (!single(req, "candidate", key) || !single(req, "confirm", confirm)) {
            html(res, 400, MessagePage(who.frame, "请求无效。", "/score", "返回评分"));
            return;
        }
        const std::string &code = who.session.interview;
        const int judge = who.session.judge;
        auto view = scoreView(conn, who, {}, key, false);
        if (!view) {
            internalError(res, view.error());
            return;
        }
        if (view->closed) {
            log("提交被拒（未开放） 地址=" + req.remote_addr + " 面试=" + code +
                " 评委=" + std::to_string(judge));
            html(res, 403, MessagePage(who.frame, kNotOpened, "/score", "返回评分"));
            return;
        }
        if (!view->candidate) {
            log("提交被拒（考生不属于本场面试） 地址=" + req.remote_addr + " 面试=" + code +
                " 评委=" + std::to_string(judge));
            html(res, 400,
                 MessagePage(who.frame, "所选考生不属于本场面试，评分没有保存。", "/score",
                             "返回评分"));
            return;
        }
        const CandidateRow candidate = *view->candidate;
        // Read and check every value of the form.
        std::vector<std::string> names;
        if (view->items.empty()) {
            names.push_back("total");
        }
        for (std::size_t k = 1; k <= view->items.size(); ++k) {
            names.push_back("item" + std::to_string(k));
        }
        std::vector<double> scores;
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::string value;
            const bool once = single(req, names[i], value);
            value = std::string(store::TrimBlanks(value));
            view->values[names[i]] = value.size() > 40 ? std::string() : value;
            const std::string label =
                view->items.empty() ? std::string("总分") : "“" + view->items[i].name + "”的分数";
            auto checked = once ? CheckScore(value, label) : Result<double>(Error{label + "重复"});
            if (!checked) {
                view->errors.push_back(checked.error());
                continue;
            }
            scores.push_back(*checked);
            texts.push_back(value);
        }
        if (!view->errors.empty()) {
            if (Status st = addLists(conn, who, *view); !st) {
                internalError(res, st.error());
                return;
            }
            html(res, 400, ScorePage(who.frame, *view));
            return;
        }
        if (candidate.submitted && confirm != "1") {
            html(res, 200, ConfirmPage(who.frame, candidate, view->items, view->values));
            return;
        }
        const std::string pwFs =
            view->items.empty()
                ? texts.front()
                : ScoreString(store::FormatScore(ItemTotal(view->items, scores)), texts);
        std::string error;
        {
            // One submission at a time from this server: each still commits on its own, but the
            // page threads queue here instead of polling the database's write lock.
            std::lock_guard writing(writeMutex);
            error = SubmitScores(options.databasePath, options.databasePassword, code,
                                 candidate.key, std::to_string(judge), pwFs, req.remote_addr);
        }
        const std::string who_ = " 地址=" + req.remote_addr + " 面试=" + code +
                                 " 评委=" + std::to_string(judge) + " 考生=" + candidate.key;
        if (!error.empty()) {
            log("提交未成功" + who_ + " 原因=" + error);
            html(res, 200, RefusedPage(who.frame, candidate, error));
            return;
        }
        log("提交评分" + who_ + " 分数=" + pwFs);
        auto receipt = ReadReceipt(conn, code, candidate.key, judge, view->items.size());
        if (!receipt) {
            internalError(res, receipt.error());
            return;
        }
        html(res, 200, ReceiptPage(who.frame, candidate, view->items, *receipt));
    }

    void getMine(const Request &req, Response &res) {
        withJudge(req, res, [&](store::Connection &conn, const Signed &who) {
            auto items = Items(conn, who.session.interview);
            if (!items) {
                internalError(res, items.error());
                return;
            }
            auto rows =
                MySubmissions(conn, who.session.interview, who.session.judge, items->size());
            if (!rows) {
                internalError(res, rows.error());
                return;
            }
            Frame frame = who.frame;
            frame.title = "我的提交记录";
            html(res, 200, SubmissionsPage(frame, *rows));
        });
    }

    void getDisplay(const Request &req, Response &res) {
        std::string code, key;
        if (!single(req, "interview", code) || !single(req, "key", key)) {
            res.status = 400;
            return;
        }
        if (!options.displayKey.empty() && !SameSecret(key, options.displayKey)) {
            res.status = 404;  // as if there were no display
            return;
        }
        auto conn = pool.take();
        if (!conn) {
            internalError(res, conn.error());
            return;
        }
        if (code.empty()) {
            auto open = OpenInterviews(***conn);
            if (!open) {
                internalError(res, open.error());
                return;
            }
            html(res, 200, DisplayChoicePage(*open, options.displayKey));
            return;
        }
        auto interview = FindInterview(***conn, code);
        if (!interview) {
            internalError(res, interview.error());
            return;
        }
        if (!*interview || (*interview)->allowWeb != "是") {
            res.status = 404;
            return;
        }
        auto rows = DisplayRows(***conn, **interview);
        if (!rows) {
            internalError(res, rows.error());
            return;
        }
        html(res, 200, DisplayPage(**interview, *rows));
    }

    void errorPage(const Request &, Response &res) {
        if (!res.body.empty()) {
            return;
        }
        std::string text = "请求无效。";
        std::string link = "/", linkText = "返回首页";
        if (res.status == 301 || res.status == 426) {
            // Plain HTTP on the TLS port.
            text = "本服务器只接受加密连接，请在浏览器中输入以 https:// 开头的地址。";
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

    // Every text a request carries must be well-formed UTF-8 before a handler reads it. The path
    // and query are checked before routing, a form's fields (read with the body) by its handler.
    bool refuseBadText(const Request &req, Response &res) {
        bool valid = ValidText(req.path);
        for (const auto &[name, value] : req.params) {
            valid = valid && ValidText(name) && ValidText(value);
        }
        if (valid) {
            return false;
        }
        log("拒绝无效的文本 地址=" + req.remote_addr);
        html(res, 400,
             MessagePage({"请求无效", "", 0, "", false, 0}, "提交的内容不是有效的文本，没有保存。",
                         "/", "返回首页"));
        return true;
    }

    void route(const Request &req, Response &res) {
        const std::string &path = req.path;
        const bool get = req.method == "GET", post = req.method == "POST";
        if (refuseBadText(req, res)) {
            return;
        }
        if (get && path == "/") {
            auto conn = pool.take();
            redirect(res, conn && signedIn(req, ***conn) ? "/score" : "/login");
        } else if (get && path == "/login") {
            getLogin(req, res);
        } else if (post && path == "/login") {
            postLogin(req, res);
        } else if (post && path == "/logout") {
            postLogout(req, res);
        } else if (get && path == "/score") {
            getScore(req, res);
        } else if (post && path == "/submit") {
            postSubmit(req, res);
        } else if (get && path == "/mine") {
            getMine(req, res);
        } else if (get && path == "/display" && options.display) {
            getDisplay(req, res);
        } else if (get && path == "/static/style.css") {
            res.set_content(kStyleSheet, "text/css; charset=utf-8");
        } else if (get && path == "/static/app.js") {
            res.set_content(kScript, "text/javascript; charset=utf-8");
        } else {
            res.status = 404;
        }
    }

    static void securityHeaders(Response &res) {
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; "
                       "form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("X-Frame-Options", "DENY");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("Cache-Control", "no-store");
    }

    void handle(const Request &req, Response &res) {
        try {
            route(req, res);
        } catch (const std::exception &e) {
            res = Response{};
            internalError(res, e.what());
        } catch (...) {
            res = Response{};
            internalError(res, "未知错误");
        }
        if (res.status >= 400) {
            errorPage(req, res);
        }
        securityHeaders(res);
    }
};

JudgeServer::JudgeServer(ServerOptions options) : m(std::make_unique<Impl>(std::move(options))) {}

JudgeServer::~JudgeServer() {
    stop();
}

Status JudgeServer::bind() {
    const ServerOptions &o = m->options;
    if (o.tlsCert.empty() != o.tlsKey.empty()) {
        return Error{"设置文件中 tls_cert 和 tls_key 须同时填写"};
    }
    HttpLimits limits;
    limits.requestDeadline = o.readTimeout;
    limits.keepAlive = o.keepAlive;
    limits.writeDeadline = o.readTimeout;
    limits.maxBody = kMaxBody;
    limits.workerThreads = std::max(2, o.threads);
    limits.maxConnections = o.maxConnections;
    limits.maxPerAddress = o.maxPerAddress;
    Impl *impl = m.get();
    m->server = std::make_unique<HttpServer>(
        limits, [impl](const Request &req, Response &res) { impl->handle(req, res); },
        [impl](Response &res) {
            impl->errorPage(Request{}, res);
            Impl::securityHeaders(res);
        });
    if (m->tls()) {
        if (Status st = m->server->useTls(o.tlsCert, o.tlsKey); !st) {
            return st;
        }
    }
    {
        auto conn = m->pool.take();
        if (!conn) {
            return Error{conn.error()};
        }
        if (Status st = store::AddOwnTables(***conn); !st) {
            return st;
        }
    }
    if (Status st = m->server->bind(o.listen, o.port); !st) {
        return st;
    }
    m->boundPort = m->server->port();
    return {};
}

int JudgeServer::port() const {
    return m->boundPort;
}

bool JudgeServer::tls() const {
    return m->tls();
}

void JudgeServer::run() {
    if (m->server) {
        m->server->run();
    }
}

void JudgeServer::stop() {
    if (m->server) {
        m->server->stop();
    }
}

bool JudgeServer::running() const {
    return m->server && m->server->running();
}

}  // namespace corvane::webserver
