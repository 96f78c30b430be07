#include "web/server/HttpServer.h"

#include <sys/resource.h>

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

namespace corvane::webserver {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using SteadyTime = std::chrono::steady_clock::time_point;

// ---- Request and response ----

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::string Request::get_header_value(const std::string &name) const {
    for (const auto &[n, v] : headers) {
        if (sameName(n, name)) {
            return v;
        }
    }
    return {};
}

std::size_t Request::get_param_value_count(const std::string &name) const {
    return params.count(name);
}

std::string Request::get_param_value(const std::string &name) const {
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

void Response::set_header(const std::string &name, const std::string &value) {
    // Header values never carry line breaks, whatever a caller passes.
    if (name.find_first_of("\r\n") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos) {
        return;
    }
    headers.emplace_back(name, value);
}

void Response::set_content(std::string content, const std::string &type) {
    body = std::move(content);
    std::erase_if(headers, [](const auto &h) { return sameName(h.first, "Content-Type"); });
    headers.emplace_back("Content-Type", type);
}

std::string DecodeUrl(std::string_view text, bool plus) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += plus && c == '+' ? ' ' : c;
    }
    return out;
}

void ParseFields(std::string_view text, std::multimap<std::string, std::string> &into) {
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('&', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view part = text.substr(pos, end - pos);
        if (!part.empty()) {
            const auto eq = part.find('=');
            into.emplace(DecodeUrl(part.substr(0, eq), true),
                         eq == std::string_view::npos ? std::string()
                                                      : DecodeUrl(part.substr(eq + 1), true));
        }
        pos = end + 1;
    }
}

// ---- The server ----

namespace {

struct SessionBase;

}  // namespace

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

namespace {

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

bool isParseError(const beast::error_code &ec) {
    return ec.category() == beast::http::make_error_code(http::error::bad_method).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message;
}

// A host name as a browser sends it, safe to put into a Location header.
bool plainHost(const std::string &host) {
    return !host.empty() && host.size() < 256 &&
           host.find_first_not_of(
               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") ==
               std::string::npos;
}

template <class Stream>
class Session final : public SessionBase {
public:
    // `plainOnTls`: a plain request on the TLS port, answered with the https address.
    Session(HttpServer::Impl &s, std::uint64_t i, std::string a, Stream &&stream,
            beast::flat_buffer buffer, bool plainOnTls)
        : SessionBase(s, i, std::move(a)),
          m_stream(std::move(stream)),
          m_buffer(std::move(buffer)),
          m_plainOnTls(plainOnTls) {}

    void close() override {
        auto self = shared_from_this();
        net::post(lowest().get_executor(), [self, this] { lowest().close(); });
    }

    void handshake() {
        if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
            lowest().expires_after(server.limits.requestDeadline);
            auto self = shared_from_this();
            m_stream.async_handshake(ssl::stream_base::server, m_buffer.data(),
                                     [self, this](beast::error_code ec, std::size_t used) {
                                         if (ec) {
                                             return;  // dropped
                                         }
                                         m_buffer.consume(used);
                                         waitNext();
                                     });
        }
    }

    void waitNext() {
        if (server.stopping) {
            end();
            return;
        }
        server.setWaiting(id, true);
        if (m_served > 0 && m_buffer.size() == 0) {
            // Idle between requests: the keep-alive time, then a request's own deadline.
            lowest().expires_after(server.limits.keepAlive);
            auto self = shared_from_this();
            m_stream.async_read_some(m_buffer.prepare(4096),
                                     [self, this](beast::error_code ec, std::size_t n) {
                                         if (ec) {
                                             end();
                                             return;
                                         }
                                         m_buffer.commit(n);
                                         readRequest();
                                     });
            return;
        }
        readRequest();
    }

private:
    beast::tcp_stream &lowest() { return beast::get_lowest_layer(m_stream); }

    void readRequest() {
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(server.limits.maxHeader));
        m_parser->body_limit(server.limits.maxBody);
        lowest().expires_after(server.limits.requestDeadline);
        auto self = shared_from_this();
        http::async_read(m_stream, m_buffer, *m_parser,
                         [self, this](beast::error_code ec, std::size_t) { onRead(ec); });
    }

