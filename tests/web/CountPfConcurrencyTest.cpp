// Many pages submitting into one file at once, each with its own object and connection.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "store/Connection.h"
#include "tally/Tally.h"
#include "tests/web/WebFixture.h"

namespace corvane::test {
namespace {

// 8 threads × 25 submissions = 200 submissions over 5 × 10 = 50 judge–candidate pairs, so each
// pair is submitted in 4 rounds.
constexpr const char *kCode = "20240619090000";
constexpr int kThreads = 8;
constexpr int kPerThread = 25;
constexpr int kJudges = 5;
constexpr int kCandidates = 10;

// c = 0 gives "202406190010" and c = 9 gives "202406190019"; all ten keys have the same length, so
// ordering by key follows c.
std::string candidateKey(int c) {
    return "2024061900" + std::to_string(10 + c);
}
// Even candidates are in one subject and odd candidates in the other, five in each, which the rank
// check at the end relies on.
std::string subjectOf(int c) {
    return c % 2 == 0 ? "综合管理" : "财务";
}

// Submission i: judge and candidate cycle through every pair; scores differ per round so that the
// order of commits decides what is stored.
web::Submission submissionNo(const WebDatabase &db, int i) {
    // Example i = 57: pair 7, round 1, judge 3, candidate 1, a = 5 + 8 % 6 = 7, b = 4 + 22 % 7 =
    // 5, giving "0/7/5". a ranges over 5..10 and b over 4..10.
    const int pair = i % (kJudges * kCandidates);
    const int round = i / (kJudges * kCandidates);
    const int judge = pair % kJudges + 1;
    const int candidate = pair / kJudges;
    const int a = 5 + (pair + round) % 6, b = 4 + (pair * 3 + round) % 7;
    return db.submission(kCode, candidateKey(candidate), std::to_string(judge),
                         "0/" + std::to_string(a) + "/" + std::to_string(b));
}

// The results, item tallies and display rows as stored (without the date of the display row).
std::vector<std::string> storedResults(WebDatabase &db) {
    // Each row becomes one text of its fields joined by '|'. The fixed ORDER BY makes two calls
    // comparable line by line.
    std::vector<std::string> out;
    for (const char *sql :
         {"SELECT * FROM 考生得分 ORDER BY 考生序号",
          "SELECT 考生序号, 最后得分, 最高分, 最低分, 评委1, 评委2, 评委3, 评委4, 评委5 "
          "FROM 结构得分 ORDER BY 考生序号, 自动编号",
          "SELECT 考生代号, 平均分, 结构分, 考生序号 FROM 显示成绩 ORDER BY 考生代号"}) {
        auto rs = db.conn().query(sql);
        EXPECT_TRUE(rs) << rs.error();
        for (rs->first(); !rs->eof(); rs->next()) {
            std::string line;
            for (int c = 0; c < rs->fieldCount(); ++c) {
                line += rs->field(c).toText() + "|";
            }
            out.push_back(line);
        }
    }
    return out;
}

TEST(CountPfConcurrency, EightPagesAtOnceKeepResultsConsistent) {
    WebDatabase db;
    db.addInterview(kCode, "是", 60, 40);
    db.addItems(kCode, {40, 60});
    db.addJudges(kCode, kJudges);
    for (int c = 0; c < kCandidates; ++c) {
        db.addCandidate(kCode, candidateKey(c), subjectOf(c), c + 1);
        db.setWrittenScore(kCode, candidateKey(c), 60 + c);
    }

    // One list per thread, and thread t writes only to `errors[t]`, so the threads share no
    // container.
    std::vector<std::vector<std::string>> errors(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&db, &errors, t] {
            web::ShowAllObject web = MakeShowAll();
            for (int s = 0; s < kPerThread; ++s) {
                // Thread t submits t, t+8, …, t+192, so the eight threads together cover
                // submissions 0..199, each exactly once.
                web.countPf(submissionNo(db, t + kThreads * s));
                errors[static_cast<std::size_t>(t)].push_back(web.errorStr());
            }
        });
    }
    for (auto &th : threads) {
        th.join();
    }
    for (const auto &list : errors) {
        for (const auto &e : list) {
            EXPECT_EQ(e, "");
        }
    }
    // All 200 submissions are logged, yet repeated pairs update one judge row. Each candidate ends
    // with two item tallies, one per item, and one display row.
    EXPECT_EQ(db.count("提交记录"), kThreads * kPerThread);
    EXPECT_EQ(db.count("考官打分"), kJudges * kCandidates) << "one row per judge and candidate";
    EXPECT_EQ(db.count("考生得分"), kCandidates);
    EXPECT_EQ(db.count("结构得分"), 2 * kCandidates);
    EXPECT_EQ(db.count("显示成绩"), kCandidates) << "every judge scored every candidate";

    // Each judge row holds the scores of the last logged submission for it.
    auto rows = db.conn().query(
        "SELECT s.考生序号, s.评委序号, s.结构1, s.结构2, "
        "(SELECT l.提交分数 FROM 提交记录 l WHERE l.考生序号 = s.考生序号 AND l.评委序号 = "
        "s.评委序号 "
        " ORDER BY l.自动编号 DESC LIMIT 1) FROM 考官打分 s");
    ASSERT_TRUE(rows);
    // The judge row is rebuilt as "0/a/b" and compared with the newest logged 提交分数 (highest 自动编号).
    // This holds only if the writes were applied in the order they were logged.
    for (rows->first(); !rows->eof(); rows->next()) {
        EXPECT_EQ("0/" + rows->field(2).toText() + "/" + rows->field(3).toText(),
                  rows->field(4).toText())
            << rows->field(0).toText() << " judge " << rows->field(1).toText();
    }

    // Tallying every candidate again, alone, changes nothing.
    const auto concurrent = storedResults(db);
    // Tallying again from the final judge rows must reproduce what the concurrent tallies stored.
    // Otherwise some candidate kept a tally computed from scores that a later submission
    // overwrote.
    ASSERT_TRUE(db.conn().beginTrans());
    for (int c = 0; c < kCandidates; ++c) {
        ASSERT_TRUE(
            tally::TallyStoredScores(db.conn(), kCode, candidateKey(c), subjectOf(c), c + 1));
    }
    ASSERT_TRUE(db.conn().commitTrans());
    EXPECT_EQ(storedResults(db), concurrent);

    // Ranks within each subject are competition ranks 1..k by the final score.
    for (const char *subject : {"综合管理", "财务"}) {
        SCOPED_TRACE(subject);
        auto ranked = db.conn().query(
            "SELECT 最后得分, 排名 FROM 考生得分 WHERE 考生序号 IN "
            "(SELECT 自动编号 FROM 评委考生 WHERE 考试科目 = ?) ORDER BY 最后得分 DESC",
            {std::string(subject)});
        ASSERT_TRUE(ranked);
        ASSERT_EQ(ranked->recordCount(), kCandidates / 2);
        int position = 1;
        std::string previous;
        long long previousRank = 0;
        for (ranked->first(); !ranked->eof(); ranked->next(), ++position) {
            const std::string value = ranked->field(0).toText();
            // Equal scores share the rank of the first of them, and the next score takes its
            // position. Scores 90, 85, 85, 80 get ranks 1, 2, 2, 4. `previous` starts empty, so
            // the first row gets rank 1.
            const long long expected = value == previous ? previousRank : position;
            EXPECT_EQ(ranked->field(1).toInt(), expected) << value;
            previous = value;
            previousRank = expected;
        }
    }
}

}  // namespace
}  // namespace corvane::test
