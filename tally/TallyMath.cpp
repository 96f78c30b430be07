/*
 * Float arithmetic of the tally: reading sheet cells, weighting item scores into judge totals,
 * trimmed averages per item and per candidate, combining interview and written scores, and
 * competition ranks. Every value meant for storage passes through storedScore, which formats it to
 * two decimals and reads that text back. Later sums, highs and lows are therefore made of exactly
 * the numbers stored. Infinity and NaN come back as errors carrying kNotFiniteReason instead of
 * being written.
 */
#include "tally/TallyMath.h"

#include <algorithm>
#include <cmath>

#include "store/Schema.h"
#include "store/Value.h"

namespace corvane::tally {

// For example, 85.125f formats as "85.13", because halves round away from zero, and reads back as
// 85.13f.
Result<StoredScore> storedScore(float v) {
    auto text = store::CheckedScore(static_cast<double>(v));
    if (!text) {
        return Error{text.error()};
    }
    const auto value = static_cast<float>(store::ParseNumber(*text).value_or(0.0));
    return StoredScore{std::move(text).value(), value};
}

Result<std::string> scoreText(float v) {
    return store::CheckedScore(static_cast<double>(v));
}

// A double beyond float range becomes infinity on the cast and is refused, the same as a cell that
// is not a number.
std::optional<float> cellScore(const std::string &cell) {
    if (auto v = store::ParseNumber(cell)) {
        const auto f = static_cast<float>(*v);
        if (std::isfinite(f)) {
            return f;
        }
    }
    return std::nullopt;
}

// A cell without a usable number is overwritten with "0", so the sheet shows the value that was
// counted.
float sheetNumber(std::string &cell) {
    if (auto v = cellScore(cell)) {
        return *v;
    }
    cell = "0";
    return 0.0f;
}

Status checkSizes(int items, int judges) {
    if (items > store::kItemColumnCount) {
        return Error{"结构项目数超过评分表的列数（最多 " + std::to_string(store::kItemColumnCount) +
                     " 项）"};
    }
    // The per-item rows hold one column per judge and are only built when there are items, so the
    // judge limit is checked only then.
    if (items > 0 && judges > store::kJudgeColumnCount) {
        return Error{"评委人数超过结构得分表的列数（最多 " +
                     std::to_string(store::kJudgeColumnCount) + " 人）"};
    }
    return {};
}

// One or two totals are averaged as they are. From three totals on, the highest and lowest are
// removed once each: count 5, sum 400, high 95, low 70 gives (400 - 165) / 3 = 78.33.
float TrimmedAverage(int count, float sum, float highest, float lowest) {
    if (count <= 0) {
        return 0.0f;
    }
    if (count <= 2) {
        return sum / static_cast<float>(count);
    }
    return (sum - highest - lowest) / static_cast<float>(count - 2);
}

// Item cells start at column 2, and cells that are not numbers or lie past the row's end are
// skipped. If any item exceeds 10 the factor is 1; otherwise items count as a 10-point scale.
// Items 8 and 9 at 50% each then give 8.5 × 10 = 85.
int ScaleFactor(const ScoreSheet &sheet, int itemCount) {
    if (itemCount <= 0) {
        return 1;
    }
    for (const auto &row : sheet.rows) {
        for (int k = 0; k < itemCount && 2 + k < static_cast<int>(row.size()); ++k) {
            const auto v = cellScore(row[static_cast<std::size_t>(2 + k)]);
            if (v && *v > 10.0f) {
                return 1;
            }
        }
    }
    return 10;
}

// raw must hold at least as many entries as percents.
float weightedSum(const std::vector<float> &percents, const std::vector<float> &raw) {
    float w = 0.0f;
    for (std::size_t k = 0; k < percents.size(); ++k) {
        w += percents[k] * raw[k] / 100.0f;
    }
    return w;
}

Result<SheetRow> sheetRow(std::vector<std::string> &cells, const std::vector<float> &percents,
                          int factor) {
    const std::size_t m = percents.size();
    // Pads the row with empty cells through column m + 1; sheetNumber then turns each of them into
    // "0".
    cells.resize(std::max(cells.size(), m + 2));
    SheetRow row;
    row.items.reserve(m);
    row.itemTexts.reserve(m);
    for (std::size_t k = 0; k < m; ++k) {
        row.items.push_back(sheetNumber(cells[2 + k]));
        auto text = scoreText(row.items.back());
        if (!text) {
            return Error{text.error()};
        }
        row.itemTexts.push_back(std::move(text).value());
    }
    const float w = m > 0 ? weightedSum(percents, row.items) : 0.0f;
    // A positive weighted sum, scaled by factor, decides the total. Otherwise the typed total in
    // column 1 is used, also read through sheetNumber.
    auto total = storedScore(w > 0.0f ? static_cast<float>(factor) * w : sheetNumber(cells[1]));
    if (!total) {
        return Error{total.error()};
    }
    row.total = std::move(total).value();
    return row;
}

JudgeSheet judgeSheet(const std::vector<StoredJudgeRow> &rows, int judges, int itemCount) {
    const auto n = static_cast<std::size_t>(std::max(judges, 0));
    const auto m = static_cast<std::size_t>(std::max(itemCount, 0));
    // Rows are indexed by judge number, giving n + 1 rows with row 0 unused. The factor starts at
    // 10 when there are items and stays 1 once any stored item exceeds 10.
    JudgeSheet sheet{std::vector<std::vector<float>>(n + 1, std::vector<float>(m, 0.0f)),
                     std::vector<bool>(n + 1, false), m > 0 ? 10 : 1};
    for (const StoredJudgeRow &row : rows) {
        // Rows with judge numbers outside 1 to judges are ignored.
        if (row.judge < 1 || row.judge > judges) {
            continue;
        }
        const auto j = static_cast<std::size_t>(row.judge);
        sheet.hasRow[j] = true;
        for (std::size_t k = 0; k < m; ++k) {
            const float v = row.items[k];
            sheet.items[j][k] = v;
            sheet.factor = v > 10.0f ? 1 : sheet.factor;
        }
    }
    return sheet;
}

Result<std::optional<StoredScore>> freshTotal(const std::vector<float> &percents,
                                              const std::vector<float> &items, int factor) {
    const float w = percents.empty() ? 0.0f : weightedSum(percents, items);
    // Written as !(w > 0) so that NaN also gives no fresh total.
    if (!(w > 0.0f)) {
        return std::optional<StoredScore>();
    }
    auto fresh = storedScore(static_cast<float>(factor) * w);
    if (!fresh) {
        return Error{fresh.error()};
    }
    return std::optional<StoredScore>(std::move(fresh).value());
}

// Only positive totals count. The first one seeds high and low, so the 0 starting values never
// win. The sum is kept in double and narrowed to float at the end.
JudgeTotals judgeTotals(const std::vector<double> &totals) {
    int count = 0;
    double sum = 0.0, high = 0.0, low = 0.0;
    for (const double total : totals) {
        if (total > 0.0) {
            high = count == 0 ? total : std::max(high, total);
            low = count == 0 ? total : std::min(low, total);
            sum += total;
            ++count;
        }
    }
    return {count, static_cast<float>(sum), static_cast<float>(high), static_cast<float>(low)};
}

// Each judge's item score is weighted as percent × score × factor / 100: 30%, score 8.5 and factor
// 10 give 25.5. Non-positive results get an empty text and stay out of count, sum, high and low.
// The others are rounded by storedScore before they are counted.
Result<ItemTally> tallyItem(float percent, int factor, const std::vector<float> &scores) {
    ItemTally item;
    item.judgeTexts.reserve(scores.size());
    int count = 0;
    float sum = 0.0f, high = 0.0f, low = 0.0f;
    for (const float score : scores) {
        const float w = percent * score * static_cast<float>(factor) / 100.0f;
        if (!(w > 0.0f)) {
            item.judgeTexts.emplace_back();
            continue;
        }
        auto s = storedScore(w);
        if (!s) {
            return Error{s.error()};
        }
        item.judgeTexts.emplace_back(s->text);
        high = count == 0 ? s->value : std::max(high, s->value);
        low = count == 0 ? s->value : std::min(low, s->value);
        sum += s->value;
        ++count;
    }
    // With no positive score, the item keeps its default score and texts.
    if (sum > 0.0f) {
        auto fin = storedScore(TrimmedAverage(count, sum, high, low));
        auto highText = scoreText(high), lowText = scoreText(low);
        if (!fin || !highText || !lowText) {
            return Error{store::kNotFiniteReason};
        }
        item.score = fin->value;
        item.finalText = std::move(fin->text);
        item.highText = std::move(highText).value();
        item.lowText = std::move(lowText).value();
    }
    return item;
}

Result<CandidateResult> candidateResult(const JudgeTotals &totals, float structureSum,
                                        Percentages pct, double written) {
    const auto writtenValue = static_cast<float>(written);
    // With no scored total the final score is 0, with no division.
    auto finalScore = storedScore(
        totals.count == 0 ? 0.0f
                          : TrimmedAverage(totals.count, totals.sum, totals.high, totals.low));
    auto structure = storedScore(structureSum);
    auto highText = scoreText(totals.high), lowText = scoreText(totals.low);
    if (!finalScore || !structure || !highText || !lowText) {
        return Error{store::kNotFiniteReason};
    }
    // The interview score and the written score, each by its share.
    const auto combine = [&](float score) {
        // Final 80 and written 90 with shares 60 and 40 give (4800 + 3600) / 100 = 84.00.
        return scoreText((score * static_cast<float>(pct.interview) +
                          writtenValue * static_cast<float>(pct.written)) /
                         100.0f);
    };
    CandidateResult result{*finalScore,
                           std::move(highText).value(),
                           std::move(lowText).value(),
                           structure->text,
                           std::nullopt,
                           std::nullopt};
    // Each combined total stays std::nullopt when its source is zero.
    if (totals.sum != 0.0f) {
        auto total = combine(finalScore->value);
        if (!total) {
            return Error{total.error()};
        }
        result.total = std::move(total).value();
    }
    if (structureSum != 0.0f) {
        auto total = combine(structure->value);
        if (!total) {
            return Error{total.error()};
        }
        result.structureTotal = std::move(total).value();
    }
    return result;
}

std::vector<std::optional<std::int64_t>> competitionRanks(const std::vector<double> &values) {
    std::vector<std::optional<std::int64_t>> ranks(values.size());
    std::vector<std::pair<double, std::size_t>> order;
    order.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Only positive values are ranked; every other value keeps std::nullopt.
        if (values[i] > 0.0) {
            order.emplace_back(values[i], i);
        }
    }
    // std::sort is not stable, but equal values share a rank, so their order does not matter.
    std::sort(order.begin(), order.end(),
              [](const auto &a, const auto &b) { return a.first > b.first; });
    std::int64_t rank = 0;
    for (std::size_t position = 1; position <= order.size(); ++position) {
        // A new rank starts at the current position whenever the value differs from the one
        // before, so 90, 90, 85 get 1, 1, 3.
        if (position == 1 || order[position - 1].first != order[position - 2].first) {
            rank = static_cast<std::int64_t>(position);
        }
        ranks[order[position - 1].second] = rank;
    }
    return ranks;
}

}  // namespace corvane::tally
