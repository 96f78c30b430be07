// bench_http_submit: judges' submissions over HTTP (keep-alive loopback connections to the judges'
// web server) against calling CountPf directly with the same data, by 1 and by 16 clients at once,
// on a database file on disk; and a judge's sign-in and submission while 500 slow clients hold
// connections open, and then while 1,100 clients on 8 other addresses also reconnect the moment
// they are dropped (holding the server at its bound of connections), against the same without
// them.
//
//   bench_http_submit [--iterations N] [--dir FOLDER]
//
// Each client is one judge: it signs in once, then submits item scores for the candidates in turn
// (confirming repeated submissions). The direct run gives each thread its own web scoring object.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "store/Connection.h"
#include "store/Database.h"
#include "store/Settings.h"
#include "web/parlowen.h"
#include "web/server/JudgeServer.h"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

// Interview code shared by every row and request. kJudges is also the client count of the
// 16-client runs, and submissions cycle through kCandidates candidates.
constexpr const char *kCode = "20240619090000";
constexpr int kJudges = 16;
constexpr int kCandidates = 100;

// Any failure ends the run with exit 1, so no partial table is printed.
[[noreturn]] void fail(const std::string &message) {
    std::fprintf(stderr, "bench_http_submit: %s\n", message.c_str());
    std::exit(1);
}

void check(const Status &st, const char *what) {
    if (!st) {
        fail(std::string(what) + ": " + st.error());
    }
}

// Candidate keys end in a four-digit zero-padded number. Judges use candidate(9000 + j), which has
// the same form but lies outside 1 to 100.
std::string candidate(int n) {
    char key[32];
    std::snprintf(key, sizeof key, "20240619%04d", n);
    return key;
}

// A judge's sign-in password is its number added to a fixed base. makeDatabase stores the same
// value as a number in the judge's row, and Http posts it back as text.
std::string password(int judge) {
    return std::to_string(12345670 + judge);
}

// The scores judge j gives on its i-th submission: ten-point item scores.
std::pair<std::string, std::string> scores(int judge, int i) {
    // Both scores stay within 1 to 10; judge 2 on submission 0 gives 3 and 7.
    return {std::to_string((judge + i) % 10 + 1), std::to_string((judge * 3 + i) % 10 + 1)};
}

// Starts from an empty database. The file and its -wal and -shm companions are removed so no
// earlier run's rows or journal remain, then every row goes in within one transaction.
void makeDatabase(const std::string &path, const std::string &pw) {
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    check(store::CreateDatabase(path, pw), "create");
    auto conn = store::Connection::open(path, pw);
    if (!conn) {
        fail(conn.error());
    }
    auto &c = **conn;
    check(c.beginTrans(), "begin");
    check(c.execute("INSERT INTO 面试名称 (面试代号, 面试名称, 占分比, 笔试比, 允许网页, 成绩类型) "
                    "VALUES (?, '面试', 60, 40, '是', '平均分')",
                    {kCode}),
          "interview");
    check(c.execute("INSERT INTO 结构字段 (面试代号, 序号, 显示名称, 占分比) VALUES (?, 1, '综合', "
                    "40), (?, 2, '表达', 60)",
                    {kCode, kCode}),
          "items");
    // Judges take the numbers 1 to 16, the same numbers Direct and Http send.
    for (int j = 1; j <= kJudges; ++j) {
        check(c.execute("INSERT INTO 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号, 姓名, "
                        "面试得分) VALUES (?, ?, '评委', '', ?, '评委', ?)",
                        {candidate(9000 + j), kCode, j, std::stod(password(j))}),
              "judge");
    }
    // Each candidate gets a row here and a result row in 考生得分 with a fixed written score.
    for (int n = 1; n <= kCandidates; ++n) {
        check(c.execute("INSERT INTO 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号, 姓名) "
                        "VALUES (?, ?, '考生', '综合管理', ?, '考生')",
                        {candidate(n), kCode, n}),
              "candidate");
        check(c.execute("INSERT INTO 考生得分 (面试代号, 考生序号, 笔试得分) VALUES (?, ?, 80)",
                        {kCode, candidate(n)}),
              "result");
    }
    check(c.commitTrans(), "commit");
}

// Timings of one run: every call's time, plus the wall time measured from before the first thread
// starts.
struct Run {
    std::vector<double> ms;  // every call's time
    double seconds = 0;      // wall time of the whole run
    double median() const { return at(0.5); }
    double p99() const { return at(0.99); }
    double throughput() const { return static_cast<double>(ms.size()) / seconds; }
    // Quantile at index floor(q·(n−1)) of a sorted copy. For 400 calls the median is index 199 and
    // p99 is index 395.
    double at(double q) const {
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
    }
};

