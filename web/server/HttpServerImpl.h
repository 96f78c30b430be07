#pragma once

// The inside of HttpServer, shared by the server (HttpServer.cpp) and its connections
// (HttpConnection.cpp); nothing else includes it.
#include <sys/resource.h>

// Before Asio, whose headers use std::exchange without including it.
#include <utility>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/core/detect_ssl.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "web/server/HttpServer.h"

namespace corvane::webserver {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using SteadyTime = std::chrono::steady_clock::time_point;

struct SessionBase;

struct HttpServer::Impl {
    Impl(HttpLimits l, Handler h, std::function<void(Response &)> e)
        : limits(l), handler(std::move(h)), errorPage(std::move(e)) {
        // Every waiting client costs a descriptor: take what the system allows.
        rlimit lim{};
        if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
            if (lim.rlim_cur < lim.rlim_max) {
                lim.rlim_cur = lim.rlim_max;
                setrlimit(RLIMIT_NOFILE, &lim);
                getrlimit(RLIMIT_NOFILE, &lim);
            }
            const auto room = lim.rlim_cur > 256 ? lim.rlim_cur - 128 : 128;
            limits.maxConnections = std::min<std::size_t>(limits.maxConnections, room);
        }
        ioc = std::make_unique<net::io_context>(std::max(1, limits.ioThreads));
        workers.emplace(static_cast<std::size_t>(std::max(1, limits.workerThreads)));
        acceptor.emplace(*ioc);
    }
    ~Impl() {
        acceptor.reset();
        workers->join();
        workers.reset();
        ioc.reset();  // ends the connections left, before the TLS context goes
    }

    HttpLimits limits;
    Handler handler;
    std::function<void(Response &)> errorPage;
    std::optional<ssl::context> tls;
    std::atomic<bool> stopping{false}, isRunning{false};
    int boundPort = 0;

    // Every open connection, for the bounds: whether it waits for a request and since when.
    struct Entry {
        std::string address;
        bool waiting = true;
        SteadyTime since;
        std::weak_ptr<SessionBase> session;
    };
    mutable std::mutex mutex;
    std::uint64_t nextId = 0;
    std::unordered_map<std::uint64_t, Entry> entries;
    std::unordered_map<std::string, std::size_t> perAddress;

    std::unique_ptr<net::io_context> ioc;
    std::optional<net::thread_pool> workers;
    std::optional<tcp::acceptor> acceptor;

    // Makes room for a new connection from the address; 0 when there is none to make.
    std::uint64_t admit(const std::string &address);
    void attach(std::uint64_t id, const std::weak_ptr<SessionBase> &session);
    void setWaiting(std::uint64_t id, bool waiting);
    void leave(std::uint64_t id);
    void closeWaiting();

    void accept();
    void onAccept(tcp::socket socket);
    void respondError(int status, Response &res) {
        res.status = status;
        if (errorPage) {
            errorPage(res);
        }
    }
};

// One open connection, from its acceptance to its close.
struct SessionBase : std::enable_shared_from_this<SessionBase> {
    SessionBase(HttpServer::Impl &s, std::uint64_t i, std::string a)
        : server(s), id(i), address(std::move(a)) {}
    virtual ~SessionBase() {
        if (owns) {
            server.leave(id);
        }
    }
    SessionBase(const SessionBase &) = delete;
    SessionBase &operator=(const SessionBase &) = delete;
    // Closes the connection from any thread.
    virtual void close() = 0;

    HttpServer::Impl &server;
    std::uint64_t id;
    std::string address;
    bool owns = true;  // the connection's place in the bounds is this object's
};

// Takes over an accepted connection that has its place in the bounds under `id`: plain HTTP, or
// on a TLS port the detection of a TLS hello first.
void StartConnection(HttpServer::Impl &server, std::uint64_t id, const std::string &address,
                     tcp::socket socket);

}  // namespace corvane::webserver
