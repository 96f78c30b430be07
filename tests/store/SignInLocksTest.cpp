/*
 * Checks the sign-in pauses kept in the database: each wrong password adds to a count for the
 * judge and address together and to a count for the address alone, WaitMs reports how long a
 * further try must wait, Succeeded restarts the counts, and Current and Lift let an operator list
 * and remove pauses. Failed, WaitMs and Current take the time as a millisecond number, so the
 * tests move time by adding to kT0 instead of sleeping.
 */
#include <gtest/gtest.h>

#include "store/Connection.h"
#include "store/Database.h"
#include "store/SignInLocks.h"
#include "tests/support/TestDatabase.h"

namespace corvane::store {
namespace {

constexpr const char *kInterview = "20240619090000";
constexpr std::int64_t kT0 = 1'700'000'000'000;

// Reports the wait for a try by `judge` from `address` at `now`; an error fails the current test
// and returns -1, which no expected wait here equals.
std::int64_t wait(Connection &conn, int judge, const std::string &address, std::int64_t now) {
    auto w = signin::WaitMs(conn, kInterview, judge, address, now);
    EXPECT_TRUE(w.ok()) << (w ? "" : w.error());
    return w ? *w : -1;
}

TEST(SignInLocks, AStrangersWrongTriesNeverHoldUpTheJudgesOwnDevice) {
    test::TestDatabase db;
    Connection &conn = db.conn();
    // Twelve failures are enough to pause this judge from this address but fewer than the
    // address's own limit, so only that pair is held up.
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(signin::Failed(conn, kInterview, 1, "10.0.0.66", kT0 + i).ok());
    }
    EXPECT_GT(wait(conn, 1, "10.0.0.66", kT0 + 12), 0);
    EXPECT_EQ(wait(conn, 1, "10.0.0.5", kT0 + 12), 0) << "the judge's phone";
    EXPECT_EQ(wait(conn, 2, "10.0.0.66", kT0 + 12), 0) << "below the address's limit";
}

TEST(SignInLocks, DelaysGrowWithEachWrongTryAndARightPasswordStartsAgain) {
    test::TestDatabase db;
    Connection &conn = db.conn();
    const std::string phone = "10.0.0.5";
    std::int64_t now = kT0;
    // The wait after each failure: none for the first two, then 15 s doubling each time (15, 30,
    // 60 ... 480 s), after which it is held at 900 s instead of going on to 960 s.
    const std::int64_t expected[] = {0,       0,       15'000,  30'000,  60'000,
                                     120'000, 240'000, 480'000, 900'000, 900'000};
    for (std::int64_t delay : expected) {
        ASSERT_TRUE(signin::Failed(conn, kInterview, 3, phone, now).ok());
        EXPECT_EQ(wait(conn, 3, phone, now), delay);
        // Moving the clock by exactly the reported wait must free the pair, so the pause ends at
        // the failure's time plus the delay.
        now += delay;
        EXPECT_EQ(wait(conn, 3, phone, now), 0);
    }
    // After the success, one failure waits 0 again; without the restart this eleventh failure
    // would wait 900 s.
    ASSERT_TRUE(signin::Succeeded(conn, kInterview, 3, phone).ok());
    ASSERT_TRUE(signin::Failed(conn, kInterview, 3, phone, now).ok());
    EXPECT_EQ(wait(conn, 3, phone, now), 0) << "the count started again";
}

TEST(SignInLocks, TwentyWrongTriesLockTheAddressAndTheOperatorSeesAndLiftsLocks) {
    test::TestDatabase db;
    Connection &conn = db.conn();
    const std::string guesser = "10.0.0.66";
    // Two tries each for ten judges: no judge is slowed down, the address is locked.
    for (int judge = 1; judge <= 10; ++judge) {
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(signin::Failed(conn, kInterview, judge, guesser, kT0).ok());
        }
    }
    // All twenty failures were at kT0, so one millisecond later the address still has its full
    // lock less 1 ms; judge 11 never tried, so this wait comes from the address alone.
    EXPECT_EQ(wait(conn, 11, guesser, kT0 + 1), signin::kAddressLockMs - 1);
    EXPECT_EQ(wait(conn, 11, "10.0.0.5", kT0 + 1), 0);
    // Three failures pause judge 4 at another address for kFirstDelayMs, giving a second, shorter
    // lock to list.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(signin::Failed(conn, kInterview, 4, "10.0.0.7", kT0).ok());
    }
    auto locks = signin::Current(conn, kT0 + 1);
    ASSERT_TRUE(locks.ok());
    ASSERT_EQ(locks->size(), 2u);
    EXPECT_EQ((*locks)[0].judge, 4);  // the shorter wait first
    EXPECT_EQ((*locks)[0].address, "10.0.0.7");
    EXPECT_EQ((*locks)[0].failures, 3);
    // A lock on the address alone is listed with judge 0 and the number of failures that caused
    // it.
    EXPECT_EQ((*locks)[1].judge, 0);
    EXPECT_EQ((*locks)[1].address, guesser);
    EXPECT_EQ((*locks)[1].failures, signin::kAddressLimit);

