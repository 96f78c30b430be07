/*
 * Drives the judge server from several threads at once and checks the database afterwards. In the
 * first test eight judges each submit two item scores for all 25 candidates. The test then counts
 * the logged submissions and compares the tallied tables with a fresh re-tally run inside a
 * transaction that is rolled back. The second test adds a trigger that refuses judge 3's score
 * updates, then checks that only judge 3 is refused and that none of its submissions stays logged.
 */
#include <gtest/gtest.h>

#include <thread>

#include "tally/Tally.h"
#include "tests/server/ServerSite.h"

namespace corvane::test {
namespace {

constexpr int kJudges = 8;
constexpr int kCandidates = 25;

// The tallied tables, without their record numbers (a re-tally inserts item rows anew).
std::vector<std::string> talliedRows(store::Connection &conn) {
    // Makes one text line per row: the table name, then every column after the first, joined by
    // "|". Rows are ordered by table, then by candidate and rowid, so the served and re-tallied
    // lists line up.
    std::vector<std::string> out;
    for (const char *table : {"考官打分", "结构得分", "考生得分", "显示成绩"}) {
        auto rows = conn.query(std::string("SELECT * FROM ") + table + " ORDER BY 考生序号, rowid");
        EXPECT_TRUE(rows.ok());
        for (rows->first(); !rows->eof(); rows->next()) {
            std::string line = table;
            for (int c = 1; c < rows->fieldCount(); ++c) {
                line += "|" + rows->field(c).toText();
            }
            out.push_back(line);
        }
    }
    return out;
}

TEST(ServerConcurrency, EightJudgesScoringTwentyFiveCandidatesAtOnceEqualARetally) {
    ServerSite site(true, kJudges, kCandidates);
    // Each thread writes only its own slot, so the threads share no written state and need no
    // lock. An empty slot means every request of that judge succeeded.
    std::vector<std::string> failures(kJudges);
    std::vector<std::thread> judges;
    for (int j = 1; j <= kJudges; ++j) {
        judges.emplace_back([&, j] {
            JudgeClient judge(site.port());
            if (judge.signIn(ServerSite::kOpen, j, ServerSite::password(j)) != 303) {
                failures[j - 1] = "sign-in";
                return;
            }
            for (int n = 1; n <= kCandidates; ++n) {
                // Scores stay in 1..10 and differ between judges and candidates: judge 1 with
                // candidate 1 gives a = (3+1)%10+1 = 5 and b = (1+7)%10+1 = 9.
                const std::string a = std::to_string((j * 3 + n) % 10 + 1);
                const std::string b = std::to_string((j + n * 7) % 10 + 1);
                auto r = judge.submit(ServerSite::candidate(n), {{"item1", a}, {"item2", b}});
                // A null result is a transport failure, and a 200 page without a receipt total
                // also counts as a failure.
                if (!r || r->status != 200 || ElementText(r->body, "receipt-total").empty()) {
                    failures[j - 1] += " candidate " + std::to_string(n);
                }
            }
        });
    }
    for (auto &t : judges) {
        t.join();
    }
    for (int j = 0; j < kJudges; ++j) {
        EXPECT_EQ(failures[j], "") << "judge " << j + 1;
    }
    // Every submission logged exactly once.
    EXPECT_EQ(site.db.text("SELECT count(*) FROM 提交记录"), std::to_string(kJudges * kCandidates));
    // This matches the total count only if no judge-candidate pair was logged twice.
    EXPECT_EQ(
        site.db.text(
            "SELECT count(*) FROM (SELECT DISTINCT 考生序号, 评委序号 FROM 提交记录) AS pairs"),
        std::to_string(kJudges * kCandidates));
    // One display row per candidate.
    EXPECT_EQ(site.db.text("SELECT count(*) FROM 显示成绩"), std::to_string(kCandidates));

    auto &conn = site.db.conn();
    const auto served = talliedRows(conn);
    // The re-tally runs in a transaction, so the rollback at the end leaves the database as the
    // server left it.
    ASSERT_TRUE(conn.beginTrans().ok());
    for (int n = 1; n <= kCandidates; ++n) {
        ASSERT_TRUE(tally::TallyStoredScores(conn, ServerSite::kOpen, ServerSite::candidate(n),
                                             "综合管理", n)
                        .ok());
    }
    // The concurrent tallies must equal a sequential re-tally, row for row.
    EXPECT_EQ(talliedRows(conn), served);
    ASSERT_TRUE(conn.rollbackTrans().ok());
}

// Submissions made at once are committed together: a refused one (here the database refuses
// judge 3's scores after the submission was logged) is answered to its own judge only, undoes
// only its own writes, and every other judge still gets a receipt.
TEST(ServerConcurrency, ARefusedSubmissionAmongSimultaneousOnesReachesOnlyItsJudge) {
    constexpr int judgesAtOnce = 6;
    ServerSite site(true, judgesAtOnce, 5);
    // OnServer() picks PL/pgSQL or SQLite trigger syntax. Both raise the same message before any
    // update of 考官打分 whose 评委序号 is 3.
    ASSERT_TRUE(
        site.db.conn()
            .executeScript(
                OnServer()
                    ? "CREATE FUNCTION refuse_judge3() RETURNS trigger LANGUAGE plpgsql AS $$ "
                      "BEGIN RAISE EXCEPTION '评委3的分数被拒绝'; END $$; CREATE TRIGGER "
                      "refuse_judge3 BEFORE UPDATE ON 考官打分 FOR EACH ROW WHEN (NEW.评委序号 = "
                      "3) "
                      "EXECUTE FUNCTION refuse_judge3()"
                    : "CREATE TRIGGER refuse_judge3 BEFORE UPDATE ON 考官打分 WHEN "
                      "NEW.评委序号 = 3 BEGIN SELECT RAISE(ABORT, '评委3的分数被拒绝'); END")
            .ok());
    std::vector<std::string> answers(judgesAtOnce);
    std::vector<std::thread> judges;
    for (int j = 1; j <= judgesAtOnce; ++j) {
        judges.emplace_back([&, j] {
            JudgeClient judge(site.port());
            // A failed ASSERT here returns only from this thread's lambda, and the other judges
            // carry on.
            ASSERT_EQ(judge.signIn(ServerSite::kOpen, j, ServerSite::password(j)), 303);
            for (int n = 1; n <= 5; ++n) {
                auto r = judge.submit(ServerSite::candidate(n), {{"item1", "8"}, {"item2", "9"}});
                const std::string total = r ? ElementText(r->body, "receipt-total") : "";
                const std::string refused = r ? ElementText(r->body, "refused") : "";
                // One letter per candidate: S for a receipt, R for a refusal page, ? for neither
                // or no answer.
                answers[j - 1] += total.empty() ? (refused.empty() ? "?" : "R") : "S";
                if (j == 3 && n == 1) {
                    EXPECT_NE(refused.find("评委3的分数被拒绝"), std::string::npos) << refused;
                }
            }
        });
    }
    for (auto &t : judges) {
        t.join();
    }
    for (int j = 1; j <= judgesAtOnce; ++j) {
        EXPECT_EQ(answers[j - 1], j == 3 ? "RRRRR" : "SSSSS") << "judge " << j;
    }
    // Five judges times five candidates. Judge 3's logged rows were undone with its refused
    // writes, so none remain.
    EXPECT_EQ(site.db.text("SELECT count(*) FROM 提交记录"),
              std::to_string((judgesAtOnce - 1) * 5));
    EXPECT_EQ(site.db.text("SELECT count(*) FROM 提交记录 WHERE 评委序号 = 3"), "0");
}

}  // namespace
}  // namespace corvane::test
