/*
 * Measures how far each judge's total for a candidate lies from the other judges' totals, flags
 * judges beyond a limit, names the totals a trimmed average drops, and folds all of this over many
 * candidates into per-judge statistics. Every rule first passes the totals through scoredOnly, so
 * totals of 0 or less and non-finite totals never take part. Sums are kept in whole hundredths
 * through cents, so equality and limit tests are exact. The remaining functions read and write the
 * per-interview limit and the judges' totals through a store::Connection, and join divergent
 * judges into one line of text.
 */
#include "tally/Divergence.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>

namespace corvane::tally {

namespace {

// Stored scores carry two decimals; whole hundredths keep the comparisons exact.
std::int64_t cents(double value) {
    // Rounds to the nearest hundredth, with halves going away from zero: 85.5 gives 8550 and
    // 80.004 gives 8000.
    return std::llround(value * 100.0);
}

// Keeps the given order, so an index into the result matches an index into any list built from the
// result.
std::vector<JudgeTotalEntry> scoredOnly(const std::vector<JudgeTotalEntry> &totals) {
    std::vector<JudgeTotalEntry> scored;
    for (const JudgeTotalEntry &t : totals) {
        // NaN already fails t.total > 0; isfinite then removes positive infinity.
        if (t.total > 0 && std::isfinite(t.total))
            scored.push_back(t);
    }
    return scored;
}

// Uses plain printf rounding of the binary value; only the divergence message uses it.
std::string twoDecimals(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

}  // namespace

// Each judge's "others" mean is the whole sum minus the judge's own total, divided by q - 1
// judges, worked in hundredths. For totals 95, 80, 80 the sum is 25500. Judge 1 gets (25500 -
// 9500) / 2 / 100 = 80.00 and a distance of 15.00. Each 80 gets 87.50 and a distance of 7.50.
std::vector<JudgeDistance> DistancesFromOthers(const std::vector<JudgeTotalEntry> &totals) {
    const std::vector<JudgeTotalEntry> scored = scoredOnly(totals);
    std::vector<JudgeDistance> out;
    if (scored.size() < 2)
        return out;
    std::int64_t sum = 0;
    for (const JudgeTotalEntry &t : scored)
        sum += cents(t.total);
    const auto others = static_cast<double>(scored.size() - 1);
    for (const JudgeTotalEntry &t : scored) {
        const double mean = static_cast<double>(sum - cents(t.total)) / others / 100.0;
        out.push_back({t.judge, t.total, mean, std::fabs(t.total - mean)});
    }
    return out;
}

std::vector<JudgeDistance> DivergentJudges(const std::vector<JudgeTotalEntry> &totals,
                                           double limit) {
    std::vector<JudgeDistance> out;
    // Written as !(limit > 0) so that a NaN limit also turns the review off.
    if (!(limit > 0))
        return out;
    const std::vector<JudgeTotalEntry> scored = scoredOnly(totals);
    if (scored.size() < 2)
        return out;
    std::int64_t sum = 0;
    for (const JudgeTotalEntry &t : scored)
        sum += cents(t.total);
    const auto others = static_cast<std::int64_t>(scored.size() - 1);
    // The limit is scaled by q - 1, as the distance is below, so the test needs no division.
    const std::int64_t allowed = cents(limit) * others;
    // Called on the already filtered list, so distances[i] belongs to scored[i].
    const std::vector<JudgeDistance> distances = DistancesFromOthers(scored);
    for (std::size_t i = 0; i < scored.size(); ++i) {
        // |t - (S - t) / (q - 1)| > L, multiplied through by q - 1 to stay in whole hundredths.
        const std::int64_t t = cents(scored[i].total);
        // For totals 95, 80, 80 with limit 10, the sum is 25500 and allowed is 1000 × 2 = 2000.
        // Judge 1 gives 9500 × 2 - 16000 = 3000, which is more than 2000, so it is divergent. Each
        // 80 gives 16000 - 17500 = -1500, magnitude 1500, so it is not.
        const std::int64_t apart = t * others - (sum - t);
        if ((apart < 0 ? -apart : apart) > allowed)
            out.push_back(distances[i]);
    }
    return out;
}

// Scans once and replaces a candidate only on a strictly greater or strictly smaller total in
// hundredths, so ties keep the earliest judge.
DroppedJudges DroppedByTrim(const std::vector<JudgeTotalEntry> &totals) {
    const std::vector<JudgeTotalEntry> scored = scoredOnly(totals);
    DroppedJudges dropped;
    if (scored.size() < 3)
        return dropped;
    const JudgeTotalEntry *high = &scored.front();
    const JudgeTotalEntry *low = &scored.front();
    for (const JudgeTotalEntry &t : scored) {
        if (cents(t.total) > cents(high->total))
            high = &t;
        if (cents(t.total) < cents(low->total))
            low = &t;
    }
    // All equal: the first is dropped as the highest and the next as the lowest, as the average
    // drops two of them.
    if (high == low)
        low = &scored[1];
    dropped.highest = high->judge;
    dropped.lowest = low->judge;
    return dropped;
}

// Accumulates per judge in a std::map keyed by judge number, which makes the output ascending. For
// each candidate it registers every judge number present, then adds scored totals, distances, trim
// drops and divergence flags. A judge with no positive total keeps mean, stdDev and meanDistance
// at 0.
std::vector<JudgeStatistics> JudgeReport(
    const std::vector<std::vector<JudgeTotalEntry>> &candidates, double limit) {
    struct Sums {
        JudgeStatistics line;
        double sum = 0, squares = 0, distanceSum = 0;
        int distances = 0;
    };
    std::map<int, Sums> byJudge;
    for (const auto &totals : candidates) {
        // Registers the judge, so a judge who never scored still gets a line with zero counts.
        for (const JudgeTotalEntry &t : totals)
            byJudge[t.judge].line.judge = t.judge;
        for (const JudgeTotalEntry &t : scoredOnly(totals)) {
            Sums &s = byJudge[t.judge];
            ++s.line.scored;
            s.sum += t.total;
            s.squares += t.total * t.total;
        }
        for (const JudgeDistance &d : DistancesFromOthers(totals)) {
            byJudge[d.judge].distanceSum += d.distance;
            ++byJudge[d.judge].distances;
        }
        const DroppedJudges dropped = DroppedByTrim(totals);
        // A judge number of 0 means nothing was dropped, which happens with fewer than three
        // scored judges.
        if (dropped.highest)
            ++byJudge[dropped.highest].line.droppedHighest;
        if (dropped.lowest)
            ++byJudge[dropped.lowest].line.droppedLowest;
        for (const JudgeDistance &d : DivergentJudges(totals, limit))
            ++byJudge[d.judge].line.divergent;
    }
    std::vector<JudgeStatistics> out;
    for (auto &[judge, s] : byJudge) {
        if (s.line.scored > 0) {
            const double n = s.line.scored;
            s.line.mean = s.sum / n;
            // Population variance is the mean of squares minus the square of the mean. Rounding
            // can push it slightly below zero, hence the clamp. For totals 80 and 90: 7250 - 85² =
            // 25, so stdDev is 5.
            s.line.stdDev = std::sqrt(std::max(0.0, s.squares / n - s.line.mean * s.line.mean));
        }
        if (s.distances > 0)
            s.line.meanDistance = s.distanceSum / s.distances;
        out.push_back(s.line);
    }
    return out;
}

corvane::Result<double> ReadDivergenceLimit(store::Connection &conn,
                                            const std::string &interviewCode) {
    auto value = conn.scalar("SELECT max_distance FROM corvane_review_setting WHERE interview = ?",
                             {interviewCode});
    if (!value)
        return Error{value.error()};
    // A NULL setting reads as 0, which means off; a stored negative value is raised to 0 as well.
    return value->isNull() ? 0.0 : std::max(0.0, value->toDouble());
}

corvane::Status WriteDivergenceLimit(store::Connection &conn, const std::string &interviewCode,
                                     double limit) {
    // NaN and infinities fail isfinite and values above 100 are refused; 0 and negative limits
    // pass on to mean off.
    if (!std::isfinite(limit) || limit > 100.0)
        return Error{"分差上限须在 0 到 100 分之间"};
    if (limit <= 0)
        return conn.execute("DELETE FROM corvane_review_setting WHERE interview = ?",
                            {interviewCode});
    // Upserts one row per interview with the limit rounded to two decimals: 12.3456 becomes
    // round(1234.56) / 100 = 12.35.
    return conn.execute(
        "INSERT INTO corvane_review_setting (interview, max_distance) VALUES (?, ?) "
        "ON CONFLICT (interview) DO UPDATE SET max_distance = excluded.max_distance",
        {interviewCode, std::round(limit * 100.0) / 100.0});
}

corvane::Result<std::vector<JudgeTotalEntry>> ReadJudgeTotals(store::Connection &conn,
                                                              const std::string &interviewCode,
                                                              const std::string &candidateKey) {
    auto rows = conn.query(
        "SELECT 评委序号, 面试总分 FROM 考官打分 WHERE 面试代号 = ? AND 考生序号 = ? "
        "ORDER BY 评委序号",
        {interviewCode, candidateKey});
    if (!rows)
        return Error{rows.error()};
    std::vector<JudgeTotalEntry> totals;
    // Columns are read by position, with 0 the judge number and 1 the total. A total that is not a
    // number reads as 0 and so counts as unscored.
    for (rows->first(); !rows->eof(); rows->next())
        totals.push_back({static_cast<int>(rows->field(0).toInt()), rows->field(1).toDouble()});
    return totals;
}

std::string DivergenceText(const std::vector<JudgeDistance> &divergent) {
    std::string text;
    for (const JudgeDistance &d : divergent) {
        // The full-width separator goes only between entries, so one judge gives no separator and
        // an empty list gives an empty string.
        if (!text.empty())
            text += "；";
        text += "评委" + std::to_string(d.judge) + "（总分 " + twoDecimals(d.total) +
                "，其他评委平均 " + twoDecimals(d.othersMean) + "，相差 " +
                twoDecimals(d.distance) + "）";
    }
    return text;
}

}  // namespace corvane::tally