    void onRead(beast::error_code ec) {
        if (ec == http::error::body_limit) {
            refuse(413);
        } else if (ec == http::error::header_limit) {
            refuse(431);
        } else if (ec && isParseError(ec)) {
            refuse(400);
        } else if (ec) {
            end();  // closed, timed out or evicted
        } else {
            server.setWaiting(id, false);
            ++m_served;
            m_request = m_parser->release();
            if (m_plainOnTls) {
                redirect();
            } else {
                dispatch();
            }
        }
    }

    void refuse(int status) {
        server.setWaiting(id, false);
        auto res = std::make_shared<Response>();
        server.respondError(status, *res);
        write(res, false, false);
    }

    void redirect() {
        auto res = std::make_shared<Response>();
        const std::string host(m_request[http::field::host]);
        if (plainHost(host)) {
            res->status = 301;
            res->set_header("Location", "https://" + host + "/");
        } else {
            res->status = 426;
        }
        server.errorPage(*res);
        write(res, false, m_request.method() == http::verb::head);
    }

    void dispatch() {
        auto req = std::make_shared<Request>();
        req->method = std::string(m_request.method_string());
        const std::string_view target(m_request.target().data(), m_request.target().size());
        const auto q = target.find('?');
        req->path = DecodeUrl(target.substr(0, q), false);
        if (q != std::string_view::npos) {
            ParseFields(target.substr(q + 1), req->params);
        }
        for (const auto &field : m_request) {
            req->headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        req->host = std::string(m_request[http::field::host]);
        const std::string type(m_request[http::field::content_type]);
        if (sameName(type.substr(0, std::min<std::size_t>(type.size(), 33)),
                     "application/x-www-form-urlencoded")) {
            if (m_request.body().size() > server.limits.maxFormBody) {
                refuse(413);
                return;
            }
            ParseFields(m_request.body(), req->params);
        }
        req->remote_addr = address;
        const bool keep = m_request.keep_alive();
        const bool head = m_request.method() == http::verb::head;
        if (head) {
            req->method = "GET";
        }
        // The page runs on a worker; the connection's own thread only reads and writes.
        auto self = std::static_pointer_cast<Session>(shared_from_this());
        auto work = net::make_work_guard(*server.ioc);
        net::post(*server.workers, [self, req, keep, head, work]() mutable {
            auto res = std::make_shared<Response>();
            self->server.handler(*req, *res);
            net::post(self->lowest().get_executor(), [self, res, keep, head, work]() mutable {
                self->write(res, keep, head);
                work.reset();
            });
        });
    }

    void write(const std::shared_ptr<Response> &res, bool keep, bool head) {
        keep = keep && !server.stopping;
        auto out = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(res->status), m_request.version() ? m_request.version() : 11);
        for (const auto &[name, value] : res->headers) {
            out->insert(name, value);
        }
        out->body() = std::move(res->body);
        out->keep_alive(keep);
        out->prepare_payload();
        if (head) {
            out->body().clear();
        }
        lowest().expires_after(server.limits.writeDeadline);
        auto self = shared_from_this();
        http::async_write(m_stream, *out,
                          [self, this, out, keep](beast::error_code ec, std::size_t) {
                              if (ec || !keep) {
                                  end();
                                  return;
                              }
                              m_request = {};
                              waitNext();
                          });
    }

    void end() {
        beast::error_code ec;
        lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
        lowest().close();
    }

    Stream m_stream;
    beast::flat_buffer m_buffer;
    bool m_plainOnTls;
    int m_served = 0;
    std::optional<http::request_parser<http::string_body>> m_parser;
    http::request<http::string_body> m_request;
};

// A new connection on the TLS port: a TLS hello goes on to the handshake, plain HTTP gets the
// https address.
class Detector final : public SessionBase {
public:
    Detector(HttpServer::Impl &s, std::uint64_t i, std::string a, tcp::socket socket)
        : SessionBase(s, i, std::move(a)), m_stream(std::move(socket)) {}

