// bench_countpf: how long a web submission takes against the floor of one bare write
// transaction of the same number of rows, on a database file on disk with synchronous FULL.
//
//   bench_countpf [--iterations N] [--threads T] [--candidates N] [--dir FOLDER]
//   [--short-busy-wait]
//
// For subjects of 10, 100 and 1,000 candidates it measures, one page at a time and with T pages
// at once: CountPf on a page's object with its connection open, CountPf on a new object per
// request (as a page creates it), and the floor. Prints median and 99th percentile, and with T
// pages at once the submissions per second over the whole run. Ends with one line per goal:
// single-page median within 1.5 times the floor's at each size; with T pages, throughput at
// least 0.8 times and 99th percentile within 2 times the floor's at every size.
// --short-busy-wait replaces SQLite's growing sleeps (up to 100 ms) while waiting for the write
// lock by 1 ms steps on every connection of the run, to show what the waiting costs at the tail.
#include <sqlite3.h>
#include <sys/vfs.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "store/Connection.h"
#include "store/Database.h"
#include "store/Settings.h"
#include "tally/Tally.h"
#include "web/ShowAllObject.h"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

constexpr const char *kCode = "20240619090000";
constexpr const char *kSubject = "综合管理";
constexpr int kJudges = 5;
constexpr long kTmpfsMagic = 0x01021994;

struct Options {
    int iterations = 150;
    int threads = 16;
    std::string dir = CORVANE_BENCH_DIR;
    std::vector<int> sizes{10, 100, 1000};
    bool shortBusyWait = false;  // experiment: wait for the write lock in 1 ms steps
};

[[noreturn]] void fail(const std::string &message) {
    std::fprintf(stderr, "bench_countpf: %s\n", message.c_str());
    std::exit(1);
}

void check(const Status &st, const char *what) {
    if (!st) {
        fail(std::string(what) + ": " + st.error());
    }
}

// The connection most recently opened on this thread, seen through SQLite's auto-extension hook,
// so that the rows a CountPf writes can be counted on the object's own connection.
thread_local sqlite3 *t_lastOpened = nullptr;

int rememberConnection(sqlite3 *db, const char **, const sqlite3_api_routines *) {
    t_lastOpened = db;
    return SQLITE_OK;
}

// Waits for the write lock in steps of 1 ms, up to the connection's usual 10 s.
int shortBusyWait(void *, int tries) {
    if (tries >= 10000) {
        return 0;
    }
    sqlite3_sleep(1);
    return 1;
}

void useShortBusyWait(sqlite3 *db) {
    if (db) {
        sqlite3_busy_handler(db, &shortBusyWait, nullptr);
    }
}

std::string candidateKey(int c) {
    char key[32];
    std::snprintf(key, sizeof key, "20240619%04d", c + 1);
    return key;
}

std::string scoresFor(std::mt19937 &rng) {
    std::uniform_int_distribution<int> score(5, 10);
    return "0/" + std::to_string(score(rng)) + "/" + std::to_string(score(rng));
}

// An interview open to the web with two items, five judges and one subject of `candidates`
// candidates, every one already scored by every judge, tallied and ranked.
std::string makeDatabase(const std::string &folder, int candidates, const std::string &password) {
    const std::string path = folder + "/bench-" + std::to_string(candidates) + ".mdb";
    for (const char *suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(path + suffix);
    }
    check(store::CreateDatabase(path, password), "建立数据库");
    auto conn = store::Connection::open(path, password);
    if (!conn) {
        fail(conn.error());
    }
    store::Connection &db = **conn;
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
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> score(5, 10);
    for (int c = 0; c < candidates; ++c) {
        const std::string key = candidateKey(c);
        check(db.execute("INSERT INTO 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号, 姓名) "
                         "VALUES (?, ?, '考生', ?, ?, '考生')",
                         {key, kCode, kSubject, c + 1}),
              "考生");
        check(db.execute("INSERT INTO 考生得分 (面试代号, 考生序号, 笔试得分) VALUES (?, ?, ?)",
                         {kCode, key, 50 + c % 40}),
              "笔试");
        for (int j = 1; j <= kJudges; ++j) {
            check(db.execute(
                      "INSERT INTO 考官打分 (面试代号, 考生序号, 评委序号, 面试总分, 结构1, 结构2) "
                      "VALUES (?, ?, ?, 0, ?, ?)",
                      {kCode, key, j, score(rng), score(rng)}),
                  "打分");
        }
        // Ranked once at the end: an empty subject ranks nobody.
        check(tally::TallyStoredScores(db, kCode, key, "", c + 1), "统分");
    }
    check(tally::RankSubject(db, kCode, kSubject), "排名");
    check(db.commitTrans(), "提交事务");
    return path;
}

