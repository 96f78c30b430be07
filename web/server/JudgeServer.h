#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "store/Result.h"
#include "web/server/Sessions.h"

namespace corvane::webserver {

struct ServerOptions {
    std::string databasePath;
    std::string databasePassword;
    std::string listen = "0.0.0.0";
    int port = 8080;              // 0 picks a free port
    std::string tlsCert, tlsKey;  // both set: HTTPS only
    bool display = false;         // the room's result display
    std::string displayKey;       // the key its address must carry; empty: open to all
    // The waiting room's calling screen and the candidate's timer, each with the key its address
    // must carry (empty: the screen does not exist).
    std::string callKey;
    std::string timerKey;
    std::string room;  // [centre] room: the room whose countdown the timer shows by default
    Clock clock = [] { return std::chrono::steady_clock::now(); };
    // The server's log: every sign-in attempt and submission, one line each.
    std::function<void(const std::string &)> log;
    int threads = 16;                      // worker threads running the pages
    std::chrono::seconds readTimeout{10};  // a request not fully sent in time is dropped
    std::chrono::seconds keepAlive{5};     // an idle kept-alive connection is closed after it
    std::size_t maxConnections = 1024;     // open connections in all
    std::size_t maxPerAddress = 256;       // from one address
};

// The judges' web server: sign-in, scoring, own submissions, countdown and result display, on a
// few threads that wait on every connection at once and a bounded pool of page threads. Submissions
// go through the web scoring object.
class JudgeServer final {
public:
    explicit JudgeServer(ServerOptions options);
    ~JudgeServer();
    JudgeServer(const JudgeServer &) = delete;
    JudgeServer &operator=(const JudgeServer &) = delete;

    // Binds the listening socket; afterwards port() is the port in use.
    Status bind();
    int port() const;
    bool tls() const;
    // Serves until stop(); requests in flight are finished first.
    void run();
    void stop();
    bool running() const;
    // Connections open now (for tests).
    std::size_t connections() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace corvane::webserver
