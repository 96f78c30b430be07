// Several judges' submissions committed together: each judge gets what CountPf alone would say,
// and the tables end as they would after the same submissions made one by one.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>

#include "tests/web/WebFixture.h"
#include "web/SubmitGroup.h"

namespace corvane::test {
namespace {

constexpr const char *kCode = "20240619090000";
constexpr const char *kClosed = "20240618090000";

std::string key(int n) {
    return "20240619000" + std::to_string(n);
}

// Two candidates of one subject, four judges, two items; a closed interview beside it. Judge 4's
// item scores for candidate 2 are refused by the database after the submission is logged, so
// that a refused submission has writes of its own to undo.
void fill(WebDatabase &db) {
    db.addInterview(kCode, "是", 60, 40);
    db.addItems(kCode, {40, 60});
    db.addJudges(kCode, 4);
    db.addCandidate(kCode, key(1), "综合管理", 1);
    db.addCandidate(kCode, key(2), "综合管理", 2);
    db.setWrittenScore(kCode, key(1), 80);
    db.addInterview(kClosed, "否");
    db.addJudges(kClosed, 1);
    if (OnServer()) {
        ASSERT_TRUE(db.conn().executeScript(
            "CREATE FUNCTION refuse_judge4() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE "
            "EXCEPTION '第 4 位评委的分数被拒绝'; END $$; CREATE TRIGGER refuse_judge4 BEFORE "
            "UPDATE ON 考官打分 FOR EACH ROW WHEN (NEW.评委序号 = 4 AND NEW.考生序号 = '" +
            key(2) + "') EXECUTE FUNCTION refuse_judge4()"));
    } else {
        ASSERT_TRUE(db.conn().executeScript(
            "CREATE TRIGGER refuse_judge4 BEFORE UPDATE ON 考官打分 WHEN NEW.评委序号 = 4 AND "
            "NEW.考生序号 = '" +
            key(2) + "' BEGIN SELECT RAISE(ABORT, '第 4 位评委的分数被拒绝'); END"));
    }
}

// The tables with every submission time masked (the two runs log different times), without the
// password verifier (salted differently in every file).
// A score-change record's time and its chained digest differ between two runs; the rest of it
// (who, what, before and after) must not.
std::string withoutAuditTimes(const std::string &row) {
    static const std::regex timeAndDigest(R"(^([^|]*)\|[^|]*\|((?:[^|]*\|){11})[^|]*\|$)");
    return std::regex_replace(row, timeAndDigest, "$1|<time>|$2<digest>|");
}

TableDump withoutTimes(const TableDump &dump) {
    static const std::regex time(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(:\d{3})?)");
    TableDump out;
    for (const auto &[table, rows] : dump) {
        if (table == "corvane_security") {
            continue;
        }
        for (const std::string &row : rows) {
            out[table].push_back(table == "corvane_audit"
                                     ? withoutAuditTimes(row)
                                     : std::regex_replace(row, time, "<time>"));
        }
    }
    return out;
}

TEST(CountPfBatch, EachJudgeGetsCountPfsOwnOutcomeAndTheTablesMatchOneByOne) {
    struct Case {
        std::string msNo;
        int candidate;
        std::string judge, scores;
        bool stored;
    };
    const std::vector<Case> cases = {
        {kCode, 1, "1", "0/8/9", true},
        {kCode, 1, "2", "0/7/abc", false},  // refused before anything is written
        {kCode, 1, "3", "0/9/10", true},
        {kCode, 2, "4", "0/6/6", false},  // refused after its log row was written
        {kCode, 2, "1", "0/5/6", true},
        {kClosed, 1, "1", "0/5/5", false},  // an interview closed to the web
        {kCode, 1, "4", "0/80/90", true},   // hundred-point scores change candidate 1's scale
        {kCode, 1, "1", "0/9/9", true},     // judge 1 again, after the others in the same batch
    };
    WebDatabase together, alone;
    fill(together);
    fill(alone);
    std::vector<web::Submission> batch;
    std::vector<std::string> expected;
    web::ShowAllObject single = MakeShowAll();
    for (const Case &c : cases) {
        batch.push_back(together.submission(c.msNo, key(c.candidate), c.judge, c.scores));
        single.countPf(alone.submission(c.msNo, key(c.candidate), c.judge, c.scores));
        expected.push_back(single.errorStr());
    }
    web::ShowAllObject web = MakeShowAll();
    const std::vector<std::string> texts = web.countPfBatch(batch);
    ASSERT_EQ(texts.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("submission " + std::to_string(i));
        EXPECT_EQ(texts[i], expected[i]);
        EXPECT_EQ(texts[i].empty(), cases[i].stored) << texts[i];
    }
    EXPECT_EQ(together.count("提交记录"), 5);
    EXPECT_EQ(ChangedTables(withoutTimes(alone.dump()), withoutTimes(together.dump())), "");
}

TEST(CountPfBatch, ABatchToAnUnreachableFileGivesEachSubmissionItsOwnError) {
    WebDatabase db;
    fill(db);
    web::Submission first = db.submission(kCode, key(1), "1", "0/8/9");
    web::Submission second = db.submission(kCode, key(1), "2", "0/8/9");
    first.dataFn = second.dataFn = db.file("missing.mdb");
    web::ShowAllObject single = MakeShowAll();
    single.countPf(first);
    const std::string error = single.errorStr();
    ASSERT_FALSE(error.empty());
    web::ShowAllObject web = MakeShowAll();
    EXPECT_EQ(web.countPfBatch({first, second}), (std::vector<std::string>{error, error}));
    EXPECT_EQ(db.count("提交记录"), 0);
}

// Commits on connections to the file named here, counted through a hook on every connection the
// process opens.
std::mutex g_countedMutex;
std::string g_countedFile;
std::atomic<int> g_commits{0};

int countCommit(void *db) {
    const char *name = sqlite3_db_filename(static_cast<sqlite3 *>(db), "main");
    std::lock_guard lock(g_countedMutex);
    if (name != nullptr && g_countedFile == name) {
        ++g_commits;
    }
    return 0;
}

int hookCommits(sqlite3 *db, const char **, const sqlite3_api_routines *) {
    sqlite3_commit_hook(db, &countCommit, db);
    return SQLITE_OK;
}

// Waits for the condition without a timing guess: the bound is reached only by a hang.
bool waitFor(const std::function<bool()> &condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The pages' threads, joined on every way out of the test; a writer's transaction still open
// is rolled back first, so that the pages it holds can finish.
class PageThreads {
public:
    explicit PageThreads(store::Connection &holder) : m_holder(holder) {}
    ~PageThreads() {
        (void)m_holder.rollbackTrans();
        for (std::thread &t : m_threads) {
            t.join();
        }
    }
    PageThreads(const PageThreads &) = delete;
    PageThreads &operator=(const PageThreads &) = delete;
    template <class F>
    void start(F &&f) {
        m_threads.emplace_back(std::forward<F>(f));
    }

private:
    store::Connection &m_holder;
    std::vector<std::thread> m_threads;
};

// Pages of one process submitting while another page writes: they wait, and the next of them
// stores all of them in one transaction, each with CountPf's own outcome as if alone.
TEST(CountPfBatch, PagesSubmittingAtOnceShareOneCommitAndGetTheirOwnOutcomes) {
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(reinterpret_cast<void *>(&hookCommits)));
    struct Case {
        std::string msNo;
        int candidate;
        std::string judge, scores;
    };
    const std::vector<Case> cases = {
        {kCode, 1, "1", "0/8/9"},   {kCode, 1, "2", "0/7/abc"}, {kCode, 1, "3", "0/9/10"},
        {kCode, 2, "4", "0/6/6"},   {kCode, 2, "1", "0/5/6"},   {kClosed, 1, "1", "0/5/5"},
        {kCode, 1, "4", "0/80/90"}, {kCode, 1, "1", "0/9/9"},
    };
    WebDatabase together, alone;
    fill(together);
    fill(alone);
    std::vector<std::string> expected;
    {
        web::ShowAllObject single = MakeShowAll();
        for (const Case &c : cases) {
            single.countPf(alone.submission(c.msNo, key(c.candidate), c.judge, c.scores));
            expected.push_back(single.errorStr());
        }
        // A page that opens the file and stores nothing: its connection waits in the pool.
        single.countPf(together.submission(kClosed, key(1), "1", "0/5/5"));
        ASSERT_EQ(single.errorStr(), "服务器端还未开放评委在网页录入评分！");
    }
    {
        std::lock_guard lock(g_countedMutex);
        g_countedFile = together.path();
    }
    g_commits = 0;

    // Another program holds the write lock: the first page waits for it inside its transaction,
    // and the others arrive one after another while it does. On a server a transaction takes its
    // lock with its first statement, so the lock is taken here explicitly.
    ASSERT_TRUE(together.conn().beginTrans());
    ASSERT_TRUE(together.conn().lockDatabase());
    std::vector<std::string> texts(cases.size(), "not returned");
    {
        PageThreads pages(together.conn());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            pages.start([&, i] {
                web::ShowAllObject page = MakeShowAll();
                const Case &c = cases[i];
                page.countPf(together.submission(c.msNo, key(c.candidate), c.judge, c.scores));
                texts[i] = page.errorStr();
            });
            // Nobody leaves the queue while the lock is held: each page in turn joins it.
            ASSERT_TRUE(waitFor([&] { return web::SubmitGroup::inHand() == i + 1; }))
                << "page " << i
                << " never reached the queue; in hand: " << web::SubmitGroup::inHand();
        }
        ASSERT_TRUE(together.conn().rollbackTrans());
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("submission " + std::to_string(i));
        EXPECT_EQ(texts[i], expected[i]);
    }
    if (!test::OnServer()) {  // commits are counted on a database file
        EXPECT_EQ(g_commits.load(), 2) << "the first page alone, then the seven that waited";
    }
    EXPECT_EQ(together.count("提交记录"), 5);
    EXPECT_EQ(ChangedTables(withoutTimes(alone.dump()), withoutTimes(together.dump())), "");
}

}  // namespace
}  // namespace corvane::test
