#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "store/Result.h"

namespace corvane::webserver {

// One request as the pages see it: the path decoded, the query's and an urlencoded form's fields
// together in `params`.
struct Request {
    std::string method;
    std::string path;
    std::string host;  // the Host header
    std::multimap<std::string, std::string> params;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string remote_addr;

    std::string get_header_value(const std::string &name) const;
    std::size_t get_param_value_count(const std::string &name) const;
    std::string get_param_value(const std::string &name) const;
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    void set_header(const std::string &name, const std::string &value);
    void set_content(std::string content, const std::string &type);
};

// Header names compared as HTTP compares them: without regard to case.
bool SameHeaderName(std::string_view a, std::string_view b);
// Decodes %XX escapes (and "+" as a blank when `plus`); a malformed escape stays as it is.
std::string DecodeUrl(std::string_view text, bool plus);
// The fields of "a=1&b=2" text, decoded.
void ParseFields(std::string_view text, std::multimap<std::string, std::string> &into);

struct HttpLimits {
    std::chrono::seconds requestDeadline{10};  // a request's head and body, from its first byte
    std::chrono::seconds keepAlive{5};         // idle between requests
    std::chrono::seconds writeDeadline{10};
    std::size_t maxHeader = 16 * 1024;
    std::size_t maxBody = 64 * 1024;
    std::size_t maxFormBody = 8 * 1024;  // of a form's fields
    std::size_t maxConnections = 1024;   // lowered to what the open-file limit allows
    std::size_t maxPerAddress = 256;
    int ioThreads = 2;
    int workerThreads = 16;
};

// An event-driven HTTP/1.1 server: a few threads wait on every connection at once, so slow or
// idle clients cost a socket each and never a thread; complete requests are handed to a pool
// of worker threads. When the connections of one address reach their bound, its one that has
// waited longest for a request (at least a second) is closed to make room. When all connections
// are taken, a client from an address holding fewer than the busiest address gets the place of
// the busiest address's connection waiting longest for a request; failing that, the connection
// that has waited longest (at least a second) gives way; without one, the new connection is
// closed. With a certificate and key it
// speaks TLS only, and a plain request on its port is sent to the https address.
class HttpServer final {
public:
    using Handler = std::function<void(const Request &, Response &)>;

    // `handler` answers every request; `errorPage` fills the body of an answer the server gives
    // itself (a malformed or oversized request), with its status set.
    HttpServer(HttpLimits limits, Handler handler, std::function<void(Response &)> errorPage);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Reads the certificate chain and key (PEM) for TLS.
    Status useTls(const std::string &certFile, const std::string &keyFile);
    // Binds and listens; port 0 picks a free port.
    Status bind(const std::string &address, int port);
    int port() const;
    // Serves until stop(); requests in flight are answered first.
    void run();
    void stop();
    bool running() const;
    // Connections open now (for tests).
    std::size_t connections() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m;
};

}  // namespace corvane::webserver
