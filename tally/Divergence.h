#pragma once

#include <string>
#include <vector>

#include "store/Connection.h"
#include "store/Result.h"

namespace corvane::tally {

// One judge's stored total for one candidate. Totals of 0 or less mean "not scored" and take no
// part in any of the rules below.
struct JudgeTotalEntry {
    int judge = 0;  // 评委序号
    double total = 0;
};

// A scored judge's distance from the mean of the other scored judges' totals.
struct JudgeDistance {
    int judge = 0;
    double total = 0;
    double othersMean = 0;
    double distance = 0;  // |total - othersMean|
};

// Distances of every scored judge, in the order given; empty with fewer than two scored judges
// (a lone judge has nobody to depart from).
std::vector<JudgeDistance> DistancesFromOthers(const std::vector<JudgeTotalEntry> &totals);

// The judges whose total lies further than `limit` points from the mean of the others. A limit
// of 0 or less turns the review off. The totals are compared as stored (two decimals), exactly:
// a distance equal to the limit is allowed.
std::vector<JudgeDistance> DivergentJudges(const std::vector<JudgeTotalEntry> &totals,
                                           double limit);

// The judges whose totals the interview score drops: with three or more scored judges one highest
// and one lowest, the first in the given order among equal totals. 0 when nothing is dropped.
struct DroppedJudges {
    int highest = 0;
    int lowest = 0;
};
DroppedJudges DroppedByTrim(const std::vector<JudgeTotalEntry> &totals);

// One line of the judges' report over many candidates.
struct JudgeStatistics {
    int judge = 0;
    int scored = 0;           // candidates this judge gave a positive total
    double mean = 0;          // of those totals
    double stdDev = 0;        // population standard deviation of those totals
    double meanDistance = 0;  // mean distance from the others, over candidates with 2+ judges
    int droppedHighest = 0;   // how often this total was dropped as the highest
    int droppedLowest = 0;    // ... as the lowest
    int divergent = 0;        // candidates on which this judge exceeded the limit
};

// Each candidate's judge totals in; one line per judge number that appears, ascending.
std::vector<JudgeStatistics> JudgeReport(
    const std::vector<std::vector<JudgeTotalEntry>> &candidates, double limit);

// The review setting of an interview: the largest allowed distance in points, 0 when off.
corvane::Result<double> ReadDivergenceLimit(store::Connection &conn,
                                            const std::string &interviewCode);
// Stores it; a limit of 0 or less turns the review off. A limit that is not a number between 0
// and 100 is refused.
corvane::Status WriteDivergenceLimit(store::Connection &conn, const std::string &interviewCode,
                                     double limit);

// The stored judge totals of one candidate, by judge number.
corvane::Result<std::vector<JudgeTotalEntry>> ReadJudgeTotals(store::Connection &conn,
                                                              const std::string &interviewCode,
                                                              const std::string &candidateKey);

// "评委3（总分 95.00，其他评委平均 80.00，相差 15.00）" for each divergent judge, joined by "；".
std::string DivergenceText(const std::vector<JudgeDistance> &divergent);

}  // namespace corvane::tally
