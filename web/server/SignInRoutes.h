#pragma once

#include "web/server/HttpServer.h"
#include "web/server/ServerContext.h"

namespace corvane::webserver {

// Sign-in and sign-out: GET and POST /login, POST /logout.
void GetLogin(ServerContext &ctx, const Request &req, Response &res);
void PostLogin(ServerContext &ctx, const Request &req, Response &res);
void PostLogout(ServerContext &ctx, const Request &req, Response &res);
// GET /: the scoring page for a signed-in judge, else the sign-in page.
void GetHome(ServerContext &ctx, const Request &req, Response &res);

}  // namespace corvane::webserver
