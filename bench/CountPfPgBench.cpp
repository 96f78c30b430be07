// bench_countpf_pg: a web submission on a PostgreSQL database against the floor of one bare libpq
// transaction writing the same number of rows, and a centre's day over HTTP against the same
// floor run by as many clients at once.
//
//   bench_countpf_pg [--iterations N]
//
// It starts a private server of its own in a folder under the build folder with the script the
// postgres-labelled tests use, and stops it at the end; with CORVANE_TEST_PG_URL set (the file
// that script writes) it uses that server instead. Each part runs on a fresh database of it.
//
// countpf-pg-100: median CountPf, one page's object kept with its connection, on an interview of
// 100 candidates in one subject, against a bare transaction (BEGIN, one log row, the other rows as
// updates of values computed beforehand, COMMIT) of as many rows as CountPf writes (counted on a
// database file of the same shape, where the engine counts every row written).
// centre-throughput and centre-p99: 30 rooms of 7 judges (CentreShape) signed in on three
// parlowen-server processes and submitting at once, against 210 bare libpq connections each
// running as many floor transactions as its judge submits, on rows of its judge's interview.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "store/Connection.h"
#include "store/Database.h"
#include "tests/centre/CentreSite.h"
#include "tests/support/ServerDatabase.h"
#include "web/parlowen.h"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

constexpr const char *kCode = "20240619090000";
constexpr const char *kSubject = "综合管理";
constexpr int kJudges = 5;
constexpr int kCandidates = 100;
constexpr int kServers = 3;
constexpr int kFirstPort = 19170;

[[noreturn]] void fail(const std::string &message) {
    std::fprintf(stderr, "bench_countpf_pg: %s\n", message.c_str());
    std::exit(1);
}

void check(const Status &st, const char *what) {
    if (!st) {
        fail(std::string(what) + ": " + st.error());
    }
}

std::unique_ptr<store::Connection> open(const std::string &location, const std::string &pw) {
    auto conn = store::Connection::open(location, pw);
    if (!conn) {
        fail(conn.error());
    }
    return std::move(conn).value();
}

std::string candidateKey(int c) {
    char key[32];
    std::snprintf(key, sizeof key, "20240619%04d", (c + 1) % 10000);
    return key;
}

// One interview open to the web, two items, five judges, 100 candidates of one subject, every
// one scored by every judge and ranked.
void fillInterview(store::Connection &db) {
    check(db.beginTrans(), "开始事务");
    check(
        db.execute("INSERT INTO 面试名称 VALUES (?, '基准面试', 60, 40, '是', '平均分')", {kCode}),
        "面试");
    check(db.execute("INSERT INTO 结构字段 VALUES (?, 1, '项目1', 40), (?, 2, '项目2', 60)",
                     {kCode, kCode}),
          "结构");
    for (int j = 1; j <= kJudges; ++j) {
        check(db.execute("INSERT INTO 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号, 姓名) "
                         "VALUES (?, ?, '评委', '', ?, '评委')",
                         {"20240619J00" + std::to_string(j), kCode, j}),
              "评委");
    }
    check(db.commitTrans(), "提交事务");
    for (int c = 0; c < kCandidates; ++c) {
        check(db.execute("INSERT INTO 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号, 姓名) "
                         "VALUES (?, ?, '考生', ?, ?, '考生')",
                         {candidateKey(c), kCode, kSubject, c + 1}),
              "考生");
        check(db.execute("INSERT INTO 考生得分 (面试代号, 考生序号, 笔试得分) VALUES (?, ?, ?)",
                         {kCode, candidateKey(c), 50 + c % 40}),
              "笔试");
    }
}

std::string scoresFor(std::mt19937 &rng) {
    std::uniform_int_distribution<int> score(5, 10);
    return "0/" + std::to_string(score(rng)) + "/" + std::to_string(score(rng));
}

