#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/Connection.h"
#include "store/Result.h"
#include "tally/TallyMath.h"

// The reads and writes of the tally: every statement it runs, and nothing it works out.
namespace corvane::tally {

// The rowids of a candidate's judge rows, in judge order.
Result<std::vector<store::Value>> readJudgeRowIds(store::Connection &conn, const std::string &code,
                                                  const std::string &key);
Status writeSheetRow(store::Connection &conn, const store::Value &rowId, const SheetRow &row);

// A candidate's judge rows with their rowids, in judge order.
struct StoredJudgeRows {
    std::vector<store::Value> rowIds;
    std::vector<StoredJudgeRow> rows;
};
Result<StoredJudgeRows> readStoredJudgeRows(store::Connection &conn, const std::string &code,
                                            const std::string &key, int itemCount);
Status writeJudgeTotal(store::Connection &conn, const store::Value &rowId, const std::string &text);
// A row of zeros for a judge who has none.
Status insertEmptyJudgeRow(store::Connection &conn, const std::string &code, const std::string &key,
                           int judge, int itemCount);

Status deleteItemRows(store::Connection &conn, const std::string &code, const std::string &key);
Status insertItemRow(store::Connection &conn, const std::string &code, const std::string &key,
                     const ItemTally &item);

// Sum, highest and lowest of the candidate's positive judge totals as stored (count left 0).
Result<JudgeTotals> readJudgeTotals(store::Connection &conn, const std::string &code,
                                    const std::string &key);

// The candidate's result row, made when missing, with its written score.
struct CandidateRow {
    store::Value rowId;
    double written = 0.0;
};
Result<CandidateRow> candidateRow(store::Connection &conn, const std::string &code,
                                  const std::string &key);
Status writeWrittenScore(store::Connection &conn, const store::Value &rowId, double written);
Status writeCandidateResult(store::Connection &conn, const store::Value &rowId,
                            const CandidateResult &result);

struct DisplayRow {
    std::string interviewName;
    std::string subject;
    int number = 0;
    float finalScore = 0.0f;
    float structureSum = 0.0f;
};
Status writeDisplayRow(store::Connection &conn, const std::string &code, const std::string &key,
                       const DisplayRow &row);

Result<std::vector<float>> readItemPercents(store::Connection &conn, const std::string &code);
// The subject of a person key on the roster (empty when it is not there).
Result<std::string> readSubject(store::Connection &conn, const std::string &key);

// The four values a subject is ranked by (最后得分, 总成绩, 结构得分, 结构总成绩) and the ranks
// stored for them (排名, 总排名, 结构排名, 结构总排名) of every candidate of the subject.
inline constexpr int kRankPasses = 4;
using Ranks = std::array<std::optional<std::int64_t>, kRankPasses>;
struct RankRow {
    std::int64_t rowId = 0;
    std::array<double, kRankPasses> value{};
    Ranks stored;
};
Result<std::vector<RankRow>> readRankRows(store::Connection &conn, const std::string &code,
                                          const std::string &subject);
Status writeRanks(store::Connection &conn,
                  const std::vector<std::pair<std::int64_t, Ranks>> &changed);

}  // namespace corvane::tally
