/*
 * Keeps what each room's screens show in two tables with one row per room: the last call, and the
 * countdown clock. Every write is an upsert on the room key, so a room's new call or clock state
 * replaces its old row. ScreenTablesScript returns the DDL, and the caller must run it before any
 * other function here. StopClock and EndClock read the stored clock first, so that its length and
 * start time carry over. RemainingMs works out the time left from a RoomClock alone and never
 * touches the database.
 */
#include "store/RoomScreens.h"

#include <algorithm>

#include "store/Connection.h"

namespace corvane::store::screens {

namespace {

// Both tables are keyed by room alone, which is what lets each ON CONFLICT (room) below replace a
// room's row rather than add a second one.
const char *const kTables = R"SQL(CREATE TABLE IF NOT EXISTS corvane_call (
    room TEXT NOT NULL PRIMARY KEY,
    interview TEXT NOT NULL,
    subject TEXT NOT NULL,
    number INTEGER NOT NULL,
    next_numbers TEXT NOT NULL,
    called_ms INTEGER NOT NULL
) STRICT;
CREATE TABLE IF NOT EXISTS corvane_room_clock (
    room TEXT NOT NULL PRIMARY KEY,
    state TEXT NOT NULL,
    length_s INTEGER NOT NULL,
    started_ms INTEGER NOT NULL,
    remaining_s INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL
) STRICT;
)SQL";

// Joins the numbers with commas and no spaces, for example {4, 7, 9} becomes "4,7,9". An empty
// list gives "".
std::string joinedNumbers(const std::vector<int> &numbers) {
    std::string out;
    for (int n : numbers) {
        out += (out.empty() ? "" : ",") + std::to_string(n);
    }
    return out;
}

// Reads back what joinedNumbers wrote. It keeps only pieces of one to eight digits, so std::stoi
// can neither throw nor overflow; for example "4,,x,12" gives {4, 12}. A minus sign counts as a
// non-digit, so negative numbers are dropped.
std::vector<int> splitNumbers(const std::string &text) {
    std::vector<int> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string piece = text.substr(start, end - start);
        if (!piece.empty() && piece.find_first_not_of("0123456789") == std::string::npos &&
            piece.size() < 9) {
            out.push_back(std::stoi(piece));
        }
        // Skips past the comma. When end is text.size() the loop ends, so a trailing comma adds
        // nothing.
        start = end + 1;
    }
    return out;
}

// Writes every column of the room's clock row, so each caller must pass all values, including the
// ones it wants to keep unchanged.
Status writeClock(Connection &conn, const std::string &room, ClockState state, std::int64_t lengthS,
                  std::int64_t startedMs, std::int64_t remainingS, std::int64_t nowMs) {
    return conn.execute(
        "INSERT INTO corvane_room_clock (room, state, length_s, started_ms, remaining_s, "
        "updated_ms) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (room) DO UPDATE SET state = "
        "excluded.state, length_s = excluded.length_s, started_ms = excluded.started_ms, "
        "remaining_s = excluded.remaining_s, updated_ms = excluded.updated_ms",
        {room, ClockStateName(state), lengthS, startedMs, remainingS, nowMs});
}

}  // namespace

// Only the first kNextShown numbers are stored; for example five following numbers keep the first
// three.
Status RecordCall(Connection &conn, const Call &call) {
    std::vector<int> next(
        call.next.begin(),
        call.next.begin() + static_cast<std::ptrdiff_t>(std::min(call.next.size(), kNextShown)));
    return conn.execute(
        "INSERT INTO corvane_call (room, interview, subject, number, next_numbers, called_ms) "
        "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (room) DO UPDATE SET interview = "
        "excluded.interview, subject = excluded.subject, number = excluded.number, "
        "next_numbers = excluded.next_numbers, called_ms = excluded.called_ms",
        {call.room, call.interview, call.subject, call.number, joinedNumbers(next), call.calledMs});
}

