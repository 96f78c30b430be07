#pragma once

#include <QObject>

class QProgressBar;
class QWidget;

namespace corvane::desktop::shell {
class AppState;
}  // namespace corvane::desktop::shell

namespace corvane::desktop::setup {

// The roster page's spreadsheet buttons: the judge password sheet or candidate template export,
// and the candidate import with a backup first. The progress bar lies across the middle of the
// page while they work.
class RosterSheetButtons final : public QObject {
    Q_OBJECT
public:
    RosterSheetButtons(shell::AppState &state, QWidget *page);

    // Exports the candidates (template) or the judges (passwords) of the current interview.
    void exportRoster(bool candidates);
    void importCandidates();

    QProgressBar *progressBar() const { return m_progress; }

signals:
    // The roster changed; the page reads it again.
    void imported();

private:
    void showProgress(int maximum);
    void hideProgress();

    shell::AppState &m_state;
    QWidget *m_page;
    QProgressBar *m_progress;  // ProgressBar1
};

}  // namespace corvane::desktop::setup
