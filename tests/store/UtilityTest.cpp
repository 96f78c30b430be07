#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <stdexcept>

#include "store/LockWait.h"
#include "store/Utility.h"
#include "store/Value.h"
#include "tests/support/TestDatabase.h"

namespace corvane::store {
namespace {

TEST(ZeroPad4, PadsToFourDigits) {
    const std::pair<int, const char *> cases[] = {{0, "0000"},   {7, "0007"},    {42, "0042"},
                                                  {999, "0999"}, {1000, "1000"}, {12345, "12345"}};
    for (const auto &[n, text] : cases) {
        EXPECT_EQ(ZeroPad4(n), text) << n;
    }
}

TEST(FindTextNoCase, Cases) {
    struct Case {
        const char *find, *text;
        int start, expected;
    } const cases[] = {
        {"abc", "xxABCxx", 1, 3},  // small letters found in capitals
        {"abc", "xxABCxx", 3, 3},
        {"abc", "xxABCxx", 4, 0},  // start beyond the match
        {"abc", "xxABCxx", 6, 0},  // start beyond the last place a match fits
        {"", "abc", 1, 0},         // empty text to find
        {"abc", "", 1, 0},
        {"abcd", "abc", 1, 0},               // longer than the text
        {"ABC", "abc", 1, 1},                // same length, start 1
        {"ABC", "abc", 2, 0},                // same length, other start
        {"－", "CorvaneV6.6－面试", 1, 12},  // positions count characters
        {"面试", "CorvaneV6.6－面试一", 1, 13},
        {"É", "é", 1, 0},  // only a to z are folded
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FindTextNoCase(c.find, c.text, c.start), c.expected)
            << c.find << " in " << c.text;
    }
}

TEST(Numbers, ScoreFormatRoundsExactHalvesAwayFromZero) {
    const std::pair<double, const char *> cases[] = {
        {85.125, "85.13"},
        {0.125, "0.13"},
        {0.375, "0.38"},
        {-85.125, "-85.13"},
        {2.5, "2.50"},
        {86.0, "86.00"},
        {0.0, "0.00"},
        {85.115, "85.11"},  // 85.115 is below the half in binary
        {static_cast<double>(8.6f * 10.0f), "86.00"},
        {1e20, "100000000000000000000.00"}};
    for (const auto &[v, text] : cases) {
        EXPECT_EQ(FormatScore(v), text) << v;
    }
}

// A value that is no finite number is an error wherever it would be formatted, never "0.00".
TEST(Numbers, InfinityAndNaNAreAnErrorNotZero) {
    for (const double v :
         {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_THROW(FormatScore(v), std::domain_error) << v;
        EXPECT_THROW(NumberText(v), std::domain_error) << v;
        EXPECT_FALSE(CheckedScore(v).ok()) << v;
    }
    EXPECT_EQ(CheckedScore(85.125).value(), "85.13");
}

TEST(Numbers, TextFormIsShortestWithoutTrailingZeros) {
    const std::pair<double, const char *> cases[] = {
        {85.5, "85.5"}, {86.0, "86"}, {0.001, "0.001"}, {85.13, "85.13"}, {-3.0, "-3"}, {0.0, "0"}};
    for (const auto &[v, text] : cases) {
        EXPECT_EQ(NumberText(v), text) << v;
    }
    EXPECT_EQ(Value(std::int64_t{12}).toText(), "12");
    EXPECT_EQ(Value().toText(), "");
}

TEST(Numbers, ParseAcceptsPlainDecimalsOnly) {
    const std::pair<const char *, std::optional<double>> cases[] = {
        {"85", 85.0},           {" 85.5 ", 85.5},        {"+5", 5.0},
        {"-3", -3.0},           {"1e2", 100.0},          {"", std::nullopt},
        {"abc", std::nullopt},  {"1.2.3", std::nullopt}, {"8 5", std::nullopt},
        {"inf", std::nullopt},  {"nan", std::nullopt},   {"1e400", std::nullopt},
        {"0x10", std::nullopt}, {"85/abc", std::nullopt}};
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(ParseNumber(text), expected) << text;
    }
}

TEST(RandomInRange, StaysInRangeAndReachesBothEnds) {
    std::set<std::int64_t> seen;
    for (int i = 0; i < 400; ++i) {
        const auto v = RandomInRange(1, 3);
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 3);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 3u);
    for (int i = 0; i < 200; ++i) {
        const auto v = RandomInRange(10000000, 99999999);
        ASSERT_GE(v, 10000000);
        ASSERT_LE(v, 99999999);
    }
}

class PersonKeyTest : public ::testing::Test {
protected:
    void addKey(const std::string &key) {
        db.exec("INSERT INTO 评委考生 (自动编号, 面试代号, 类别) VALUES (?, 'X', '考生')", {key});
    }
    test::TestDatabase db;
};

TEST_F(PersonKeyTest, DateRules) {
    struct Case {
        const char *stored;  // nullptr: no row
        const char *expected;
    } const cases[] = {
        {nullptr, "202612130001"},        {"202612130001", "202612130002"},  // same day goes on
        {"202612120007", "202612130001"},  // earlier date starts again
        {"202612150041", "202612150042"},  // later date continues that date's sequence
        {"2026121", "202612130001"},       // shorter than 12 characters
    };
    for (const auto &c : cases) {
        db.exec("DELETE FROM 评委考生");
        if (c.stored) {
            addKey(c.stored);
        }
        auto key = NewPersonKey(db.conn(), "20261213");
        ASSERT_TRUE(key.ok()) << key.error();
        EXPECT_EQ(*key, c.expected) << (c.stored ? c.stored : "(none)");
    }
}

TEST_F(PersonKeyTest, BatchInOneTransactionNumbersConsecutively) {
    ASSERT_TRUE(db.conn().beginTrans().ok());
    for (const char *expected : {"202612130001", "202612130002", "202612130003"}) {
        auto key = NewPersonKey(db.conn(), "20261213");
        ASSERT_TRUE(key.ok());
        EXPECT_EQ(*key, expected);
        addKey(*key);
    }
    ASSERT_TRUE(db.conn().commitTrans().ok());
}

TEST_F(PersonKeyTest, RefusesToRunPastTheFourDigitSequence) {
    addKey("202612139999");
    EXPECT_FALSE(NewPersonKey(db.conn(), "20261213").ok());
}

// A writer waits for another's lock ten seconds by the clock, however long each 1 ms sleep
// really takes: the operator's manual promises "最长约10秒" for a save under a lock. Each wait
// starts afresh.
TEST(LockWait, EndsAfterTenSecondsOfClockTimeWhateverTheSleepsTake) {
    using namespace std::chrono;
    for (const microseconds step : {microseconds(1000), microseconds(1200), microseconds(2500)}) {
        LockWait wait;
        for (int round = 0; round < 2; ++round) {
            auto now = LockWait::Clock::time_point() + hours(round + 1);
            const auto start = now;
            int count = 0;
            while (wait.again(count, now)) {
                now += step;
                ++count;
            }
            EXPECT_GE(now - start, kLockWait) << step.count();
            EXPECT_LT(now - start, kLockWait + step) << step.count();
        }
    }
}

}  // namespace
}  // namespace corvane::store
