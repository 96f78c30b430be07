/*
 * Reads and writes the score entry page's data for one interview, and holds the plain rules the
 * page applies around a save. ScoreEntryStore runs every query against the interview code kept in
 * m_code. loadScoreSheet combines loadResults, loadItems and openJudgeRows. openJudgeRows fixes
 * the row order (评委序号, 自动编号) that both the grid rows and the StoredJudgeRows copy follow.
 * changedJudges compares two such readings, for example ScoreSheetData::stored and a later
 * judgeRows result; takeWebRows merges the web's rows into the typed ones. The remaining functions
 * build dialog texts or check typed input, cursor moves and splitter heights.
 */
#include "desktop/scoring/ScoreEntryLogic.h"

#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <set>

#include "store/Recordset.h"
#include "store/Value.h"

namespace corvane::desktop::scoring {

namespace {

// Two fixed columns, then one per item in loadItems order. For example, the item {综合分析, 25} gives
// "评委序号", "面试总分", "综合分析(25%)". Column c of this list is the stored column at position c + 3, both
// here and in takeWebRows.
QStringList headersOf(const std::vector<StructureItemInfo> &items) {
    QStringList headers{QStringLiteral("评委序号"), QStringLiteral("面试总分")};
    for (const auto &item : items)
        headers << itemHeader(item.name, item.percent);
    return headers;
}

// Values of 评委考生.类别 that tell judges from candidates in the same table.
const char *const kJudge = "评委";
const char *const kCandidate = "考生";
const int kJudgePosition = 3;  // 评委序号 in 考官打分

QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

}  // namespace

// coalesce lists a null subject as the empty string, and candidates() matches with the same
// coalesce, so that entry still finds its candidates.
Result<QStringList> ScoreEntryStore::subjects() {
    auto rs = m_conn.query(
        "SELECT DISTINCT coalesce(考试科目, '') AS 科目 FROM 评委考生 "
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
    // In the order the lot drawing gave, where the subject was drawn; candidates added after the
    // draw follow by 序号.
    auto rs = m_conn.query(
        "SELECT p.序号, p.自动编号, coalesce(d.number, 0) FROM 评委考生 p "
        "LEFT JOIN corvane_draw_number d ON d.interview = p.面试代号 AND d.candidate = p.自动编号 "
        "WHERE p.面试代号 = ? AND p.类别 = ? AND coalesce(p.考试科目, '') = ? "
        "ORDER BY CASE WHEN d.number IS NULL THEN 1 ELSE 0 END, d.number, p.序号",
        {m_code.toStdString(), kCandidate, subject.toStdString()});
    if (!rs)
        return Error{rs.error()};
    // Candidates without a draw row get drawNumber 0 through the coalesce, and the CASE sorts them
    // after every drawn one.
    std::vector<CandidateEntry> list;
    for (rs->first(); !rs->eof(); rs->next())
        list.push_back({qs(rs->field(0).toText()), qs(rs->field(1).toText()),
                        static_cast<int>(rs->field(2).toInt())});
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
    // Judges that already have at least one row for this candidate; a judge with several rows
    // still counts once and gets no new row.
    std::set<std::int64_t> scored;
    for (existing->first(); !existing->eof(); existing->next())
        scored.insert(existing->field(0).toInt());
    // Only the three key columns are written; every other column keeps the table's default. For
    // example, judges 1, 2 and 3 with stored rows for 1 and 3 insert one row, for judge 2.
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
    // Reached only when every insert succeeded; each earlier error returns before the commit.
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
    // A candidate without a 考生得分 row is not an error: every field stays empty.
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
    // Ordered by 序号, which sets the order of the item columns in every header list.
    auto rs = m_conn.query("SELECT 显示名称, 占分比 FROM 结构字段 WHERE 面试代号 = ? ORDER BY 序号",
                           {m_code.toStdString()});
    if (!rs)
        return Error{rs.error()};
    std::vector<StructureItemInfo> items;
    for (rs->first(); !rs->eof(); rs->next())
        items.push_back({qs(rs->field(0).toText()), rs->field(1).toDouble()});
    return items;
}

Result<QStringList> ScoreEntryStore::sheetHeaders() {
    auto items = loadItems();
    if (!items)
        return Error{items.error()};
    return headersOf(items.value());
}

// Fails as a whole on the first failing read, so the page never gets a partly filled sheet.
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

    data.headers = headersOf(data.items);

    auto rows = openJudgeRows(candidateKey);
    if (!rows)
        return Error{rows.error()};
    // Grid column c shows the row's column at position c + 3: judge number, total, items.
    for (rows->first(); !rows->eof(); rows->next()) {
        QStringList cells;
        // A row narrower than the headers is padded with empty texts. With 5 headers, positions 3
        // to 7 are read.
        for (int c = 0; c < data.headers.size(); ++c) {
            const int position = c + 3;
            cells << (position < rows->fieldCount() ? qs(rows->field(position).toText())
                                                    : QString());
        }
        data.rows.push_back(cells);
    }
    // storedRows walks the same recordset again from first(), so data.stored holds the same rows
    // in the same order as data.rows.
    data.stored = storedRows(*rows);
    return data;
}

// In the order the save assigns the sheet's rows to the stored ones.
Result<store::Recordset> ScoreEntryStore::openJudgeRows(const QString &candidateKey) {
    // The second sort key keeps a judge's several rows in a fixed order between readings, which
    // positional matching needs.
    return m_conn.openTable("考官打分", "面试代号 = ? AND 考生序号 = ?",
                            {m_code.toStdString(), candidateKey.toStdString()},
                            "评委序号, 自动编号");
}

StoredJudgeRows ScoreEntryStore::storedRows(store::Recordset &rows) {
    StoredJudgeRows stored;
    for (rows.first(); !rows.eof(); rows.next()) {
        StoredJudgeRow row;
        row.judge = rows.field(kJudgePosition).toInt();
        // Every column goes in, including those the grid does not show, so changedJudges sees a
        // change in any of them.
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

// Rows are grouped per judge in reading order. A judge counts as changed when the two groups
// differ in size or in any row at the same place.
std::vector<std::int64_t> changedJudges(const StoredJudgeRows &loaded, const StoredJudgeRows &now) {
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
    // operator[] gives an empty group for a judge missing on the other side, so added and removed
    // judges count as changed. For example, loaded {1:a, 2:b} and now {1:a', 3:c} give 1, 2 and 3.
    for (const auto &[judge, rows] : before)
        if (differs(rows, after[judge]))
            judges.insert(judge);
    for (const auto &[judge, rows] : after)
        if (differs(rows, before[judge]))
            judges.insert(judge);
    // The std::set makes the result ascending and free of duplicates.
    return {judges.begin(), judges.end()};
}

QString changedJudgesQuestion(const std::vector<std::int64_t> &judges) {
    QStringList names;
    for (std::int64_t judge : judges)
        names << QStringLiteral("评委") + QString::number(judge);
    // Judges 2 and 5 give "评委2、评委5" followed by the explanation of the three buttons.
    return names.join(QStringLiteral("、")) +
           QStringLiteral(
               "的分数在载入后已通过网页更新，本次还没有保存。\n"
               "“采用网页分数”：这些评委按网页提交的分数保存，其他评委按本页录入的分数保存，"
               "被替换的单元格随后列出；\n"
               "“覆盖保存”：全部按本页的分数保存，覆盖网页的新分数；\n"
               "“返回”：不保存，本页录入的分数留在表格中。");
}

QStringList changedJudgesButtons() {
    return {QStringLiteral("采用网页分数"), QStringLiteral("覆盖保存"), QStringLiteral("返回")};
}

std::vector<ReplacedCell> takeWebRows(std::vector<QStringList> &rows, const QStringList &headers,
                                      const StoredJudgeRows &now,
                                      const std::vector<std::int64_t> &changed) {
    // A set, for quick lookup of whether a stored row's judge is one of the changed ones.
    const std::set<std::int64_t> webJudges(changed.begin(), changed.end());
    const int columns = static_cast<int>(headers.size());
    // Maps grid column c to stored position c + 3, the same mapping loadScoreSheet uses. Missing
    // positions give empty texts.
    const auto webCells = [columns](const StoredJudgeRow &row) {
        QStringList cells;
        for (int c = 0; c < columns; ++c) {
            const auto position = static_cast<std::size_t>(c + kJudgePosition);
            cells << (position < row.values.size() ? qs(row.values[position]) : QString());
        }
        return cells;
    };
    // The typed rows of each judge, in grid order (a judge normally has one).
    std::map<QString, std::vector<const QStringList *>> typed;
    // Typed rows are keyed by the text in column 0. They match a stored row only when that text
    // equals QString::number of its judge, so "3" matches and "03" does not.
    for (const QStringList &row : rows)
        typed[row.value(0)].push_back(&row);
    std::map<QString, std::size_t> used;
    std::vector<QStringList> merged;
    std::vector<ReplacedCell> replaced;
    for (const StoredJudgeRow &stored : now) {
        const QString judge = QString::number(stored.judge);
        const auto &mine = typed[judge];
        // The k-th stored row of a judge pairs with the k-th typed row of the same judge.
        const std::size_t k = used[judge]++;
        const QStringList *typedRow = k < mine.size() ? mine[k] : nullptr;
        // An unchanged judge with a typed counterpart keeps the typed row. Rows of changed judges,
        // and stored rows without a typed counterpart, take the web's cells.
        if (typedRow != nullptr && !webJudges.count(stored.judge)) {
            merged.push_back(*typedRow);
            continue;
        }
        QStringList web = webCells(stored);
        // Column 0 is skipped because pairing already matched the judge number. A typed 面试总分 of
        // "85" against a web "88" records {"3", "面试总分", "85", "88"}.
        for (int c = 1; c < columns; ++c) {
            const QString before = typedRow ? typedRow->value(c) : QString();
            if (before != web.value(c))
                replaced.push_back({judge, headers.value(c), before, web.value(c)});
        }
        merged.push_back(std::move(web));
    }
    // Typed rows of judges the web no longer has a row for.
    for (const auto &[judge, mine] : typed)
        for (std::size_t k = used[judge]; k < mine.size(); ++k)
            for (int c = 1; c < columns; ++c)
                if (!mine[k]->value(c).isEmpty())
                    replaced.push_back({judge, headers.value(c), mine[k]->value(c), QString()});
    // The grid rows now follow `now` one for one, in the same count and order.
    rows = std::move(merged);
    return replaced;
}

QString replacedCellsMessage(const std::vector<ReplacedCell> &cells) {
    if (cells.empty())
        return QStringLiteral("已保存。网页提交的分数与本页录入的相同，没有单元格被替换。");
    QString text = QStringLiteral("已保存。以下单元格采用了网页提交的分数（表格中已标出）：\n");
    const auto shown = [](const QString &value) {
        // Empty values are shown as 空 so that a cleared cell is still visible in the list.
        return value.isEmpty() ? QStringLiteral("空") : value;
    };
    for (const auto &cell : cells)
        text += QStringLiteral("评委") + cell.judge + QLatin1Char(' ') + cell.column +
                QStringLiteral("：本页 ") + shown(cell.typed) + QStringLiteral(" → 网页 ") +
                shown(cell.web) + QLatin1Char('\n');
    return text + QStringLiteral("其他评委的分数按本页录入的保存。");
}

QString saveFailedMessage(const std::string &reason) {
    return QStringLiteral("保存时错误：") + qs(reason) +
           QStringLiteral(
               "\n本次没有保存任何分数。录入的分数仍在表格中，"
               "可稍后再按“保存统分”保存。");
}

QString leaveQuestion(const QString &subject, const QString &candidateNumber) {
    return QStringLiteral("科目") + subject + QStringLiteral("第") + candidateNumber +
           QStringLiteral(
               "号考生录入的分数还没有保存。\n"
               "“保存”：保存后离开；“不保存”：放弃录入的分数；“取消”：留下继续录入。");
}

QStringList leaveButtons() {
    return {QStringLiteral("保存"), QStringLiteral("不保存"), QStringLiteral("取消")};
}

std::vector<std::optional<QString>> itemTotals(const tally::ScoreSheet &sheet,
                                               const std::vector<double> &percents) {
    // The tally functions take float weights.
    const std::vector<float> weights(percents.begin(), percents.end());
    // The factor is computed once for the whole sheet and used for every row.
    const int factor = tally::ScaleFactor(sheet, static_cast<int>(weights.size()));
    std::vector<std::optional<QString>> totals;
    for (std::vector<std::string> cells : sheet.rows) {
        auto row = tally::sheetRow(cells, weights, factor);
        // No total when there are no items, when the row gives no sheet row, or when the weighted
        // sum is not above 0; the negated comparison also covers NaN.
        if (weights.empty() || !row || !(tally::weightedSum(weights, row->items) > 0.0f)) {
            totals.emplace_back();
            continue;
        }
        // As the column holds the stored text: 86 and 85.5, not 86.00 and 85.50.
        totals.emplace_back(
            QString::number(QString::fromStdString(row->total.text).toDouble(), 'g', 15));
    }
    return totals;
}

QString normalizeScoreText(const QString &text) {
    QString out = text;
    for (QChar &ch : out) {
        // Only the full-width digits and the full-width point are converted. Other full-width
        // signs, such as a comma, stay and then fail isPlainScore. For example, "８５．５" becomes
        // "85.5".
        if (ch >= QChar(0xFF10) && ch <= QChar(0xFF19))  // full-width digits
            ch = QChar(ch.unicode() - 0xFF10 + u'0');
        else if (ch == QChar(0xFF0E))  // full-width point
            ch = QLatin1Char('.');
    }
    return out;
}

bool isPlainScore(const QString &text) {
    // Accepts "8", "8." and ".5". It has no sign, exponent or grouping, and trimming first lets "
    // 8 " pass.
    static const QRegularExpression plain(QStringLiteral("^([0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return true;
    if (!plain.match(trimmed).hasMatch())
        return false;
    // The text already matched, so it converts. "100.0" passes, while "100.01" does not.
    return trimmed.toDouble() <= 100.0;
}

QString doubtfulCellsQuestion(const std::vector<DoubtfulCell> &cells) {
    QString text = QStringLiteral("以下单元格不是0到100之间的分数：\n");
    for (const auto &cell : cells)
        text += QStringLiteral("评委") + cell.judge + QLatin1Char(' ') + cell.column +
                QStringLiteral("：") + cell.text + QLatin1Char('\n');
    return text + QStringLiteral(
                      "仍然保存时，文字按0分保存，数字按所填保存。是否仍然保存？"
                      "选“否”则返回修改。");
}

QString itemHeader(const QString &name, double percent) {
    return name + QLatin1Char('(') + qs(store::NumberText(percent)) + QStringLiteral("%)");
}

QString tallySheetTitle(const QString &interviewName, const QString &subject) {
    const QString trimmed = subject.trimmed();
    // For interview X: "/A" gives X评分统分表, "+A" gives XA评分统分表, and "A" gives X评分统分表（A）.
    if (trimmed.startsWith(QLatin1Char('/')))
        return interviewName + QStringLiteral("评分统分表");
    if (trimmed.startsWith(QLatin1Char('+')))
        return interviewName + trimmed.mid(1) + QStringLiteral("评分统分表");
    return interviewName + QStringLiteral("评分统分表（") + trimmed + QStringLiteral("）");
}

GridCell nextCellOnEnter(GridCell current, int rowCount, int columnCount) {
    // With no rows, or only the fixed column, the cursor stays where it is.
    if (rowCount <= 0 || columnCount <= 1)
        return current;
    if (current.row < rowCount - 1)
        return {current.row + 1, current.column};
    // With 3 rows and 4 columns, (2,1) goes to (0,2), and (2,3) wraps to (0,1), skipping the fixed
    // column 0.
    if (current.column < columnCount - 1)
        return {0, current.column + 1};
    return {0, 1};
}

bool acceptWrittenScoreChar(const QString &currentText, QChar ch) {
    // Only the character is checked, not its place: "8" then "." is accepted, a second "." is
    // refused, and "-" is refused.
    if (ch == QLatin1Char('.'))
        return !currentText.contains(QLatin1Char('.'));
    return ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
}

SplitHeights splitterRule(SplitHeights heights, bool webEnabled) {
    // The total height is kept. With web scoring on, grid 400 and group 20 give {370, 50}. With it
    // off, grid 30 and group 300 give {50, 280}. Below a total of 50 the other part is clamped to
    // 0.
    const int total = heights.grid + heights.group;
    const int least = 50;
    if (webEnabled && heights.group < least)
        return {std::max(0, total - least), least};
    // Also reached with web scoring on when the group is already at least 50, so the grid keeps
    // its minimum too.
    if (heights.grid < least)
        return {least, std::max(0, total - least)};
    return heights;
}

}  // namespace corvane::desktop::scoring
