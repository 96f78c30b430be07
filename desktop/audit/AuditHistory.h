#pragma once

#include <QString>

#include "store/Recordset.h"
#include "store/Result.h"

namespace corvane::store {
class Connection;
}

namespace corvane::desktop::audit {

// What the history window shows of one candidate: who they are, their recorded changes, and
// whether the whole trail's chain of digests is intact.
struct CandidateHistory {
    QString caption;  // "法律 1号 张三"
    store::Recordset rows;
    QString chainText;  // verdict on the trail, for the window's status line
    bool chainIntact = false;
};

// The person key of the candidate a results row shows (subject as shown, without a leading '/' or
// '+', and number); empty when there is none.
Result<QString> FindCandidateKey(store::Connection &conn, const QString &interviewCode,
                                 const QString &subject, const QString &number);

Result<CandidateHistory> LoadCandidateHistory(store::Connection &conn, const QString &interviewCode,
                                              const QString &personKey);

}  // namespace corvane::desktop::audit
