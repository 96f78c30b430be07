/*
 * Holds what every route shares, plus the helpers that write answers. The constructor relies on
 * options being declared first, because pool and submissions are built from its database path and
 * password after the move. Logging escapes each line before taking the lock that serialises writes
 * to the configured sink or to stderr.
 */
#include "web/server/ServerContext.h"

#include <cstdio>

#include "store/Utility.h"
#include "web/server/Pages.h"

namespace corvane::webserver {

ServerContext::ServerContext(ServerOptions o)
    : options(std::move(o)),
      sessions(),
      pool(options.databasePath, options.databasePassword),
      submissions(options.databasePath, options.databasePassword),
      clockStart(options.clock()) {}

// Wall time at construction plus how far the injected steady clock has moved since. A fake clock
// therefore moves wall time too, and changes to the system clock after start are not seen; 5 s on
// the clock adds 5000.
std::int64_t ServerContext::wallMs() const {
    const auto now = wallStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                     options.clock() - clockStart);
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

std::string LogSafe(std::string_view text) {
    // One request, one line: a field's control characters (a CR/LF that would start a forged
    // line) and the backslash that marks them are written as escapes.
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    // "a\nb" becomes a\x0ab and a backslash is doubled, so every escape in the output reads one
    // way only.
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == '\\') {
            out += "\\\\";
        } else if (b < 0x20 || b == 0x7F) {
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

void ServerContext::log(const std::string &what) {
    const std::string line = "[" + store::LocalTimeText("%Y-%m-%d %H:%M:%S") + "] " + LogSafe(what);
    std::lock_guard lock(logMutex);
    if (options.log) {
        options.log(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }
}

std::string ServerContext::cookieAttributes() const {
    return std::string("; Path=/; HttpOnly; SameSite=Strict") + (tls() ? "; Secure" : "");
}

// The detail goes only to the log; the client sees the general error page.
void ServerContext::internalError(Response &res, const std::string &detail) {
    log("内部错误：" + detail);
    SendHtml(res, 500,
             MessagePage({"出错了", "", 0, "", false, 0}, "服务器暂时无法处理请求，请稍后再试。",
                         "/", "返回"));
}

void SendHtml(Response &res, int status, const std::string &body) {
    res.status = status;
    res.set_content(body, "text/html; charset=utf-8");
}

void SendRedirect(Response &res, const std::string &to) {
    // 303 makes the browser follow with GET, so reloading after a POST does not send the form
    // again.
    res.status = 303;
    res.set_header("Location", to);
}

}  // namespace corvane::webserver