// CountPf on a page's object; fails the run on an error.
void countPf(ShowAll *page, const std::string &location, const std::string &pw,
             const std::string &key, int judge, const std::string &scores) {
    ShowAll_CountPf(page, location.c_str(), pw.c_str(), kCode, key.c_str(),
                    std::to_string(judge).c_str(), scores.c_str(), "10.0.0.1");
    const char *error = nullptr;
    ShowAll_ErrorStr(page, &error);
    if (error == nullptr || *error != '\0') {
        fail(std::string("CountPf: ") + (error ? error : ""));
    }
}

// Every candidate scored by every judge, so that each later submission re-tallies and re-ranks.
void scoreAll(const std::string &location, const std::string &pw) {
    ShowAll *page = ShowAll_Create();
    std::mt19937 rng(11);
    for (int c = 0; c < kCandidates; ++c) {
        for (int j = 1; j <= kJudges; ++j) {
            countPf(page, location, pw, candidateKey(c), j, scoresFor(rng));
        }
    }
    ShowAll_Release(page);
}

// The connection most recently opened on this thread, seen through SQLite's auto-extension hook.
thread_local sqlite3 *t_lastOpened = nullptr;

int rememberConnection(sqlite3 *db, const char **, const sqlite3_api_routines *) {
    t_lastOpened = db;
    return SQLITE_OK;
}

// How many rows one CountPf writes (triggers' rows included), counted by SQLite on a database
// file of the same shape: `fill` makes and scores it, `submit(page, path, i)` makes the i-th
// submission; the median of 20.
template <class Fill, class Submit>
int rowsPerSubmission(const std::string &path, const std::string &pw, Fill fill, Submit submit) {
    for (const char *suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(path + suffix);
    }
    const std::string filled = path + ".filled";
    for (const char *suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(filled + suffix);
    }
    check(store::CreateDatabase(filled, pw), "建立数据库");
    fill(filled);
    // Counted on a copy: the library keeps its connections to the filled file, and the count
    // needs the connection the first submission opens.
    check(store::BackupDatabase(filled, path, pw), "复制数据库");
    sqlite3_auto_extension(
        reinterpret_cast<void (*)()>(reinterpret_cast<void *>(&rememberConnection)));
    ShowAll *page = ShowAll_Create();
    t_lastOpened = nullptr;
    submit(page, path, 0);
    sqlite3 *db = t_lastOpened;
    std::vector<int> counts;
    for (int i = 1; i <= 20 && db; ++i) {
        const int before = sqlite3_total_changes(db);
        submit(page, path, i);
        counts.push_back(sqlite3_total_changes(db) - before);
    }
    ShowAll_Release(page);
    sqlite3_cancel_auto_extension(
        reinterpret_cast<void (*)()>(reinterpret_cast<void *>(&rememberConnection)));
    if (counts.empty()) {
        fail("无法数出写入的行数");
    }
    std::sort(counts.begin(), counts.end());
    return counts[counts.size() / 2];
}

struct Sample {
    std::vector<double> ms;
    double seconds = 0;
    double at(double q) const {
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
    }
    double throughput() const { return static_cast<double>(ms.size()) / seconds; }
};

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The floor on the server: a bare libpq session with its statements prepared once. The rows
// other than the log row are item tallies (结构得分), which no trigger watches.
class BareSession {
public:
    // `interview` limits the rows written to those of one interview's subject, as a tally's are.
    explicit BareSession(const std::string &url, const std::string &interview = {})
        : m_pg(PQconnectdb(url.c_str())) {
        if (PQstatus(m_pg) != CONNECTION_OK) {
            fail(std::string("libpq: ") + PQerrorMessage(m_pg));
        }
        run(PQprepare(
            m_pg, "log",
            "INSERT INTO 提交记录 (面试代号, 考生序号, 评委序号, 提交时间, 提交分数, "
            "\"评委IP\") VALUES ($1, $2, 1, '2024-06-19 14:03:27:045', '0/8/9', '10.0.0.1')",
            0, nullptr));
        run(PQprepare(m_pg, "row", "UPDATE 结构得分 SET 最后得分 = $1 WHERE 自动编号 = $2", 0,
                      nullptr));
        const char *code[] = {interview.c_str()};
        PGresult *ids = PQexecParams(m_pg,
                                     "SELECT 自动编号 FROM 结构得分 WHERE $1 = '' OR 面试代号 = $1 "
                                     "ORDER BY 自动编号",
                                     1, nullptr, code, nullptr, nullptr, 0);
        if (PQresultStatus(ids) != PGRES_TUPLES_OK || PQntuples(ids) == 0) {
            fail(std::string("libpq: ") + PQerrorMessage(m_pg));
        }
        for (int r = 0; r < PQntuples(ids); ++r) {
            m_rows.push_back(PQgetvalue(ids, r, 0));
        }
        PQclear(ids);
    }
    ~BareSession() { PQfinish(m_pg); }
    BareSession(const BareSession &) = delete;
    BareSession &operator=(const BareSession &) = delete;

