#pragma once

#include <QDialog>
#include <QString>
#include <set>
#include <string>
#include <vector>

#include "store/Recordset.h"
#include "store/Result.h"
#include "tally/Divergence.h"

class QMenu;

namespace corvane::ui {
class Prompter;
}
namespace corvane::store {
class Connection;
}
namespace corvane::gridkit {
class ResultsGrid;
}

namespace corvane::desktop::review {

// Every candidate's judge totals of an interview (candidates with any judge row).
Result<std::vector<std::vector<tally::JudgeTotalEntry>>> ReadInterviewTotals(
    store::Connection &conn, const QString &interviewCode);

// The person keys of the interview's candidates with a judge beyond the review limit; empty while
// the review is off.
Result<std::set<std::string>> DivergentCandidates(store::Connection &conn,
                                                  const QString &interviewCode);

// The same candidates as the results page names them: "subject\tnumber", the subject without
// its leading display directive ("/" or "+").
Result<std::set<std::string>> DivergentCandidateRows(store::Connection &conn,
                                                     const QString &interviewCode);

// The report as a dataset for the grid: one row per judge, the judge's name from the roster.
Result<store::Recordset> JudgesReportRecordset(store::Connection &conn,
                                               const QString &interviewCode);

// "评委评分分析": the report in a grid with the grid menu, and its chart.
class JudgesReportWindow final : public QDialog {
    Q_OBJECT
public:
    JudgesReportWindow(store::Recordset report, ui::Prompter &prompter, QString gridIniPath,
                       QWidget *parent = nullptr);

    gridkit::ResultsGrid *grid() const { return m_grid; }
    // "图形分析": the chart window over the report.
    void showChart();

private:
    gridkit::ResultsGrid *m_grid;
    QMenu *m_menu;
    ui::Prompter &m_prompter;
    QString m_gridIniPath;
};

}  // namespace corvane::desktop::review
