/*
 * Runs every statement of the tally against 考官打分, 结构得分, 考生得分, 显示成绩, 结构字段 and 评委考生, and works
 * nothing out itself: SheetRow, ItemTally, CandidateResult and Ranks arrive already computed and
 * are only bound as parameters. A candidate is picked by interview code and person key. Judge rows
 * are always read in 评委序号 then 自动编号 order, so the rowids of one read line up with the rows of the
 * other and are written back by rowid. Every failing query or statement returns the connection's
 * own error unchanged.
 */
#include "tally/TallyStore.h"

#include "store/Schema.h"
#include "store/Utility.h"
#include "store/Value.h"

namespace corvane::tally {

using store::Connection;
using store::Params;
using store::Value;

namespace {

// Each of the m item columns comes with its own leading ", " so the list can follow a fixed column
// directly; an m of 0 or less gives an empty string and only the fixed columns remain.
std::string itemColumnList(int m) {
    std::string cols;
    for (int k = 1; k <= m; ++k) {
        cols += std::string(", \"") + store::ItemColumnName(k) + "\"";
    }
    return cols;
}

// An absent text is bound as NULL, not as an empty string.
Value optionalText(const std::optional<std::string> &text) {
    return text ? Value(*text) : Value();
}

}  // namespace

// Same filter and order as readStoredJudgeRows, so index i of both results is the same stored row;
// rows of one judge keep 自动编号 order.
Result<std::vector<Value>> readJudgeRowIds(Connection &conn, const std::string &code,
                                           const std::string &key) {
    auto rows = conn.query(
        "SELECT rowid FROM 考官打分 WHERE 面试代号 = ? AND 考生序号 = ? ORDER BY 评委序号, "
        "自动编号",
        {code, key});
    if (!rows) {
        return Error{rows.error()};
    }
    std::vector<Value> ids;
    for (rows->first(); !rows->eof(); rows->next()) {
        ids.push_back(rows->field(0));
    }
    return ids;
}

// Only as many item columns are set as the row has item texts; the parameters follow the
// placeholders: total text, the item texts in column order, then the rowid for the WHERE.
Status writeSheetRow(Connection &conn, const Value &rowId, const SheetRow &row) {
    const int m = static_cast<int>(row.itemTexts.size());
    // "col = ?" pairs: both engines read them (a one-column "(a) = (?)" list is SQLite's only).
    std::string sets = "面试总分 = ?";
    for (int k = 1; k <= m; ++k) {
        sets += std::string(", \"") + store::ItemColumnName(k) + "\" = ?";
    }
    Params params{row.total.text};
    params.insert(params.end(), row.itemTexts.begin(), row.itemTexts.end());
    params.push_back(rowId);
    return conn.execute("UPDATE 考官打分 SET " + sets + " WHERE rowid = ?", params);
}

Result<StoredJudgeRows> readStoredJudgeRows(Connection &conn, const std::string &code,
                                            const std::string &key, int itemCount) {
    // Field 0 is the rowid, 1 the judge, 2 the total and 3 + k item k + 1, which the reads below
    // rely on.
    auto rows = conn.query(
        "SELECT rowid, 评委序号, 面试总分" + itemColumnList(itemCount) +
            " FROM 考官打分 WHERE 面试代号 = ? AND 考生序号 = ? ORDER BY 评委序号, 自动编号",
        {code, key});
    if (!rows) {
        return Error{rows.error()};
    }
    StoredJudgeRows out;
    for (rows->first(); !rows->eof(); rows->next()) {
        out.rowIds.push_back(rows->field(0));
        StoredJudgeRow &row = out.rows.emplace_back();
        row.judge = rows->field(1).toInt();
        const Value &total = rows->field(2);
        row.total = total.toDouble();
        // Keeps whether the column held a number, so a 0 read from NULL or text can be told apart
        // from a stored 0.
        row.totalIsNumber = total.isNumber();
        for (int k = 0; k < itemCount; ++k) {
            // Item scores are narrowed to single precision, as TallyMath works with them.
            row.items.push_back(static_cast<float>(rows->field(3 + k).toDouble()));
        }
    }
    return out;
}

Status writeJudgeTotal(Connection &conn, const Value &rowId, const std::string &text) {
    return conn.execute("UPDATE 考官打分 SET 面试总分 = ? WHERE rowid = ?", {text, rowId});
}

// The literal zeros, one per item, keep the value list as long as itemColumnList(itemCount); only
// code, key and judge are bound, and the total is a literal 0 too.
Status insertEmptyJudgeRow(Connection &conn, const std::string &code, const std::string &key,
                           int judge, int itemCount) {
    std::string zeros;
    for (int k = 0; k < itemCount; ++k) {
        zeros += ", 0";
    }
    return conn.execute("INSERT INTO 考官打分 (面试代号, 考生序号, 评委序号, 面试总分" +
                            itemColumnList(itemCount) + ") VALUES (?, ?, ?, 0" + zeros + ")",
                        {code, key, judge});
}

// insertItemRow only adds rows, so item rows of an earlier tally stay unless these are deleted
// first.
Status deleteItemRows(Connection &conn, const std::string &code, const std::string &key) {
    return conn.execute("DELETE FROM 结构得分 WHERE 面试代号 = ? AND 考生序号 = ?", {code, key});
}

// The column list is the same for every candidate with as many judges, unscored judges as NULL,
// so the statement repeats.
Status insertItemRow(Connection &conn, const std::string &code, const std::string &key,
                     const ItemTally &item) {
    std::string cols = "面试代号, 考生序号, 最后得分, 最高分, 最低分";
    std::string marks = "?, ?, ?, ?, ?";
    Params params{code, key, optionalText(item.finalText), optionalText(item.highText),
                  optionalText(item.lowText)};
    // Judge columns are numbered from 1 in the order of judgeTexts; a judge without a weighted
    // score is bound as NULL.
    for (std::size_t j = 0; j < item.judgeTexts.size(); ++j) {
        cols += std::string(", \"") + store::JudgeColumnName(static_cast<int>(j) + 1) + "\"";
        marks += ", ?";
        params.push_back(optionalText(item.judgeTexts[j]));
    }
    return conn.execute("INSERT INTO 结构得分 (" + cols + ") VALUES (" + marks + ")", params);
}

Result<JudgeTotals> readJudgeTotals(Connection &conn, const std::string &code,
                                    const std::string &key) {
    // Only totals above 0 enter the aggregates; the engine sums them, and the results are narrowed
    // to float afterwards.
    auto totals = conn.query(
        "SELECT sum(面试总分), max(面试总分), min(面试总分) FROM 考官打分 "
        "WHERE 面试代号 = ? AND 考生序号 = ? AND 面试总分 > 0",
        {code, key});
    if (!totals) {
        return Error{totals.error()};
    }
    return JudgeTotals{0, static_cast<float>(totals->field(0).toDouble()),
                       static_cast<float>(totals->field(1).toDouble()),
                       static_cast<float>(totals->field(2).toDouble())};
}

Result<CandidateRow> candidateRow(Connection &conn, const std::string &code,
                                  const std::string &key) {
    // The first matching row is taken; a row whose rowid reads NULL counts as missing and a new
    // row is inserted.
    auto existing = conn.query(
        "SELECT rowid, 笔试得分 FROM 考生得分 WHERE 面试代号 = ? AND 考生序号 = ?", {code, key});
    if (!existing) {
        return Error{existing.error()};
    }
    if (!existing->isEmpty() && !existing->field(0).isNull()) {
        return CandidateRow{existing->field(0), existing->field(1).toDouble()};
    }
    if (Status st =
            conn.execute("INSERT INTO 考生得分 (面试代号, 考生序号) VALUES (?, ?)", {code, key});
        !st) {
        return Error{st.error()};
    }
    // The new row's rowid comes from lastInsertRowId right after the INSERT; the written score is
    // 0 when no row matched.
    return CandidateRow{Value(conn.lastInsertRowId()),
                        existing->isEmpty() ? 0.0 : existing->field(1).toDouble()};
}

Status writeWrittenScore(Connection &conn, const Value &rowId, double written) {
    return conn.execute("UPDATE 考生得分 SET 笔试得分 = ? WHERE rowid = ?", {written, rowId});
}

// A total that is nothing is 0 and clears its two ranks.
Status writeCandidateResult(Connection &conn, const Value &rowId, const CandidateResult &result) {
    // The four scores are always written as texts, in placeholder order.
    std::string sql = "UPDATE 考生得分 SET 最后得分 = ?, 最高分 = ?, 最低分 = ?, 结构得分 = ?";
    Params params{result.finalScore.text, result.highText, result.lowText, result.structureText};
    if (result.total) {
        sql += ", 总成绩 = ?";
        params.emplace_back(*result.total);
    } else {
        // Literal zeros need no parameter, so params stays in step with the placeholders whichever
        // branch runs.
        sql += ", 总成绩 = 0, 排名 = 0, 总排名 = 0";
    }
    if (result.structureTotal) {
        sql += ", 结构总成绩 = ?";
        params.emplace_back(*result.structureTotal);
    } else {
        sql += ", 结构总成绩 = 0, 结构排名 = 0, 结构总排名 = 0";
    }
    // The rowid is the last parameter in every variant of the statement.
    sql += " WHERE rowid = ?";
    params.push_back(rowId);
    return conn.execute(sql, params);
}

Status writeDisplayRow(Connection &conn, const std::string &code, const std::string &key,
                       const DisplayRow &row) {
    // Both scores are formatted before any write, so a non-finite value leaves 显示成绩 untouched.
    auto finalText = scoreText(row.finalScore), structureText = scoreText(row.structureSum);
    if (!finalText || !structureText) {
        return Error{store::kNotFiniteReason};
    }
    // The same parameter list serves the UPDATE and the INSERT, since both take code and key last.
    Params values{store::LocalTimeText("%Y-%m-%d"),
                  row.interviewName,
                  row.subject,
                  row.number,
                  *finalText,
                  *structureText,
                  code,
                  key};
    if (Status st = conn.execute("UPDATE 显示成绩 SET 面试日期 = ?, 面试名称 = ?, 面试科目 = ?, "
                                 "考生序号 = ?, 平均分 = ?, "
                                 "结构分 = ?, 是否显示 = '否' WHERE 面试代号 = ? AND 考生代号 = ?",
                                 values);
        !st) {
        return st;
    }
    // When the UPDATE touched a row nothing is inserted; otherwise the row is added with 是否显示 '否'
    // as well.
    if (conn.changes() > 0) {
        return {};
    }
    return conn.execute(
        "INSERT INTO 显示成绩 (面试日期, 面试名称, 面试科目, 考生序号, 平均分, 结构分, 是否显示, "
        "面试代号, 考生代号) VALUES (?, ?, ?, ?, ?, ?, '否', ?, ?)",
        values);
}

Result<std::vector<float>> readItemPercents(Connection &conn, const std::string &code) {
    // Percents come in 序号 order; an interview without items gives an empty vector.
    auto rs = conn.query("SELECT 占分比 FROM 结构字段 WHERE 面试代号 = ? ORDER BY 序号", {code});
    if (!rs) {
        return Error{rs.error()};
    }
    std::vector<float> out;
    for (rs->first(); !rs->eof(); rs->next()) {
        out.push_back(static_cast<float>(rs->field(0).toDouble()));
    }
    return out;
}

Result<std::string> readSubject(Connection &conn, const std::string &key) {
    auto subject = conn.scalar("SELECT 考试科目 FROM 评委考生 WHERE 自动编号 = ?", {key});
    if (!subject) {
        return Error{subject.error()};
    }
    return subject->toText();
}

// The roster index holds the person keys of a subject, so the subject is read in one pass over
// it with one lookup of each candidate's result row.
Result<std::vector<RankRow>> readRankRows(Connection &conn, const std::string &code,
                                          const std::string &subject) {
    // The inner join leaves out candidates of the subject without a 考生得分 row; columns 1 to 4 are
    // the four ranked values and 5 to 8 their stored ranks, matching the 1 + k and 1 + kRankPasses
    // + k reads below.
    auto st = conn.prepare(
        "SELECT r.rowid, r.最后得分, r.总成绩, r.结构得分, r.结构总成绩, r.排名, r.总排名, "
        "r.结构排名, r.结构总排名 FROM 评委考生 p JOIN 考生得分 r "
        "ON r.面试代号 = p.面试代号 AND r.考生序号 = p.自动编号 "
        "WHERE p.面试代号 = ? AND p.类别 = '考生' AND p.考试科目 = ?",
        {code, subject});
    if (!st) {
        return Error{st.error()};
    }
    std::vector<RankRow> rows;
    rows.reserve(1024);
    for (;;) {
        // step fails with an error, gives false after the last row, true while a row is there.
        auto more = (*st)->step();
        if (!more) {
            return Error{more.error()};
        }
        if (!*more) {
            break;
        }
        RankRow &row = rows.emplace_back();
        // A NULL rank stays nothing in stored, so it differs from any computed rank.
        row.rowId = (*st)->columnInteger(0).value_or(0);
        for (int k = 0; k < kRankPasses; ++k) {
            row.value[static_cast<std::size_t>(k)] = (*st)->columnDouble(1 + k);
            row.stored[static_cast<std::size_t>(k)] = (*st)->columnInteger(1 + kRankPasses + k);
        }
    }
    (*st)->reset();
    return rows;
}

// Each changed row becomes one parameter set for the one UPDATE; ranks 0 to 3 go to 排名, 总排名, 结构排名,
// 结构总排名 in that order, a missing rank as NULL.
Status writeRanks(Connection &conn, const std::vector<std::pair<std::int64_t, Ranks>> &changed) {
    const auto bound = [](const std::optional<std::int64_t> &r) { return r ? Value(*r) : Value(); };
    std::vector<Params> rows;
    rows.reserve(changed.size());
    for (const auto &[rowId, ranks] : changed) {
        rows.push_back({bound(ranks[0]), bound(ranks[1]), bound(ranks[2]), bound(ranks[3]), rowId});
    }
    return conn.executeMany(
        "UPDATE 考生得分 SET 排名 = ?, 总排名 = ?, 结构排名 = ?, 结构总排名 = ? WHERE rowid = ?",
        rows);
}

}  // namespace corvane::tally
