/*
 * Turns one candidate's judge scores into stored results: judge totals, per-item rows in 结构得分, the
 * candidate's final and combined scores, the subject's ranks and a display row. SaveSheetTally
 * starts from a typed sheet and owns its transaction and subject lock. TallyStoredScores starts
 * from the judge rows already stored and runs inside the caller's transaction. Both follow the
 * same order, because each step reads what the step before wrote: judge rows, then item rows, then
 * candidate result, then ranks, then display row. The arithmetic comes from TallyMath; this file
 * sequences the steps and passes each error back as it arrives.
 */
#include "tally/Tally.h"

#include <algorithm>
#include <array>

#include "store/Value.h"
#include "tally/TallyStore.h"

namespace corvane::tally {

using store::Connection;
using store::Value;

namespace {

// Item weights are narrowed to float because all of TallyMath's arithmetic is float.
std::vector<float> singlePrecision(const std::vector<double> &values) {
    return {values.begin(), values.end()};
}

// The k-th item score of each judge.
std::vector<float> itemColumn(const std::vector<std::vector<float>> &byJudge, std::size_t k,
                              std::size_t from, std::size_t to) {
    // Collects column k from rows from to to - 1, and each of those rows must hold at least k + 1
    // scores. SaveSheetTally passes 0 up to the row count. TallyStoredScores passes 1 up to n + 1,
    // because judgeSheet leaves row 0 unused.
    std::vector<float> scores;
    scores.reserve(to - from);
    for (std::size_t j = from; j < to; ++j) {
        scores.push_back(byJudge[j][k]);
    }
    return scores;
}

// Rebuilds the candidate's rows of 结构得分 from the judges' item scores; returns the sum of the
// items' final scores.
Result<float> rewriteItemRows(Connection &conn, const std::string &code, const std::string &key,
                              const std::vector<float> &percents, int factor,
                              const std::vector<std::vector<float>> &byJudge, std::size_t from,
                              std::size_t to) {
    // All of the candidate's item rows are deleted before one row per current item is inserted. A
    // failure after the deletion relies on the surrounding transaction to undo it.
    if (Status st = deleteItemRows(conn, code, key); !st) {
        return Error{st.error()};
    }
    float structureSum = 0.0f;
    for (std::size_t k = 0; k < percents.size(); ++k) {
        auto item = tallyItem(percents[k], factor, itemColumn(byJudge, k, from, to));
        if (!item) {
            return Error{item.error()};
        }
        if (Status st = insertItemRow(conn, code, key, *item); !st) {
            return Error{st.error()};
        }
        // Sums each item's rounded final score in float; this is the structure sum handed to
        // writeCandidateScores and the display row.
        structureSum += item->score;
    }
    return structureSum;
}

// Writes the typed sheet into the candidate's judge rows (as many as both have); returns the
// item scores by row and how many judges' totals are positive.
struct WrittenSheet {
    std::vector<std::vector<float>> items;
    int scored = 0;
};
Result<WrittenSheet> writeSheet(Connection &conn, const SheetTallyInput &input, ScoreSheet &sheet,
                                const std::vector<float> &percents, int factor) {
    auto rowIds = readJudgeRowIds(conn, input.interviewCode, input.candidateKey);
    if (!rowIds) {
        return Error{rowIds.error()};
    }
    WrittenSheet written;
    // Sheet rows are paired with stored judge rows by position. Sheet rows beyond the stored rows
    // are dropped, and stored rows beyond the sheet are not written.
    const std::size_t rowCount = std::min(rowIds->size(), sheet.rows.size());
    for (std::size_t r = 0; r < rowCount; ++r) {
        // sheetRow pads the cells and rewrites non-number cells to "0", which is why the sheet is
        // taken by non-const reference.
        auto row = sheetRow(sheet.rows[r], percents, factor);
        if (!row) {
            return Error{row.error()};
        }
        if (Status st = writeSheetRow(conn, (*rowIds)[r], *row); !st) {
            return Error{st.error()};
        }
        // Counts from the rounded stored total, so a total that shows 0.00 is not counted as
        // scored.
        written.scored += row->total.value > 0.0f ? 1 : 0;
        written.items.push_back(std::move(row->items));
    }
    return written;
}

// Writes the candidate's result row; returns the stored final score. A written score given
// replaces the stored one.
Result<float> writeCandidateScores(Connection &conn, const std::string &code,
                                   const std::string &key, const JudgeTotals &totals,
                                   float structureSum, Percentages pct,
                                   std::optional<double> writtenScore) {
    // candidateRow supplies the result row's id and its stored written score.
    auto row = candidateRow(conn, code, key);
    if (!row) {
        return Error{row.error()};
    }
    // Without a written score, the stored written score is used unchanged.
    if (writtenScore) {
        if (Status st = writeWrittenScore(conn, row->rowId, *writtenScore); !st) {
            return Error{st.error()};
        }
        row->written = *writtenScore;
    }
    auto result = candidateResult(totals, structureSum, pct, row->written);
    if (!result) {
        return Error{result.error()};
    }
    if (Status st = writeCandidateResult(conn, row->rowId, *result); !st) {
        return Error{st.error()};
    }
    // Returns the rounded stored final score, which the display row then shows.
    return result->finalScore.value;
}

// Brings each stored judge total in line with its item scores (a row whose total is unchanged is
// not written); returns the totals as they now stand, in row order.
Result<std::vector<double>> refreshJudgeTotals(Connection &conn, const StoredJudgeRows &stored,
                                               const std::vector<float> &percents, int factor) {
    std::vector<double> totals;
    totals.reserve(stored.rows.size());
    for (std::size_t r = 0; r < stored.rows.size(); ++r) {
        const StoredJudgeRow &row = stored.rows[r];
        // freshTotal is empty when the weighted item sum is not positive; such a row keeps its
        // stored total.
        auto fresh = freshTotal(percents, row.items, factor);
        if (!fresh) {
            return Error{fresh.error()};
        }
        double total = row.total;
        if (*fresh) {
            // The total is read back from the two-decimal text, so it equals what is stored. Items
            // giving 85.125 store "85.13", and 85.13 goes on into the tally.
            total = store::ParseNumber((*fresh)->text).value_or(0.0);
            // Writes only when the stored total is not a number or differs from the fresh one.
            if (!row.totalIsNumber || row.total != total) {
                if (Status st = writeJudgeTotal(conn, stored.rowIds[r], (*fresh)->text); !st) {
                    return Error{st.error()};
                }
            }
        }
        totals.push_back(total);
    }
    return totals;
}

Status addMissingJudgeRows(Connection &conn, const std::string &code, const std::string &key,
                           const JudgeSheet &sheet, int itemCount) {
    // Index 0 of hasRow is unused. Each judge number from 1 to n that has no stored row gets an
    // empty row, created with the item count.
    for (std::size_t j = 1; j < sheet.hasRow.size(); ++j) {
        if (sheet.hasRow[j]) {
            continue;
        }
        if (Status st = insertEmptyJudgeRow(conn, code, key, static_cast<int>(j), itemCount); !st) {
            return st;
        }
    }
    return {};
}

// The subject's ranks worked out afresh for each of the four values; a row whose value is not
// positive keeps the rank it has. The stored values are two-decimal numbers, so values that show
// alike are equal and share their rank.
std::vector<Ranks> freshRanks(const std::vector<RankRow> &rows) {
    // Each pass ranks one of the kRankPasses values across all rows. For values 90, 85, 90, 0 the
    // ranks are 1, 3, 1, and the fourth row keeps its stored rank.
    std::vector<Ranks> fresh(rows.size());
    std::vector<double> values(rows.size());
    for (std::size_t pass = 0; pass < kRankPasses; ++pass) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            values[i] = rows[i].value[pass];
        }
        const auto ranks = competitionRanks(values);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            fresh[i][pass] = ranks[i] ? ranks[i] : rows[i].stored[pass];
        }
    }
    return fresh;
}

