/*
 * Runs four queries for one candidate and gathers them into TallySheetRecords, keeping null
 * database values as empty optionals. Three of the queries share the interview code and candidate
 * key parameters, and the judge list takes the interview code and a category. The queries run in a
 * fixed order, and the first failure is returned, discarding whatever was already read.
 */
#include "desktop/tallysheet/TallySheetLoader.h"

#include "store/Connection.h"
#include "store/Recordset.h"
#include "store/Schema.h"

namespace corvane::desktop::tallysheet {

namespace {

using store::Params;
using store::Recordset;
using store::Value;

// Null becomes no value rather than 0, so blank scores print blank.
std::optional<double> number(const Value &value) {
    if (value.isNull()) {
        return std::nullopt;
    }
    return value.toDouble();
}

Result<std::vector<JudgeTotal>> readJudgeTotals(store::Connection &db, const Params &candidate) {
    auto rows = db.query(
        "select 评委序号, 面试总分 from 考官打分 where 面试代号 = ? and 考生序号 = ? order by "
        "评委序号",
        candidate);
    if (!rows) {
        return Error{rows.error()};
    }
    std::vector<JudgeTotal> totals;
    // Rows are ordered by 评委序号, so the vector follows judge numbers.
    for (rows->first(); !rows->eof(); rows->next()) {
        totals.push_back({static_cast<int>(rows->field(0).toInt()), number(rows->field(1))});
    }
    return totals;
}

Result<std::vector<JudgeName>> readJudges(store::Connection &db, const Params &interview) {
    auto rows = db.query(
        "select 序号, 姓名 from 评委考生 where 面试代号 = ? and 类别 = ? order by 序号", interview);
    if (!rows) {
        return Error{rows.error()};
    }
    std::vector<JudgeName> judges;
    for (rows->first(); !rows->eof(); rows->next()) {
        judges.push_back({static_cast<int>(rows->field(0).toInt()),
                          QString::fromStdString(rows->field(1).toText())});
    }
    return judges;
}

Result<std::optional<CandidateScores>> readResult(store::Connection &db, const Params &candidate) {
    auto rows = db.query(
        "select 最高分, 最低分, 最后得分, 结构得分 from 考生得分 where 面试代号 = ? and 考生序号 = "
        "?",
        candidate);
    if (!rows) {
        return Error{rows.error()};
    }
    // A missing result row is not an error; the records then hold no result.
    if (rows->isEmpty()) {
        return std::optional<CandidateScores>();
    }
    // Only the first matching row is read.
    rows->first();
    return std::optional<CandidateScores>(
        CandidateScores{number(rows->field(0)), number(rows->field(1)), number(rows->field(2)),
                        number(rows->field(3))});
}

// Judge columns are read by position: judge n at position 5 + n.
Result<std::vector<ItemTally>> readItemTallies(store::Connection &db, const Params &candidate) {
    // select * picks up the judge columns however many there are, and the rows come in 自动编号 order.
    auto rows = db.query(
        "select * from 结构得分 where 面试代号 = ? and 考生序号 = ? order by 自动编号", candidate);
    if (!rows) {
        return Error{rows.error()};
    }
    std::vector<ItemTally> tallies;
    for (rows->first(); !rows->eof(); rows->next()) {
        ItemTally tally{number(rows->field(store::kItemTallyFinalPos)),
                        number(rows->field(store::kItemTallyHighPos)),
                        number(rows->field(store::kItemTallyLowPos)),
                        {}};
        // Every column from the first judge's position to the end of the row is a judge score, so
        // the count follows the table's width.
        for (int pos = store::kItemTallyJudgeBasePos + 1; pos < rows->fieldCount(); ++pos) {
            tally.judgeScores.push_back(number(rows->field(pos)));
        }
        tallies.push_back(std::move(tally));
    }
    return tallies;
}

}  // namespace

Result<TallySheetRecords> loadTallySheetRecords(store::Connection &db, const QString &interviewCode,
                                                const QString &candidateKey) {
    const std::string code = interviewCode.toStdString();
    // Built once and reused by the three per-candidate queries.
    const Params candidate{code, candidateKey.toStdString()};
    TallySheetRecords records;
    auto totals = readJudgeTotals(db, candidate);
    if (!totals) {
        return Error{totals.error()};
    }
    records.judgeTotals = std::move(totals).value();
    // The category parameter limits the 评委考生 rows to those of category 评委.
    auto judges = readJudges(db, Params{code, "评委"});
    if (!judges) {
        return Error{judges.error()};
    }
    records.judges = std::move(judges).value();
    auto result = readResult(db, candidate);
    if (!result) {
        return Error{result.error()};
    }
    records.result = std::move(result).value();
    auto tallies = readItemTallies(db, candidate);
    if (!tallies) {
        return Error{tallies.error()};
    }
    records.itemTallies = std::move(tallies).value();
    return records;
}

}  // namespace corvane::desktop::tallysheet
