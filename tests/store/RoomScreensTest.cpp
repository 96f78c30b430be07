#include <gtest/gtest.h>

#include "store/RoomScreens.h"
#include "tests/support/TestDatabase.h"

namespace corvane::store::screens {
namespace {

TEST(RoomCalls, EachRoomKeepsItsLastCall) {
    test::TestDatabase db;
    EXPECT_TRUE(LastCalls(db.conn(), std::nullopt).value().empty());
    ASSERT_TRUE(RecordCall(db.conn(), {"第3考场", "M", "会计", 4, {5, 6, 7, 8}, 1000}).ok());
    ASSERT_TRUE(RecordCall(db.conn(), {"第1考场", "M", "出纳", 1, {}, 1500}).ok());
    ASSERT_TRUE(RecordCall(db.conn(), {"第3考场", "M", "会计", 5, {6, 7, 8}, 2000}).ok());

    auto all = LastCalls(db.conn(), std::nullopt);
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ((*all)[0].room, "第1考场");
    EXPECT_TRUE((*all)[0].next.empty());
    const Call &third = (*all)[1];
    EXPECT_EQ(third.number, 5);
    EXPECT_EQ(third.next, (std::vector<int>{6, 7, 8}));
    EXPECT_EQ(third.calledMs, 2000);

    auto one = LastCalls(db.conn(), std::string("第3考场"));
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ((*one)[0].number, 5);
    EXPECT_TRUE(LastCalls(db.conn(), std::string("第9考场")).value().empty());
    // More than three numbers that follow are cut to three.
    ASSERT_TRUE(RecordCall(db.conn(), {"", "M", "会计", 1, {2, 3, 4, 5, 6}, 3000}).ok());
    EXPECT_EQ(LastCalls(db.conn(), std::string()).value()[0].next, (std::vector<int>{2, 3, 4}));
}

TEST(RoomClockTest, StartStopAndEndAsTheTimerReadsThem) {
    test::TestDatabase db;
    EXPECT_EQ(ReadClock(db.conn(), "").value().state, ClockState::Idle);
    ASSERT_TRUE(StartClock(db.conn(), "", 600, 1'000'000).ok());
    auto clock = ReadClock(db.conn(), "").value();
    EXPECT_EQ(clock.state, ClockState::Running);
    const struct {
        std::int64_t at, remaining;
    } running[] = {{1'000'000, 600'000}, {1'000'400, 599'600}, {1'599'000, 1'000}, {1'700'000, 0}};
    for (const auto &r : running)
        EXPECT_EQ(RemainingMs(clock, r.at), r.remaining) << r.at;

    ASSERT_TRUE(StopClock(db.conn(), "", 541, 1'059'000).ok());
    clock = ReadClock(db.conn(), "").value();
    EXPECT_EQ(clock.state, ClockState::Stopped);
    EXPECT_EQ(RemainingMs(clock, 9'999'999), 541'000) << "a stopped clock stands still";
    EXPECT_EQ(clock.lengthS, 600);

    ASSERT_TRUE(StartClock(db.conn(), "", 60, 2'000'000).ok());
    ASSERT_TRUE(EndClock(db.conn(), "", 2'060'000).ok());
    clock = ReadClock(db.conn(), "").value();
    EXPECT_EQ(clock.state, ClockState::Ended);
    EXPECT_EQ(RemainingMs(clock, 2'000'000), 0);
    EXPECT_EQ(ReadClock(db.conn(), "第3考场").value().state, ClockState::Idle) << "rooms apart";
}

}  // namespace
}  // namespace corvane::store::screens
