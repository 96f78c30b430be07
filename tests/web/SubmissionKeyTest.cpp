// Submission keys: a form sent again is stored once and answered as stored, by CountPf and by the
// batch path alike; a key is never taken over by another judge's or candidate's submission.
#include <gtest/gtest.h>

#include "store/Database.h"
#include "tests/web/WebFixture.h"
#include "web/SubmissionKeys.h"

namespace corvane::test {
namespace {

constexpr const char *kCode = "20240619090000";
constexpr const char *kFirst = "202406190001";
constexpr const char *kSecond = "202406190002";

class SubmissionKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_db.addInterview(kCode, "是");
        m_db.addJudges(kCode, 3);
        m_db.addCandidate(kCode, kFirst, "综合管理", 1);
        m_db.addCandidate(kCode, kSecond, "综合管理", 2);
    }

    web::Submission keyed(const std::string &candidate, const std::string &judge,
                          const std::string &scores, const std::string &key) {
        web::Submission s = m_db.submission(kCode, candidate, judge, scores);
        s.key = key;
        return s;
    }

    std::string judgeTotal(const std::string &candidate, int judge) {
        return m_db.text("SELECT 面试总分 FROM 考官打分 WHERE 考生序号 = ? AND 评委序号 = ?",
                         {candidate, judge});
    }

    WebDatabase m_db;
};

TEST_F(SubmissionKeyTest, AFormSentAgainIsStoredOnceAndAnsweredAsStored) {
    const std::string key = web::NewSubmissionKey();
    web::ShowAllObject web = MakeShowAll();
    web.countPf(keyed(kFirst, "1", "85", key));
    ASSERT_EQ(web.errorStr(), "");
    // The same form again, even from another object (a reloaded page), and once more with other
    // scores typed meanwhile: the first submission stands.
    web::ShowAllObject other = MakeShowAll();
    other.countPf(keyed(kFirst, "1", "85", key));
    EXPECT_EQ(other.errorStr(), "");
    web.countPf(keyed(kFirst, "1", "60", key));
    EXPECT_EQ(web.errorStr(), "");
    EXPECT_EQ(m_db.count("提交记录"), 1);
    EXPECT_EQ(m_db.count("corvane_submission_key"), 1);
    EXPECT_EQ(judgeTotal(kFirst, 1), "85");
    // A new form is a new submission.
    web.countPf(keyed(kFirst, "1", "70", web::NewSubmissionKey()));
    EXPECT_EQ(web.errorStr(), "");
    EXPECT_EQ(m_db.count("提交记录"), 2);
    EXPECT_EQ(judgeTotal(kFirst, 1), "70");
}

TEST_F(SubmissionKeyTest, AKeyOfAnotherSubmissionOrOfNoFormIsRefusedAndNothingIsWritten) {
    const std::string key = web::NewSubmissionKey();
    web::ShowAllObject web = MakeShowAll();
    web.countPf(keyed(kFirst, "1", "85", key));
    ASSERT_EQ(web.errorStr(), "");
    const TableDump before = m_db.dump();
    struct Case {
        std::string candidate, judge, key, error;
    };
    const std::vector<Case> cases = {
        {kFirst, "2", key, "保存错误：提交编号已用于另一份评分"},
        {kSecond, "1", key, "保存错误：提交编号已用于另一份评分"},
        {kFirst, "1", "not-a-key", "保存错误：提交编号无效"},
        {kFirst, "1", key.substr(1), "保存错误：提交编号无效"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.candidate + " " + c.judge + " " + c.key);
        web.countPf(keyed(c.candidate, c.judge, "90", c.key));
        EXPECT_EQ(web.errorStr(), c.error);
    }
    EXPECT_EQ(ChangedTables(before, m_db.dump()), "");
}

// The batch path: keys already stored are answered as stored; the others are stored, each once,
// also when one key comes twice in the same batch.
TEST_F(SubmissionKeyTest, ABatchStoresEachKeyOnce) {
    const std::string stored = web::NewSubmissionKey(), fresh = web::NewSubmissionKey();
    web::ShowAllObject web = MakeShowAll();
    web.countPf(keyed(kFirst, "1", "85", stored));
    ASSERT_EQ(web.errorStr(), "");
    const std::vector<std::string> texts = web.countPfBatch({
        keyed(kFirst, "1", "85", stored),
        keyed(kFirst, "2", "75", fresh),
        keyed(kSecond, "3", "65", {}),
        keyed(kFirst, "2", "75", fresh),
    });
    EXPECT_EQ(texts, std::vector<std::string>(4, ""));
    EXPECT_EQ(m_db.count("提交记录"), 3);
    EXPECT_EQ(m_db.count("corvane_submission_key"), 3);
    EXPECT_EQ(judgeTotal(kFirst, 2), "75");
    EXPECT_EQ(judgeTotal(kSecond, 3), "65");
}

// A database made before submission keys gains their table when opened, and its interviews'
// keys go with the interview.
TEST_F(SubmissionKeyTest, AnOlderDatabaseGainsTheKeysWhenOpened) {
    if (OnServer()) {
        ASSERT_TRUE(m_db.conn().execute("DROP TABLE corvane_submission_key"));
        ASSERT_TRUE(m_db.conn().execute("DELETE FROM corvane_security WHERE name = 'additions'"));
    } else {
        ASSERT_TRUE(m_db.conn().execute("DROP TRIGGER corvane_submission_key_删除"));
        ASSERT_TRUE(m_db.conn().execute("DROP TABLE corvane_submission_key"));
    }
    ASSERT_TRUE(store::AddOwnTables(m_db.conn()));
    web::ShowAllObject web = MakeShowAll();
    web.countPf(keyed(kFirst, "1", "85", web::NewSubmissionKey()));
    ASSERT_EQ(web.errorStr(), "");
    EXPECT_EQ(m_db.count("corvane_submission_key"), 1);
    ASSERT_TRUE(m_db.conn().execute("DELETE FROM 面试名称 WHERE 面试代号 = ?", {kCode}));
    EXPECT_EQ(m_db.count("corvane_submission_key"), 0);
}

}  // namespace
}  // namespace corvane::test
