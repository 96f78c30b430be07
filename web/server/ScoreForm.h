#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/Result.h"

namespace corvane::webserver {

// A structure item as the scoring form shows it.
struct FormItem {
    std::string name;
    double share = 0;  // percent of the interview score
};

// The highest score one field takes: a total or an item score on the hundred-point scale.
inline constexpr double kMaxScore = 100;

// The text with the full-width digits and point an input method types ("８.５", "１") as their
// half-width forms; everything else unchanged.
std::string HalfWidthDigits(std::string_view text);

// A score as typed: a plain decimal number ("85", "8.5"), not negative, at most `max`.
// `label` names the field in the refusal.
Result<double> CheckScore(std::string_view text, const std::string &label, double max = kMaxScore);

// 10 when every item score is at most 10 (ten-point scores), else 1, as the tally decides.
int ScaleFactor(const std::vector<double> &itemScores);

// The total the tally makes of one judge's item scores: the scale factor times the sum of
// share x score / 100, accumulated in single precision in item order.
double ItemTotal(const std::vector<FormItem> &items, const std::vector<double> &itemScores);

// The score string of a submission: the total, then each item score, separated by "/".
std::string ScoreString(const std::string &total, const std::vector<std::string> &itemScores);

}  // namespace corvane::webserver