    // One transaction of `rows` rows; its time in milliseconds.
    double write(int rows, const std::string &code, const std::string &key, std::mt19937 &rng) {
        std::uniform_int_distribution<std::size_t> pick(0, m_rows.size() - 1);
        std::vector<std::string> targets;
        for (int i = 1; i < rows; ++i) {
            targets.push_back(m_rows[pick(rng)]);
        }
        // Rows taken in one order by every session, so that sessions at once never deadlock.
        std::sort(targets.begin(), targets.end(), [](const std::string &a, const std::string &b) {
            return std::stoll(a) < std::stoll(b);
        });
        const auto t0 = Clock::now();
        run(PQexec(m_pg, "BEGIN"));
        const char *log[] = {code.c_str(), key.c_str()};
        run(PQexecPrepared(m_pg, "log", 2, log, nullptr, nullptr, 0));
        for (const auto &id : targets) {
            const char *values[] = {"86.5", id.c_str()};
            run(PQexecPrepared(m_pg, "row", 2, values, nullptr, nullptr, 0));
        }
        run(PQexec(m_pg, "COMMIT"));
        return msSince(t0);
    }

private:
    void run(PGresult *r) {
        const auto status = PQresultStatus(r);
        PQclear(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            fail(std::string("libpq: ") + PQerrorMessage(m_pg));
        }
    }
    PGconn *m_pg;
    std::vector<std::string> m_rows;
};

struct Goal {
    const char *name;
    double ratio;
    double limit;
    bool atLeast;
};

void printGoal(const Goal &g) {
    const bool met = g.atLeast ? g.ratio >= g.limit : g.ratio <= g.limit;
    std::printf("goal %s ratio %.2f limit %g %s\n", g.name, g.ratio, g.limit,
                met ? "met" : "missed");
}

// The private server of the run: started with the tests' script, stopped at the end.
class PrivateServer {
public:
    explicit PrivateServer(const std::string &folder) : m_folder(folder) {
        std::filesystem::remove_all(folder);
        const std::string start = "bash '" + std::string(CORVANE_PG_CLUSTER_SCRIPT) + "' start '" +
                                  folder + "' >/dev/null";
        if (std::system(start.c_str()) != 0) {
            fail("无法启动测试用的 PostgreSQL：" + start);
        }
        m_started = true;
    }
    ~PrivateServer() {
        if (m_started) {
            const std::string stop =
                "bash '" + std::string(CORVANE_PG_CLUSTER_SCRIPT) + "' stop '" + m_folder + "'";
            if (std::system(stop.c_str()) != 0) {
                std::fprintf(stderr, "bench_countpf_pg: 停止服务器失败\n");
            }
        }
    }
    PrivateServer(const PrivateServer &) = delete;
    PrivateServer &operator=(const PrivateServer &) = delete;
    std::string urlFile() const { return m_folder + "/url"; }

private:
    std::string m_folder;
    bool m_started = false;
};

