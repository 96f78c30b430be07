#include "tally/Tally.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "store/Schema.h"
#include "store/Utility.h"
#include "store/Value.h"

namespace corvane::tally {

using store::Connection;
using store::Params;
using store::Value;

namespace {

// A score as stored: formatted with two decimals, then read back as the column holds it.
struct Stored {
    std::string text;
    float value;
};

// Infinity or NaN (a sum beyond single precision) is an error, never a stored "0.00".
Result<Stored> storedScore(float v) {
    auto text = store::CheckedScore(static_cast<double>(v));
    if (!text) {
        return Error{text.error()};
    }
    const auto value = static_cast<float>(store::ParseNumber(*text).value_or(0.0));
    return Stored{std::move(text).value(), value};
}

Result<std::string> scoreText(float v) {
    return store::CheckedScore(static_cast<double>(v));
}

// A sheet cell as a single-precision score; nothing when it is not a number or its value does
// not fit (1e39 overflows), so that it can neither switch the scale nor count as a score.
std::optional<float> cellScore(const std::string &cell) {
    if (auto v = store::ParseNumber(cell)) {
        const auto f = static_cast<float>(*v);
        if (std::isfinite(f)) {
            return f;
        }
    }
    return std::nullopt;
}

// Numbers typed on the sheet: anything that is not a score counts 0 and is shown as "0".
float sheetNumber(std::string &cell) {
    if (auto v = cellScore(cell)) {
        return *v;
    }
    cell = "0";
    return 0.0f;
}

std::string itemColumnList(int m) {
    std::string cols;
    for (int k = 1; k <= m; ++k) {
        cols += std::string(", \"") + store::ItemColumnName(k) + "\"";
    }
    return cols;
}

Status checkSizes(int items, int judges) {
    if (items > store::kItemColumnCount) {
        return Error{"结构项目数超过评分表的列数（最多 " + std::to_string(store::kItemColumnCount) +
                     " 项）"};
    }
    if (items > 0 && judges > store::kJudgeColumnCount) {
        return Error{"评委人数超过结构得分表的列数（最多 " +
                     std::to_string(store::kJudgeColumnCount) + " 人）"};
    }
    return {};
}

// Sum of weighted item scores of one judge, accumulated in item order.
float weightedSum(const std::vector<float> &percents, const std::vector<float> &raw) {
    float w = 0.0f;
    for (std::size_t k = 0; k < percents.size(); ++k) {
        w += percents[k] * raw[k] / 100.0f;
    }
    return w;
}

// One item's row of 结构得分: judges' weighted scores by column number (1-based). The column list
// is the same for every candidate with as many judges, unscored judges as NULL, so the statement
// repeats.
Result<float> tallyItem(Connection &conn, const std::string &code, const std::string &key,
                        float percent, int factor, const std::vector<float> &scores) {
    std::string cols = "面试代号, 考生序号, 最后得分, 最高分, 最低分";
    std::string marks = "?, ?, ?, ?, ?";
    Params params{code, key, Value(), Value(), Value()};
    int count = 0;
    float sum = 0.0f, high = 0.0f, low = 0.0f;
    for (std::size_t j = 0; j < scores.size(); ++j) {
        cols += std::string(", \"") + store::JudgeColumnName(static_cast<int>(j) + 1) + "\"";
        marks += ", ?";
        const float w = percent * scores[j] * static_cast<float>(factor) / 100.0f;
        if (!(w > 0.0f)) {
            params.emplace_back();
            continue;
        }
        auto s = storedScore(w);
        if (!s) {
            return Error{s.error()};
        }
        params.emplace_back(s->text);
        high = count == 0 ? s->value : std::max(high, s->value);
        low = count == 0 ? s->value : std::min(low, s->value);
        sum += s->value;
        ++count;
    }
    float itemScore = 0.0f;
    if (sum > 0.0f) {
        auto fin = storedScore(TrimmedAverage(count, sum, high, low));
        auto highText = scoreText(high), lowText = scoreText(low);
        if (!fin || !highText || !lowText) {
            return Error{store::kNotFiniteReason};
        }
        itemScore = fin->value;
        params[2] = fin->text;
        params[3] = *highText;
        params[4] = *lowText;
    }
    if (Status st =
            conn.execute("INSERT INTO 结构得分 (" + cols + ") VALUES (" + marks + ")", params);
        !st) {
        return Error{st.error()};
    }
    return itemScore;
}

struct Percentages {
    int interview = 100;
    int written = 0;
};

// Sum, highest and lowest of a candidate's positive judge totals as stored.
struct JudgeTotals {
    float sum = 0.0f;
    float high = 0.0f;
    float low = 0.0f;
};

// Writes the candidate's result row; returns the stored final score for the display row.
Result<float> writeCandidateScores(Connection &conn, const std::string &code,
                                   const std::string &key, int scoredJudges, float structureSum,
                                   Percentages pct, std::optional<double> writtenScore,
                                   std::optional<JudgeTotals> known = std::nullopt) {
    if (!known) {
        auto totals = conn.query(
            "SELECT sum(面试总分), max(面试总分), min(面试总分) FROM 考官打分 "
            "WHERE 面试代号 = ? AND 考生序号 = ? AND 面试总分 > 0",
            {code, key});
        if (!totals) {
            return Error{totals.error()};
        }
        known = JudgeTotals{static_cast<float>(totals->field(0).toDouble()),
                            static_cast<float>(totals->field(1).toDouble()),
                            static_cast<float>(totals->field(2).toDouble())};
    }
    const float sum = known->sum, high = known->high, low = known->low;

    auto existing = conn.query(
        "SELECT rowid, 笔试得分 FROM 考生得分 WHERE 面试代号 = ? AND 考生序号 = ?", {code, key});
    if (!existing) {
        return Error{existing.error()};
    }
    Value rowId = existing->isEmpty() ? Value() : existing->field(0);
    double written = existing->isEmpty() ? 0.0 : existing->field(1).toDouble();
    if (rowId.isNull()) {
        if (Status st = conn.execute("INSERT INTO 考生得分 (面试代号, 考生序号) VALUES (?, ?)",
                                     {code, key});
            !st) {
            return Error{st.error()};
        }
        rowId = Value(conn.lastInsertRowId());
    }
    if (writtenScore) {
        if (Status st = conn.execute("UPDATE 考生得分 SET 笔试得分 = ? WHERE rowid = ?",
                                     {*writtenScore, rowId});
            !st) {
            return Error{st.error()};
        }
        written = *writtenScore;
    }
    const auto writtenValue = static_cast<float>(written);
    auto finalScore =
        storedScore(scoredJudges == 0 ? 0.0f : TrimmedAverage(scoredJudges, sum, high, low));
    auto structure = storedScore(structureSum);
    auto highText = scoreText(high), lowText = scoreText(low);
    if (!finalScore || !structure || !highText || !lowText) {
        return Error{store::kNotFiniteReason};
    }
    const auto combine = [&](float score) {
        return scoreText((score * static_cast<float>(pct.interview) +
                          writtenValue * static_cast<float>(pct.written)) /
                         100.0f);
    };

    std::string sql = "UPDATE 考生得分 SET 最后得分 = ?, 最高分 = ?, 最低分 = ?, 结构得分 = ?";
    Params params{finalScore->text, *highText, *lowText, structure->text};
    if (sum != 0.0f) {
        auto total = combine(finalScore->value);
        if (!total) {
            return Error{total.error()};
        }
        sql += ", 总成绩 = ?";
        params.emplace_back(*total);
    } else {
        sql += ", 总成绩 = 0, 排名 = 0, 总排名 = 0";
    }
    if (structureSum != 0.0f) {
        auto total = combine(structure->value);
        if (!total) {
            return Error{total.error()};
        }
        sql += ", 结构总成绩 = ?";
        params.emplace_back(*total);
    } else {
        sql += ", 结构总成绩 = 0, 结构排名 = 0, 结构总排名 = 0";
    }
    sql += " WHERE rowid = ?";
    params.emplace_back(rowId);
    if (Status st = conn.execute(sql, params); !st) {
        return Error{st.error()};
    }
    return finalScore->value;
}

struct DisplayRow {
    std::string interviewName;
    std::string subject;
    int number = 0;
    float finalScore = 0.0f;
    float structureSum = 0.0f;
};

Status writeDisplayRow(Connection &conn, const std::string &code, const std::string &key,
                       const DisplayRow &row) {
    auto finalText = scoreText(row.finalScore), structureText = scoreText(row.structureSum);
    if (!finalText || !structureText) {
        return Error{store::kNotFiniteReason};
    }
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
    if (conn.changes() > 0) {
        return {};
    }
    return conn.execute(
        "INSERT INTO 显示成绩 (面试日期, 面试名称, 面试科目, 考生序号, 平均分, 结构分, 是否显示, "
        "面试代号, 考生代号) VALUES (?, ?, ?, ?, ?, ?, '否', ?, ?)",
        values);
}

Result<std::vector<float>> itemPercents(Connection &conn, const std::string &code) {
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

}  // namespace

float TrimmedAverage(int count, float sum, float highest, float lowest) {
    if (count <= 0) {
        return 0.0f;
    }
    if (count <= 2) {
        return sum / static_cast<float>(count);
    }
    return (sum - highest - lowest) / static_cast<float>(count - 2);
}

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

Status RankSubject(Connection &conn, const std::string &code, const std::string &subject) {
    constexpr int kPasses = 4;  // 最后得分, 总成绩, 结构得分, 结构总成绩 into their ranks
    using Rank = std::optional<std::int64_t>;
    struct Row {
        std::int64_t rowId;
        double value[kPasses];
        Rank stored[kPasses];
        Rank fresh[kPasses];
    };
    // The roster index holds the person keys of a subject, so the subject is read in one pass
    // over it with one lookup of each candidate's result row.
    auto st = conn.prepare(
        "SELECT r.rowid, r.最后得分, r.总成绩, r.结构得分, r.结构总成绩, r.排名, r.总排名, "
        "r.结构排名, r.结构总排名 FROM 评委考生 p JOIN 考生得分 r "
        "ON r.面试代号 = p.面试代号 AND r.考生序号 = p.自动编号 "
        "WHERE p.面试代号 = ? AND p.类别 = '考生' AND p.考试科目 = ?",
        {code, subject});
    if (!st) {
        return Error{st.error()};
    }
    std::vector<Row> rows;
    rows.reserve(1024);
    for (;;) {
        auto more = (*st)->step();
        if (!more) {
            return Error{more.error()};
        }
        if (!*more) {
            break;
        }
        Row &row = rows.emplace_back();
        row.rowId = (*st)->columnInteger(0).value_or(0);
        for (int k = 0; k < kPasses; ++k) {
            row.value[k] = (*st)->columnDouble(1 + k);
            row.stored[k] = row.fresh[k] = (*st)->columnInteger(1 + kPasses + k);
        }
    }
    (*st)->reset();
    // Competition ranking per pass: equal values share the rank, the next value skips ahead; rows
    // whose value is not positive keep their rank. The stored values are two-decimal numbers, so
    // equal numbers are equal texts.
    std::vector<std::pair<double, std::size_t>> order;
    order.reserve(rows.size());
    for (int pass = 0; pass < kPasses; ++pass) {
        order.clear();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].value[pass] > 0.0) {
                order.emplace_back(rows[i].value[pass], i);
            }
        }
        std::sort(order.begin(), order.end(),
                  [](const auto &a, const auto &b) { return a.first > b.first; });
        std::int64_t rank = 0;
        for (std::size_t position = 1; position <= order.size(); ++position) {
            if (position == 1 || order[position - 1].first != order[position - 2].first) {
                rank = static_cast<std::int64_t>(position);
            }
            rows[order[position - 1].second].fresh[pass] = rank;
        }
    }
    // One write per row whose ranks changed.
    const auto bound = [](const Rank &r) { return r ? Value(*r) : Value(); };
    for (const Row &row : rows) {
        if (std::equal(row.fresh, row.fresh + kPasses, row.stored)) {
            continue;
        }
        if (Status up = conn.execute("UPDATE 考生得分 SET 排名 = ?, 总排名 = ?, 结构排名 = ?, "
                                     "结构总排名 = ? WHERE rowid = ?",
                                     {bound(row.fresh[0]), bound(row.fresh[1]), bound(row.fresh[2]),
                                      bound(row.fresh[3]), row.rowId});
            !up) {
            return up;
        }
    }
    return {};
}

