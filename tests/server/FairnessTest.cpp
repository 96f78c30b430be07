// Clients that reconnect the moment they are dropped, from eight addresses, hold every connection
// the server allows: a judge from an address of its own still gets every request answered.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "web/server/HttpServer.h"

namespace corvane::test {
namespace {

using webserver::HttpLimits;
using webserver::HttpServer;

// A connection to the loopback port from the given loopback address, or -1.
int connectFrom(int port, const std::string &from) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (bind(fd, reinterpret_cast<sockaddr *>(&source), sizeof source) != 0 ||
        connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The status line of a request on a connection of its own.
std::string statusLine(int port, const std::string &from) {
    const int fd = connectFrom(port, from);
    if (fd < 0) {
        return {};
    }
    const std::string request = "GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
    std::string answer;
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
        char buf[256];
        for (ssize_t n;
             answer.find("\r\n") == std::string::npos && (n = recv(fd, buf, sizeof buf, 0)) > 0;) {
            answer.append(buf, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return answer.substr(0, answer.find("\r\n"));
}

// The server on its own thread, stopped and joined on every path.
class RunningServer {
public:
    explicit RunningServer(HttpLimits limits)
        : server(limits,
                 [](const webserver::Request &, webserver::Response &res) {
                     res.set_content("ok", "text/plain");
                 },
                 {}) {
        ok = server.bind("127.0.0.1", 0).ok();
        if (ok) {
            thread = std::thread([this] { server.run(); });
        }
    }
    ~RunningServer() {
        server.stop();
        if (thread.joinable()) {
            thread.join();
        }
    }
    RunningServer(const RunningServer &) = delete;
    RunningServer &operator=(const RunningServer &) = delete;

    HttpServer server;
    bool ok = false;
    std::thread thread;
};

struct Attacker {
    std::string from;
    int fd = -1;
};

// Connects again every attacker the server has dropped, as such clients do at once.
void reconnectDropped(std::vector<Attacker> &attackers, int port) {
    for (Attacker &a : attackers) {
        pollfd p{a.fd, POLLIN | POLLRDHUP, 0};
        char c = 0;
        if (a.fd < 0 || (poll(&p, 1, 0) == 1 && recv(a.fd, &c, 1, MSG_DONTWAIT | MSG_PEEK) <= 0)) {
            if (a.fd >= 0) {
                close(a.fd);
            }
            a.fd = connectFrom(port, a.from);
        }
    }
}

// Reconnects the dropped attackers until the server holds all of them again (at most ten
// seconds): a dropped connection is seen closed only once the server's thread has closed it.
bool refill(std::vector<Attacker> &attackers, RunningServer &site) {
    for (int i = 0; i < 1000; ++i) {
        reconnectDropped(attackers, site.server.port());
        if (site.server.connections() == attackers.size()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(ServerFairness, AJudgeFromAnAddressOfItsOwnIsServedWhileReconnectingClientsFillEveryPlace) {
    HttpLimits limits;
    limits.maxConnections = 16;
    limits.maxPerAddress = 16;
    limits.ioThreads = 1;
    limits.workerThreads = 2;
    // Idle attackers stay connected for the whole test, however slow the machine.
    limits.keepAlive = std::chrono::seconds(120);
    limits.requestDeadline = std::chrono::seconds(120);
    RunningServer site(limits);
    ASSERT_TRUE(site.ok);
    const int port = site.server.port();
    // Eight addresses, the first of them holding more than the others.
    std::vector<Attacker> attackers;
    for (int i = 0; i < 16; ++i) {
        attackers.push_back({"127.0.0." + std::to_string(2 + (i < 9 ? 0 : i - 8)), -1});
    }
    ASSERT_TRUE(refill(attackers, site));
    for (int request = 0; request < 20; ++request) {
        SCOPED_TRACE("request " + std::to_string(request));
        EXPECT_EQ(statusLine(port, "127.0.0.1"), "HTTP/1.1 200 OK");
        ASSERT_TRUE(refill(attackers, site));
    }
    // The busiest address gave up its places; the others kept theirs.
    for (std::size_t i = 9; i < attackers.size(); ++i) {
        char c = 0;
        EXPECT_EQ(recv(attackers[i].fd, &c, 1, MSG_DONTWAIT), -1) << attackers[i].from;
    }
    for (Attacker &a : attackers) {
        close(a.fd);
    }
}

}  // namespace
}  // namespace corvane::test
