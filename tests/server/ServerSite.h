#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestDatabase.h"
#include "web/server/JudgeServer.h"

namespace corvane::test {

// Every row of every table as text, for "nothing was written" checks.
std::map<std::string, std::vector<std::string>> DumpTables(store::Connection &conn);

// A fresh database with one open interview (two items of 40 and 60 percent, three judges, five
// candidates of one subject) and one closed interview, served on a free loopback port with a
// clock the test moves.
class ServerSite final {
public:
    static constexpr const char *kOpen = "20240619090000";
    static constexpr const char *kClosed = "20240618090000";
    static constexpr const char *kOtherCandidate = "202406180001";  // of the closed interview
    static constexpr const char *kDisplayKey = "0123456789abcdef0123";
    // The waiting room's calling screen and the candidate's timer are always on.
    static constexpr const char *kCallKey = "CallScreenKey0123456789";
    static constexpr const char *kTimerKey = "TimerScreenKey0123456789";
    static constexpr const char *kRoom = "第3考场";

    // `deadline`: the time a request may take to arrive (short, so stalled clients end soon).
    explicit ServerSite(bool withItems = true, int judges = 3, int candidates = 5,
                        bool display = false,
                        std::chrono::seconds deadline = std::chrono::seconds(1));
    ~ServerSite();

    TestDatabase db;
    int port() const { return m_server->port(); }
    std::size_t connections() const { return m_server->connections(); }
    static std::string password(int judge) { return std::to_string(12345670 + judge); }
    static std::string candidate(int n);  // person key of candidate n of the open interview

    void advance(std::chrono::seconds by) { m_offset += by.count(); }
    std::vector<std::string> log();
    // Stops the server and starts it again on the same database (on another free port).
    void restart();

private:
    void start();

    webserver::ServerOptions m_options;
    std::atomic<long long> m_offset{0};
    std::mutex m_logMutex;
    std::vector<std::string> m_log;
    std::unique_ptr<webserver::JudgeServer> m_server;
    std::thread m_thread;
};

// A judge's browser: keeps the cookies, reads the anti-forgery token from the pages.
class JudgeClient final {
public:
    explicit JudgeClient(int port);

    httplib::Result get(const std::string &path);
    httplib::Result post(const std::string &path, const httplib::Params &form);
    // Signs in; returns the status of the answer (303 on success).
    int signIn(const std::string &interview, int judge, const std::string &password);
    // The anti-forgery token of the scoring page, "" when not signed in.
    std::string csrf();
    // Submits the values for a candidate with the session's token.
    httplib::Result submit(const std::string &candidate, httplib::Params values,
                           bool confirm = false);

    std::map<std::string, std::string> cookies;
    std::string lastBody;  // of the last answer
    httplib::Client http;

private:
    void keepCookies(const httplib::Result &r);
    httplib::Headers headers() const;
};

// The text of the element with the id in an HTML page, "" when there is none.
std::string ElementText(const std::string &html, const std::string &id);

}  // namespace corvane::test