// Starts one thread per client, numbered 1 to clients. Each builds its Client inside its thread,
// so Http's sign-in counts in the wall time but not in any call's time. Each thread writes only
// its own vector, so no lock is needed; the vectors are merged after every join.
template <class Client>
Run measure(int clients, int iterations) {
    std::vector<std::vector<double>> times(static_cast<std::size_t>(clients));
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int j = 1; j <= clients; ++j) {
        threads.emplace_back([&times, j, iterations] {
            Client client(j);
            auto &mine = times[static_cast<std::size_t>(j - 1)];
            for (int i = 0; i < iterations; ++i) {
                const auto t0 = Clock::now();
                client.submit(i);
                mine.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
        });
    }
    for (auto &t : threads) {
        t.join();
    }
    Run run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto &t : times) {
        run.ms.insert(run.ms.end(), t.begin(), t.end());
    }
    return run;
}

// Set by main before any client is built; every client reads them.
std::string g_path, g_password;
int g_port = 0;

// CountPf on the thread's own object.
class Direct {
public:
    // Each Direct owns one object from ShowAll_Create and releases it in its destructor. Copying
    // is deleted so the object is released only once.
    explicit Direct(int judge) : m_judge(judge), m_obj(ShowAll_Create()) {}
    ~Direct() { ShowAll_Release(m_obj); }
    Direct(const Direct &) = delete;
    Direct &operator=(const Direct &) = delete;
    void submit(int i) {
        const auto [a, b] = scores(m_judge, i);
        // The scores go as one slash-separated string after a leading 0, e.g. 0/3/7; candidates
        // cycle through 1 to 100.
        const std::string fs = "0/" + a + "/" + b;
        ShowAll_CountPf(m_obj, g_path.c_str(), g_password.c_str(), kCode,
                        candidate(i % kCandidates + 1).c_str(), std::to_string(m_judge).c_str(),
                        fs.c_str(), "127.0.0.1");
        const char *error = nullptr;
        ShowAll_ErrorStr(m_obj, &error);
        // Success is a non-null, empty error string; a null pointer or any text ends the run.
        if (error == nullptr || *error != '\0') {
            fail(std::string("CountPf: ") + (error ? error : ""));
        }
    }

private:
    int m_judge;
    ShowAll *m_obj;
};

// A judge's browser on one kept-alive connection.
class Http {
public:
    // Construction signs the judge in as a browser would. The sign-in page's cookie token is sent
    // back as both cookie and form field, together with the interview, judge number and password.
    // The session cookie in the reply then fetches the scoring page, whose hidden csrf field every
    // submission must carry.
    explicit Http(int judge) : m_judge(judge), m_client("127.0.0.1", g_port) {
        m_client.set_keep_alive(true);
        m_client.set_tcp_nodelay(true);  // as a browser does: no waiting for delayed ACKs
        auto page = m_client.Get("/login");
        std::smatch m;
        const std::string cookie = page ? page->get_header_value("Set-Cookie") : std::string();
        if (!std::regex_search(cookie, m, std::regex("parlowen_signin=([0-9a-f]+)"))) {
            fail("no sign-in page");
        }
        const std::string token = m[1].str();
        auto r = m_client.Post("/login", {{"Cookie", "parlowen_signin=" + token}},
                               httplib::Params{{"token", token},
                                               {"interview", kCode},
                                               {"judge", std::to_string(judge)},
                                               {"password", password(judge)}});
        const std::string session = r ? r->get_header_value("Set-Cookie") : std::string();
        if (!std::regex_search(session, m, std::regex("parlowen_session=([0-9a-f]+)"))) {
            fail("sign-in refused");
        }
        m_cookie = {{"Cookie", "parlowen_session=" + m[1].str()}};
        auto score = m_client.Get("/score", m_cookie);
        if (!score ||
            !std::regex_search(score->body, m, std::regex("name=\"csrf\" value=\"([0-9a-f]+)\""))) {
            fail("no scoring page");
        }
        m_csrf = m[1].str();
    }
    // One submission with confirm set. It is accepted only when the reply status is 200 and the
    // page holds receipt-total.
    void submit(int i) {
        const auto [a, b] = scores(m_judge, i);
        auto r = m_client.Post("/submit", m_cookie,
                               httplib::Params{{"csrf", m_csrf},
                                               {"candidate", candidate(i % kCandidates + 1)},
                                               {"item1", a},
                                               {"item2", b},
                                               {"confirm", "1"}});
        if (!r || r->status != 200 || r->body.find("receipt-total") == std::string::npos) {
            fail("submission over HTTP failed");
        }
    }

private:
    int m_judge;
    httplib::Client m_client;
    httplib::Headers m_cookie;
    std::string m_csrf;
};

// A connection to the server from the loopback address `from`, or -1.
int connectFrom(const std::string &from, int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &addr.sin_addr);
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

