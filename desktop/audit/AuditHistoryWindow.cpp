/*
 * Shows one candidate's recorded changes in a top-level window: a caption line, a ResultsGrid of
 * rows, the trail verdict beside print and close buttons. The constructor builds only empty
 * widgets. reload fills caption, verdict and grid from LoadCandidateHistory, and
 * ShowCandidateHistory shows the window only after reload succeeds. ShowCandidateRowHistory first
 * turns a results row's subject and number into a person key, then takes that same path. The
 * grid's context menu runs the shared grid commands under this window's own layout section, and
 * print lays the grid out on a sheet headed with the loaded caption and verdict.
 */
#include "desktop/audit/AuditHistoryWindow.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/audit/AuditHistory.h"
#include "gridkit/GridCommands.h"
#include "gridkit/GridPrinting.h"
#include "gridkit/ResultsGrid.h"
#include "sheet/ApplicationPrinter.h"
#include "sheet/PrintSheet.h"
#include "sheet/SheetPreviewWindow.h"
#include "ui/Prompter.h"

namespace corvane::desktop::audit {

namespace {

// The grid's layouts are kept in Grid.ini under this section, apart from the results page's.
const QString kLayoutSection = QStringLiteral("AuditHistory");

}  // namespace

// conn and prompter are held by reference, so both must outlive the window.
AuditHistoryWindow::AuditHistoryWindow(store::Connection &conn, ui::Prompter &prompter,
                                       QString gridIniPath, QString interviewCode,
                                       QString personKey, QWidget *parent)
    : QWidget(parent, Qt::Window),
      m_conn(conn),
      m_prompter(prompter),
      m_gridIniPath(std::move(gridIniPath)),
      m_code(std::move(interviewCode)),
      m_key(std::move(personKey)),
      m_who(new QLabel(this)),
      m_chain(new QLabel(this)),
      m_grid(new gridkit::ResultsGrid(this)) {
    setObjectName(QStringLiteral("AuditHistoryWindow"));
    // Closing the window deletes it, so callers create it with new and keep no pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    m_grid->setObjectName(QStringLiteral("AuditGrid"));
    m_chain->setObjectName(QStringLiteral("AuditChain"));
    auto *printButton = new QPushButton(QStringLiteral("打印"), this);
    printButton->setObjectName(QStringLiteral("AuditPrint"));
    auto *closeButton = new QPushButton(QStringLiteral("关闭"), this);
    closeButton->setObjectName(QStringLiteral("AuditClose"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_chain, 1);
    buttons->addWidget(printButton);
    buttons->addWidget(closeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_who);
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttons);

    m_gridMenu = gridkit::BuildGridMenu(this, [this](QAction *item) { runGridCommand(item); });
    // The grid takes focus before the menu opens at the click point, mapped through the grid's
    // viewport to screen coordinates.
    connect(m_grid, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        m_grid->setFocus();
        m_gridMenu->popup(m_grid->viewport()->mapToGlobal(pos));
    });
    connect(printButton, &QPushButton::clicked, this, &AuditHistoryWindow::print);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    resize(1000, 480);
}

// On failure the error is shown here and the widgets keep their previous contents; the caller only
// has to discard the window.
bool AuditHistoryWindow::reload() {
    auto history = LoadCandidateHistory(m_conn, m_code, m_key);
    if (!history) {
        m_prompter.error(
            this, QStringLiteral("读取修改记录时错误：") + QString::fromStdString(history.error()));
        return false;
    }
    m_caption = history->caption;
    setWindowTitle(QStringLiteral("修改记录 - ") + m_caption);
    m_who->setText(QStringLiteral("考生：%1    共 %2 条修改记录")
                       .arg(m_caption)
                       .arg(history->rows.recordCount()));
    m_chain->setText(history->chainText);
    // An empty style sheet restores the default colour when a reload finds the trail intact again.
    m_chain->setStyleSheet(history->chainIntact ? QString() : QStringLiteral("color: red"));
    m_grid->setRecordset(std::move(history->rows));
    m_grid->resizeColumnsToContents();
    return true;
}

QString AuditHistoryWindow::chainText() const {
    return m_chain->text();
}

// The previous section is restored afterwards, so the results page's grid goes back to saving
// under its own section.
void AuditHistoryWindow::runGridCommand(const QAction *item) {
    // The column settings dialog saves to the current section: this grid's own while it runs.
    const QString before = gridkit::CurrentLayoutSection();
    gridkit::SetCurrentLayoutSection(kLayoutSection);
    gridkit::RunGridCommand(item, {m_grid, this, &m_prompter, m_gridIniPath});
    gridkit::SetCurrentLayoutSection(before);
}

void AuditHistoryWindow::print() {
    // Nothing is printed when the grid has no dataset or no rows; the user gets a notice instead.
    if (!m_grid->isDatasetOpen() || m_grid->isDatasetEmpty()) {
        m_prompter.information(this, QStringLiteral("没有可打印的修改记录"));
        return;
    }
    sheet::PrintSheet printable(sheet::ApplicationPrinter::shared());
    printable.setPageSize(sheet::kPaperA4);
    printable.setOrientation(sheet::Orientation::poLandscape);
    // The paper carries the trail's verdict and head code as read when the window was loaded.
    gridkit::FillGridSheet(
        printable, *m_grid,
        QStringLiteral("修改记录  %1    %2    打印时间 %3")
            .arg(m_caption, m_chain->text(),
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
    sheet::ShowPrintPreview(printable, m_prompter, this);
}

// A missing connection and an empty key each stop here with their own message before any window is
// created.
void ShowCandidateHistory(store::Connection *conn, ui::Prompter &prompter,
                          const QString &gridIniPath, const QString &interviewCode,
                          const QString &personKey, QWidget *parent) {
    if (conn == nullptr) {
        prompter.error(parent, QStringLiteral("数据库没有打开"));
        return;
    }
    if (personKey.isEmpty()) {
        prompter.information(parent, QStringLiteral("请先选择考生"));
        return;
    }
    auto *window =
        new AuditHistoryWindow(*conn, prompter, gridIniPath, interviewCode, personKey, parent);
    // A window whose reload failed has already shown its error; it is scheduled for deletion and
    // never shown.
    if (!window->reload()) {
        window->deleteLater();
        return;
    }
    window->show();
}

void ShowCandidateRowHistory(store::Connection *conn, ui::Prompter &prompter,
                             const QString &gridIniPath, const QString &interviewCode,
                             const QString &subject, const QString &number, QWidget *parent) {
    // The key stays empty when there is no connection or no number, and also when the lookup finds
    // nobody. ShowCandidateHistory then gives the matching message.
    QString key;
    if (conn != nullptr && !number.isEmpty()) {
        auto found = FindCandidateKey(*conn, interviewCode, subject, number);
        if (!found) {
            prompter.error(parent, QStringLiteral("读取修改记录时错误：") +
                                       QString::fromStdString(found.error()));
            return;
        }
        key = *found;
    }
    ShowCandidateHistory(conn, prompter, gridIniPath, interviewCode, key, parent);
}

}  // namespace corvane::desktop::audit
