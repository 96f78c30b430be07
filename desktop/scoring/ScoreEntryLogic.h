#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/Connection.h"
#include "store/Recordset.h"
#include "store/Result.h"
#include "tally/TallyMath.h"

namespace corvane::desktop::scoring {

// A candidate of the chosen subject: the number shown in the list and the person key behind it.
struct CandidateEntry {
    QString number;      // 序号
    QString key;         // 自动编号
    int drawNumber = 0;  // the interview order the lot drawing gave; 0 when not drawn
};

// The stored results shown above the grid, as the stored values' text.
struct ResultFields {
    QString written;     // 笔试得分
    QString rank;        // 排名
    QString finalScore;  // 最后得分
    QString highest;     // 最高分
    QString lowest;      // 最低分
};

struct StructureItemInfo {
    QString name;    // 显示名称
    double percent;  // 占分比
};

// One of the candidate's judge rows as stored: its judge number and every column as text.
struct StoredJudgeRow {
    std::int64_t judge = 0;  // 评委序号
    std::vector<std::string> values;
    bool operator==(const StoredJudgeRow &) const = default;
};
using StoredJudgeRows = std::vector<StoredJudgeRow>;

// Everything the score sheet shows for one candidate.
struct ScoreSheetData {
    ResultFields results;
    std::vector<StructureItemInfo> items;  // in item order
    QStringList headers;                   // "评委序号", "面试总分", then one per item
    std::vector<QStringList> rows;         // one per judge row, as many texts as headers
    StoredJudgeRows stored;                // the judge rows as loaded, for the save's check
};

// What the score entry page reads and writes for the current interview.
class ScoreEntryStore final {
public:
    ScoreEntryStore(store::Connection &conn, QString interviewCode)
        : m_conn(conn), m_code(std::move(interviewCode)) {}

    // Distinct subjects of the interview's candidates, ascending.
    Result<QStringList> subjects();
    // Candidates of one subject in ascending number order.
    Result<std::vector<CandidateEntry>> candidates(const QString &subject);
    // Gives every judge of the interview a score row for the candidate, in judge order.
    Status addMissingJudgeRows(const QString &candidateKey);
    // The candidate's stored results, the structure items and the judge rows.
    Result<ScoreSheetData> loadScoreSheet(const QString &candidateKey);
    // The candidate's judge rows as stored now, in the order the sheet shows them.
    Result<StoredJudgeRows> judgeRows(const QString &candidateKey);
    // The sheet's headers: "评委序号", "面试总分" and each structure item's.
    Result<QStringList> sheetHeaders();

private:
    Result<ResultFields> loadResults(const QString &candidateKey);
    Result<std::vector<StructureItemInfo>> loadItems();
    Result<store::Recordset> openJudgeRows(const QString &candidateKey);
    static StoredJudgeRows storedRows(store::Recordset &rows);

    store::Connection &m_conn;
    QString m_code;
};

// Judge numbers whose rows differ between two readings (changed, added or gone), ascending.
std::vector<std::int64_t> changedJudges(const StoredJudgeRows &loaded, const StoredJudgeRows &now);

// The question a save asks when judges' rows changed since the candidate was loaded (a web
// submission came in), and its buttons in ChangedJudgesChoice order; "返回" is the default.
QString changedJudgesQuestion(const std::vector<std::int64_t> &judges);
QStringList changedJudgesButtons();
enum class ChangedJudgesChoice {
    TakeWebRows = 0,  // the changed judges' rows as the web stored them, every other typed cell
    Overwrite = 1,    // the page's scores for every judge
    GoBack = 2,       // nothing is saved; the typed cells stay
};

// A cell of the entry grid that the web's row replaced.
struct ReplacedCell {
    QString judge;   // the row's judge number
    QString column;  // the column's header
    QString typed;   // what the page held
    QString web;     // what the web stored
};
// Puts the stored rows of the changed judges into the typed rows of the grid (`rows`, one per
// judge row, column 0 the judge number) and keeps every other typed row as it is. The rows are
// laid out as `now` lays them out, since the save matches the grid's rows to the stored ones by
// position. Returns the cells whose text changed.
std::vector<ReplacedCell> takeWebRows(std::vector<QStringList> &rows, const QStringList &headers,
                                      const StoredJudgeRows &now,
                                      const std::vector<std::int64_t> &changed);
// What the page tells after such a save: which cells now hold the web's scores.
QString replacedCellsMessage(const std::vector<ReplacedCell> &cells);

// What a failed save tells: why, that nothing was stored, and that the typed scores are still on
// the screen for another try.
QString saveFailedMessage(const std::string &reason);

// The question before a candidate with unsaved typed scores is left, and its buttons.
QString leaveQuestion(const QString &subject, const QString &candidateNumber);
QStringList leaveButtons();
enum class LeaveChoice { Save = 0, Discard = 1, Stay = 2 };

// A typed score with full-width digits and the full-width point read as their ASCII forms.
QString normalizeScoreText(const QString &text);

// Whether a typed cell is a score: empty, or a plain non-negative decimal number up to 100
// ("8", "8.5", "100"; not "abc", "8,5", "-5", "1e3" or "101").
bool isPlainScore(const QString &text);

// The totals a save would store for the judges whose item scores give one, for the grid to show
// while the items are typed: per row of `sheet` (cells normalised as the save reads them) the
// total as the column shows it after the save, or nothing where the row's items give none (its
// typed total then counts). `percents` are the items' 占分比.
std::vector<std::optional<QString>> itemTotals(const tally::ScoreSheet &sheet,
                                               const std::vector<double> &percents);

// A typed cell that is not a score, for the question before a save.
struct DoubtfulCell {
    QString judge;   // the row's judge number
    QString column;  // the column's header
    QString text;    // as typed
};
// The question a save asks about such cells: yes saves anyway (text counts 0, numbers as typed),
// no (the default) goes back to the sheet.
QString doubtfulCellsQuestion(const std::vector<DoubtfulCell> &cells);

// Column heading of a structure item: "综合分析(25%)".
QString itemHeader(const QString &name, double percent);

// Heading of the printed tally sheet for a subject: "/A" hides the subject, "+A" puts it before
// 评分统分表, any other subject goes in brackets after it.
QString tallySheetTitle(const QString &interviewName, const QString &subject);

// Where Enter moves the cell cursor of the entry grid: down one row, from the last row to the top
// of the next column, from the last column back to the first editable one. Rows count the judge
// rows from 0; column 0 is the fixed judge-number column.
struct GridCell {
    int row;
    int column;
    bool operator==(const GridCell &) const = default;
};
GridCell nextCellOnEnter(GridCell current, int rowCount, int columnCount);

// Whether a typed character may go into the written score: digits and a single ".".
bool acceptWrittenScoreChar(const QString &currentText, QChar ch);

// Heights of the entry grid and the submission group after the splitter moved: neither the
// group (when web scoring is on) nor else the grid may be lower than 50 pixels.
struct SplitHeights {
    int grid;
    int group;
    bool operator==(const SplitHeights &) const = default;
};
SplitHeights splitterRule(SplitHeights heights, bool webEnabled);

}  // namespace corvane::desktop::scoring
