/*
 * Runs the roster page's spreadsheet export and candidate import, with a progress bar that belongs
 * to the page and is centred over it while the work runs. Export asks for a file, completes its
 * name, asks before overwriting, then writes either the candidate template or the judge passwords.
 * Import asks for a file, backs up the data first, reads the sheet and hands its rows to the
 * exchange importer, then emits imported for the page to reload.
 */
#include "desktop/setup/RosterSheetButtons.h"

#include <QCoreApplication>
#include <QFile>
#include <QProgressBar>
#include <QWidget>

#include "desktop/shell/AppState.h"
#include "exchange/Backups.h"
#include "exchange/RosterSheets.h"
#include "ui/Prompter.h"

namespace corvane::desktop::setup {

namespace ex = corvane::exchange;

namespace {

// Moves the page's progress bar as the work goes on.
class BarProgress final : public ex::ProgressSink {
public:
    // Holds the page's bar without owning it.
    explicit BarProgress(QProgressBar *bar) : m_bar(bar) {}
    void start(int maximum) override {
        m_bar->setRange(0, maximum);
        m_bar->setValue(0);
        m_bar->show();
        m_bar->raise();
    }
    void advance(int value) override {
        m_bar->setValue(value);
        // Events are processed every 50 steps, user input excluded, so the bar repaints without
        // clicks reaching the page mid-work; 120 rows repaint at 50 and 100.
        if (value % 50 == 0) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    }
    void finish() override { m_bar->hide(); }

private:
    QProgressBar *m_bar;
};

}  // namespace

RosterSheetButtons::RosterSheetButtons(shell::AppState &state, QWidget *page)
    : QObject(page), m_state(state), m_page(page), m_progress(new QProgressBar(page)) {
    m_progress->setObjectName(QStringLiteral("ProgressBar1"));
    m_progress->hide();
}

void RosterSheetButtons::showProgress(int maximum) {
    // Two thirds of the page wide, 20 px tall, centred; a 900×600 page gives width 600 at x 150, y
    // 290.
    const int width = m_page->width() * 2 / 3;
    m_progress->setGeometry((m_page->width() - width) / 2, m_page->height() / 2 - 10, width, 20);
    // A short-lived sink only starts the bar; the sink made after it carries the advances.
    BarProgress(m_progress).start(maximum);
}

void RosterSheetButtons::hideProgress() {
    m_progress->hide();
}

void RosterSheetButtons::exportRoster(bool candidates) {
    ui::Prompter &p = m_state.prompter();
    store::Connection *conn = m_state.connection();
    if (conn == nullptr || !m_state.current()) {
        return;
    }
    const QString chosen =
        p.saveFileName(m_page, QStringLiteral("导出数据"), {}, QStringLiteral("EXCEL文件(*.xlsx)"));
    if (chosen.isEmpty()) {
        return;
    }
    // The existence check and the write both use the completed name, not the one chosen.
    const QString path = QString::fromStdString(ex::CompletedSpreadsheetName(chosen.toStdString()));
    if (QFile::exists(path) &&
        !p.question(m_page, QStringLiteral("文件已经存在，是否覆盖原文件继续？"))) {
        return;
    }
    // A maximum of 0 leaves the bar busy until the writer sets its own range through start, if it
    // does.
    showProgress(0);
    BarProgress progress(m_progress);
    const std::string code = m_state.currentCode().toStdString();
    const Status st = candidates
                          ? ex::WriteCandidateTemplate(*conn, code, path.toStdString(), &progress)
                          : ex::WriteJudgePasswords(*conn, code, path.toStdString(), &progress);
    hideProgress();
    if (st) {
        p.information(m_page, QStringLiteral("成功导出数据：") + path);
    } else {
        p.information(m_page,
                      QStringLiteral("导出数据错误：") + QString::fromStdString(st.error()));
    }
}

void RosterSheetButtons::importCandidates() {
    ui::Prompter &p = m_state.prompter();
    store::Connection *conn = m_state.connection();
    const auto &current = m_state.current();
    if (conn == nullptr || !current) {
        return;
    }
    const QString path = p.openFileName(m_page, QStringLiteral("导入考生数据"), {},
                                        QStringLiteral("考生模板(*.xlsx *.xls)"));
    if (path.isEmpty()) {
        return;
    }
    // The backup comes before the sheet is read; if it fails, nothing is imported.
    auto backup = ex::BackupBeforeImport(*conn, m_state.programDir().toStdString());
    if (!backup) {
        p.information(m_page, QStringLiteral("备份数据失败，请重试！"));
        return;
    }
    p.information(m_page, QStringLiteral("成功备份数据到") + QString::fromStdString(*backup));
    auto rows = ex::ReadSpreadsheet(path.toStdString());
    if (!rows) {
        p.error(m_page, QString::fromStdString(rows.error()));
        return;
    }
    // An empty sheet also ends here, with no message.
    if (rows->size() <= 1) {
        return;  // only the header row
    }
    // The maximum counts every row, the header included.
    showProgress(static_cast<int>(rows->size()));
    BarProgress progress(m_progress);
    auto outcome =
        ex::ImportCandidates(*conn, current->code.toStdString(), current->interviewPercent,
                             current->writtenPercent, *rows, &progress);
    hideProgress();
    if (!outcome) {
        p.error(m_page, QStringLiteral("导入错误：") + QString::fromStdString(outcome.error()));
    } else if (outcome->emptySubject) {
        p.information(m_page, QStringLiteral("考试科目不能为空"));
    }
    // imported is emitted after any attempt that reached the importer, failed or not, so the page
    // always reloads.
    emit imported();
}

}  // namespace corvane::desktop::setup