// One write per row whose ranks changed, all sent at once.
Status writeChangedRanks(Connection &conn, const std::vector<RankRow> &rows,
                         const std::vector<Ranks> &fresh) {
    // Only rows whose recomputed ranks differ are collected, with their row ids, and handed to
    // writeRanks in one call.
    std::vector<std::pair<std::int64_t, Ranks>> changed;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (fresh[i] != rows[i].stored) {
            changed.emplace_back(rows[i].rowId, fresh[i]);
        }
    }
    return writeRanks(conn, changed);
}

}  // namespace

Status RankSubject(Connection &conn, const std::string &code, const std::string &subject) {
    auto rows = readRankRows(conn, code, subject);
    if (!rows) {
        return Error{rows.error()};
    }
    return writeChangedRanks(conn, *rows, freshRanks(*rows));
}

Status SaveSheetTally(Connection &conn, const SheetTallyInput &input, ScoreSheet &sheet,
                      const CheckBeforeWrite &checkBeforeWrite) {
    const std::vector<float> percents = singlePrecision(input.itemPercents);
    const int m = static_cast<int>(percents.size());
    // Sizes are checked before the transaction begins, so a sheet too large for the tables fails
    // without touching the database.
    if (Status st = checkSizes(m, static_cast<int>(sheet.rows.size())); !st) {
        return st;
    }
    // The factor is decided once for the whole sheet: 1 if any readable item cell exceeds 10,
    // otherwise 10.
    const int factor = ScaleFactor(sheet, m);
    // Every return between begin and commit leaves the transaction uncommitted.
    store::Transaction trans(conn);
    if (Status st = trans.begin(); !st) {
        return st;
    }
    // No other tally of this subject runs until this one ends (on a server; a file's write lock
    // keeps every other writer out anyway).
    if (Status st = conn.lockSubject(input.interviewCode, input.subject); !st) {
        return st;
    }
    // An empty std::function means there is no check to run.
    if (checkBeforeWrite) {
        if (Status st = checkBeforeWrite(conn); !st) {
            return st;
        }
    }
    const std::string &code = input.interviewCode, &key = input.candidateKey;
    auto written = writeSheet(conn, input, sheet, percents, factor);
    if (!written) {
        return Error{written.error()};
    }
    // Written rows are indexed by sheet position from 0, unlike judgeSheet, which indexes by judge
    // number.
    auto structureSum = rewriteItemRows(conn, code, key, percents, factor, written->items, 0,
                                        written->items.size());
    if (!structureSum) {
        return Error{structureSum.error()};
    }
    // The totals are read back only after writeSheet, so they reflect what this save just stored.
    auto totals = readJudgeTotals(conn, code, key);
    if (!totals) {
        return Error{totals.error()};
    }
    // The scored count is replaced by the number of rows this save wrote with a positive total.
    totals->count = written->scored;
    // ParseNumber with value_or always yields a value here, so a save always replaces the stored
    // written score. Text that is not a finite plain number stores 0.
    auto finalScore = writeCandidateScores(
        conn, code, key, *totals, *structureSum, {input.interviewPercent, input.writtenPercent},
        store::ParseNumber(input.writtenScoreText).value_or(0.0));
    if (!finalScore) {
        return Error{finalScore.error()};
    }
    // The subject that gets ranked is the one read for the candidate key, while the display row
    // uses input.subject.
    auto subject = readSubject(conn, key);
    if (!subject) {
        return Error{subject.error()};
    }
    if (Status st = RankSubject(conn, code, *subject); !st) {
        return st;
    }
    if (Status st = writeDisplayRow(conn, code, key,
                                    {input.interviewName, input.subject, input.candidateNumber,
                                     *finalScore, *structureSum});
        !st) {
        return st;
    }
    return trans.commit();
}

