#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "desktop/scoring/ScoreEntryLogic.h"

namespace corvane::desktop::dayflow {

// The number a candidate is called by: the draw number, or 序号 where the subject was not drawn.
int calledNumber(const scoring::CandidateEntry &candidate);

struct PlannedCall {
    QString key;
    int number = 0;
    std::vector<int> next;  // the numbers after it in the subject's order, at most three
};

// The call of the candidate with `key` among the subject's candidates in interview order.
std::optional<PlannedCall> planCall(const std::vector<scoring::CandidateEntry> &ordered,
                                    const QString &key);
// The candidate after `key` in interview order (the first when `key` is empty); empty after the
// last.
QString nextKey(const std::vector<scoring::CandidateEntry> &ordered, const QString &key);

}  // namespace corvane::desktop::dayflow
