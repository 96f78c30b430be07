// The HTTP server: its listening socket, its threads and the bounds on its connections.
#include "web/server/HttpServerImpl.h"

namespace corvane::webserver {

// Returns 0 when no room could be made; real ids start at 1 because nextId is incremented before
// use. The per-address bound is checked before the total one, and an eviction made for the first
// also lowers the total count.
std::uint64_t HttpServer::Impl::admit(const std::string &address) {
    // Sessions are closed, and possibly freed, outside the lock: a freed session takes it.
    std::vector<std::shared_ptr<SessionBase>> victims;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex);
        // One clock reading serves both the patience test and the new entry's start time.
        const auto now = std::chrono::steady_clock::now();
        // Only a connection that has waited a while gives way: a burst of new clients does not
        // push out each other's requests before they are read.
        const auto patience = std::chrono::seconds(1);
        // Keeps a strong reference so the session can be closed after the lock is released. An
        // address is erased from perAddress when its count reaches zero, so the map names only
        // addresses with open entries. Returns true so it can end a chain of ||.
        const auto evict = [&](decltype(entries)::iterator victim) {
            if (auto session = victim->second.session.lock()) {
                victims.push_back(std::move(session));
            }
            if (--perAddress[victim->second.address] == 0) {
                perAddress.erase(victim->second.address);
            }
            entries.erase(victim);
            return true;
        };
        // Of the entries that have waited at least `patience`, picks the one waiting since
        // earliest, limited to the new client's address when `sameAddress`. A connection busy with
        // a request is never chosen.
        auto evictOldest = [&](bool sameAddress) {
            auto victim = entries.end();
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                if (it->second.waiting && now - it->second.since >= patience &&
                    (!sameAddress || it->second.address == address) &&
                    (victim == entries.end() || it->second.since < victim->second.since)) {
                    victim = it;
                }
            }
            return victim != entries.end() && evict(victim);
        };
        // All connections taken: the address holding the most gives one up to an address holding
        // fewer, so that clients reconnecting the moment they are dropped never shut out a judge
        // from an address of its own.
        auto evictFromBusiest = [&]() {
            // count() is tested before operator[] so that an unknown address is not inserted with
            // a zero count.
            const std::size_t mine = perAddress.count(address) ? perAddress[address] : 0;
            auto busiest = perAddress.end();
            for (auto it = perAddress.begin(); it != perAddress.end(); ++it) {
                if (busiest == perAddress.end() || it->second > busiest->second) {
                    busiest = it;
                }
            }
            // The busiest address gives way only if it holds at least two more connections than
            // the newcomer, so the newcomer never ends up holding more. With busiest 5 and mine 3
            // it evicts, leaving 4 and 4; with busiest 5 and mine 4 it does not.
            if (busiest == perAddress.end() || busiest->second <= mine + 1) {
                return false;
            }
            // Its connection waiting longest for a request; a request being answered is never cut.
            auto victim = entries.end();
            // Unlike evictOldest, no patience is required here: any waiting connection of the
            // busiest address may go.
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                if (it->second.address == busiest->first && it->second.waiting &&
                    (victim == entries.end() || it->second.since < victim->second.since)) {
                    victim = it;
                }
            }
            return victim != entries.end() && evict(victim);
        };
        const auto found = perAddress.find(address);
        const bool room =
            (found == perAddress.end() || found->second < limits.maxPerAddress ||
             evictOldest(true)) &&
            (entries.size() < limits.maxConnections || evictFromBusiest() || evictOldest(false));
        if (room) {
            id = ++nextId;
            // The entry counts as waiting from now until setWaiting says otherwise. Its session
            // stays empty until attach, so an eviction before then only drops the entry.
            entries[id] = Entry{address, true, now, {}};
            ++perAddress[address];
        }
    }
    for (auto &victim : victims) {
        victim->close();
    }
    return id;
}

// An id that is already gone from entries is ignored.
void HttpServer::Impl::attach(std::uint64_t id, const std::weak_ptr<SessionBase> &session) {
    std::lock_guard lock(mutex);
    if (auto it = entries.find(id); it != entries.end()) {
        it->second.session = session;
    }
}

