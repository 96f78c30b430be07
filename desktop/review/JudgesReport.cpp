/*
 * Builds the analysis of how each judge scored an interview and shows it in a dialog.
 * ReadInterviewTotals and DivergentCandidates read every judge total of the interview from 考官打分,
 * and the tally functions turn them into per-judge statistics and the set of candidates with a
 * judge beyond the divergence limit. DivergentCandidateRows turns those candidate keys into the
 * subject-and-number strings the results grid shows. JudgesReportRecordset packs the statistics
 * into a nine-column recordset, which JudgesReportWindow displays with the grid menu and a chart
 * button.
 */
#include "desktop/review/JudgesReport.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <map>

#include "gridkit/ChartWindow.h"
#include "gridkit/GridCommands.h"
#include "gridkit/ResultsGrid.h"
#include "store/Connection.h"

namespace corvane::desktop::review {

namespace {

// Rounds to two decimals for display, e.g. 87.456 becomes 87.46.
store::Value rounded(double value) {
    return std::round(value * 100.0) / 100.0;
}

}  // namespace

// Groups rows into one inner vector per candidate by relying on the ORDER BY: a group starts
// whenever 考生序号 differs from the previous row's, so without the sort one candidate could be split
// across groups. The outer vector keeps no candidate keys, only the query's order.
Result<std::vector<std::vector<tally::JudgeTotalEntry>>> ReadInterviewTotals(
    store::Connection &conn, const QString &interviewCode) {
    auto rows = conn.query(
        "SELECT 考生序号, 评委序号, 面试总分 FROM 考官打分 WHERE 面试代号 = ? "
        "ORDER BY 考生序号, 评委序号",
        {interviewCode.toStdString()});
    if (!rows)
        return Error{rows.error()};
    std::vector<std::vector<tally::JudgeTotalEntry>> out;
    std::string last;
    for (rows->first(); !rows->eof(); rows->next()) {
        const std::string key = rows->field(0).toText();
        // out.empty() opens the first group even if the first key equals the initial value of
        // last.
        if (out.empty() || key != last)
            out.emplace_back();
        last = key;
        out.back().push_back({static_cast<int>(rows->field(1).toInt()), rows->field(2).toDouble()});
    }
    return out;
}

// Unlike ReadInterviewTotals, this groups by 考生序号 text in a map, so it does not depend on the row
// order.
Result<std::set<std::string>> DivergentCandidates(store::Connection &conn,
                                                  const QString &interviewCode) {
    const std::string code = interviewCode.toStdString();
    auto limit = tally::ReadDivergenceLimit(conn, code);
    if (!limit)
        return Error{limit.error()};
    std::set<std::string> keys;
    // A limit that is zero, negative or NaN (which fails > 0) means review is off: an empty set,
    // with no score query.
    if (!(limit.value() > 0))
        return keys;
    auto rows = conn.query(
        "SELECT 考生序号, 评委序号, 面试总分 FROM 考官打分 WHERE 面试代号 = ? "
        "ORDER BY 考生序号, 评委序号",
        {code});
    if (!rows)
        return Error{rows.error()};
    std::map<std::string, std::vector<tally::JudgeTotalEntry>> byCandidate;
    for (rows->first(); !rows->eof(); rows->next())
        byCandidate[rows->field(0).toText()].push_back(
            {static_cast<int>(rows->field(1).toInt()), rows->field(2).toDouble()});
    for (const auto &[key, totals] : byCandidate) {
        if (!tally::DivergentJudges(totals, limit.value()).empty())
            keys.insert(key);
    }
    return keys;
}

// Looks each divergent key up as 自动编号 in 评委考生, one query per key; keys with no matching row are
// dropped. The SQL strips one leading "/" or "+" from the subject, so "/数学" with number 12 gives
// "数学\t12", the same string ResultsTools builds from grid cells.
Result<std::set<std::string>> DivergentCandidateRows(store::Connection &conn,
                                                     const QString &interviewCode) {
    auto keys = DivergentCandidates(conn, interviewCode);
    if (!keys)
        return Error{keys.error()};
    std::set<std::string> rows;
    for (const std::string &key : keys.value()) {
        auto person = conn.query(
            "SELECT CASE WHEN substr(考试科目, 1, 1) IN ('/', '+') THEN substr(考试科目, 2) "
            "ELSE 考试科目 END, 序号 FROM 评委考生 WHERE 面试代号 = ? AND 自动编号 = ?",
            {interviewCode.toStdString(), key});
        if (!person)
            return Error{person.error()};
        if (!person->isEmpty())
            rows.insert(person->field(0).toText() + "\t" + person->field(1).toText());
    }
    return rows;
}

// Reads the limit again so the report can count each judge's divergent candidates. Rows keep the
// order tally::JudgeReport returns, and a judge missing from the roster gets an empty name.
Result<store::Recordset> JudgesReportRecordset(store::Connection &conn,
                                               const QString &interviewCode) {
    const std::string code = interviewCode.toStdString();
    auto totals = ReadInterviewTotals(conn, interviewCode);
    if (!totals)
        return Error{totals.error()};
    auto limit = tally::ReadDivergenceLimit(conn, code);
    if (!limit)
        return Error{limit.error()};
    auto judges = conn.query(
        "SELECT 序号, 姓名 FROM 评委考生 WHERE 面试代号 = ? AND 类别 = '评委' ORDER BY 序号",
        {code});
    if (!judges)
        return Error{judges.error()};
    std::map<int, std::string> names;
    for (judges->first(); !judges->eof(); judges->next())
        names[static_cast<int>(judges->field(0).toInt())] = judges->field(1).toText();

    std::vector<store::Column> columns = {{"评委序号", "INTEGER"},
                                          {"评委姓名", "TEXT"},
                                          {"评分人数", "INTEGER"},
                                          {"平均分", "REAL"},
                                          {"标准差", "REAL"},
                                          {"与其他评委平均差距", "REAL"},
                                          {"作为最高分去掉", "INTEGER"},
                                          {"作为最低分去掉", "INTEGER"},
                                          {"超出允许分差", "INTEGER"}};
    std::vector<std::vector<store::Value>> rows;
    for (const tally::JudgeStatistics &s : tally::JudgeReport(totals.value(), limit.value())) {
        // Checking count before indexing keeps names from gaining empty entries for unknown
        // judges.
        rows.push_back({s.judge, names.count(s.judge) ? names[s.judge] : std::string(), s.scored,
                        rounded(s.mean), rounded(s.stdDev), rounded(s.meanDistance),
                        s.droppedHighest, s.droppedLowest, s.divergent});
    }
    return store::Recordset(std::move(columns), std::move(rows));
}

// The dialog deletes itself when closed. Grid menu actions run with this window, the prompter and
// the grid ini path, and the menu pops up at the click position mapped from the grid's viewport,
// which is where the context-menu signal reports it.
JudgesReportWindow::JudgesReportWindow(store::Recordset report, ui::Prompter &prompter,
                                       QString gridIniPath, QWidget *parent)
    : QDialog(parent),
      m_grid(new gridkit::ResultsGrid(this)),
      m_prompter(prompter),
      m_gridIniPath(std::move(gridIniPath)) {
    setObjectName(QStringLiteral("JudgesReport"));
    setWindowTitle(QStringLiteral("评委评分分析"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_grid->setRecordset(std::move(report));
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    m_menu = gridkit::BuildGridMenu(this, [this](QAction *item) {
        gridkit::RunGridCommand(item, {m_grid, this, &m_prompter, m_gridIniPath});
    });
    connect(m_grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_menu->popup(m_grid->viewport()->mapToGlobal(pos)); });
    auto *chart = new QPushButton(QStringLiteral("图形分析"));
    chart->setObjectName(QStringLiteral("JudgesReportChart"));
    auto *close = new QPushButton(QStringLiteral("关闭"));
    connect(chart, &QPushButton::clicked, this, &JudgesReportWindow::showChart);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(chart);
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttons);
    resize(900, 420);
}

// Each click opens a new chart over the current grid; it deletes itself on close and, as a child
// of this dialog, goes when the report goes.
void JudgesReportWindow::showChart() {
    auto *chart =
        new gridkit::ChartWindow(*m_grid, m_prompter, QStringLiteral("评委评分分析"), this);
    chart->setAttribute(Qt::WA_DeleteOnClose);
    chart->open();
}

}  // namespace corvane::desktop::review
