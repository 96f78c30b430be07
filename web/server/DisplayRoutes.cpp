/*
 * Answers GET /display: it checks the single interview and key fields and takes a pooled
 * connection. With no code it sends the choice of open interviews; with a code it sends that
 * web-open interview's result rows.
 */
#include "web/server/DisplayRoutes.h"

#include "web/server/Html.h"
#include "web/server/Pages.h"
#include "web/server/RequestGuards.h"

namespace corvane::webserver {

void GetDisplay(ServerContext &ctx, const Request &req, Response &res) {
    std::string code, key;
    if (!SingleField(req, "interview", code) || !SingleField(req, "key", key)) {
        res.status = 400;
        return;
    }
    // An empty configured key lets every address in. A wrong key gets the same 404 as a server
    // with no display.
    if (!ctx.options.displayKey.empty() && !SameSecret(key, ctx.options.displayKey)) {
        res.status = 404;  // as if there were no display
        return;
    }
    auto conn = ctx.pool.take();
    if (!conn) {
        ctx.internalError(res, conn.error());
        return;
    }
    if (code.empty()) {
        auto open = OpenInterviews(***conn);
        if (!open) {
            ctx.internalError(res, open.error());
            return;
        }
        SendHtml(res, 200, DisplayChoicePage(*open, ctx.options.displayKey));
        return;
    }
    auto interview = FindInterview(***conn, code);
    if (!interview) {
        ctx.internalError(res, interview.error());
        return;
    }
    // Unknown interviews and those not open to the web both get 404, so the answer does not show
    // whether a code exists.
    if (!*interview || (*interview)->allowWeb != "是") {
        res.status = 404;
        return;
    }
    auto rows = DisplayRows(***conn, **interview);
    if (!rows) {
        ctx.internalError(res, rows.error());
        return;
    }
    SendHtml(res, 200, DisplayPage(**interview, *rows));
}

}  // namespace corvane::webserver