Status SaveSheetTally(Connection &conn, const SheetTallyInput &input, ScoreSheet &sheet,
                      const CheckBeforeWrite &checkBeforeWrite) {
    const int m = static_cast<int>(input.itemPercents.size());
    if (Status st = checkSizes(m, static_cast<int>(sheet.rows.size())); !st) {
        return st;
    }
    std::vector<float> percents;
    for (double p : input.itemPercents) {
        percents.push_back(static_cast<float>(p));
    }
    const int factor = ScaleFactor(sheet, m);
    store::Transaction trans(conn);
    if (Status st = trans.begin(); !st) {
        return st;
    }
    if (checkBeforeWrite) {
        if (Status st = checkBeforeWrite(conn); !st) {
            return st;
        }
    }
    auto rows = conn.query(
        "SELECT rowid FROM 考官打分 WHERE 面试代号 = ? AND 考生序号 = ? "
        "ORDER BY 评委序号, 自动编号",
        {input.interviewCode, input.candidateKey});
    if (!rows) {
        return Error{rows.error()};
    }
    std::string marks = "?";
    for (int k = 0; k < m; ++k) {
        marks += ", ?";
    }
    const std::string sql =
        "UPDATE 考官打分 SET (面试总分" + itemColumnList(m) + ") = (" + marks + ") WHERE rowid = ?";
    int scored = 0;
    std::vector<std::vector<float>> raw(sheet.rows.size(),
                                        std::vector<float>(static_cast<std::size_t>(m), 0.0f));
    const int rowCount = std::min(rows->recordCount(), static_cast<int>(sheet.rows.size()));
    for (int r = 0; r < rowCount; ++r) {
        auto &cells = sheet.rows[static_cast<std::size_t>(r)];
        cells.resize(std::max<std::size_t>(cells.size(), static_cast<std::size_t>(m) + 2));
        Params params{Value()};
        for (int k = 0; k < m; ++k) {
            raw[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)] =
                sheetNumber(cells[static_cast<std::size_t>(2 + k)]);
            auto text = scoreText(raw[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)]);
            if (!text) {
                return Error{text.error()};
            }
            params.emplace_back(std::move(text).value());
        }
        const float w = m > 0 ? weightedSum(percents, raw[static_cast<std::size_t>(r)]) : 0.0f;
        // Item scores decide the total; the typed total counts only without them.
        auto total = storedScore(w > 0.0f ? static_cast<float>(factor) * w : sheetNumber(cells[1]));
        if (!total) {
            return Error{total.error()};
        }
        params[0] = total->text;
        scored += total->value > 0.0f ? 1 : 0;
        params.emplace_back(rows->valueAt(r, 0));
        if (Status st = conn.execute(sql, params); !st) {
            return st;
        }
    }
    if (Status st = conn.execute("DELETE FROM 结构得分 WHERE 面试代号 = ? AND 考生序号 = ?",
                                 {input.interviewCode, input.candidateKey});
        !st) {
        return st;
    }
    float structureSum = 0.0f;
    for (int k = 0; k < m; ++k) {
        std::vector<float> scores;
        for (int r = 0; r < rowCount; ++r) {
            scores.push_back(raw[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)]);
        }
        auto item = tallyItem(conn, input.interviewCode, input.candidateKey,
                              percents[static_cast<std::size_t>(k)], factor, scores);
        if (!item) {
            return Error{item.error()};
        }
        structureSum += *item;
    }
    const auto written = store::ParseNumber(input.writtenScoreText).value_or(0.0);
    auto finalScore =
        writeCandidateScores(conn, input.interviewCode, input.candidateKey, scored, structureSum,
                             {input.interviewPercent, input.writtenPercent}, written);
    if (!finalScore) {
        return Error{finalScore.error()};
    }
    auto subject =
        conn.scalar("SELECT 考试科目 FROM 评委考生 WHERE 自动编号 = ?", {input.candidateKey});
    if (!subject) {
        return Error{subject.error()};
    }
    if (Status st = RankSubject(conn, input.interviewCode, subject->toText()); !st) {
        return st;
    }
    if (Status st = writeDisplayRow(
            conn, input.interviewCode, input.candidateKey,
            {input.interviewName, input.subject, input.candidateNumber, *finalScore, structureSum});
        !st) {
        return st;
    }
    return trans.commit();
}