// Processor time of the calling thread, to tell work from waiting on the disk or the write lock.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Sample {
    std::vector<double> ms;
    std::vector<double> cpu;
    void add(Clock::duration d, double cpuMs) {
        ms.push_back(std::chrono::duration<double, std::milli>(d).count());
        cpu.push_back(cpuMs);
    }
    double percentile(double p, bool processor = false) const {
        std::vector<double> v = processor ? cpu : ms;
        std::sort(v.begin(), v.end());
        const auto rank =
            static_cast<std::size_t>(std::max(1.0, p * static_cast<double>(v.size()) + 0.999999));
        return v[std::min(rank, v.size()) - 1];
    }
};

// One submission on a page's object; returns the rows it changed on the object's connection.
int submit(web::ShowAllObject &page, const std::string &path, const std::string &password,
           std::mt19937 &rng, int candidates, Sample *sample) {
    std::uniform_int_distribution<int> pick(0, candidates - 1), judge(1, kJudges);
    web::Submission s{
        path,           password,  kCode, candidateKey(pick(rng)), std::to_string(judge(rng)),
        scoresFor(rng), "10.0.0.1"};
    sqlite3 *db = t_lastOpened;
    const int before = db ? sqlite3_total_changes(db) : 0;
    const double cpuStart = threadCpuMs();
    const auto start = Clock::now();
    page.countPf(std::move(s));
    const auto took = Clock::now() - start;
    const double cpu = threadCpuMs() - cpuStart;
    if (!page.errorStr().empty()) {
        fail("CountPf: " + page.errorStr());
    }
    if (sample) {
        sample->add(took, cpu);
    }
    return db == t_lastOpened && db ? sqlite3_total_changes(db) - before : -1;
}

// The floor: BEGIN IMMEDIATE, one log row and rows-1 judge rows written with values computed
// beforehand, COMMIT.
struct Floor {
    std::unique_ptr<store::Connection> conn;
    std::vector<std::int64_t> judgeRows;

    Floor(const std::string &path, const std::string &password) {
        auto c = store::Connection::open(path, password);
        if (!c) {
            fail(c.error());
        }
        conn = std::move(c).value();
        auto rows = conn->query("SELECT rowid FROM 考官打分 ORDER BY rowid");
        if (!rows) {
            fail(rows.error());
        }
        for (rows->first(); !rows->eof(); rows->next()) {
            judgeRows.push_back(rows->field(0).toInt());
        }
    }

    void run(int rows, std::mt19937 &rng, Sample *sample) {
        std::uniform_int_distribution<std::size_t> pick(0, judgeRows.size() - 1);
        std::vector<std::int64_t> targets;
        for (int i = 1; i < rows; ++i) {
            targets.push_back(judgeRows[pick(rng)]);
        }
        const double cpuStart = threadCpuMs();
        const auto start = Clock::now();
        check(conn->beginTrans(), "开始事务");
        check(conn->execute(
                  "INSERT INTO 提交记录 (面试代号, 考生序号, 评委序号, 提交时间, 提交分数, 评委IP) "
                  "VALUES (?, ?, 1, '2024-06-19 14:03:27:045', '0/8/9', '10.0.0.1')",
                  {kCode, candidateKey(0)}),
              "记录");
        for (const auto rowid : targets) {
            check(conn->execute("UPDATE 考官打分 SET 面试总分 = 86 WHERE rowid = ?", {rowid}),
                  "写入");
        }
        check(conn->commitTrans(), "提交事务");
        if (sample) {
            sample->add(Clock::now() - start, threadCpuMs() - cpuStart);
        }
    }
};

struct Row {
    int candidates;
    int threads;
    const char *what;
    Sample sample;
};

