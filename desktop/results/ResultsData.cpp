/*
 * Builds the results table of one interview: one row per candidate who has a result row, then a
 * score column per judge or per item, the result columns, optional room and draw columns, and 备注
 * last. loadResults first reads the column heads, which fix the score field names and the
 * judge-to-column map, then reads the candidate rows with placeholder score slots, fills those
 * slots, and adds rooms and draw numbers. The candidate key 自动编号 travels in the last slot, shown
 * as 备注; rowsByKey, addRooms and addDrawNumbers all read it from row.back(), and each insertion
 * keeps it last.
 */
#include "desktop/results/ResultsData.h"

#include <QHash>
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "store/Connection.h"
#include "store/Draws.h"
#include "store/Rooms.h"

namespace corvane::desktop::results {

namespace {

using store::Column;
using store::Value;

// Subjects are shown, grouped and ordered without their display directive "/" or "+".
const char *const kSubjectExpression =
    "CASE WHEN substr(p.考试科目, 1, 1) IN ('/', '+') THEN substr(p.考试科目, 2) "
    "ELSE p.考试科目 END";

// The candidate columns and the six result columns, in statement order. A person has at most one
// result row per interview (unique index), so no row repeats.
std::string candidateStatement(int type) {
    // The number of result columns must match resultColumns: four for items, and six for judges,
    // where 最高分 and 最低分 come first.
    const std::string results = type == kShowByItems
                                    ? "s.结构得分, s.结构排名, s.结构总成绩, s.结构总排名"
                                    : "s.最高分, s.最低分, s.最后得分, s.排名, s.总成绩, s.总排名";
    return std::string("SELECT ") + kSubjectExpression +
           " AS 考试科目, p.序号, p.姓名, s.笔试得分, " + results +
           ", p.自动编号 FROM 评委考生 p JOIN 考生得分 s ON s.考生序号 = p.自动编号 "
           "AND s.面试代号 = p.面试代号 WHERE p.面试代号 = ? ORDER BY 1, p.序号";
}

// Lists the columns in the same order as the rows are built: the four fixed columns, the score
// fields, the result columns, then rooms and draw before 备注.
std::vector<Column> resultColumns(int type, const QStringList &scoreFields, bool withRooms,
                                  bool withDraws) {
    std::vector<Column> columns = {
        {"考试科目", "TEXT"}, {"序号", "INTEGER"}, {"姓名", "TEXT"}, {"笔试得分", "REAL"}};
    for (const QString &field : scoreFields) {
        columns.push_back({field.toStdString(), "REAL"});
    }
    if (type == kShowByJudges) {
        columns.push_back({"最高分", "REAL"});
        columns.push_back({"最低分", "REAL"});
    }
    columns.push_back({"面试得分", "REAL"});
    columns.push_back({"面试排名", "INTEGER"});
    columns.push_back({"总成绩", "REAL"});
    columns.push_back({"总排名", "INTEGER"});
    if (withRooms) {
        columns.push_back({kRoomColumn, "TEXT"});
    }
    if (withDraws) {
        columns.push_back({kDrawColumn, "INTEGER"});
    }
    columns.push_back({"备注", "TEXT"});
    return columns;
}

// Seeds the list of used names, so a judge or item named like a fixed column gets a suffix in
// scoreFieldName.
QStringList fixedFieldNames() {
    return {
        QStringLiteral("考试科目"),    QStringLiteral("序号"),     QStringLiteral("姓名"),
        QStringLiteral("笔试得分"),    QStringLiteral("最高分"),   QStringLiteral("最低分"),
        QStringLiteral("面试得分"),    QStringLiteral("面试排名"), QStringLiteral("总成绩"),
        QStringLiteral("总排名"),      QStringLiteral("备注"),     QString::fromUtf8(kRoomColumn),
        QString::fromUtf8(kDrawColumn)};
}

// Puts each row's rooms before 备注 (the last column, the person key), joined in name order;
// with a room to show, drops the rows that room did not enter.
void addRooms(std::vector<std::vector<Value>> &rows,
              const std::map<std::string, std::vector<std::string>> &rooms, const QString &only) {
    // With rooms ["A", "B"], a row [..., key] becomes [..., "A" + kRoomSeparator + "B", key]. A
    // row with no rooms gets an empty text and is dropped whenever a room is wanted.
    const std::string wanted = only.toStdString();
    std::vector<std::vector<Value>> kept;
    kept.reserve(rows.size());
    for (auto &row : rows) {
        const auto found = rooms.find(row.back().toText());
        const std::vector<std::string> none;
        const std::vector<std::string> &names = found == rooms.end() ? none : found->second;
        if (!wanted.empty() && std::find(names.begin(), names.end(), wanted) == names.end()) {
            continue;
        }
        std::string text;
        for (const std::string &name : names) {
            text += (text.empty() ? "" : kRoomSeparator) + name;
        }
        // The key is copied to a new last slot and its old slot then takes the room text.
        row.push_back(row.back());  // 备注 stays last
        row[row.size() - 2] = Value(std::move(text));
        kept.push_back(std::move(row));
    }
    rows = std::move(kept);
}

// Puts each row's draw number (none when not drawn) before 备注, the person key.
void addDrawNumbers(std::vector<std::vector<Value>> &rows,
                    const std::map<std::string, int> &numbers) {
    for (auto &row : rows) {
        const auto found = numbers.find(row.back().toText());
        row.push_back(row.back());
        row[row.size() - 2] = found == numbers.end() ? Value() : Value(found->second);
    }
}

Value scoreOrZero(const Value &v) {
    // A null score or an empty text becomes 0.0, so every judge cell holds a number.
    if (v.isNull() || (v.isText() && v.toText().empty())) {
        return Value(0.0);
    }
    return v;
}

// The candidates' rows with room for the score columns, which start as `initial`.
Result<std::vector<std::vector<Value>>> readCandidates(store::Connection &conn, const QString &code,
                                                       int type, int scoreColumns,
                                                       const Value &initial) {
    auto stmt = conn.prepare(candidateStatement(type), {code.toStdString()});
    if (!stmt) {
        return Error{stmt.error()};
    }
    std::vector<std::vector<Value>> rows;
    const int read = (*stmt)->columnCount();
    for (;;) {
        auto more = (*stmt)->step();
        if (!more) {
            return Error{more.error()};
        }
        if (!*more) {
            break;
        }
        std::vector<Value> row;
        row.reserve(static_cast<std::size_t>(read + scoreColumns));
        // The first four statement columns come first, then the score slots, so score columns
        // start at index 4, which is what fillJudgeScores and fillItemScores assume.
        for (int i = 0; i < 4; ++i) {
            row.push_back((*stmt)->column(i));
        }
        row.insert(row.end(), static_cast<std::size_t>(scoreColumns), initial);
        for (int i = 4; i < read; ++i) {
            row.push_back((*stmt)->column(i));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Person key (the last column) to row index.
std::unordered_map<std::string, std::size_t> rowsByKey(
    const std::vector<std::vector<Value>> &rows) {
    std::unordered_map<std::string, std::size_t> index;
    index.reserve(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // emplace keeps the first row for a repeated key.
        index.emplace(rows[r].back().toText(), r);
    }
    return index;
}

Status fillJudgeScores(store::Connection &conn, const QString &code,
                       const QHash<qint64, int> &columnOfJudge,
                       std::vector<std::vector<Value>> &rows) {
    auto stmt = conn.prepare("SELECT 考生序号, 评委序号, 面试总分 FROM 考官打分 WHERE 面试代号 = ?",
                             {code.toStdString()});
    if (!stmt) {
        return Error{stmt.error()};
    }
    const auto index = rowsByKey(rows);
    for (;;) {
        auto more = (*stmt)->step();
        if (!more) {
            return Error{more.error()};
        }
        if (!*more) {
            return {};
        }
        // The candidate number is matched as text against the key kept in each row.
        const auto row = index.find((*stmt)->column(0).toText());
        const auto column = columnOfJudge.constFind((*stmt)->column(1).toInt());
        if (row == index.end() || column == columnOfJudge.constEnd()) {
            continue;  // a score of another candidate or of a judge no longer listed
        }
        // A later score row for the same candidate and judge overwrites an earlier one.
        rows[row->second][static_cast<std::size_t>(*column)] = scoreOrZero((*stmt)->column(2));
    }
}

// Item tallies are stored one row per item in item order: the n-th row of a candidate is the
// n-th item.
Status fillItemScores(store::Connection &conn, const QString &code, int items,
                      std::vector<std::vector<Value>> &rows) {
    auto stmt =
        conn.prepare("SELECT 考生序号, 最后得分 FROM 结构得分 WHERE 面试代号 = ? ORDER BY 自动编号",
                     {code.toStdString()});
    if (!stmt) {
        return Error{stmt.error()};
    }
    const auto index = rowsByKey(rows);
    std::vector<int> filled(rows.size(), 0);
    for (;;) {
        auto more = (*stmt)->step();
        if (!more) {
            return Error{more.error()};
        }
        if (!*more) {
            return {};
        }
        const auto row = index.find((*stmt)->column(0).toText());
        if (row == index.end()) {
            continue;
        }
        int &n = filled[row->second];
        // Rows beyond items are ignored; a candidate with fewer tallies keeps the placeholder in
        // the remaining slots.
        if (n < items) {
            rows[row->second][static_cast<std::size_t>(4 + n)] = (*stmt)->column(1);
            ++n;
        }
    }
}

}  // namespace

// Replaces each character that is not a letter, digit or "_" with "_", so "评委 1" becomes "评委_1",
// and falls back when nothing is left. A clash, compared without case, adds "_" and the number,
// then "_k": with number 3, a used "X" becomes "X_3", and if that is used too, "X_3_1". The result
// is appended to used.
QString scoreFieldName(const QString &name, const QString &fallback, int number,
                       QStringList &used) {
    QString field;
    for (const QChar c : name) {
        field += c.isLetterOrNumber() || c == QLatin1Char('_') ? c : QLatin1Char('_');
    }
    if (field.isEmpty()) {
        field = fallback;
    }
    QString unique = field;
    for (int k = 0; used.contains(unique, Qt::CaseInsensitive); ++k) {
        unique = field + QLatin1Char('_') + QString::number(number) +
                 (k > 0 ? QLatin1Char('_') + QString::number(k) : QString());
    }
    used.append(unique);
    return unique;
}

Result<ResultsSnapshot> loadResults(store::Connection &conn, const QString &code, int type,
                                    const QString &room) {
    const bool byItems = type == kShowByItems;
    // Items come from 结构字段 and judges from the distinct judge rows of 评委考生, both in 序号 order; the
    // order of the heads is the order of the score columns.
    auto heads = byItems ? conn.query(
                               "SELECT 序号, 显示名称 FROM 结构字段 WHERE 面试代号 = ? "
                               "ORDER BY 序号",
                               {code.toStdString()})
                         : conn.query(
                               "SELECT DISTINCT 序号, 姓名 FROM 评委考生 WHERE 面试代号 = ? "
                               "AND 类别 = '评委' ORDER BY 序号",
                               {code.toStdString()});
    if (!heads) {
        return Error{heads.error()};
    }
    ResultsSnapshot snapshot;
    QStringList used = fixedFieldNames();
    QStringList fields;
    QHash<qint64, int> columnOfJudge;  // judge number to column position
    for (heads->first(); !heads->eof(); heads->next()) {
        const qint64 number = heads->integer("序号");
        QString caption = QString::fromStdString(heads->field(1).toText());
        const QString prefix = byItems ? QStringLiteral("项目") : QStringLiteral("评委");
        if (caption.isEmpty()) {
            caption = prefix + QString::number(number);
        }
        fields.append(scoreFieldName(caption, prefix + QString::number(number),
                                     static_cast<int>(number), used));
        snapshot.scoreCaptions.append(caption);
        // A repeated number still adds a field, but its judge scores go to the first column that
        // number got.
        if (!columnOfJudge.contains(number)) {
            columnOfJudge.insert(number, 4 + static_cast<int>(fields.size()) - 1);
        }
    }
    snapshot.scoreColumns = static_cast<int>(fields.size());
    // A judge without a score row shows 0; an item without a tally keeps the placeholder.
    auto rows = readCandidates(conn, code, type, snapshot.scoreColumns,
                               byItems ? Value(0.001) : Value(0.0));
    if (!rows) {
        return Error{rows.error()};
    }
    // With no heads there are no score slots, and no score query runs.
    if (snapshot.scoreColumns > 0) {
        const Status filled = byItems ? fillItemScores(conn, code, snapshot.scoreColumns, *rows)
                                      : fillJudgeScores(conn, code, columnOfJudge, *rows);
        if (!filled) {
            return Error{filled.error()};
        }
    }
    auto rooms = store::RoomsOfCandidates(conn, code.toStdString());
    if (!rooms) {
        return Error{rooms.error()};
    }
    const bool withRooms = !rooms->empty();
    if (withRooms) {
        std::set<std::string> names;
        for (const auto &[candidate, list] : *rooms) {
            names.insert(list.begin(), list.end());
        }
        for (const std::string &name : names) {
            snapshot.rooms.append(QString::fromStdString(name));
        }
        // A room the interview does not have (one chosen for another interview) shows all rows.
        addRooms(*rows, *rooms, names.count(room.toStdString()) ? room : QString());
    }
    auto numbers = store::draw::DrawNumbers(conn, code.toStdString());
    if (!numbers) {
        return Error{numbers.error()};
    }
    const bool withDraws = !numbers->empty();
    if (withDraws) {
        addDrawNumbers(*rows, *numbers);
    }
    // The rows are moved into the recordset together with the column list built from the same
    // flags, so each row's width matches the columns.
    snapshot.rows = store::Recordset(resultColumns(type, fields, withRooms, withDraws),
                                     std::move(rows).value());
    return snapshot;
}

}  // namespace corvane::desktop::results
