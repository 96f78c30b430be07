#pragma once

#include "web/server/HttpServer.h"
#include "web/server/ServerContext.h"

namespace corvane::webserver {

// Scoring: the scoring page (GET /score), a submission and its receipt (POST /submit), and the
// judge's own submissions (GET /mine).
void GetScore(ServerContext &ctx, const Request &req, Response &res);
void PostSubmit(ServerContext &ctx, const Request &req, Response &res);
void GetMine(ServerContext &ctx, const Request &req, Response &res);

}  // namespace corvane::webserver
