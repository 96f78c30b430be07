#pragma once

#include <QDateTime>
#include <QString>

#include "store/Result.h"

namespace corvane::store {
class Connection;
}

namespace corvane::desktop::shell {

// The line every tally sheet and results printout carries: the short code of the newest record
// of the score-change trail and the time of printing, so that `vitrel-db verify-audit --head`
// can later tell whether the trail still holds what it held when the paper was signed. A trail
// that no longer verifies says so on the paper too.
Result<QString> TrailHeadLine(store::Connection &conn, const QDateTime &printedAt);

}  // namespace corvane::desktop::shell
