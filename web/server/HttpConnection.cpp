// One connection of the HTTP server, from its acceptance to its close: reading requests within
// their deadlines, handing them to the page threads, writing the answers.
#include "web/server/HttpServerImpl.h"

namespace corvane::webserver {

namespace {

// A parse error is an HTTP-category error other than the stream ending or ending mid-message.
// Those two, like socket and timeout errors, close the connection without an answer.
bool isParseError(const beast::error_code &ec) {
    return ec.category() == beast::http::make_error_code(http::error::bad_method).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message;
}

// A host name as a browser sends it, safe to put into a Location header.
bool plainHost(const std::string &host) {
    // Only letters, digits, dots, hyphens, colons and brackets (ports and IPv6 literals), under
    // 256 bytes. Any other byte could split or alter the header.
    return !host.empty() && host.size() < 256 &&
           host.find_first_not_of(
               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") ==
               std::string::npos;
}

// Serves requests one at a time on one plain or TLS connection. waitNext reads; onRead refuses,
// redirects or dispatches; write answers and loops back to waitNext while keep-alive holds. Each
// async handler captures shared_from_this, so the session lives until its last operation ends.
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
        // Closing is posted to the stream's executor, where the connection's own reads and writes
        // run, so it does not race them.
        net::post(lowest().get_executor(), [self, this] { lowest().close(); });
    }

    void handshake() {
        if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
            lowest().expires_after(server.limits.requestDeadline);
            auto self = shared_from_this();
            // Bytes already read while detecting TLS are given to the handshake as the start of
            // its input. consume then drops what it used, and the rest begins the first request.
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
        // After a request, with nothing buffered, the session waits for more bytes under the
        // keep-alive time. The first request, and bytes already buffered, go straight to the
        // request deadline.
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
        // Each request gets a fresh parser, because a beast parser reads one message; the limits
        // are set before the read starts.
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(server.limits.maxHeader));
        m_parser->body_limit(server.limits.maxBody);
        lowest().expires_after(server.limits.requestDeadline);
        auto self = shared_from_this();
        http::async_read(m_stream, m_buffer, *m_parser,
                         [self, this](beast::error_code ec, std::size_t) { onRead(ec); });
    }

    void onRead(beast::error_code ec) {
        // Limit and parse errors are answered with their status, and the connection then closes,
        // since refuse writes with keep false.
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
            // On the TLS port a plain request never reaches a page; it only gets the redirect.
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
        // Only the part before '?' is the path. The query goes into params, and form fields from
        // the body are added after it.
        req->path = DecodeUrl(target.substr(0, q), false);
        if (q != std::string_view::npos) {
            ParseFields(target.substr(q + 1), req->params);
        }
        for (const auto &field : m_request) {
            req->headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        req->host = std::string(m_request[http::field::host]);
        const std::string type(m_request[http::field::content_type]);
        // Only the first 33 characters, the length of application/x-www-form-urlencoded, are
        // compared, so a type followed by a charset parameter still counts.
        if (SameHeaderName(type.substr(0, std::min<std::size_t>(type.size(), 33)),
                           "application/x-www-form-urlencoded")) {
            // A form body is also held to maxFormBody, checked only after the whole body was read
            // under maxBody.
            if (m_request.body().size() > server.limits.maxFormBody) {
                refuse(413);
                return;
            }
            ParseFields(m_request.body(), req->params);
        }
        req->remote_addr = address;
        const bool keep = m_request.keep_alive();
        const bool head = m_request.method() == http::verb::head;
        // HEAD runs as GET for the page. write then sends the GET's headers, Content-Length
        // included, with an empty body.
        if (head) {
            req->method = "GET";
        }
        // The page runs on a worker; the connection's own thread only reads and writes.
        auto self = std::static_pointer_cast<Session>(shared_from_this());
        // The work guard keeps the io_context from running out of work while the page runs on the
        // worker pool. It is released only once the write has started on the connection's
        // executor.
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
        // Once the server is stopping, every answer closes its connection.
        keep = keep && !server.stopping;
        auto out = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(res->status), m_request.version() ? m_request.version() : 11);
        for (const auto &[name, value] : res->headers) {
            out->insert(name, value);
        }
        out->body() = std::move(res->body);
        out->keep_alive(keep);
        out->prepare_payload();
        // prepare_payload has already set Content-Length from the body, so a HEAD answer keeps the
        // GET's length without sending the body.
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
                              // The answered request is cleared before the next read, since a
                              // refused request later answers with this object's version.
                              m_request = {};
                              waitNext();
                          });
    }

    void end() {
        beast::error_code ec;
        // The send side is shut down before the close, so the peer can read the last answer.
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
            // A TLS hello gets a TLS session sharing the detection buffer. Plain HTTP gets a plain
            // session flagged to answer only with the https redirect.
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

void StartConnection(HttpServer::Impl &server, std::uint64_t id, const std::string &address,
                     tcp::socket socket) {
    // With TLS configured, every connection first goes through detection. Otherwise a plain
    // session starts reading at once.
    if (server.tls) {
        auto d = std::make_shared<Detector>(server, id, address, std::move(socket));
        server.attach(id, d);
        d->run();
    } else {
        auto s = std::make_shared<Session<beast::tcp_stream>>(
            server, id, address, beast::tcp_stream(std::move(socket)), beast::flat_buffer(), false);
        server.attach(id, s);
        s->waitNext();
    }
}

}  // namespace corvane::webserver
