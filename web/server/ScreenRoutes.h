#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/RoomScreens.h"
#include "web/server/HttpServer.h"
#include "web/server/ServerContext.h"

namespace corvane::webserver {

// The room's screens, each only for addresses that carry its key: the waiting room's calling screen
// (GET /call, its state GET /call/state) and the candidate's timer (GET /timer, GET /timer/state).
// The pages ask for their state every second and show it without reloading; they show draw
// numbers only, never a name.
void GetCallScreen(ServerContext &ctx, const Request &req, Response &res);
void GetCallState(ServerContext &ctx, const Request &req, Response &res);
void GetTimerScreen(ServerContext &ctx, const Request &req, Response &res);
void GetTimerState(ServerContext &ctx, const Request &req, Response &res);

// "请 5 号考生 进入第3考场" ("进入考场" for a single room without a name).
std::string CallText(const store::screens::Call &call);
// The calls as the calling screen's state: {"calls":[{"room":…,"text":…,"number":…,"next":[…]}]}.
std::string CallStateJson(const std::vector<store::screens::Call> &calls);
// The countdown as the timer's state: {"state":"running","remaining_ms":…,"length_s":…}.
std::string TimerStateJson(const store::screens::RoomClock &clock, std::int64_t nowMs);

// Calls older than this are not shown: yesterday's last call is no call today.
inline constexpr std::int64_t kCallShownMs = 12LL * 3600 * 1000;

}  // namespace corvane::webserver
