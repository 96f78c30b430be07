/*
 * Attaches the review tools to a main window's pages: a tool box on the roster page, ScoringTools
 * on the scoring page and ResultsTools on the results page. ResultsTools colours the rows of
 * candidates with a judge beyond the review limit, keeping the set of subject-and-number strings
 * that it reloads each time the page is shown, and adds the button that opens the judges report.
 */
#include "desktop/review/ReviewTools.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QPushButton>
#include <memory>
#include <set>

#include "desktop/results/ResultsPage.h"
#include "desktop/review/JudgesReport.h"
#include "desktop/review/RosterTools.h"
#include "desktop/review/ScoringTools.h"
#include "desktop/scoring/ScoringPage.h"
#include "desktop/setup/RosterPage.h"
#include "desktop/shell/AppState.h"
#include "gridkit/GridIni.h"
#include "gridkit/ResultsGrid.h"
#include "ui/Prompter.h"

namespace corvane::desktop::review {

namespace {

const QColor kDivergent(255, 190, 190);

// Page 3: candidates with a judge beyond the limit get their own row colour, read again each time
// the page is shown; "评委评分分析" beside the display type.
class ResultsTools final : public QObject {
public:
    // Parented to the page, so it lives as long as the page. The report button joins the box
    // layout holding the display type; when there is none it is only parented to the page, without
    // a layout position.
    ResultsTools(shell::AppState &state, results::ResultsPage &page)
        : QObject(&page), m_state(state), m_page(page) {
        page.installEventFilter(this);
        page.setRowMark([this](int row) { return rowMark(row); });
        auto *report = new QPushButton(QStringLiteral("评委评分分析"));
        report->setObjectName(QStringLiteral("JudgesReportButton"));
        connect(report, &QPushButton::clicked, this, [this] { showReport(); });
        if (auto *layout = qobject_cast<QBoxLayout *>(
                page.displayType()->parentWidget() ? page.displayType()->parentWidget()->layout()
                                                   : nullptr))
            layout->addWidget(report);
        else
            report->setParent(&page);
    }

    // Returns false so the page still receives its show event.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == &m_page && event->type() == QEvent::Show)
            reload();
        return false;
    }

private:
    // A missing connection or a failed query leaves the set empty, so no row is marked and no
    // error is shown; the viewport update repaints rows with the new marks.
    void reload() {
        m_keys.clear();
        if (store::Connection *conn = m_state.connection()) {
            if (auto keys = DivergentCandidateRows(*conn, m_state.currentCode()))
                m_keys = std::move(keys.value());
        }
        m_page.grid()->viewport()->update();
    }

    // Builds the same "subject\tnumber" string as DivergentCandidateRows from the grid's 考试科目 and
    // 序号 cells. An invalid colour means no mark, which is also returned for rows past the end or a
    // dataset missing either column.
    QColor rowMark(int row) const {
        gridkit::ResultsGrid *grid = m_page.grid();
        if (m_keys.empty() || !grid->isDatasetOpen() || row >= grid->recordset().recordCount())
            return {};
        const store::Recordset &rs = grid->recordset();
        const int subject = rs.fieldIndex("考试科目"), number = rs.fieldIndex("序号");
        if (subject < 0 || number < 0)
            return {};
        const std::string shown =
            rs.valueAt(row, subject).toText() + "\t" + rs.valueAt(row, number).toText();
        return m_keys.count(shown) ? kDivergent : QColor();
    }

    // Reads the report fresh on each click and reports failures through the prompter; the window
    // stores grid settings in the program directory's grid ini file.
    void showReport() {
        store::Connection *conn = m_state.connection();
        if (!conn) {
            m_state.prompter().error(&m_page, m_state.connectionError());
            return;
        }
        auto report = JudgesReportRecordset(*conn, m_state.currentCode());
        if (!report) {
            m_state.prompter().error(&m_page, QString::fromStdString(report.error()));
            return;
        }
        auto *window = new JudgesReportWindow(
            std::move(report).value(), m_state.prompter(),
            m_state.programDir() + QString::fromLatin1(gridkit::kGridIniFileName), &m_page);
        window->open();
    }

    shell::AppState &m_state;
    results::ResultsPage &m_page;
    std::set<std::string> m_keys;
};

}  // namespace

// Each page is looked up by type; a window without one of them simply gets no tools for it.
void AttachReviewTools(shell::AppState &state, QWidget &mainWindow) {
    if (auto *roster = mainWindow.findChild<setup::RosterPage *>())
        roster->addToolBox(new RosterTools(state));
    if (auto *scoring = mainWindow.findChild<scoring::ScoringPage *>())
        new ScoringTools(state, *scoring);
    if (auto *results = mainWindow.findChild<results::ResultsPage *>())
        new ResultsTools(state, *results);
}

}  // namespace corvane::desktop::review