Sample countPfRun(const std::string &url, const std::string &pw, int iterations) {
    ShowAll *page = ShowAll_Create();
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> pick(0, kCandidates - 1), judge(1, kJudges);
    for (int i = 0; i < 20; ++i) {
        countPf(page, url, pw, candidateKey(pick(rng)), judge(rng), scoresFor(rng));
    }
    Sample s;
    for (int i = 0; i < iterations; ++i) {
        const std::string key = candidateKey(pick(rng));
        const int j = judge(rng);
        const std::string scores = scoresFor(rng);
        const auto t0 = Clock::now();
        countPf(page, url, pw, key, j, scores);
        s.ms.push_back(msSince(t0));
    }
    ShowAll_Release(page);
    return s;
}

Sample floorRun(const std::string &url, int rows, int iterations) {
    BareSession bare(url);
    std::mt19937 rng(9);
    for (int i = 0; i < 20; ++i) {
        bare.write(rows, kCode, candidateKey(0), rng);
    }
    Sample s;
    for (int i = 0; i < iterations; ++i) {
        s.ms.push_back(bare.write(rows, kCode, candidateKey(0), rng));
    }
    return s;
}

// Runs `work(index, ready, sample)` for every client at once from a common start.
template <class Work>
Sample together(int clients, Work work) {
    std::vector<Sample> samples(static_cast<std::size_t>(clients));
    std::latch ready(clients + 1);
    std::vector<std::thread> pool;
    for (int c = 0; c < clients; ++c) {
        pool.emplace_back([&, c] { work(c, ready, samples[static_cast<std::size_t>(c)]); });
    }
    ready.arrive_and_wait();
    const auto start = Clock::now();
    for (auto &t : pool) {
        t.join();
    }
    Sample all;
    all.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const auto &s : samples) {
        all.ms.insert(all.ms.end(), s.ms.begin(), s.ms.end());
    }
    return all;
}

