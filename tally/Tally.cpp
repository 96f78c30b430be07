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
using store::FormatScore;
using store::Params;
using store::Value;

namespace {

// A score as stored: formatted with two decimals, then read back as the column holds it.
struct Stored {
    std::string text;
    float value;
};

Stored storedScore(float v) {
    std::string text = FormatScore(static_cast<double>(v));
    return {text, static_cast<float>(store::ParseNumber(text).value_or(0.0))};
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

// One item's row of 结构得分: judges' weighted scores by column number (1-based).
Result<float> tallyItem(Connection &conn, const std::string &code, const std::string &key,
                        float percent, int factor,
                        const std::vector<std::pair<int, float>> &scores) {
    std::string cols = "面试代号, 考生序号";
    std::string marks = "?, ?";
    Params params{code, key};
    int count = 0;
    float sum = 0.0f, high = 0.0f, low = 0.0f;
    for (const auto &[column, raw] : scores) {
        const float w = percent * raw * static_cast<float>(factor) / 100.0f;
        if (!(w > 0.0f)) {
            continue;
        }
        const Stored s = storedScore(w);
        cols += std::string(", \"") + store::JudgeColumnName(column) + "\"";
        marks += ", ?";
        params.emplace_back(s.text);
        high = count == 0 ? s.value : std::max(high, s.value);
        low = count == 0 ? s.value : std::min(low, s.value);
        sum += s.value;
        ++count;
    }
    float itemScore = 0.0f;
    if (sum > 0.0f) {
        const Stored fin = storedScore(TrimmedAverage(count, sum, high, low));
        itemScore = fin.value;
        cols += ", 最后得分, 最高分, 最低分";
        marks += ", ?, ?, ?";
        params.emplace_back(fin.text);
        params.emplace_back(FormatScore(high));
        params.emplace_back(FormatScore(low));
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

// Writes the candidate's result row; returns the stored final score for the display row.
Result<float> writeCandidateScores(Connection &conn, const std::string &code,
                                   const std::string &key, int scoredJudges, float structureSum,
                                   Percentages pct, std::optional<double> writtenScore) {
    auto totals = conn.query(
        "SELECT sum(面试总分), max(面试总分), min(面试总分) FROM 考官打分 "
        "WHERE 面试代号 = ? AND 考生序号 = ? AND 面试总分 > 0",
        {code, key});
    if (!totals) {
        return Error{totals.error()};
    }
    const auto sum = static_cast<float>(totals->field(0).toDouble());
    const auto high = static_cast<float>(totals->field(1).toDouble());
    const auto low = static_cast<float>(totals->field(2).toDouble());

    if (Status st =
            conn.execute("INSERT INTO 考生得分 (面试代号, 考生序号) SELECT ?, ? WHERE NOT EXISTS "
                         "(SELECT 1 FROM 考生得分 WHERE 面试代号 = ? AND 考生序号 = ?)",
                         {code, key, code, key});
        !st) {
        return Error{st.error()};
    }
    if (writtenScore) {
        if (Status st =
                conn.execute("UPDATE 考生得分 SET 笔试得分 = ? WHERE 面试代号 = ? AND 考生序号 = ?",
                             {*writtenScore, code, key});
            !st) {
            return Error{st.error()};
        }
    }
    auto written = conn.scalar("SELECT 笔试得分 FROM 考生得分 WHERE 面试代号 = ? AND 考生序号 = ?",
                               {code, key});
    if (!written) {
        return Error{written.error()};
    }
    const auto writtenValue = static_cast<float>(written->toDouble());
    const Stored finalScore =
        storedScore(scoredJudges == 0 ? 0.0f : TrimmedAverage(scoredJudges, sum, high, low));
    const Stored structure = storedScore(structureSum);
    const auto combine = [&](float score) {
        return FormatScore((score * static_cast<float>(pct.interview) +
                            writtenValue * static_cast<float>(pct.written)) /
                           100.0f);
    };

    std::string sql = "UPDATE 考生得分 SET 最后得分 = ?, 最高分 = ?, 最低分 = ?, 结构得分 = ?";
    Params params{finalScore.text, FormatScore(high), FormatScore(low), structure.text};
    if (sum != 0.0f) {
        sql += ", 总成绩 = ?";
        params.emplace_back(combine(finalScore.value));
    } else {
        sql += ", 总成绩 = 0, 排名 = 0, 总排名 = 0";
    }
    if (structureSum != 0.0f) {
        sql += ", 结构总成绩 = ?";
        params.emplace_back(combine(structure.value));
    } else {
        sql += ", 结构总成绩 = 0, 结构排名 = 0, 结构总排名 = 0";
    }
    sql += " WHERE 面试代号 = ? AND 考生序号 = ?";
    params.emplace_back(code);
    params.emplace_back(key);
    if (Status st = conn.execute(sql, params); !st) {
        return Error{st.error()};
    }
    return finalScore.value;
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
    Params values{store::LocalTimeText("%Y-%m-%d"),
                  row.interviewName,
                  row.subject,
                  row.number,
                  FormatScore(row.finalScore),
                  FormatScore(row.structureSum),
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
    static const char *const rankColumns[4] = {"排名", "总排名", "结构排名", "结构总排名"};
    struct Row {
        Value rowId;
        double value[4];  // 最后得分, 总成绩, 结构得分, 结构总成绩
        Value rank[4];
    };
    auto st = conn.prepare(
        "SELECT r.rowid, r.最后得分, r.总成绩, r.结构得分, r.结构总成绩, r.排名, r.总排名, "
        "r.结构排名, "
        "r.结构总排名 FROM 考生得分 r JOIN 评委考生 p ON p.自动编号 = r.考生序号 "
        "WHERE r.面试代号 = ? AND p.面试代号 = ? AND p.类别 = '考生' AND p.考试科目 = ?",
        {code, code, subject});
    if (!st) {
        return Error{st.error()};
    }
    std::vector<Row> rows;
    for (;;) {
        auto more = (*st)->step();
        if (!more) {
            return Error{more.error()};
        }
        if (!*more) {
            break;
        }
        Row row{(*st)->column(0), {}, {}};
        for (int k = 0; k < 4; ++k) {
            row.value[k] = (*st)->column(1 + k).toDouble();
            row.rank[k] = (*st)->column(5 + k);
        }
        rows.push_back(std::move(row));
    }
    (*st)->reset();
    std::vector<const Row *> order;
    for (int pass = 0; pass < 4; ++pass) {
        order.clear();
        for (const Row &row : rows) {
            if (row.value[pass] > 0.0) {
                order.push_back(&row);
            }
        }
        std::sort(order.begin(), order.end(),
                  [pass](const Row *a, const Row *b) { return a->value[pass] > b->value[pass]; });
        // Competition ranking: equal values share the rank, the next value skips ahead. The
        // stored values are two-decimal numbers, so equal numbers are equal texts.
        std::int64_t rank = 0;
        for (std::size_t position = 1; position <= order.size(); ++position) {
            const Row &row = *order[position - 1];
            if (position == 1 || row.value[pass] != order[position - 2]->value[pass]) {
                rank = static_cast<std::int64_t>(position);
            }
            if (row.rank[pass].isInteger() && row.rank[pass].toInt() == rank) {
                continue;  // unchanged: no write
            }
            if (Status up = conn.execute(std::string("UPDATE 考生得分 SET ") + rankColumns[pass] +
                                             " = ? WHERE rowid = ?",
                                         {rank, row.rowId});
                !up) {
                return up;
            }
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
            params.emplace_back(
                FormatScore(raw[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)]));
        }
        const float w = m > 0 ? weightedSum(percents, raw[static_cast<std::size_t>(r)]) : 0.0f;
        // Item scores decide the total; the typed total counts only without them.
        const Stored total =
            storedScore(w > 0.0f ? static_cast<float>(factor) * w : sheetNumber(cells[1]));
        params[0] = total.text;
        scored += total.value > 0.0f ? 1 : 0;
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
        std::vector<std::pair<int, float>> scores;
        for (int r = 0; r < rowCount; ++r) {
            scores.emplace_back(r + 1,
                                raw[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)]);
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

Status TallyStoredScores(Connection &conn, const std::string &code, const std::string &key,
                         const std::string &subject, int candidateNumber) {
    auto judges =
        conn.scalar("SELECT count(*) FROM 评委考生 WHERE 面试代号 = ? AND 类别 = '评委'", {code});
    if (!judges) {
        return Error{judges.error()};
    }
    const int n = static_cast<int>(judges->toInt());
    auto percents = itemPercents(conn, code);
    if (!percents) {
        return Error{percents.error()};
    }
    const int m = static_cast<int>(percents->size());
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
    int scored = 0;
    for (rows->first(); !rows->eof(); rows->next()) {
        std::vector<float> raw;
        for (int k = 0; k < m; ++k) {
            raw.push_back(static_cast<float>(rows->field(3 + k).toDouble()));
        }
        const float w = m > 0 ? weightedSum(*percents, raw) : 0.0f;
        if (w > 0.0f) {
            const Stored total = storedScore(static_cast<float>(factor) * w);
            if (Status st = conn.execute("UPDATE 考官打分 SET 面试总分 = ? WHERE rowid = ?",
                                         {total.text, rows->field(0)});
                !st) {
                return st;
            }
            scored += total.value > 0.0f ? 1 : 0;
        } else {
            scored += rows->field(2).toDouble() > 0.0 ? 1 : 0;
        }
    }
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
        std::vector<std::pair<int, float>> scores;
        for (int j = 1; j <= n; ++j) {
            scores.emplace_back(j, sheet[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)]);
        }
        auto item =
            tallyItem(conn, code, key, (*percents)[static_cast<std::size_t>(k)], factor, scores);
        if (!item) {
            return Error{item.error()};
        }
        structureSum += *item;
    }
    auto interview =
        conn.query("SELECT 面试名称, 占分比, 笔试比 FROM 面试名称 WHERE 面试代号 = ?", {code});
    if (!interview) {
        return Error{interview.error()};
    }
    const Percentages pct{static_cast<int>(interview->field(1).toInt()),
                          static_cast<int>(interview->field(2).toInt())};
    auto finalScore =
        writeCandidateScores(conn, code, key, scored, structureSum, pct, std::nullopt);
    if (!finalScore) {
        return Error{finalScore.error()};
    }
    if (Status st = RankSubject(conn, code, subject); !st) {
        return st;
    }
    auto positive = conn.scalar(
        "SELECT count(*) FROM 考官打分 WHERE 面试代号 = ? AND 考生序号 = ? AND 面试总分 > 0",
        {code, key});
    if (!positive) {
        return Error{positive.error()};
    }
    if (positive->toInt() == n) {
        return writeDisplayRow(
            conn, code, key,
            {interview->field(0).toText(), subject, candidateNumber, *finalScore, structureSum});
    }
    return {};
}

}  // namespace corvane::tally
