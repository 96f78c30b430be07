// The judges' submissions on a PostgreSQL server: the same tables as in a file, tallies of one
// subject never interleaved, and a connection lost half-way through a submission.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "store/Connection.h"
#include "store/Database.h"
#include "tests/support/ServerDatabase.h"
#include "tests/web/WebFixture.h"

namespace corvane::test {
namespace {

constexpr const char *kCode = "20240619090000";
constexpr int kJudges = 7;
constexpr int kCandidates = 12;

#define SERVER_ONLY()                                                    \
    do {                                                                 \
        if (!OnServer()) {                                               \
            GTEST_SKIP() << "needs the test server (ctest -L postgres)"; \
        }                                                                \
    } while (0)

std::string keyOf(int c) {
    return "2024061900" + std::to_string(10 + c);
}
std::string subjectOf(int c) {
    return c % 3 == 0 ? "财务" : "综合管理";
}

void fill(WebDatabase &db) {
    db.addInterview(kCode, "是", 60, 40);
    db.addItems(kCode, {30, 30, 40});
    db.addJudges(kCode, kJudges);
    for (int c = 0; c < kCandidates; ++c) {
        db.addCandidate(kCode, keyOf(c), subjectOf(c), c + 1);
        db.setWrittenScore(kCode, keyOf(c), 55.5 + c * 1.25);
    }
}

// Every value of the tables the tally writes, with its kind (integer, real, text or null), in
// a fixed order: what the operator's pages and the exports read.
// `numbered`: with the automatic row numbers, which follow the order of the commits.
std::vector<std::string> tallied(WebDatabase &db, bool numbered = true) {
    std::vector<std::string> out;
    for (const char *sql :
         {"SELECT 考生序号, 笔试得分, 最后得分, 最高分, 最低分, 排名, 总成绩, 总排名, 结构得分, "
          "结构总成绩, 结构排名, 结构总排名 FROM 考生得分 ORDER BY 考生序号",
          "SELECT * FROM 考官打分 ORDER BY 考生序号, 评委序号",
          "SELECT * FROM 结构得分 ORDER BY 考生序号, 自动编号",
          "SELECT 考生代号, 面试名称, 面试科目, 考生序号, 平均分, 结构分, 是否显示 FROM 显示成绩 "
          "ORDER BY 考生代号",
          "SELECT 面试代号, 考生序号, 评委序号, 提交分数, 评委IP FROM 提交记录 ORDER BY "
          "自动编号"}) {
        auto rs = db.conn().query(sql);
        EXPECT_TRUE(rs) << rs.error();
        if (!rs) {
            continue;
        }
        for (rs->first(); !rs->eof(); rs->next()) {
            std::string line;
            for (int c = 0; c < rs->fieldCount(); ++c) {
                if (!numbered && rs->columns()[static_cast<std::size_t>(c)].name == "自动编号") {
                    continue;
                }
                const store::Value &v = rs->field(c);
                line += v.isNull()      ? std::string("∅")
                        : v.isInteger() ? "i" + v.toText()
                        : v.isReal()    ? "r" + v.toText()
                                        : "t" + v.toText();
                line += "|";
            }
            out.push_back(line);
        }
    }
    return out;
}

// A judge's submission for a candidate; scores with halves and fractions that test rounding.
web::Submission scoreOf(const WebDatabase &db, int judge, int candidate, int round) {
    const double a = 5 + ((judge * 7 + candidate * 3 + round) % 11) * 0.45;
    const double b = 4 + ((judge * 5 + candidate + round * 2) % 13) * 0.35;
    const double c = 6 + ((judge + candidate * 11 + round) % 7) * 0.5;
    return db.submission(
        kCode, keyOf(candidate), std::to_string(judge),
        "0/" + store::NumberText(a) + "/" + store::NumberText(b) + "/" + store::NumberText(c));
}

TEST(ServerEngine, TheSameSubmissionsGiveTheSameTablesAsAFile) {
    SERVER_ONLY();
    WebDatabase file(false), server(true);
    fill(file);
    fill(server);
    web::ShowAllObject onFile = MakeShowAll(), onServer = MakeShowAll();
    for (int round = 0; round < 2; ++round) {
        for (int c = 0; c < kCandidates; ++c) {
            for (int j = 1; j <= kJudges; ++j) {
                onFile.countPf(scoreOf(file, j, c, round));
                onServer.countPf(scoreOf(server, j, c, round));
                ASSERT_EQ(onFile.errorStr(), "");
                ASSERT_EQ(onServer.errorStr(), "");
            }
        }
    }
    // A typed total without items, and a refused piece, on one candidate.
    for (auto *pair : {&file, &server}) {
        web::ShowAllObject &web = pair == &file ? onFile : onServer;
        web.countPf(pair->submission(kCode, keyOf(0), "3", "85.125"));
        EXPECT_EQ(web.errorStr(), "");
        web.countPf(pair->submission(kCode, keyOf(1), "2", "0/85/abc"));
        EXPECT_NE(web.errorStr(), "");
    }
    const auto expected = tallied(file);
    ASSERT_GT(expected.size(), static_cast<std::size_t>(kCandidates * (kJudges + 3)));
    EXPECT_EQ(tallied(server), expected);
}

// Judges of two subjects submit at once, each through its own connection; whatever the order,
// the stored tallies and ranks are those of the same submissions made one after another.
TEST(ServerEngine, ConcurrentTalliesEqualASerialReplay) {
    SERVER_ONLY();
    WebDatabase live(true), replay(true);
    fill(live);
    fill(replay);
    std::vector<std::pair<int, int>> work;  // judge, candidate
    for (int j = 1; j <= kJudges; ++j) {
        for (int c = 0; c < kCandidates; ++c) {
            work.emplace_back(j, c);
        }
    }
    std::vector<std::string> errors(kJudges);
    std::vector<std::thread> threads;
    for (int j = 1; j <= kJudges; ++j) {
        threads.emplace_back([&, j] {
            web::ShowAllObject web = MakeShowAll();
            std::vector<int> order(kCandidates);
            for (int c = 0; c < kCandidates; ++c) {
                order[static_cast<std::size_t>(c)] = c;
            }
            std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(j)));
            for (int c : order) {
                web.countPf(scoreOf(live, j, c, 0));
                if (!web.errorStr().empty()) {
                    errors[static_cast<std::size_t>(j - 1)] = web.errorStr();
                }
            }
        });
    }
    for (auto &t : threads) {
        t.join();
    }
    for (const auto &e : errors) {
        EXPECT_EQ(e, "");
    }
    web::ShowAllObject serial = MakeShowAll();
    for (const auto &[j, c] : work) {
        serial.countPf(scoreOf(replay, j, c, 0));
        ASSERT_EQ(serial.errorStr(), "");
    }
    // The log's order is the commit order, which differs; everything else must be equal.
    auto withoutLog = [](std::vector<std::string> rows) {
        std::erase_if(
            rows, [](const std::string &r) { return r.rfind("t" + std::string(kCode), 0) == 0; });
        return rows;
    };
    EXPECT_EQ(withoutLog(tallied(live, false)), withoutLog(tallied(replay, false)));
}