void report(const char *what, const Sample &s) {
    std::printf("%-34s n %5zu  median %8.2f ms  p99 %8.2f ms", what, s.ms.size(), s.at(0.5),
                s.at(0.99));
    if (s.seconds > 0) {
        std::printf("  %8.1f /s", s.throughput());
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char **argv) {
    int iterations = 200;
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--iterations" && i + 1 < argc) {
            iterations = std::max(20, std::atoi(argv[i + 1]));
        } else {
            fail("用法：bench_countpf_pg [--iterations N]");
        }
    }
    const std::string folder = CORVANE_BENCH_DIR;
    std::filesystem::create_directories(folder);
    std::unique_ptr<PrivateServer> server;
    const char *given = std::getenv("CORVANE_TEST_PG_URL");
    if (given == nullptr || *given == '\0') {
        server = std::make_unique<PrivateServer>(folder + "/pg");
        setenv("CORVANE_TEST_PG_URL", server->urlFile().c_str(), 1);
    }
    const std::string pw = centre::DatabasePassword();

    // One page at a time on 100 candidates.
    std::mt19937 rowRng(3);
    const int rows = rowsPerSubmission(
        folder + "/rows.mdb", pw,
        [&pw](const std::string &path) {
            fillInterview(*open(path, pw));
            scoreAll(path, pw);
        },
        [&](ShowAll *page, const std::string &path, int i) {
            countPf(page, path, pw, candidateKey(i * 7 % kCandidates), i % kJudges + 1,
                    scoresFor(rowRng));
        });
    auto single100 = std::make_unique<test::ServerDatabase>();
    std::string url = single100->url();
    check(store::CreateDatabase(url, pw), "建立数据库");
    fillInterview(*open(url, pw));
    scoreAll(url, pw);
    const Sample single = countPfRun(url, pw, iterations);
    const Sample floor = floorRun(url, rows, iterations);

    // The centre's day: every judge over HTTP, against the floor by as many clients.
    const centre::CentreShape shape;
    single100.reset();
    test::ServerDatabase centreDatabase;
    url = centreDatabase.url();
    check(store::CreateDatabase(url, pw), "建立数据库");
    check(centre::FillCentre(*open(url, pw), shape), "填写面试");
    const auto judges = centre::Judges(shape);
    const int perJudge = shape.candidatesPerRoom;
    // The centre's subjects are smaller: a submission there re-ranks fewer candidates.
    const int centreRows = rowsPerSubmission(
        folder + "/centre-rows.mdb", pw,
        [&](const std::string &path) {
            check(centre::FillCentre(*open(path, pw), shape), "填写面试");
            for (const auto &j : judges) {
                for (const auto &c : j.candidates) {
                    const auto [a, b] = centre::ItemScores(j, c, 0);
                    if (std::string e = centre::SubmitThroughLibrary(path, j, c, a, b);
                        !e.empty()) {
                        fail("CountPf: " + e);
                    }
                }
            }
        },
        [&](ShowAll *page, const std::string &path, int i) {
            const auto &j = judges[static_cast<std::size_t>(i * 13) % judges.size()];
            const auto [a, b] = centre::ItemScores(j, j.candidates[0], i);
            ShowAll_CountPf(page, path.c_str(), pw.c_str(), j.interview.c_str(),
                            j.candidates[0].c_str(), std::to_string(j.number).c_str(),
                            ("0/" + std::to_string(a) + "/" + std::to_string(b)).c_str(),
                            "10.0.0.1");
        });
    Sample centreRun;
    {
        std::vector<std::unique_ptr<centre::ServerProcess>> servers;
        for (int s = 0; s < kServers; ++s) {
            servers.push_back(std::make_unique<centre::ServerProcess>(
                folder + "/server" + std::to_string(s), url, kFirstPort + s));
        }
        for (auto &s : servers) {
            if (!s->waitReady()) {
                fail("parlowen-server 未启动，端口 " + std::to_string(s->port()));
            }
        }
        centreRun =
            together(static_cast<int>(judges.size()), [&](int c, std::latch &ready, Sample &s) {
                const centre::Judge &j = judges[static_cast<std::size_t>(c)];
                centre::JudgeBrowser browser(kFirstPort + j.room % kServers, j);
                if (std::string e = browser.signIn(); !e.empty()) {
                    fail("登录：" + e);
                }
                ready.arrive_and_wait();
                for (int n = 0; n < perJudge; ++n) {
                    const auto &candidate = j.candidates[static_cast<std::size_t>(n)];
                    const auto [a, b] = centre::ItemScores(j, candidate, 0);
                    const auto t0 = Clock::now();
                    if (std::string e = browser.submit(candidate, a, b); !e.empty()) {
                        fail("提交：" + e);
                    }
                    s.ms.push_back(msSince(t0));
                }
            });
    }
    // Item tallies exist once every candidate is scored: the floor's rows to update.
    const Sample centreFloor =
        together(static_cast<int>(judges.size()), [&](int c, std::latch &ready, Sample &s) {
            const centre::Judge &j = judges[static_cast<std::size_t>(c)];
            BareSession bare(url, j.interview);
            std::mt19937 rng(static_cast<unsigned>(c));
            ready.arrive_and_wait();
            for (int n = 0; n < perJudge; ++n) {
                s.ms.push_back(bare.write(centreRows, j.interview, j.candidates[0], rng));
            }
        });

    std::printf("行数：每次提交写入 %d 行，中心的每次 %d 行（在同样的数据库文件上数出）\n", rows,
                centreRows);
    report("CountPf, 100 candidates", single);
    report("floor, bare libpq transaction", floor);
    report("centre over HTTP, 210 judges", centreRun);
    report("floor, 210 bare sessions", centreFloor);
    printGoal({"countpf-pg-100", single.at(0.5) / floor.at(0.5), 2, false});
    printGoal({"centre-throughput", centreRun.throughput() / centreFloor.throughput(), 0.8, true});
    printGoal({"centre-p99", centreRun.at(0.99) / centreFloor.at(0.99), 2, false});
    return 0;
}
