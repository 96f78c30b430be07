#pragma once

#include <QObject>

class QComboBox;
class QPushButton;
class QTableWidget;
class QTimer;
class QWidget;

namespace corvane::desktop::shell {
class AppState;
}

namespace corvane::desktop::review {

// What the review adds to the score entry page, found there by the controls' names: the
// divergence marks in the entry grid (Mgrid1) and the submission list (Mgrid2), the warning after a
// save, and "打印本科目全部统分表".
class ScoringTools final : public QObject {
    Q_OBJECT
public:
    ScoringTools(shell::AppState &state, QWidget &page);

    // Marks the judges of the candidate in the entry grid beyond the interview's limit; returns
    // the text naming them, empty when none.
    QString markEntryGrid();
    void markSubmissions();
    void afterSave();
    void printSubject();

private:
    shell::AppState &m_state;
    QWidget &m_page;
    QComboBox *m_subjects;
    QComboBox *m_candidates;
    QTableWidget *m_entry;
    QTableWidget *m_submissions;
    QPushButton *m_batch;
    QTimer *m_submissionsChanged;
};

}  // namespace corvane::desktop::review
