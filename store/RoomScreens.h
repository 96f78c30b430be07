#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/Result.h"

namespace corvane::store {

class Connection;

// What the room's screens show, kept in the database so that the judges' server shows what the
// desktop program decided, and shows it again after a restart: the candidate each room called
// last (the waiting room's calling screen) and each room's countdown (the candidate's timer). A
// single room has the room name ''. Times are milliseconds since 1970 (UTC).
namespace screens {

struct Call {
    std::string room;
    std::string interview, subject;
    int number = 0;         // draw number (序号 where the subject has not been drawn)
    std::vector<int> next;  // the numbers that follow, at most three
    std::int64_t calledMs = 0;
};

inline constexpr std::size_t kNextShown = 3;

// The room's new call replaces its last one.
Status RecordCall(Connection &conn, const Call &call);
// The last call of every room, or of one room; rooms in name order.
Result<std::vector<Call>> LastCalls(Connection &conn, const std::optional<std::string> &room);

enum class ClockState { Idle, Running, Stopped, Ended };

struct RoomClock {
    ClockState state = ClockState::Idle;
    std::int64_t lengthS = 0;     // the length the countdown was started with
    std::int64_t startedMs = 0;   // when it was started
    std::int64_t remainingS = 0;  // stopped: what was left; ended: 0
    std::int64_t updatedMs = 0;
};

Status StartClock(Connection &conn, const std::string &room, std::int64_t lengthS,
                  std::int64_t nowMs);
Status StopClock(Connection &conn, const std::string &room, std::int64_t remainingS,
                 std::int64_t nowMs);
Status EndClock(Connection &conn, const std::string &room, std::int64_t nowMs);
// The room's countdown; Idle when it was never started.
Result<RoomClock> ReadClock(Connection &conn, const std::string &room);

// Milliseconds left at `nowMs`, never below 0; a running clock counts down from its start.
std::int64_t RemainingMs(const RoomClock &clock, std::int64_t nowMs);
const char *ClockStateName(ClockState state);

const char *ScreenTablesScript();

}  // namespace screens
}  // namespace corvane::store
