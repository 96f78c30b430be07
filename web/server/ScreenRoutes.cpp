/*
 * Serves the room's two screens, the calling screen and the timer. Every route first checks the
 * address's key and optional room with screenAddress. It then reads either the recent calls or the
 * room's clock from a pooled read connection. The page routes render a full page whose body
 * carries the kind, the key and the room as data attributes, so the polling script repeats the
 * same address on /call/state or /timer/state, which answer JSON. The call page's first render
 * from callBlocks uses the same CallText and classes that the script rebuilds from CallStateJson.
 */
#include "web/server/ScreenRoutes.h"

#include <cstdio>
#include <optional>

#include "web/server/Html.h"
#include "web/server/RequestGuards.h"

namespace corvane::webserver {

namespace {

using store::screens::Call;
using store::screens::RoomClock;

std::string jsonString(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void sendJson(Response &res, const std::string &body) {
    res.set_content(body, "application/json; charset=utf-8");
}

// The key and the room of a screen's address; false when it answered (400 or 404).
bool screenAddress(const Request &req, Response &res, const std::string &key,
                   std::optional<std::string> &room) {
    std::string given, roomText;
    if (!SingleField(req, "key", given) || !SingleField(req, "room", roomText)) {
        res.status = 400;
        return false;
    }
    // An empty configured key rejects every address, so a screen whose key is empty cannot be
    // opened even by an address with an empty key parameter.
    if (key.empty() || !SameSecret(given, key)) {
        res.status = 404;  // as if there were no such screen
        return false;
    }
    // The room is set only when the address has a room parameter, so an absent room stays
    // distinguishable from an empty one.
    if (req.get_param_value_count("room") > 0) {
        room = roomText;
    }
    return true;
}

// kind goes into the class and data-screen attributes unescaped. Callers give it only the literals
// "call" and "timer", which also choose the script's state path.
std::string screenPage(const std::string &title, const std::string &kind, const std::string &key,
                       const std::optional<std::string> &room, const std::string &body) {
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>" +
        EscapeHtml(title) +
        "</title><link rel=\"stylesheet\" href=\"/static/screens.css\"></head>"
        "<body class=\"screen " +
        kind + "\" data-screen=\"" + kind + "\" data-key=\"" + EscapeHtml(key) + "\"";
    if (room) {
        page += " data-room=\"" + EscapeHtml(*room) + "\"";
    }
    return page + ">" + body +
           "<div id=\"offline\" class=\"offline\" hidden>与服务器的连接中断，正在重试……</div>"
           "<script src=\"/static/screens.js\"></script></body></html>\n";
}

std::string callBlocks(const std::vector<Call> &calls) {
    if (calls.empty()) {
        return "<p class=\"waiting\">请候考人员耐心等候叫号</p>";
    }
    std::string out;
    for (const Call &c : calls) {
        out += "<section class=\"call\"><p class=\"called\">" + EscapeHtml(CallText(c)) + "</p>";
        if (!c.next.empty()) {
            out += "<p class=\"next\">请准备：";
            for (int n : c.next) {
                out += "<span>" + std::to_string(n) + " 号</span>";
            }
            out += "</p>";
        }
        out += "</section>";
    }
    return out;
}

// Keeps only calls younger than kCallShownMs by the wall clock. With now 13 hours after a call's
// calledMs, 46,800,000 is not below 43,200,000, so the call is dropped.
Result<std::vector<Call>> recentCalls(ServerContext &ctx, const std::optional<std::string> &room) {
    auto conn = ctx.pool.take();
    if (!conn) {
        return Error{conn.error()};
    }
    auto calls = store::screens::LastCalls(***conn, room);
    if (!calls) {
        return Error{calls.error()};
    }
    std::vector<Call> shown;
    const std::int64_t now = ctx.wallMs();
    for (Call &c : calls.value()) {
        if (now - c.calledMs < kCallShownMs) {
            shown.push_back(std::move(c));
        }
    }
    return shown;
}

// A screen's timer follows its own room unless the address names another.
Result<RoomClock> roomClock(ServerContext &ctx, const std::optional<std::string> &room) {
    auto conn = ctx.pool.take();
    if (!conn) {
        return Error{conn.error()};
    }
    // An address without a room reads the clock of the room this server is configured for.
    return store::screens::ReadClock(***conn, room.value_or(ctx.options.room));
}

}  // namespace

std::string CallText(const Call &call) {
    return "请 " + std::to_string(call.number) + " 号考生 进入" +
           (call.room.empty() ? std::string("考场") : call.room);
}

std::string CallStateJson(const std::vector<Call> &calls) {
    std::string out = "{\"calls\":[";
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Call &c = calls[i];
        // A comma goes before every call object except the first, and the next numbers are written
        // as bare integers.
        out += (i ? ",{" : "{");
        out += "\"room\":" + jsonString(c.room) + ",\"text\":" + jsonString(CallText(c)) +
               ",\"number\":" + std::to_string(c.number) + ",\"next\":[";
        for (std::size_t k = 0; k < c.next.size(); ++k) {
            out += (k ? "," : "") + std::to_string(c.next[k]);
        }
        out += "]}";
    }
    return out + "]}";
}

std::string TimerStateJson(const RoomClock &clock, std::int64_t nowMs) {
    // remaining_ms is computed at nowMs; the script counts down from it with performance.now()
    // until the next answer replaces it.
    return std::string("{\"state\":\"") + store::screens::ClockStateName(clock.state) +
           "\",\"remaining_ms\":" + std::to_string(store::screens::RemainingMs(clock, nowMs)) +
           ",\"length_s\":" + std::to_string(clock.lengthS) + "}";
}

namespace {

// The calls the calling screen's address asks for; false when it answered instead.
bool callsAsked(ServerContext &ctx, const Request &req, Response &res,
                std::optional<std::string> &room, std::vector<Call> &calls) {
    // The page and its state route share this step, so both give the same 400, 404 or 500 for the
    // same address.
    if (!screenAddress(req, res, ctx.options.callKey, room)) {
        return false;
    }
    auto recent = recentCalls(ctx, room);
    if (!recent) {
        ctx.internalError(res, recent.error());
        return false;
    }
    calls = std::move(recent).value();
    return true;
}

}  // namespace

void GetCallScreen(ServerContext &ctx, const Request &req, Response &res) {
    std::optional<std::string> room;
    std::vector<Call> calls;
    if (!callsAsked(ctx, req, res, room, calls)) {
        return;
    }
    // The " many" class for more than one call is the same class the script sets, so the grid
    // layout is the same before and after the first poll.
    SendHtml(res, 200,
             screenPage("候考室叫号", "call", ctx.options.callKey, room,
                        "<main id=\"calls\" class=\"calls" +
                            std::string(calls.size() > 1 ? " many" : "") + "\">" +
                            callBlocks(calls) + "</main>"));
}

void GetCallState(ServerContext &ctx, const Request &req, Response &res) {
    std::optional<std::string> room;
    std::vector<Call> calls;
    if (callsAsked(ctx, req, res, room, calls)) {
        sendJson(res, CallStateJson(calls));
    }
}

void GetTimerScreen(ServerContext &ctx, const Request &req, Response &res) {
    std::optional<std::string> room;
    if (!screenAddress(req, res, ctx.options.timerKey, room)) {
        return;
    }
    const std::string shownRoom = room.value_or(ctx.options.room);
    // The page reads no clock: it starts idle and the script's first poll fills in the state. The
    // heading shows the address's room, else the configured room, else the generic title.
    SendHtml(res, 200,
             screenPage("面试计时", "timer", ctx.options.timerKey, room,
                        "<main class=\"timer\"><p class=\"room\">" +
                            EscapeHtml(shownRoom.empty() ? std::string("面试计时") : shownRoom) +
                            "</p><p id=\"clock\" class=\"clock idle\">--:--</p>"
                            "<p id=\"clock-note\" class=\"clock-note\">等待开始</p></main>"));
}

void GetTimerState(ServerContext &ctx, const Request &req, Response &res) {
    std::optional<std::string> room;
    if (!screenAddress(req, res, ctx.options.timerKey, room)) {
        return;
    }
    auto clock = roomClock(ctx, room);
    if (!clock) {
        ctx.internalError(res, clock.error());
        return;
    }
    // The clock is read at ctx.wallMs(), the wall time that moves with the server's injected
    // clock.
    sendJson(res, TimerStateJson(*clock, ctx.wallMs()));
}

}  // namespace corvane::webserver