    void close() override {
        auto self = shared_from_this();
        net::post(m_stream.get_executor(), [self, this] { m_stream.close(); });
    }

    void run() {
        m_stream.expires_after(server.limits.requestDeadline);
        auto self = shared_from_this();
        beast::async_detect_ssl(m_stream, m_buffer, [self, this](beast::error_code ec, bool tls) {
            if (ec) {
                m_stream.close();
                return;
            }
            // The connection keeps its place in the bounds under its new owner.
            const std::uint64_t next = id;
            owns = false;
            if (tls) {
                auto s = std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(
                    server, next, address,
                    beast::ssl_stream<beast::tcp_stream>(std::move(m_stream), *server.tls),
                    std::move(m_buffer), false);
                server.attach(next, s);
                s->handshake();
            } else {
                auto s = std::make_shared<Session<beast::tcp_stream>>(
                    server, next, address, std::move(m_stream), std::move(m_buffer), true);
                server.attach(next, s);
                s->waitNext();
            }
        });
    }

private:
    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer;
};

}  // namespace

std::uint64_t HttpServer::Impl::admit(const std::string &address) {
    // Sessions are closed, and possibly freed, outside the lock: a freed session takes it.
    std::vector<std::shared_ptr<SessionBase>> victims;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex);
        const auto now = std::chrono::steady_clock::now();
        // Only a connection that has waited a while gives way: a burst of new clients does not
        // push out each other's requests before they are read.
        const auto patience = std::chrono::seconds(1);
        auto evictOldest = [&](bool sameAddress) {
            auto victim = entries.end();
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                if (it->second.waiting && now - it->second.since >= patience &&
                    (!sameAddress || it->second.address == address) &&
                    (victim == entries.end() || it->second.since < victim->second.since)) {
                    victim = it;
                }
            }
            if (victim == entries.end()) {
                return false;
            }
            if (auto session = victim->second.session.lock()) {
                victims.push_back(std::move(session));
            }
            if (--perAddress[victim->second.address] == 0) {
                perAddress.erase(victim->second.address);
            }
            entries.erase(victim);
            return true;
        };
        const auto found = perAddress.find(address);
        const bool room = (found == perAddress.end() || found->second < limits.maxPerAddress ||
                           evictOldest(true)) &&
                          (entries.size() < limits.maxConnections || evictOldest(false));
        if (room) {
            id = ++nextId;
            entries[id] = Entry{address, true, now, {}};
            ++perAddress[address];
        }
    }
    for (auto &victim : victims) {
        victim->close();
    }
    return id;
}

void HttpServer::Impl::attach(std::uint64_t id, const std::weak_ptr<SessionBase> &session) {
    std::lock_guard lock(mutex);
    if (auto it = entries.find(id); it != entries.end()) {
        it->second.session = session;
    }
}

void HttpServer::Impl::setWaiting(std::uint64_t id, bool waiting) {
    std::lock_guard lock(mutex);
    if (auto it = entries.find(id); it != entries.end()) {
        if (waiting && !it->second.waiting) {
            it->second.since = std::chrono::steady_clock::now();
        }
        it->second.waiting = waiting;
    }
}

void HttpServer::Impl::leave(std::uint64_t id) {
    std::lock_guard lock(mutex);
    const auto it = entries.find(id);
    if (it == entries.end()) {
        return;
    }
    if (--perAddress[it->second.address] == 0) {
        perAddress.erase(it->second.address);
    }
    entries.erase(it);
}

void HttpServer::Impl::closeWaiting() {
    std::vector<std::shared_ptr<SessionBase>> waiting;
    {
        std::lock_guard lock(mutex);
        for (auto &[id, entry] : entries) {
            if (entry.waiting) {
                if (auto session = entry.session.lock()) {
                    waiting.push_back(std::move(session));
                }
            }
        }
    }
    for (auto &session : waiting) {
        session->close();
    }
}

