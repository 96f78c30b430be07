#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/Result.h"

// The arithmetic of the tally, on plain values: no database. Scores are single precision and
// every score that is stored is rounded to two decimals first, so that what the tally goes on
// with is exactly what the column holds.
namespace corvane::tally {

// The score sheet of one candidate as typed on the score entry page: one row per judge in
// judge order, cells as texts: column 0 judge number, column 1 typed total, 2.. item scores.
struct ScoreSheet {
    std::vector<std::vector<std::string>> rows;
};

// A score as stored: formatted with two decimals, then read back as the column holds it.
struct StoredScore {
    std::string text;
    float value = 0.0f;
};

// Infinity or NaN (a sum beyond single precision) is an error, never a stored "0.00".
Result<StoredScore> storedScore(float v);
Result<std::string> scoreText(float v);

// A sheet cell as a single-precision score; nothing when it is not a number or its value does
// not fit (1e39 overflows), so that it can neither switch the scale nor count as a score.
std::optional<float> cellScore(const std::string &cell);

// Numbers typed on the sheet: anything that is not a score counts 0 and is shown as "0".
float sheetNumber(std::string &cell);

// More items than the score table has columns, or more judges than the item table has.
Status checkSizes(int items, int judges);

// Drop one highest and one lowest value when there are three or more, average the rest.
float TrimmedAverage(int count, float sum, float highest, float lowest);

// 10 when the item scores are out of ten, 1 when any item score exceeds 10 or there are no items.
// Cells that are not numbers, or whose single-precision value is not finite, are skipped.
int ScaleFactor(const ScoreSheet &sheet, int itemCount);

// Sum of weighted item scores of one judge, accumulated in item order.
float weightedSum(const std::vector<float> &percents, const std::vector<float> &raw);

// One judge's row of a typed sheet, as it is written back.
struct SheetRow {
    std::vector<float> items;            // item scores, unreadable cells as 0
    std::vector<std::string> itemTexts;  // the same with two decimals
    StoredScore total;                   // the judge's total as stored
};

// Reads one judge's row of the sheet: unreadable cells become "0" on the sheet. Item scores
// decide the total (weighted, times the scale); the typed total counts only without them.
Result<SheetRow> sheetRow(std::vector<std::string> &cells, const std::vector<float> &percents,
                          int factor);

// A judge's row as stored, for a tally of the stored scores.
struct StoredJudgeRow {
    std::int64_t judge = 0;      // 评委序号
    double total = 0.0;          // 面试总分 as a number (NULL and text that is none: 0)
    bool totalIsNumber = false;  // 面试总分 holds a number
    std::vector<float> items;    // item scores, NULL as 0
};

// The stored rows by judge number 1 to n (index 0 unused): the last row of a judge counts, rows
// of numbers that are no judge are left out, judges without a row score 0.
struct JudgeSheet {
    std::vector<std::vector<float>> items;
    std::vector<bool> hasRow;
    int factor = 1;  // 10 unless an item score of a judge exceeds 10; 1 without items
};
JudgeSheet judgeSheet(const std::vector<StoredJudgeRow> &rows, int judges, int itemCount);

// A judge's total worked out afresh from the stored item scores; nothing when the weighted item
// scores are not positive (the stored total then stands).
Result<std::optional<StoredScore>> freshTotal(const std::vector<float> &percents,
                                              const std::vector<float> &items, int factor);

// Count, sum, highest and lowest of the positive judge totals, summed in double precision in
// row order as the stored totals are read.
struct JudgeTotals {
    int count = 0;
    float sum = 0.0f;
    float high = 0.0f;
    float low = 0.0f;
};
JudgeTotals judgeTotals(const std::vector<double> &totals);

// One item's row of 结构得分: each judge's weighted score (nothing where it is not positive),
// and the item's final, highest and lowest score when any judge scored it.
struct ItemTally {
    std::vector<std::optional<std::string>> judgeTexts;
    std::optional<std::string> finalText, highText, lowText;
    float score = 0.0f;  // the final score as stored, 0 when nobody scored the item
};
Result<ItemTally> tallyItem(float percent, int factor, const std::vector<float> &scores);

struct Percentages {
    int interview = 100;  // 占分比
    int written = 0;      // 笔试比
};

// What the candidate's result row receives. A total whose score is 0 is nothing: the row then
// gets 0 and its ranks are cleared.
struct CandidateResult {
    StoredScore finalScore;
    std::string highText, lowText, structureText;
    std::optional<std::string> total, structureTotal;
};
Result<CandidateResult> candidateResult(const JudgeTotals &totals, float structureSum,
                                        Percentages pct, double written);

// Competition ranks, highest value first: equal values share the rank and the next value skips
// ahead. Values that are not positive get no rank (they keep the one they have).
std::vector<std::optional<std::int64_t>> competitionRanks(const std::vector<double> &values);

}  // namespace corvane::tally
