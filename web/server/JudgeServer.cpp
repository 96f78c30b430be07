/*
 * Builds the judges' web server from its options. Impl holds the shared ServerContext and the
 * HttpServer, and every request passes through handle: it routes by method and path, turns an
 * exception into an internal-error answer, and then adds the error page and the security headers.
 * bind must come before run. It checks the TLS settings, fills in the HTTP limits, creates the
 * server with handle as its page callback, adds the program's own tables over a pooled connection,
 * and only then binds the socket. The destructor stops the server and destroys it while the
 * context still exists.
 */
#include "web/server/JudgeServer.h"

#include "store/Database.h"
#include "web/server/Assets.h"
#include "web/server/DisplayRoutes.h"
#include "web/server/HttpServer.h"
#include "web/server/Pages.h"
#include "web/server/RequestGuards.h"
#include "web/server/ScoreRoutes.h"
#include "web/server/ScreenAssets.h"
#include "web/server/ScreenRoutes.h"
#include "web/server/ServerContext.h"
#include "web/server/SignInRoutes.h"

namespace corvane::webserver {

namespace {

// Largest request body accepted: 64 × 1024 = 65536 bytes, passed to the server as limits.maxBody.
constexpr std::size_t kMaxBody = 64 * 1024;

}  // namespace

struct JudgeServer::Impl {
    explicit Impl(ServerOptions o) : ctx(std::move(o)) {}

    // The context outlives the server: its page threads use it until they have finished.
    ServerContext ctx;
    std::unique_ptr<HttpServer> server;
    int boundPort = 0;

    // RefuseBadText runs before any route, so a request it refuses reaches no page. The optional
    // screens exist only when enabled: /display needs options.display, /call and /call/state need
    // a non-empty callKey, and /timer and /timer/state need a non-empty timerKey. When a screen is
    // off, its path falls through to the 404 branch like any unknown path or method.
    void route(const Request &req, Response &res) {
        const std::string &path = req.path;
        const bool get = req.method == "GET", post = req.method == "POST";
        if (RefuseBadText(ctx, req, res)) {
            return;
        }
        if (get && path == "/") {
            GetHome(ctx, req, res);
        } else if (get && path == "/login") {
            GetLogin(ctx, req, res);
        } else if (post && path == "/login") {
            PostLogin(ctx, req, res);
        } else if (post && path == "/logout") {
            PostLogout(ctx, req, res);
        } else if (get && path == "/score") {
            GetScore(ctx, req, res);
        } else if (post && path == "/submit") {
            PostSubmit(ctx, req, res);
        } else if (get && path == "/mine") {
            GetMine(ctx, req, res);
        } else if (get && path == "/display" && ctx.options.display) {
            GetDisplay(ctx, req, res);
        } else if (get && !ctx.options.callKey.empty() && path == "/call") {
            GetCallScreen(ctx, req, res);
        } else if (get && !ctx.options.callKey.empty() && path == "/call/state") {
            GetCallState(ctx, req, res);
        } else if (get && !ctx.options.timerKey.empty() && path == "/timer") {
            GetTimerScreen(ctx, req, res);
        } else if (get && !ctx.options.timerKey.empty() && path == "/timer/state") {
            GetTimerState(ctx, req, res);
        } else if (get && path == "/static/screens.css") {
            res.set_content(kScreenStyleSheet, "text/css; charset=utf-8");
        } else if (get && path == "/static/screens.js") {
            res.set_content(kScreenScript, "text/javascript; charset=utf-8");
        } else if (get && path == "/static/style.css") {
            res.set_content(kStyleSheet, "text/css; charset=utf-8");
        } else if (get && path == "/static/app.js") {
            res.set_content(kScript, "text/javascript; charset=utf-8");
        } else {
            res.status = 404;
        }
    }

    // After an exception, the partly filled response is replaced by a fresh one, so nothing the
    // route had already set is mixed into the internal-error answer. Any status of 400 or more
    // gets the error page, whether it came from a route, the 404 branch or internalError. Every
    // response gets the security headers.
    void handle(const Request &req, Response &res) {
        try {
            route(req, res);
        } catch (const std::exception &e) {
            res = Response{};
            ctx.internalError(res, e.what());
        } catch (...) {
            res = Response{};
            ctx.internalError(res, "未知错误");
        }
        if (res.status >= 400) {
            ErrorPage(res);
        }
        SecurityHeaders(res);
    }
};

JudgeServer::JudgeServer(ServerOptions options) : m(std::make_unique<Impl>(std::move(options))) {}

// Stopping first and then resetting the server while m still holds the context lets the page
// threads finish before ctx is destroyed.
JudgeServer::~JudgeServer() {
    stop();
    m->server.reset();  // its page threads end before the context goes
}

Status JudgeServer::bind() {
    const ServerOptions &o = m->ctx.options;
    // Setting only one of the two is refused. Both empty means plain HTTP; both set means TLS.
    if (o.tlsCert.empty() != o.tlsKey.empty()) {
        return Error{"设置文件中 tls_cert 和 tls_key 须同时填写"};
    }
    HttpLimits limits;
    limits.requestDeadline = o.readTimeout;
    limits.keepAlive = o.keepAlive;
    limits.writeDeadline = o.readTimeout;
    limits.maxBody = kMaxBody;
    // At least 2 worker threads, even when the options ask for 0 or 1.
    limits.workerThreads = std::max(2, o.threads);
    limits.maxConnections = o.maxConnections;
    limits.maxPerAddress = o.maxPerAddress;
    // The page callback captures the raw Impl pointer. This is valid only because the destructor
    // destroys the server before Impl.
    Impl *impl = m.get();
    m->server = std::make_unique<HttpServer>(
        limits, [impl](const Request &req, Response &res) { impl->handle(req, res); },
        [](Response &res) {
            ErrorPage(res);
            SecurityHeaders(res);
        });
    if (m->ctx.tls()) {
        if (Status st = m->server->useTls(o.tlsCert, o.tlsKey); !st) {
            return st;
        }
    }
    {
        // The block ends the lease, so its destructor returns the connection to the pool before
        // the socket is bound. ***conn passes through the Result, the unique_ptr and the Lease to
        // reach the Connection.
        auto conn = m->ctx.pool.take();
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
    // With port 0 a free port is picked, so the port actually bound is kept for port().
    m->boundPort = m->server->port();
    return {};
}

int JudgeServer::port() const {
    return m->boundPort;
}

bool JudgeServer::tls() const {
    return m->ctx.tls();
}

// run and stop do nothing until bind has created the server.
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

// Reports 0 while no server exists.
std::size_t JudgeServer::connections() const {
    return m->server ? m->server->connections() : 0;
}

}  // namespace corvane::webserver
