#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tests/server/ServerSite.h"

namespace corvane::test {
namespace {

// A raw connection to the loopback port, or -1.
int connectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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
        const std::string half = "POST /login HTTP/1.1\r\nHost: a\r\nContent-Length: 500\r\n\r\nto";
        send(fd, half.data(), half.size(), MSG_NOSIGNAL);
        stalled.push_back(fd);
    }
    std::atomic<int> ok = 0;
    std::vector<std::thread> clients;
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
    JudgeClient judge(site.port());
    EXPECT_EQ(judge.signIn(ServerSite::kOpen, 1, ServerSite::password(1)), 303);
}

TEST(ServerRobustness, OversizedBodiesAndUnknownPathsGetPlainRefusals) {
    ServerSite site;
    JudgeClient judge(site.port());
    auto big = judge.http.Post("/login", std::string(70 * 1024, 'x'), "text/plain");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    for (const char *path : {"/nope", "/static/../Data.mdb", "/display", "/Data.mdb"}) {
        auto r = judge.get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 404) << path;
        EXPECT_NE(r->body.find("页面不存在"), std::string::npos) << path;
        EXPECT_EQ(r->body.find("httplib"), std::string::npos) << path;
    }
}

TEST(ServerDisplay, ShowsTheResultTypesScoreNewestFirstAndOnlyWhenSwitchedOn) {
    ServerSite site(true, 3, 5, true);
    site.db.exec("UPDATE 面试名称 SET 成绩类型 = '结构分' WHERE 面试代号 = ?", {ServerSite::kOpen});
    site.db.exec(
        "INSERT INTO 显示成绩 (面试日期, 面试代号, 考生代号, 面试名称, 面试科目, 考生序号, "
        "平均分, 结构分, 是否显示) VALUES ('2024-06-19', ?, ?, '面试', '综合管理', 1, 81, "
        "71.5, '否'), ('2024-06-20', ?, ?, '面试', '综合管理<b>', 2, 82, 72.25, '否')",
        {ServerSite::kOpen, ServerSite::candidate(1), ServerSite::kOpen, ServerSite::candidate(2)});
    JudgeClient screen(site.port());
    auto r = screen.get(std::string("/display?interview=") + ServerSite::kOpen);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    EXPECT_NE(r->body.find("http-equiv=\"refresh\""), std::string::npos);
    const auto newer = r->body.find("72.25"), older = r->body.find("71.50");
    EXPECT_NE(older, std::string::npos);
    EXPECT_LT(newer, older);
    EXPECT_EQ(r->body.find("81.00"), std::string::npos) << "平均分 is not the chosen type";
    EXPECT_NE(r->body.find("综合管理&lt;b&gt;"), std::string::npos);
    EXPECT_EQ(screen.get(std::string("/display?interview=") + ServerSite::kClosed)->status, 404);
}

}  // namespace
}  // namespace corvane::test