    ASSERT_TRUE(signin::Lift(conn, (*locks)[1]).ok());
    EXPECT_EQ(wait(conn, 11, guesser, kT0 + 1), 0);
    // Lifting the address lock leaves judge 4's pair lock untouched: 15000 - 1 ms still to wait.
    EXPECT_EQ(wait(conn, 4, "10.0.0.7", kT0 + 1), 14'999);
    // Once judge 4's first delay has run out and the address lock is gone, nothing is listed.
    EXPECT_EQ(signin::Current(conn, kT0 + signin::kFirstDelayMs)->size(), 0u);
}

// Judges behind one address (a shared tablet, a network's one address): once the address's pause
// has run out, and after a right password from it, the count of wrong tries starts again, so a
// single mistake never pauses them again.
TEST(SignInLocks, TheAddressCountStartsAgainAfterItsPauseAndAfterARightPassword) {
    test::TestDatabase db;
    Connection &conn = db.conn();
    const std::string tablet = "10.0.0.9";
    // Spreads kAddressLimit failures over judges 1 to 10, two each, which stays below any pair's
    // pause, so only the address count reaches its limit.
    const auto pauseAddress = [&](std::int64_t now) {
        for (int i = 0; i < signin::kAddressLimit; ++i) {
            ASSERT_TRUE(signin::Failed(conn, kInterview, 1 + i % 10, tablet, now).ok());
        }
    };
    pauseAddress(kT0);
    EXPECT_EQ(wait(conn, 11, tablet, kT0), signin::kAddressLockMs);
    std::int64_t now = kT0 + signin::kAddressLockMs;
    EXPECT_EQ(wait(conn, 11, tablet, now), 0);
    ASSERT_TRUE(signin::Failed(conn, kInterview, 11, tablet, now).ok());
    EXPECT_EQ(wait(conn, 12, tablet, now), 0) << "one mistake after the pause";

    // With the failure above, this brings the address to one below its limit; the success below
    // restarts the count, so the next failure at the same time still waits 0.
    for (int i = 0; i < signin::kAddressLimit - 2; ++i) {
        ASSERT_TRUE(signin::Failed(conn, kInterview, 12, "10.0.0.9", now).ok());
    }
    ASSERT_TRUE(signin::Succeeded(conn, kInterview, 13, tablet).ok());
    ASSERT_TRUE(signin::Failed(conn, kInterview, 14, tablet, now).ok());
    EXPECT_EQ(wait(conn, 14, tablet, now), 0) << "a right password started the count again";
}

TEST(SignInLocks, OpeningAFileOfAnEarlierVersionAddsTheTableAndTheSubmissionIndex) {
    CORVANE_SKIP_ON_SERVER("server databases are made with the table and the index");
    test::TestDatabase db;
    db.exec("DROP TABLE corvane_signin_lock");
    db.exec("DROP INDEX 提交记录_评委");
    // Opening the file through OpenDatabase must create the dropped table and index again.
    auto conn = OpenDatabase(db.path, test::DatabasePassword());
    ASSERT_TRUE(conn.ok()) << conn.error();
    EXPECT_EQ(db.text("SELECT count(*) FROM sqlite_master WHERE name IN ('corvane_signin_lock', "
                      "'提交记录_评委')"),
              "2");
    auto plan = (*conn)->query(
        "EXPLAIN QUERY PLAN SELECT * FROM 提交记录 WHERE 面试代号 = 'a' AND 评委序号 = 1 AND "
        "考生序号 = 'k'");
    ASSERT_TRUE(plan.ok());
    plan->first();
    // Column 3 of SQLite's query plan row is the detail text, which names the index when the
    // lookup uses it.
    EXPECT_NE(plan->field(3).toText().find("提交记录_评委"), std::string::npos);
}

}  // namespace
}  // namespace corvane::store