Result<InterviewFacts> ReadInterviewFacts(Connection &conn, const std::string &code) {
    InterviewFacts facts;
    // ?1 is bound twice, so the judge count arrives in the same row as the interview's settings.
    auto interview = conn.query(
        "SELECT 面试名称, 占分比, 笔试比, 允许网页, "
        "(SELECT count(*) FROM 评委考生 WHERE 面试代号 = ?1 AND 类别 = '评委') "
        "FROM 面试名称 WHERE 面试代号 = ?1",
        {code});
    if (!interview) {
        return Error{interview.error()};
    }
    // Without an interview row the query returns no rows, so the judge count is queried
    // separately. Name, percentages and allowWeb then keep their defaults.
    facts.exists = !interview->isEmpty();
    if (facts.exists) {
        facts.name = interview->field(0).toText();
        facts.interviewPercent = static_cast<int>(interview->field(1).toInt());
        facts.writtenPercent = static_cast<int>(interview->field(2).toInt());
        facts.allowWeb = interview->field(3).toText();
        facts.judges = static_cast<int>(interview->field(4).toInt());
    } else {
        auto judges = conn.scalar(
            "SELECT count(*) FROM 评委考生 WHERE 面试代号 = ? AND 类别 = '评委'", {code});
        if (!judges) {
            return Error{judges.error()};
        }
        facts.judges = static_cast<int>(judges->toInt());
    }
    auto percents = readItemPercents(conn, code);
    if (!percents) {
        return Error{percents.error()};
    }
    facts.itemPercents = std::move(percents).value();
    return facts;
}

