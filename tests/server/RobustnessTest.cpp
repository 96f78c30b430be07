/*
 * Starts test servers and drives them over raw loopback sockets and HTTP clients. The checks are
 * that a server keeps answering under stalled, half-sent and numerous connections, and that a
 * deadline drops a request that keeps trickling in. It also checks that oversized bodies and
 * unknown paths get the site's own refusals, that plain HTTP on a TLS port is redirected, and that
 * the display page shows only keyed, chosen results. connectTo and exchange are the raw-socket
 * helpers; every other check goes through ServerSite, JudgeClient or a JudgeServer built in the
 * test.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "tests/server/ServerSite.h"
#include "web/server/HttpServer.h"

namespace corvane::test {
namespace {

// A raw connection to the loopback port, or -1; `from` picks the loopback source address.
int connectTo(int port, const char *from = nullptr) {
    // A source address is bound only when `from` is given; otherwise the kernel picks the source
    // for this loopback destination.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (from != nullptr) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        inet_pton(AF_INET, from, &source.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr *>(&source), sizeof source) != 0) {
            close(fd);
            return -1;
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The 20-second receive timeout makes a recv on a silent server fail instead of blocking the
    // test forever.
    timeval timeout{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends a whole request and reads the answer's status line.
std::string exchange(int port, const std::string &request) {
    const int fd = connectTo(port);
    if (fd < 0) {
        return {};
    }
    std::string answer;
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
        char buf[4096];
        // Reading stops once 64 bytes have arrived, which is enough for a status line, or when the
        // server closes or the timeout fires. A failed connect or send yields an empty string, and
        // an answer without CRLF is returned whole.
        for (ssize_t n; answer.size() < 64 && (n = recv(fd, buf, sizeof buf, 0)) > 0;) {
            answer.append(buf, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return answer.substr(0, answer.find("\r\n"));
}

TEST(ServerRobustness, HalfSentRequestsAndTwoHundredConnectionsAtOnceLeaveItServing) {
    ServerSite site;
    std::vector<int> stalled;
    for (int i = 0; i < 40; ++i) {
        const int fd = connectTo(site.port());
        ASSERT_GE(fd, 0);
        // Content-Length promises 500 bytes but only two follow, so each of these 40 connections
        // sits in the middle of a body the server is still waiting for.
        const std::string half = "POST /login HTTP/1.1\r\nHost: a\r\nContent-Length: 500\r\n\r\nto";
        send(fd, half.data(), half.size(), MSG_NOSIGNAL);
        stalled.push_back(fd);
    }
    std::atomic<int> ok = 0;
    std::vector<std::thread> clients;
    // 200 threads each open a fresh connection while the 40 stalled ones are still held, and every
    // one must get 200 OK.
    for (int i = 0; i < 200; ++i) {
        clients.emplace_back([&] {
            if (exchange(site.port(),
                         "GET /login HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n") ==
                "HTTP/1.1 200 OK") {
                ++ok;
            }
        });
    }
    for (auto &t : clients) {
        t.join();
    }
    EXPECT_EQ(ok, 200);
    for (int fd : stalled) {
        close(fd);
    }
    // Once the stalled sockets are closed, a regular sign-in must still get its 303.
    JudgeClient judge(site.port());
    EXPECT_EQ(judge.signIn(ServerSite::kOpen, 1, ServerSite::password(1)), 303);
}

TEST(ServerRobustness, FiveHundredSlowClientsAndAFloodFromOneAddressLeaveTheJudgesServed) {
    ServerSite site(true, 3, 5, false, std::chrono::seconds(10));
    // 500 clients on 50 addresses that never finish their request's headers, and 300 idle
    // connections from the judge's own address, beyond its bound.
    std::vector<int> slow;
    for (int i = 0; i < 500; ++i) {
        const std::string from = "127.0.0." + std::to_string(2 + i / 10);
        const int fd = connectTo(site.port(), from.c_str());
        ASSERT_GE(fd, 0) << i;
        const std::string part = "GET /login HTTP/1.1\r\nHost: a\r\nX-Slow: 1\r\n";
        send(fd, part.data(), part.size(), MSG_NOSIGNAL);
        slow.push_back(fd);
    }
    for (int i = 0; i < 300; ++i) {
        const int fd = connectTo(site.port());
        ASSERT_GE(fd, 0);
        slow.push_back(fd);
    }
    // Once the server holds all it takes (the judge's address no more than its bound), each of
    // them has waited for its request for a second (the least a connection waits before it
    // gives way) after this pause.
    const std::size_t held = 500 + webserver::HttpLimits{}.maxPerAddress;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (site.connections() < held && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(site.connections(), held);
    // 1100 ms rather than exactly one second gives every held connection a margin past the
    // one-second wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    JudgeClient judge(site.port());
    // Five-second timeouts make a judge left waiting fail the test rather than hang it.
    judge.http.set_read_timeout(5, 0);
    judge.http.set_connection_timeout(5, 0);
    ASSERT_EQ(judge.signIn(ServerSite::kOpen, 1, ServerSite::password(1)), 303);
    auto r = judge.submit(ServerSite::candidate(1), {{"item1", "8"}, {"item2", "9"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->body.find("提交成功"), std::string::npos);
    // The slow clients from other addresses are still connected: a finished request is served.
    const std::string rest = "\r\n";
    // The lone blank line ends slow[0]'s header block, turning it into a complete GET that the
    // server must answer.
    send(slow[0], rest.data(), rest.size(), MSG_NOSIGNAL);
    // The zero-filled buffer and a read of at most 63 bytes keep it null-terminated for
    // std::string. The first 15 characters are exactly the 200 status line.
    char buf[64] = {};
    EXPECT_GT(recv(slow[0], buf, sizeof buf - 1, 0), 0);
    EXPECT_EQ(std::string(buf).substr(0, 15), "HTTP/1.1 200 OK");
    for (int fd : slow) {
        close(fd);
    }
}

// One header line every 200 ms keeps the connection active, so only a deadline counted from the
// request's start can close it. The loop polls for that close.
TEST(ServerRobustness, ARequestStillArrivingAfterItsDeadlineIsDroppedThoughNeverIdle) {
    ServerSite site;  // a deadline of one second
    const int fd = connectTo(site.port());
    ASSERT_GE(fd, 0);
    const std::string first = "GET /login HTTP/1.1\r\nHost: a\r\n";
    send(fd, first.data(), first.size(), MSG_NOSIGNAL);
    // A server that took each new line for a fresh start would keep it open to the end of this
    // loop, whose bound only such a fault (or a hang) reaches.
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() - start < std::chrono::minutes(1)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::string line = "X-Slow: 1\r\n";
        char buf[16];
        // The connection counts as closed on a send error or when recv returns 0 for the server's
        // orderly close. MSG_NOSIGNAL turns a reset into -1 instead of SIGPIPE. With MSG_DONTWAIT,
        // an open but quiet socket gives -1 and counts as still open.
        closed = send(fd, line.data(), line.size(), MSG_NOSIGNAL) < 0 ||
                 recv(fd, buf, sizeof buf, MSG_DONTWAIT) == 0;
    }
    close(fd);
    EXPECT_TRUE(closed);
}

TEST(ServerRobustness, OversizedBodiesAndUnknownPathsGetPlainRefusals) {
    ServerSite site;
    JudgeClient judge(site.port());
    // A 70 KiB body must be refused with 413.
    auto big = judge.http.Post("/login", std::string(70 * 1024, 'x'), "text/plain");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    // Each path, including one that climbs out of /static with "..", must get 404 with the site's
    // own page text and no mention of the library's name.
    for (const char *path : {"/nope", "/static/../Data.mdb", "/display", "/Data.mdb"}) {
        auto r = judge.get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 404) << path;
        EXPECT_NE(r->body.find("页面不存在"), std::string::npos) << path;
        EXPECT_EQ(r->body.find("httplib"), std::string::npos) << path;
    }
}

TEST(ServerTls, PlainHttpOnTheTlsPortGetsTheHttpsAddressAndTlsServesThePages) {
    TestDatabase db;
    TempDir dir;
    const std::string cert = dir.file("cert.pem"), key = dir.file("key.pem");
    // openssl writes a self-signed key and certificate, valid for one day, into the temporary
    // directory; the test stops if the command fails.
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
        "-keyout '" +
        key + "' -out '" + cert + "' 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    webserver::ServerOptions options;
    options.databasePath = db.path;
    options.databasePassword = DatabasePassword();
    options.listen = "127.0.0.1";
    options.port = 0;
    options.tlsCert = cert;
    options.tlsKey = key;
    options.log = [](const std::string &) {};
    webserver::JudgeServer server(options);
    ASSERT_TRUE(server.bind().ok());
    std::thread serving([&] { server.run(); });
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    const int fd = connectTo(server.port());
    ASSERT_GE(fd, 0);
    const std::string request = "GET /score HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buf[4096];
    // Reads until the server closes, because the request has no Connection header and the whole
    // redirect page is wanted.
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) {
        answer.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 301 Moved Permanently");
    EXPECT_NE(answer.find("Location: https://" + host + "/\r\n"), std::string::npos);
    EXPECT_NE(answer.find("https://"), answer.rfind("https://")) << "the page links it too";

    httplib::SSLClient tls("127.0.0.1", server.port());
    // Verification is off because the certificate is self-signed.
    tls.enable_server_certificate_verification(false);
    auto r = tls.Get("/login");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->get_header_value("Set-Cookie").find("; Secure"), std::string::npos);
    server.stop();
    serving.join();
}

TEST(ServerDisplay, ShowsTheResultTypesScoreNewestFirstAndOnlyWhenSwitchedOn) {
    ServerSite site(true, 3, 5, true);
    // Switches the open interview's result type to the 结构分 column. The rows below give 2024-06-20
    // the value 72.25 and a subject containing <b>, and both have 是否显示 set to '否'.
    site.db.exec("UPDATE 面试名称 SET 成绩类型 = '结构分' WHERE 面试代号 = ?", {ServerSite::kOpen});
    site.db.exec(
        "INSERT INTO 显示成绩 (面试日期, 面试代号, 考生代号, 面试名称, 面试科目, 考生序号, "
        "平均分, 结构分, 是否显示) VALUES ('2024-06-19', ?, ?, '面试', '综合管理', 1, 81, "
        "71.5, '否'), ('2024-06-20', ?, ?, '面试', '综合管理<b>', 2, 82, 72.25, '否')",
        {ServerSite::kOpen, ServerSite::candidate(1), ServerSite::kOpen, ServerSite::candidate(2)});
    JudgeClient screen(site.port());
    // Only the address with the display key shows anything.
    for (const std::string query : {"", "?interview=", "?key=0123456789abcdef0124&interview="}) {
        auto refused = screen.get("/display" + query + (query.empty() ? "" : ServerSite::kOpen));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 404) << query;
    }
    const std::string keyed = std::string("/display?key=") + ServerSite::kDisplayKey;
    auto choice = screen.get(keyed);
    ASSERT_TRUE(choice);
    // The choice page links each interview with the key kept and the & escaped as &amp;.
    EXPECT_NE(choice->body.find(keyed + "&amp;interview=" + ServerSite::kOpen), std::string::npos);
    auto r = screen.get(keyed + "&interview=" + ServerSite::kOpen);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    EXPECT_NE(r->body.find("http-equiv=\"refresh\""), std::string::npos);
    // Scores print with two decimals, so 71.5 appears as 71.50. The 2024-06-20 row must come
    // before the 2024-06-19 one, and the 81 average must not appear at all.
    const auto newer = r->body.find("72.25"), older = r->body.find("71.50");
    EXPECT_NE(older, std::string::npos);
    EXPECT_LT(newer, older);
    EXPECT_EQ(r->body.find("81.00"), std::string::npos) << "平均分 is not the chosen type";
    // The subject's <b> arrives escaped rather than as markup.
    EXPECT_NE(r->body.find("综合管理&lt;b&gt;"), std::string::npos);
    // A closed interview gets 404 even with the right key.
    EXPECT_EQ(screen.get(keyed + "&interview=" + ServerSite::kClosed)->status, 404);
}

}  // namespace
}  // namespace corvane::test