void HttpServer::Impl::setWaiting(std::uint64_t id, bool waiting) {
    std::lock_guard lock(mutex);
    if (auto it = entries.find(id); it != entries.end()) {
        // The start time moves only when the connection turns to waiting, so repeated calls with
        // true keep the earlier time.
        if (waiting && !it->second.waiting) {
            it->second.since = std::chrono::steady_clock::now();
        }
        it->second.waiting = waiting;
    }
}

// Unknown ids are ignored, so an entry already removed by an eviction is not counted down a second
// time when its session leaves.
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

// Used by stop. As in admit, sessions are collected under the lock and closed after it;
// connections at work on a request are left alone.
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
        // Once stopping is set, the chain of accepts ends here, so no new accept keeps the
        // io_context busy.
        if (stopping || !acceptor->is_open()) {
            return;
        }
        if (ec) {
            // Out of descriptors or similar: try again shortly rather than spin.
            auto timer = std::make_shared<net::steady_timer>(*ioc, std::chrono::milliseconds(50));
            // The handler holds the shared timer, which keeps the timer alive until it fires.
            timer->async_wait([this, timer](beast::error_code) {
                if (!stopping) {
                    accept();
                }
            });
            return;
        }
        onAccept(std::move(socket));
        // Each completed accept arms the next one, so only one accept is outstanding at a time.
        accept();
    });
}

void HttpServer::Impl::onAccept(tcp::socket socket) {
    beast::error_code ec;
    // A peer that has already gone has no endpoint; its socket is dropped without taking a place.
    auto remote = socket.remote_endpoint(ec);
    if (ec) {
        return;
    }
    auto ip = remote.address();
    // An IPv4 client reached through an IPv6 socket is counted under its IPv4 form, so both forms
    // share one per-address bound.
    if (ip.is_v6() && ip.to_v6().is_v4_mapped()) {
        ip = ip.to_v6().to_v4();
    }
    const std::string address = ip.to_string();
    const std::uint64_t id = admit(address);
    if (id == 0) {
        socket.close(ec);  // every connection is at work: no room
        return;
    }
    // A failure to set no-delay is ignored, and the connection still starts.
    socket.set_option(tcp::no_delay(true), ec);
    StartConnection(*this, id, address, std::move(socket));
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
        // SSLv2, SSLv3, TLS 1.0 and TLS 1.1 are switched off.
        ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                        ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                        ssl::context::single_dh_use);
        ctx.use_certificate_chain_file(certFile);
        ctx.use_private_key_file(keyFile, ssl::context::pem);
        // The context is kept only once both certificate and key have loaded. Any exception while
        // loading becomes an Error and leaves TLS unset.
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
    // The port is narrowed to 16 bits.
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
        // Closing after any failure leaves the acceptor ready for another bind call.
        a.close(ec);
        return Error{"无法在 " + address + ":" + std::to_string(port) + " 上监听：端口 " +
                     std::to_string(port) + " 已被其他程序占用，或地址无效"};
    }
    // The port is read back from the socket, so a requested port 0 reports the port the system
    // picked.
    m->boundPort = a.local_endpoint().port();
    return {};
}

int HttpServer::port() const {
    return m->boundPort;
}

void HttpServer::run() {
    // Without a successful bind, or after stop, run returns at once.
    if (!m->acceptor->is_open() || m->stopping) {
        return;
    }
    m->isRunning = true;
    m->accept();
    std::vector<std::thread> more;
    // The calling thread is one of the ioThreads, so ioThreads - 1 more are started; with 1 or
    // fewer, none are.
    for (int i = 1; i < m->limits.ioThreads; ++i) {
        more.emplace_back([this] { m->ioc->run(); });
    }
    // Returns once the io_context has no work left. The extra threads are then joined, then the
    // worker pool, so handlers still running finish before running() turns false.
    m->ioc->run();
    for (auto &t : more) {
        t.join();
    }
    m->workers->join();
    m->isRunning = false;
}

void HttpServer::stop() {
    // Only the first call acts; later calls, including the destructor's, return here.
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
    // The count includes admitted entries whose session is not attached yet.
    std::lock_guard lock(m->mutex);
    return m->entries.size();
}

}  // namespace corvane::webserver