Status TallyStoredScores(Connection &conn, const std::string &code, const std::string &key,
                         const std::string &subject, int candidateNumber) {
    auto facts = ReadInterviewFacts(conn, code);
    if (!facts) {
        return Error{facts.error()};
    }
    return TallyStoredScores(conn, *facts, code, key, subject, candidateNumber);
}

Status TallyStoredScores(Connection &conn, const InterviewFacts &facts, const std::string &code,
                         const std::string &key, const std::string &subject, int candidateNumber) {
    const std::vector<float> &percents = facts.itemPercents;
    const int n = facts.judges, m = static_cast<int>(percents.size());
    if (Status st = checkSizes(m, n); !st) {
        return st;
    }
    auto stored = readStoredJudgeRows(conn, code, key, m);
    if (!stored) {
        return Error{stored.error()};
    }
    // The in-memory sheet by judge number 1 to n; judges without a row count 0.
    const JudgeSheet sheet = judgeSheet(stored->rows, n, m);
    // Totals are refreshed first, so the candidate result below sees the totals derived from the
    // item scores.
    auto totals = refreshJudgeTotals(conn, *stored, percents, sheet.factor);
    if (!totals) {
        return Error{totals.error()};
    }
    const JudgeTotals judged = judgeTotals(*totals);
    const bool allPositive = judged.count == n;  // the rows made next for missing judges hold 0
    // Missing rows are added only after allPositive is taken, so their zero totals do not affect
    // it.
    if (Status st = addMissingJudgeRows(conn, code, key, sheet, m); !st) {
        return st;
    }
    // Takes rows 1 to n of the judge sheet; judges without a stored row give 0 on every item.
    auto structureSum = rewriteItemRows(conn, code, key, percents, sheet.factor, sheet.items, 1,
                                        sheet.items.size());
    if (!structureSum) {
        return Error{structureSum.error()};
    }
    // std::nullopt keeps the candidate's stored written score.
    auto finalScore =
        writeCandidateScores(conn, code, key, judged, *structureSum,
                             {facts.interviewPercent, facts.writtenPercent}, std::nullopt);
    if (!finalScore) {
        return Error{finalScore.error()};
    }
    if (Status st = RankSubject(conn, code, subject); !st) {
        return st;
    }
    // The display row is written only when each of the interview's n judges has a positive total;
    // otherwise the tally ends here with success.
    if (!allPositive) {
        return {};
    }
    return writeDisplayRow(conn, code, key,
                           {facts.name, subject, candidateNumber, *finalScore, *structureSum});
}

}  // namespace corvane::tally