void printRow(const Row &r, const Row *floor) {
    std::printf("%10d %7d  %-22s %6zu %9.2f %9.2f %8.2f", r.candidates, r.threads, r.what,
                r.sample.ms.size(), r.sample.percentile(0.5), r.sample.percentile(0.99),
                r.sample.percentile(0.5, true));
    if (floor) {
        std::printf("   %5.2fx %6.2fx", r.sample.percentile(0.5) / floor->sample.percentile(0.5),
                    r.sample.percentile(0.99) / floor->sample.percentile(0.99));
    }
    std::printf("\n");
}

struct Run {
    Sample sample;
    double seconds = 0;  // from the common start until the last thread is done
    double throughput() const { return static_cast<double>(sample.ms.size()) / seconds; }
};

// Runs `work(thread, ready, sample)` on `threads` threads; each prepares, then waits on `ready`
// with the others, so the clock starts when all are ready. Merges the samples.
template <class Work>
Run together(int threads, Work work) {
    std::vector<Sample> samples(static_cast<std::size_t>(threads));
    std::latch ready(threads + 1);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] { work(t, ready, samples[static_cast<std::size_t>(t)]); });
    }
    ready.arrive_and_wait();
    const auto start = Clock::now();
    for (auto &th : pool) {
        th.join();
    }
    Run run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const auto &s : samples) {
        run.sample.ms.insert(run.sample.ms.end(), s.ms.begin(), s.ms.end());
        run.sample.cpu.insert(run.sample.cpu.end(), s.cpu.begin(), s.cpu.end());
    }
    return run;
}

// One line per goal: the ratio, its limit and whether it is met.
struct Goal {
    std::string name;
    double ratio = 0;
    double limit = 0;
    bool atLeast = false;  // the ratio must reach the limit rather than stay within it
    bool met() const { return atLeast ? ratio >= limit : ratio <= limit; }
};

Options parse(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--iterations" && i + 1 < argc) {
            o.iterations = std::max(10, std::atoi(argv[++i]));
        } else if (a == "--threads" && i + 1 < argc) {
            o.threads = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--short-busy-wait") {
            o.shortBusyWait = true;
        } else if (a == "--candidates" && i + 1 < argc) {
            o.sizes = {std::max(1, std::atoi(argv[++i]))};
        } else if (a == "--dir" && i + 1 < argc) {
            o.dir = argv[++i];
        } else {
            std::fprintf(stderr,
                         "用法：bench_countpf [--iterations N] [--threads T] [--candidates N] "
                         "[--dir 文件夹] [--short-busy-wait]\n");
            std::exit(2);
        }
    }
    return o;
}

}  // namespace