// 500 slow clients on 50 loopback addresses: half send one header line every 3 s and never end
// their request, half keep a connection alive with a request every 4 s. A connection the server
// closes is opened again, so 500 stay open or opening all the time.
class SlowCrowd {
public:
    explicit SlowCrowd(int port) : m_port(port) {
        for (int i = 0; i < 500; ++i) {
            m_conns.push_back({-1, i < 250, "127.0.1." + std::to_string(1 + i / 10), {}});
            open(m_conns.back());
        }
        m_thread = std::thread([this] { drive(); });
    }
    ~SlowCrowd() {
        m_stop = true;
        m_thread.join();
        for (auto &c : m_conns) {
            ::close(c.fd);
        }
    }
    SlowCrowd(const SlowCrowd &) = delete;
    SlowCrowd &operator=(const SlowCrowd &) = delete;

private:
    struct Conn {
        int fd;
        bool header;  // sends header lines; otherwise whole requests on a kept-alive connection
        std::string from;
        Clock::time_point next;
    };
    // A failed send closes the connection and marks it -1 so drive reopens it. MSG_NOSIGNAL keeps
    // a closed peer from raising SIGPIPE.
    void send(Conn &c, const std::string &text) {
        if (::send(c.fd, text.data(), text.size(), MSG_NOSIGNAL) < 0) {
            ::close(c.fd);
            c.fd = -1;
        }
    }
    void open(Conn &c) {
        c.fd = connectFrom(c.from, m_port);
        if (c.fd < 0) {
            return;
        }
        // Header connections send a request line and one header but no blank line, so their
        // request never ends. The others send kRequest, a whole request.
        send(c, c.header ? "GET /login HTTP/1.1\r\nHost: a\r\n" : kRequest);
        c.next = Clock::now() + std::chrono::seconds(c.header ? 3 : 4);
    }
    // Every 50 ms this drains whatever the server sent without blocking. A read of 0 means the
    // server closed the connection, which is then reopened. Otherwise the next header line or
    // request is sent when its time comes, 3 or 4 s apart.
    void drive() {
        char buf[65536];
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const auto now = Clock::now();
            for (auto &c : m_conns) {
                if (c.fd >= 0) {
                    ssize_t n;
                    while ((n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
                    }
                    if (n == 0) {
                        ::close(c.fd);
                        c.fd = -1;
                    }
                }
                if (c.fd < 0) {
                    open(c);
                } else if (now >= c.next) {
                    send(c, c.header ? "X-Slow: 1\r\n" : kRequest);
                    c.next = now + std::chrono::seconds(c.header ? 3 : 4);
                }
            }
        }
    }
    // Ends with a blank line, so it is a whole request the server can answer on a kept-alive
    // connection.
    static constexpr const char *kRequest = "GET /static/style.css HTTP/1.1\r\nHost: a\r\n\r\n";
    int m_port;
    std::vector<Conn> m_conns;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// 1,100 clients on 8 other loopback addresses that hold the server at its bound of 1,024
// connections by opening a new connection the moment one is closed.
class Reconnectors {
public:
    explicit Reconnectors(int port) : m_port(port) {
        for (int i = 0; i < 1100; ++i) {
            m_conns.push_back({-1, "127.0.2." + std::to_string(1 + i % 8)});
        }
        m_thread = std::thread([this] { drive(); });
    }
    ~Reconnectors() {
        m_stop = true;
        m_thread.join();
        for (auto &c : m_conns) {
            if (c.fd >= 0) {
                ::close(c.fd);
            }
        }
    }
    Reconnectors(const Reconnectors &) = delete;
    Reconnectors &operator=(const Reconnectors &) = delete;

private:
    struct Conn {
        int fd;
        std::string from;
    };
    void open(Conn &c) { c.fd = connectFrom(c.from, m_port); }
    void drive() {
        // One pollfd per connection, refilled on every pass because descriptors change as
        // connections are reopened. A failed open leaves -1, which poll skips.
        std::vector<pollfd> fds(m_conns.size());
        while (!m_stop) {
            for (std::size_t i = 0; i < m_conns.size(); ++i) {
                if (m_conns[i].fd < 0) {
                    open(m_conns[i]);
                }
                fds[i] = {m_conns[i].fd, POLLIN | POLLRDHUP, 0};
            }
            // Waits at most 20 ms; with no events, the next pass retries the closed connections.
            if (poll(fds.data(), fds.size(), 20) <= 0) {
                continue;
            }
            char buf[4096];
            for (std::size_t i = 0; i < m_conns.size(); ++i) {
                // An event whose read returns 0 or an error closes the connection, so the next
                // pass reopens it at once. Data that is read is discarded and the connection kept.
                if (fds[i].revents != 0 &&
                    recv(m_conns[i].fd, buf, sizeof buf, MSG_DONTWAIT) <= 0) {
                    ::close(m_conns[i].fd);
                    m_conns[i].fd = -1;
                }
            }
        }
    }
    int m_port;
    std::vector<Conn> m_conns;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// Judges arriving one after another: each opens the sign-in page, signs in, opens the scoring
// page and submits once. The time of each whole arrival, in milliseconds.
Run arrivals(int count) {
    // Unlike measure, every arrival builds a new Http, so each time covers a new connection, the
    // sign-in, the scoring page and one submission. The connection closes when judge leaves scope;
    // judges cycle through 1 to 16.
    Run run;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const auto t0 = Clock::now();
        Http judge(i % kJudges + 1);
        judge.submit(i);
        run.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return run;
}

void report(const char *name, const Run &r) {
    std::printf("%-22s calls %5zu  median %7.3f ms  p99 %7.3f ms  throughput %8.1f /s\n", name,
                r.ms.size(), r.median(), r.p99(), r.throughput());
}

// atMost picks the direction: ratios of times must stay at or below limit, throughput ratios at or
// above it.
void goal(const char *name, double ratio, double limit, bool atMost) {
    const bool met = atMost ? ratio <= limit : ratio >= limit;
    std::printf("goal %s ratio %.2f limit %g %s\n", name, ratio, limit, met ? "met" : "missed");
}

}  // namespace

int main(int argc, char **argv) {
    int iterations = 400;
    std::string dir = CORVANE_BENCH_DIR;
    // An --iterations value below 10 becomes 10. Any unknown flag ends the run with the usage
    // line, and a trailing flag without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--iterations") {
            iterations = std::max(10, std::atoi(argv[i + 1]));
        } else if (a == "--dir") {
            dir = argv[i + 1];
        } else {
            fail("usage: bench_http_submit [--iterations N] [--dir FOLDER]");
        }
    }
    std::filesystem::create_directories(dir);
    // Only the database password is taken from the program's settings file, and the database is
    // built with it.
    auto settings = store::LoadSettings(std::string(CORVANE_PROGRAM_DIR) + "/Corvane.ini");
    if (!settings) {
        fail(settings.error());
    }
    g_password = settings->databasePassword;
    g_path = dir + "/http-bench.mdb";
    makeDatabase(g_path, g_password);

    webserver::ServerOptions o;
    o.databasePath = g_path;
    o.databasePassword = g_password;
    o.listen = "127.0.0.1";
    // Port 0 lets the system choose a port at bind; server.port() reads it back for every client.
    // The log function discards the server's messages.
    o.port = 0;
    o.log = [](const std::string &) {};
    webserver::JudgeServer server(o);
    check(server.bind(), "bind");
    g_port = server.port();
    // The server runs on its own thread, and the loop waits for running() before any client
    // connects.
    std::thread serving([&server] { server.run(); });
    while (!server.running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Warm both paths, then measure them one after the other, the same data each time.
    measure<Direct>(1, 10);
    measure<Http>(1, 10);
    const Run direct1 = measure<Direct>(1, iterations);
    const Run http1 = measure<Http>(1, iterations);
    // The 16-client runs give each client a quarter of the iterations, at least 10. With the
    // default 400 that is 100 each, 1,600 calls in all.
    const int each = std::max(10, iterations / 4);
    const Run direct16 = measure<Direct>(16, each);
    const Run http16 = measure<Http>(16, each);
    const Run quiet = arrivals(20);
    Run crowded, churned;
    {
        // The crowd opens its 500 connections at construction. The 2 s pause lets drive settle
        // them before the arrivals are timed.
        SlowCrowd crowd(g_port);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        crowded = arrivals(20);
        // Besides the slow clients, reconnecting clients fill every place the server has.
        Reconnectors churn(g_port);
        // The crowd stays up while churn runs, so the last arrivals face both. Leaving the block
        // destroys churn, then crowd, before the server stops.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        churned = arrivals(20);
    }
    server.stop();
    serving.join();

    report("direct CountPf, 1", direct1);
    report("HTTP, 1 client", http1);
    report("direct CountPf, 16", direct16);
    report("HTTP, 16 clients", http16);
    report("sign-in+submit", quiet);
    report("same, 500 slow open", crowded);
    report("same, +1100 reconnect", churned);
    // Goals: the HTTP median and p99 at most twice the direct call's, 16-client throughput at
    // least 0.8 of direct, and the slower of the two crowded medians at most three times the quiet
    // one.
    goal("http-median-1", http1.median() / direct1.median(), 2, true);
    goal("http-p99-1", http1.p99() / direct1.p99(), 2, true);
    goal("http-throughput-16", http16.throughput() / direct16.throughput(), 0.8, false);
    goal("http-slow-clients", std::max(crowded.median(), churned.median()) / quiet.median(), 3,
         true);
    return 0;
}
