#include "desktop/scoring/ScoreEntryLogic.h"

#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <set>

#include "store/Recordset.h"
#include "store/Value.h"

namespace corvane::desktop {

namespace {

const char *const kJudge = "评委";
const char *const kCandidate = "考生";
const int kJudgePosition = 3;  // 评委序号 in 考官打分

QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

}  // namespace

Result<QStringList> ScoreEntryStore::subjects() {
    auto rs = m_conn.query(
        "SELECT DISTINCT ifnull(考试科目, '') AS 科目 FROM 评委考生 "
        "WHERE 面试代号 = ? AND 类别 = ? ORDER BY 科目",
        {m_code.toStdString(), kCandidate});
    if (!rs)
        return Error{rs.error()};
    QStringList list;
    for (rs->first(); !rs->eof(); rs->next())
        list << qs(rs->field(0).toText());
    return list;
}

Result<std::vector<CandidateEntry>> ScoreEntryStore::candidates(const QString &subject) {
    auto rs = m_conn.query(
        "SELECT 序号, 自动编号 FROM 评委考生 "
        "WHERE 面试代号 = ? AND 类别 = ? AND ifnull(考试科目, '') = ? ORDER BY 序号",
        {m_code.toStdString(), kCandidate, subject.toStdString()});
    if (!rs)
        return Error{rs.error()};
    std::vector<CandidateEntry> list;
    for (rs->first(); !rs->eof(); rs->next())
        list.push_back({qs(rs->field(0).toText()), qs(rs->field(1).toText())});
    return list;
}

Status ScoreEntryStore::addMissingJudgeRows(const QString &candidateKey) {
    const std::string code = m_code.toStdString();
    const std::string key = candidateKey.toStdString();
    // Inside one write transaction, so that a judge submitting over the web at the same moment
    // cannot give the same judge a second row.
    store::Transaction trans(m_conn);
    if (auto st = trans.begin(); !st)
        return st;
    auto judges = m_conn.query(
        "SELECT DISTINCT 序号 FROM 评委考生 WHERE 面试代号 = ? AND 类别 = ? AND 序号 IS NOT NULL "
        "ORDER BY 序号",
        {code, kJudge});
    if (!judges)
        return Error{judges.error()};
    auto existing = m_conn.query(
        "SELECT DISTINCT 评委序号 FROM 考官打分 WHERE 面试代号 = ? AND 考生序号 = ?", {code, key});
    if (!existing)
        return Error{existing.error()};
    std::set<std::int64_t> scored;
    for (existing->first(); !existing->eof(); existing->next())
        scored.insert(existing->field(0).toInt());
    for (judges->first(); !judges->eof(); judges->next()) {
        const std::int64_t judge = judges->field(0).toInt();
        if (scored.count(judge))
            continue;
        auto st =
            m_conn.execute("INSERT INTO 考官打分 (面试代号, 考生序号, 评委序号) VALUES (?, ?, ?)",
                           {code, key, judge});
        if (!st)
            return st;
    }
    return trans.commit();
}

Result<ResultFields> ScoreEntryStore::loadResults(const QString &candidateKey) {
    auto rs = m_conn.query(
        "SELECT 笔试得分, 排名, 最后得分, 最高分, 最低分 FROM 考生得分 "
        "WHERE 面试代号 = ? AND 考生序号 = ?",
        {m_code.toStdString(), candidateKey.toStdString()});
    if (!rs)
        return Error{rs.error()};
    ResultFields fields;
    if (rs->isEmpty())
        return fields;
    rs->first();
    fields.written = qs(rs->field(0).toText());
    fields.rank = qs(rs->field(1).toText());
    fields.finalScore = qs(rs->field(2).toText());
    fields.highest = qs(rs->field(3).toText());
    fields.lowest = qs(rs->field(4).toText());
    return fields;
}

Result<std::vector<StructureItemInfo>> ScoreEntryStore::loadItems() {
    auto rs = m_conn.query("SELECT 显示名称, 占分比 FROM 结构字段 WHERE 面试代号 = ? ORDER BY 序号",
                           {m_code.toStdString()});
    if (!rs)
        return Error{rs.error()};
    std::vector<StructureItemInfo> items;
    for (rs->first(); !rs->eof(); rs->next())
        items.push_back({qs(rs->field(0).toText()), rs->field(1).toDouble()});
    return items;
}

Result<ScoreSheetData> ScoreEntryStore::loadScoreSheet(const QString &candidateKey) {
    ScoreSheetData data;
    auto results = loadResults(candidateKey);
    if (!results)
        return Error{results.error()};
    data.results = results.value();
    auto items = loadItems();
    if (!items)
        return Error{items.error()};
    data.items = std::move(items.value());

    data.headers << QStringLiteral("评委序号") << QStringLiteral("面试总分");
    for (const auto &item : data.items)
        data.headers << ItemHeader(item.name, item.percent);

    auto rows = openJudgeRows(candidateKey);
    if (!rows)
        return Error{rows.error()};
    // Grid column c shows the row's column at position c + 3: judge number, total, items.
    for (rows->first(); !rows->eof(); rows->next()) {
        QStringList cells;
        for (int c = 0; c < data.headers.size(); ++c) {
            const int position = c + 3;
            cells << (position < rows->fieldCount() ? qs(rows->field(position).toText())
                                                    : QString());
        }
        data.rows.push_back(cells);
    }
    data.stored = storedRows(*rows);
    return data;
}

// In the order the save assigns the sheet's rows to the stored ones.
Result<store::Recordset> ScoreEntryStore::openJudgeRows(const QString &candidateKey) {
    return m_conn.openTable("考官打分", "面试代号 = ? AND 考生序号 = ?",
                            {m_code.toStdString(), candidateKey.toStdString()},
                            "评委序号, 自动编号");
}

StoredJudgeRows ScoreEntryStore::storedRows(store::Recordset &rows) {
    StoredJudgeRows stored;
    for (rows.first(); !rows.eof(); rows.next()) {
        StoredJudgeRow row;
        row.judge = rows.field(kJudgePosition).toInt();
        for (int c = 0; c < rows.fieldCount(); ++c)
            row.values.push_back(rows.field(c).toText());
        stored.push_back(std::move(row));
    }
    return stored;
}

Result<StoredJudgeRows> ScoreEntryStore::judgeRows(const QString &candidateKey) {
    auto rows = openJudgeRows(candidateKey);
    if (!rows)
        return Error{rows.error()};
    return storedRows(*rows);
}

std::vector<std::int64_t> ChangedJudges(const StoredJudgeRows &loaded, const StoredJudgeRows &now) {
    std::map<std::int64_t, std::vector<const StoredJudgeRow *>> before, after;
    for (const auto &row : loaded)
        before[row.judge].push_back(&row);
    for (const auto &row : now)
        after[row.judge].push_back(&row);
    std::set<std::int64_t> judges;
    const auto differs = [](const auto &a, const auto &b) {
        return a.size() != b.size() || !std::equal(a.begin(), a.end(), b.begin(),
                                                   [](auto *x, auto *y) { return *x == *y; });
    };
    for (const auto &[judge, rows] : before)
        if (differs(rows, after[judge]))
            judges.insert(judge);
    for (const auto &[judge, rows] : after)
        if (differs(rows, before[judge]))
            judges.insert(judge);
    return {judges.begin(), judges.end()};
}

QString ChangedJudgesQuestion(const std::vector<std::int64_t> &judges) {
    QStringList names;
    for (std::int64_t judge : judges)
        names << QStringLiteral("评委") + QString::number(judge);
    return names.join(QStringLiteral("、")) +
           QStringLiteral(
               "的分数在载入后已通过网页更新，保存将用本页的分数覆盖这些新分数。\n"
               "是否仍然覆盖保存？选“否”则重新载入该考生的分数。");
}

QString NormalizeScoreText(const QString &text) {
    QString out = text;
    for (QChar &ch : out) {
        if (ch >= QChar(0xFF10) && ch <= QChar(0xFF19))  // full-width digits
            ch = QChar(ch.unicode() - 0xFF10 + u'0');
        else if (ch == QChar(0xFF0E))  // full-width point
            ch = QLatin1Char('.');
    }
    return out;
}

bool IsPlainScore(const QString &text) {
    static const QRegularExpression plain(QStringLiteral("^([0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return true;
    if (!plain.match(trimmed).hasMatch())
        return false;
    return trimmed.toDouble() <= 100.0;
}

QString DoubtfulCellsQuestion(const std::vector<DoubtfulCell> &cells) {
    QString text = QStringLiteral("以下单元格不是0到100之间的分数：\n");
    for (const auto &cell : cells)
        text += QStringLiteral("评委") + cell.judge + QLatin1Char(' ') + cell.column +
                QStringLiteral("：") + cell.text + QLatin1Char('\n');
    return text + QStringLiteral(
                      "仍然保存时，文字按0分保存，数字按所填保存。是否仍然保存？"
                      "选“否”则返回修改。");
}

QString ItemHeader(const QString &name, double percent) {
    return name + QLatin1Char('(') + qs(store::NumberText(percent)) + QStringLiteral("%)");
}

QString TallySheetTitle(const QString &interviewName, const QString &subject) {
    const QString trimmed = subject.trimmed();
    if (trimmed.startsWith(QLatin1Char('/')))
        return interviewName + QStringLiteral("评分统分表");
    if (trimmed.startsWith(QLatin1Char('+')))
        return interviewName + trimmed.mid(1) + QStringLiteral("评分统分表");
    return interviewName + QStringLiteral("评分统分表（") + trimmed + QStringLiteral("）");
}

GridCell NextCellOnEnter(GridCell current, int rowCount, int columnCount) {
    if (rowCount <= 0 || columnCount <= 1)
        return current;
    if (current.row < rowCount - 1)
        return {current.row + 1, current.column};
    if (current.column < columnCount - 1)
        return {0, current.column + 1};
    return {0, 1};
}

bool AcceptWrittenScoreChar(const QString &currentText, QChar ch) {
    if (ch == QLatin1Char('.'))
        return !currentText.contains(QLatin1Char('.'));
    return ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
}

SplitHeights SplitterRule(SplitHeights heights, bool webEnabled) {
    const int total = heights.grid + heights.group;
    const int least = 50;
    if (webEnabled && heights.group < least)
        return {std::max(0, total - least), least};
    if (heights.grid < least)
        return {least, std::max(0, total - least)};
    return heights;
}

}  // namespace corvane::desktop