int main(int argc, char **argv) {
    const Options opt = parse(argc, argv);
    std::filesystem::create_directories(opt.dir);
    struct statfs fs {};
    if (statfs(opt.dir.c_str(), &fs) == 0 && fs.f_type == kTmpfsMagic) {
        fail(opt.dir +
             " 在内存文件系统（tmpfs）上，同步写盘的开销测不出来；请用 --dir 指定磁盘上的文件夹");
    }
    const std::string settings = std::string(CORVANE_PROGRAM_DIR) + "/" + store::kSettingsFileName;
    auto loaded = store::LoadSettings(settings);
    if (!loaded) {
        fail(loaded.error());
    }
    const std::string password = loaded->databasePassword;
    sqlite3_auto_extension(
        reinterpret_cast<void (*)()>(reinterpret_cast<void *>(&rememberConnection)));

    std::printf("数据库文件夹：%s（synchronous=FULL, WAL）；每项 %d 次，并发 %d 线程\n\n",
                opt.dir.c_str(), opt.iterations, opt.threads);
    std::printf("%10s %7s  %-22s %6s %9s %9s %8s   %6s %7s\n", "candidates", "threads", "operation",
                "n", "median ms", "p99 ms", "cpu ms", "med/fl", "p99/fl");

    std::vector<Goal> goals;
    double worstThroughput = 1e300, worstP99 = 0;
    for (int candidates : opt.sizes) {
        const std::string path = makeDatabase(opt.dir, candidates, password);
        std::mt19937 rng(static_cast<unsigned>(candidates));

        // One page at a time, the page's object kept with its connection open.
        web::ShowAllObject page(settings);
        std::vector<int> rowCounts;
        for (int i = 0; i < 20; ++i) {  // warm up: connect, fill the page cache and statement cache
            submit(page, path, password, rng, candidates, nullptr);
        }
        Row warm{candidates, 1, "CountPf", {}};
        for (int i = 0; i < opt.iterations; ++i) {
            rowCounts.push_back(submit(page, path, password, rng, candidates, &warm.sample));
        }
        std::sort(rowCounts.begin(), rowCounts.end());
        const int rows = rowCounts[rowCounts.size() / 2];

        Floor floor(path, password);
        Row bare{candidates, 1, "floor", {}};
        for (int i = 0; i < 20; ++i) {
            floor.run(rows, rng, nullptr);
        }
        for (int i = 0; i < opt.iterations; ++i) {
            floor.run(rows, rng, &bare.sample);
        }

        Row cold{candidates, 1, "new object + CountPf", {}};
        for (int i = 0; i < std::max(10, opt.iterations / 5); ++i) {
            const double cpuStart = threadCpuMs();
            const auto start = Clock::now();
            web::ShowAllObject fresh(settings);
            submit(fresh, path, password, rng, candidates, nullptr);
            cold.sample.add(Clock::now() - start, threadCpuMs() - cpuStart);
        }

        // Many pages at once, each with its own object, against as many bare transactions.
        const int perThread = std::max(5, opt.iterations / opt.threads * 2);
        Row warmMany{candidates, opt.threads, "CountPf", {}};
        const Run countPfRun = together(opt.threads, [&](int t, std::latch &ready, Sample &s) {
            std::mt19937 r(static_cast<unsigned>(1000 * candidates + t));
            web::ShowAllObject p(settings);
            submit(p, path, password, r, candidates, nullptr);
            if (opt.shortBusyWait) {
                useShortBusyWait(t_lastOpened);
            }
            ready.arrive_and_wait();
            for (int i = 0; i < perThread; ++i) {
                submit(p, path, password, r, candidates, &s);
            }
        });
        warmMany.sample = countPfRun.sample;
        Row bareMany{candidates, opt.threads, "floor", {}};
        const Run floorRun = together(opt.threads, [&](int t, std::latch &ready, Sample &s) {
            std::mt19937 r(static_cast<unsigned>(2000 * candidates + t));
            Floor f(path, password);
            f.run(rows, r, nullptr);
            if (opt.shortBusyWait) {
                useShortBusyWait(f.conn->handle());
            }
            ready.arrive_and_wait();
            for (int i = 0; i < perThread; ++i) {
                f.run(rows, r, &s);
            }
        });

        bareMany.sample = floorRun.sample;
        std::printf("%10d %7s  rows written per CountPf: median %d (min %d, max %d)\n", candidates,
                    "", rows, rowCounts.front(), rowCounts.back());
        printRow(warm, &bare);
        printRow(bare, nullptr);
        printRow(cold, &bare);
        printRow(warmMany, &bareMany);
        printRow(bareMany, nullptr);
        std::printf("%10d %7d  throughput per second: CountPf %.1f, floor %.1f (%.2fx)\n\n",
                    candidates, opt.threads, countPfRun.throughput(), floorRun.throughput(),
                    countPfRun.throughput() / floorRun.throughput());

        goals.push_back({"countpf-" + std::to_string(candidates),
                         warm.sample.percentile(0.5) / bare.sample.percentile(0.5), 1.5, false});
        // With many pages at once the worst subject size counts.
        const double throughput = countPfRun.throughput() / floorRun.throughput();
        const double p99 = warmMany.sample.percentile(0.99) / bareMany.sample.percentile(0.99);
        worstThroughput = std::min(worstThroughput, throughput);
        worstP99 = std::max(worstP99, p99);
    }
    goals.push_back(
        {"countpf-throughput-" + std::to_string(opt.threads), worstThroughput, 0.8, true});
    goals.push_back({"countpf-p99-" + std::to_string(opt.threads), worstP99, 2.0, false});
    for (const Goal &g : goals) {
        std::printf("goal %s ratio %.2f limit %.1f %s\n", g.name.c_str(), g.ratio, g.limit,
                    g.met() ? "met" : "missed");
    }
    return 0;
}