Result<InterviewFacts> ReadInterviewFacts(Connection &conn, const std::string &code) {
    InterviewFacts facts;
    auto interview = conn.query(
        "SELECT 面试名称, 占分比, 笔试比, 允许网页, "
        "(SELECT count(*) FROM 评委考生 WHERE 面试代号 = ?1 AND 类别 = '评委') "
        "FROM 面试名称 WHERE 面试代号 = ?1",
        {code});
    if (!interview) {
        return Error{interview.error()};
    }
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
    auto percents = itemPercents(conn, code);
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
    const int n = facts.judges;
    const std::vector<float> &percents = facts.itemPercents;
    const int m = static_cast<int>(percents.size());
    if (Status st = checkSizes(m, n); !st) {
        return st;
    }
    auto rows = conn.query(
        "SELECT rowid, 评委序号, 面试总分" + itemColumnList(m) +
            " FROM 考官打分 WHERE 面试代号 = ? AND 考生序号 = ? ORDER BY 评委序号, 自动编号",
        {code, key});
    if (!rows) {
        return Error{rows.error()};
    }
    // The in-memory sheet by judge number 1 to n; judges without a row count 0.
    std::vector<std::vector<float>> sheet(static_cast<std::size_t>(n) + 1,
                                          std::vector<float>(static_cast<std::size_t>(m), 0.0f));
    std::vector<bool> hasRow(static_cast<std::size_t>(n) + 1, false);
    int factor = m > 0 ? 10 : 1;
    for (rows->first(); !rows->eof(); rows->next()) {
        const auto j = rows->field(1).toInt();
        if (j < 1 || j > n) {
            continue;
        }
        hasRow[static_cast<std::size_t>(j)] = true;
        for (int k = 0; k < m; ++k) {
            const auto v = static_cast<float>(rows->field(3 + k).toDouble());
            sheet[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)] = v;
            factor = v > 10.0f ? 1 : factor;
        }
    }
    // Judge totals; the positive ones as stored make the candidate's score.
    int scored = 0;
    double sum = 0.0, high = 0.0, low = 0.0;
    std::vector<float> raw(static_cast<std::size_t>(m));
    for (rows->first(); !rows->eof(); rows->next()) {
        for (int k = 0; k < m; ++k) {
            raw[static_cast<std::size_t>(k)] = static_cast<float>(rows->field(3 + k).toDouble());
        }
        const float w = m > 0 ? weightedSum(percents, raw) : 0.0f;
        const Value &stored = rows->field(2);
        double total = stored.toDouble();
        if (w > 0.0f) {
            auto fresh = storedScore(static_cast<float>(factor) * w);
            if (!fresh) {
                return Error{fresh.error()};
            }
            total = store::ParseNumber(fresh->text).value_or(0.0);
            if (!stored.isNumber() || stored.toDouble() != total) {  // unchanged: no write
                if (Status st = conn.execute("UPDATE 考官打分 SET 面试总分 = ? WHERE rowid = ?",
                                             {fresh->text, rows->field(0)});
                    !st) {
                    return st;
                }
            }
        }
        if (total > 0.0) {
            high = scored == 0 ? total : std::max(high, total);
            low = scored == 0 ? total : std::min(low, total);
            sum += total;
            ++scored;
        }
    }
    const bool allPositive = scored == n;  // rows made below for missing judges hold 0
    for (int j = 1; j <= n; ++j) {
        if (hasRow[static_cast<std::size_t>(j)]) {
            continue;
        }
        std::string zeros;
        for (int k = 0; k < m; ++k) {
            zeros += ", 0";
        }
        if (Status st =
                conn.execute("INSERT INTO 考官打分 (面试代号, 考生序号, 评委序号, 面试总分" +
                                 itemColumnList(m) + ") VALUES (?, ?, ?, 0" + zeros + ")",
                             {code, key, j});
            !st) {
            return st;
        }
    }
    if (Status st =
            conn.execute("DELETE FROM 结构得分 WHERE 面试代号 = ? AND 考生序号 = ?", {code, key});
        !st) {
        return st;
    }
    float structureSum = 0.0f;
    for (int k = 0; k < m; ++k) {
        std::vector<float> scores;
        for (int j = 1; j <= n; ++j) {
            scores.push_back(sheet[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)]);
        }
        auto item =
            tallyItem(conn, code, key, percents[static_cast<std::size_t>(k)], factor, scores);
        if (!item) {
            return Error{item.error()};
        }
        structureSum += *item;
    }
    const Percentages pct{facts.interviewPercent, facts.writtenPercent};
    auto finalScore = writeCandidateScores(
        conn, code, key, scored, structureSum, pct, std::nullopt,
        JudgeTotals{static_cast<float>(sum), static_cast<float>(high), static_cast<float>(low)});
    if (!finalScore) {
        return Error{finalScore.error()};
    }
    if (Status st = RankSubject(conn, code, subject); !st) {
        return st;
    }
    if (allPositive) {
        return writeDisplayRow(conn, code, key,
                               {facts.name, subject, candidateNumber, *finalScore, structureSum});
    }
    return {};
}

}  // namespace corvane::tally
