#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "web/server/HttpServer.h"
#include "web/server/JudgeData.h"
#include "web/server/JudgeServer.h"
#include "web/server/Sessions.h"
#include "web/server/SubmitQueue.h"

namespace corvane::webserver {

// What every route of the judges' server shares: its options, the signed-in judges, the read
// connections, the submission writer and the log.
struct ServerContext {
    explicit ServerContext(ServerOptions o);

    ServerOptions options;
    SessionStore sessions;
    ReadPool pool;
    SubmitQueue submissions;
    // Wall time as the clock moves: the sign-in counters are shared with the desktop program.
    std::chrono::system_clock::time_point wallStart = std::chrono::system_clock::now();
    std::chrono::steady_clock::time_point clockStart;
    std::mutex logMutex;

    std::int64_t wallMs() const;
    bool tls() const { return !options.tlsCert.empty() || !options.tlsKey.empty(); }
    // One line of the server's log, with the local time.
    void log(const std::string &what);
    // The attributes of every cookie the server sets.
    std::string cookieAttributes() const;
    // Logs the detail and answers with the general error page.
    void internalError(Response &res, const std::string &detail);
};

// The text as one line of the log: control characters and backslashes escaped ("\x0a", "\\").
std::string LogSafe(std::string_view text);

// An HTML answer with the status.
void SendHtml(Response &res, int status, const std::string &body);
// A "see other" answer to the path.
void SendRedirect(Response &res, const std::string &to);

}  // namespace corvane::webserver