// With a room, the primary key allows at most one row. Without a room, rows come in room order.
Result<std::vector<Call>> LastCalls(Connection &conn, const std::optional<std::string> &room) {
    const std::string columns =
        "SELECT room, interview, subject, number, next_numbers, called_ms FROM corvane_call";
    auto rs = room ? conn.query(columns + " WHERE room = ?", {*room})
                   : conn.query(columns + " ORDER BY room");
    if (!rs) {
        return Error{rs.error()};
    }
    std::vector<Call> out;
    // The field indexes follow the column order of the SELECT above.
    for (rs->first(); !rs->eof(); rs->next()) {
        out.push_back({rs->field(0).toText(), rs->field(1).toText(), rs->field(2).toText(),
                       static_cast<int>(rs->field(3).toInt()), splitNumbers(rs->field(4).toText()),
                       rs->field(5).toInt()});
    }
    return out;
}

// A new start sets startedMs and updatedMs to nowMs and fills remainingS with the full length.
Status StartClock(Connection &conn, const std::string &room, std::int64_t lengthS,
                  std::int64_t nowMs) {
    return writeClock(conn, room, ClockState::Running, lengthS, nowMs, lengthS, nowMs);
}

// Keeps the stored length and start. A clock that was never started reads as Idle with zeros, so
// stopping it stores length 0 and start 0. A negative remainder is stored as 0.
Status StopClock(Connection &conn, const std::string &room, std::int64_t remainingS,
                 std::int64_t nowMs) {
    auto clock = ReadClock(conn, room);
    if (!clock) {
        return Error{clock.error()};
    }
    return writeClock(conn, room, ClockState::Stopped, clock->lengthS, clock->startedMs,
                      std::max<std::int64_t>(0, remainingS), nowMs);
}

// Ending keeps the length and start and always stores 0 remaining.
Status EndClock(Connection &conn, const std::string &room, std::int64_t nowMs) {
    auto clock = ReadClock(conn, room);
    if (!clock) {
        return Error{clock.error()};
    }
    return writeClock(conn, room, ClockState::Ended, clock->lengthS, clock->startedMs, 0, nowMs);
}

// No row gives a default-constructed clock, which is Idle. A state text other than the three known
// ones also reads as Idle.
Result<RoomClock> ReadClock(Connection &conn, const std::string &room) {
    auto rs = conn.query(
        "SELECT state, length_s, started_ms, remaining_s, updated_ms FROM corvane_room_clock "
        "WHERE room = ?",
        {room});
    if (!rs) {
        return Error{rs.error()};
    }
    RoomClock clock;
    if (rs->recordCount() == 0) {
        return clock;
    }
    rs->first();
    const std::string state = rs->field(0).toText();
    clock.state = state == "running"   ? ClockState::Running
                  : state == "stopped" ? ClockState::Stopped
                  : state == "ended"   ? ClockState::Ended
                                       : ClockState::Idle;
    clock.lengthS = rs->field(1).toInt();
    clock.startedMs = rs->field(2).toInt();
    clock.remainingS = rs->field(3).toInt();
    clock.updatedMs = rs->field(4).toInt();
    return clock;
}

// For a running clock the time left is the length minus the time since start, clamped at 0. For
// example, length 300 s, started at 1,000,000 ms and now 1,060,000 ms gives 300,000 − 60,000 =
// 240,000 ms.
std::int64_t RemainingMs(const RoomClock &clock, std::int64_t nowMs) {
    switch (clock.state) {
        case ClockState::Running:
            return std::max<std::int64_t>(0, clock.lengthS * 1000 - (nowMs - clock.startedMs));
        case ClockState::Stopped:
            return clock.remainingS * 1000;
        case ClockState::Idle:
        case ClockState::Ended:
            break;
    }
    return 0;
}

// These texts must match the ones ReadClock compares against; Idle falls through to "idle".
const char *ClockStateName(ClockState state) {
    switch (state) {
        case ClockState::Running:
            return "running";
        case ClockState::Stopped:
            return "stopped";
        case ClockState::Ended:
            return "ended";
        case ClockState::Idle:
            break;
    }
    return "idle";
}

const char *ScreenTablesScript() {
    return kTables;
}

}  // namespace corvane::store::screens
