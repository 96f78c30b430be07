#pragma once

#include "web/server/HttpServer.h"
#include "web/server/ServerContext.h"

namespace corvane::webserver {

// The room's result display (GET /display), when the server shows it: the interviews open to the
// web, or one interview's results; with a display key, only for addresses that carry it.
void GetDisplay(ServerContext &ctx, const Request &req, Response &res);

}  // namespace corvane::webserver