// The server ends the connection while a submission waits inside its transaction: the page gets
// a connection error, nothing of the submission is stored, and the next call stores normally.
TEST(ServerEngine, AConnectionLostMidCallStoresNothingAndTheNextCallReconnects) {
    SERVER_ONLY();
    WebDatabase db(true);
    fill(db);
    web::ShowAllObject web = MakeShowAll();
    web.countPf(scoreOf(db, 1, 0, 0));
    ASSERT_EQ(web.errorStr(), "");
    auto admin = store::Connection::openUnchecked(ServerAdminUrl(), false);
    ASSERT_TRUE(admin) << admin.error();
    // The item tally is written late in every submission: there it waits for a lock the test
    // holds (advisory locks belong to one database: held on the test's own connection), until it
    // is cut off.
    constexpr const char *kGate = "86420135";
    ASSERT_TRUE(db.conn().scalar(std::string("SELECT pg_advisory_lock(") + kGate + ")"));
    ASSERT_TRUE(db.conn().execute(std::string("CREATE FUNCTION slow_display() RETURNS trigger "
                                              "LANGUAGE plpgsql AS $$ BEGIN PERFORM "
                                              "pg_advisory_xact_lock(") +
                                  kGate + "); RETURN NEW; END $$"));
    ASSERT_TRUE(
        db.conn().execute("CREATE TRIGGER slow_display BEFORE INSERT OR UPDATE ON 结构得分 "
                          "FOR EACH ROW EXECUTE FUNCTION slow_display()"));
    const TableDump before = db.dump();
    // postgresql://corvane@/NAME?host=…
    const std::string url = db.path();
    const std::size_t at = url.find("@/") + 2;
    const std::string name = url.substr(at, url.find('?') - at);
    // Ends the page's session once it waits at the gate; gives up only when the page has
    // returned without getting there (or after a bound that only a hang reaches).
    std::atomic<bool> returned{false};
    std::atomic<int> cut{0};
    std::thread cutter([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (cut == 0 && !returned && std::chrono::steady_clock::now() < deadline) {
            auto n = (*admin)->scalar(
                "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = ? "
                "AND pid <> pg_backend_pid() AND wait_event_type = 'Lock' AND wait_event = "
                "'advisory'",
                {name});
            cut = n ? static_cast<int>(n->toInt()) : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    struct Join {
        std::thread &t;
        std::atomic<bool> &returned;
        ~Join() {
            returned = true;
            if (t.joinable()) {
                t.join();
            }
        }
    } join{cutter, returned};
    web.countPf(scoreOf(db, 2, 0, 0));
    returned = true;
    cutter.join();
    EXPECT_EQ(cut.load(), 1) << "the page never waited at the gate";
    EXPECT_EQ(web.errorStr().rfind("链接错误：", 0), 0u) << web.errorStr();
    ASSERT_TRUE(db.conn().scalar("SELECT pg_advisory_unlock_all()"));
    ASSERT_TRUE(db.conn().execute("DROP TRIGGER slow_display ON 结构得分"));
    EXPECT_EQ(ChangedTables(before, db.dump()), "");

    web.countPf(scoreOf(db, 2, 0, 0));
    EXPECT_EQ(web.errorStr(), "");
    EXPECT_EQ(db.text("SELECT count(*) FROM 提交记录"), "2");
}

// A page whose server refuses the connection reads one "链接错误：" and the reason in Chinese.
TEST(ServerEngine, ARefusedConnectionIsOneConnectionErrorInChinese) {
    SERVER_ONLY();
    std::string missing = ServerBaseUrl();
    const std::size_t at = missing.find("@/") + 2;
    missing.replace(at, missing.find('?') - at, "corvane_none");
    web::ShowAllObject web = MakeShowAll();
    web.countPf({missing, ProgramDatabasePassword(), kCode, keyOf(0), "1", "80", "10.0.0.1"});
    const std::string error = web.errorStr();
    EXPECT_EQ(error.rfind("链接错误：", 0), 0u) << error;
    EXPECT_EQ(error.find("链接错误：", 1), std::string::npos) << error;
    EXPECT_NE(error.find("数据库不存在"), std::string::npos) << error;
}

}  // namespace
}  // namespace corvane::test