void HttpServer::Impl::accept() {
    acceptor->async_accept(net::make_strand(*ioc), [this](beast::error_code ec,
                                                          tcp::socket socket) {
        if (stopping || !acceptor->is_open()) {
            return;
        }
        if (ec) {
            // Out of descriptors or similar: try again shortly rather than spin.
            auto timer = std::make_shared<net::steady_timer>(*ioc, std::chrono::milliseconds(50));
            timer->async_wait([this, timer](beast::error_code) {
                if (!stopping) {
                    accept();
                }
            });
            return;
        }
        onAccept(std::move(socket));
        accept();
    });
}

void HttpServer::Impl::onAccept(tcp::socket socket) {
    beast::error_code ec;
    auto remote = socket.remote_endpoint(ec);
    if (ec) {
        return;
    }
    auto ip = remote.address();
    if (ip.is_v6() && ip.to_v6().is_v4_mapped()) {
        ip = ip.to_v6().to_v4();
    }
    const std::string address = ip.to_string();
    const std::uint64_t id = admit(address);
    if (id == 0) {
        socket.close(ec);  // every connection is at work: no room
        return;
    }
    socket.set_option(tcp::no_delay(true), ec);
    if (tls) {
        auto d = std::make_shared<Detector>(*this, id, address, std::move(socket));
        attach(id, d);
        d->run();
    } else {
        auto s = std::make_shared<Session<beast::tcp_stream>>(
            *this, id, address, beast::tcp_stream(std::move(socket)), beast::flat_buffer(), false);
        attach(id, s);
        s->waitNext();
    }
}

HttpServer::HttpServer(HttpLimits limits, Handler handler,
                       std::function<void(Response &)> errorPage)
    : m(std::make_unique<Impl>(limits, std::move(handler), std::move(errorPage))) {}

HttpServer::~HttpServer() {
    stop();
}

Status HttpServer::useTls(const std::string &certFile, const std::string &keyFile) {
    try {
        ssl::context ctx(ssl::context::tls_server);
        ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                        ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                        ssl::context::single_dh_use);
        ctx.use_certificate_chain_file(certFile);
        ctx.use_private_key_file(keyFile, ssl::context::pem);
        m->tls.emplace(std::move(ctx));
    } catch (const std::exception &) {
        return Error{"无法读取证书或私钥：" + certFile + "，" + keyFile};
    }
    return {};
}

Status HttpServer::bind(const std::string &address, int port) {
    beast::error_code ec;
    const auto ip = net::ip::make_address(address, ec);
    if (ec) {
        return Error{"无法在地址 " + address + " 上监听（地址无效）"};
    }
    tcp::acceptor &a = *m->acceptor;
    const tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
    a.open(endpoint.protocol(), ec);
    if (!ec) {
        a.set_option(net::socket_base::reuse_address(true), ec);
        a.bind(endpoint, ec);
    }
    if (!ec) {
        a.listen(net::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        a.close(ec);
        return Error{"无法在 " + address + ":" + std::to_string(port) + " 上监听：端口 " +
                     std::to_string(port) + " 已被其他程序占用，或地址无效"};
    }
    m->boundPort = a.local_endpoint().port();
    return {};
}

int HttpServer::port() const {
    return m->boundPort;
}

void HttpServer::run() {
    if (!m->acceptor->is_open() || m->stopping) {
        return;
    }
    m->isRunning = true;
    m->accept();
    std::vector<std::thread> more;
    for (int i = 1; i < m->limits.ioThreads; ++i) {
        more.emplace_back([this] { m->ioc->run(); });
    }
    m->ioc->run();
    for (auto &t : more) {
        t.join();
    }
    m->workers->join();
    m->isRunning = false;
}

void HttpServer::stop() {
    if (m->stopping.exchange(true)) {
        return;
    }
    // New connections are refused; waiting ones are closed; requests at work are answered and
    // their connections closed after the answer.
    net::post(*m->ioc, [this] {
        beast::error_code ec;
        m->acceptor->close(ec);
        m->closeWaiting();
    });
}

bool HttpServer::running() const {
    return m->isRunning;
}

std::size_t HttpServer::connections() const {
    std::lock_guard lock(m->mutex);
    return m->entries.size();
}

}  // namespace corvane::webserver
