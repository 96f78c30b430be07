/*
 * Turns a subject's candidates, already in interview order, into what a call shows: one
 * candidate's called number with the numbers that follow it, and the key that comes next.
 */
#include "desktop/dayflow/CallPlan.h"

#include <algorithm>

#include "store/RoomScreens.h"

namespace corvane::desktop::dayflow {

int calledNumber(const scoring::CandidateEntry &candidate) {
    // A draw number of 0 or less means not drawn, so 序号 is parsed instead: "07" gives 7, and a
    // non-numeric 序号 gives 0.
    return candidate.drawNumber > 0 ? candidate.drawNumber : candidate.number.toInt();
}

std::optional<PlannedCall> planCall(const std::vector<scoring::CandidateEntry> &ordered,
                                    const QString &key) {
    const auto at = std::find_if(ordered.begin(), ordered.end(),
                                 [&](const scoring::CandidateEntry &c) { return c.key == key; });
    if (at == ordered.end())
        return std::nullopt;
    PlannedCall call{key, calledNumber(*at), {}};
    // Stops at the end of the list or at kNextShown numbers, whichever comes first. For the fourth
    // candidate of five, next holds only the fifth.
    for (auto it = at + 1; it != ordered.end() && call.next.size() < store::screens::kNextShown;
         ++it)
        call.next.push_back(calledNumber(*it));
    return call;
}

QString nextKey(const std::vector<scoring::CandidateEntry> &ordered, const QString &key) {
    if (key.isEmpty())
        return ordered.empty() ? QString() : ordered.front().key;
    const auto at = std::find_if(ordered.begin(), ordered.end(),
                                 [&](const scoring::CandidateEntry &c) { return c.key == key; });
    // An unknown key also gives empty, just like the last one.
    if (at == ordered.end() || at + 1 == ordered.end())
        return {};
    return (at + 1)->key;
}

}  // namespace corvane::desktop::dayflow
