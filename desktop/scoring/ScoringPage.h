#pragma once

#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "desktop/scoring/ScoreEntryLogic.h"
#include "desktop/shell/WorkPage.h"
#include "desktop/tallysheet/TallyPrintRequest.h"
#include "tally/Tally.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSplitter;
class QTableWidgetItem;

namespace corvane::desktop::shell {
class AppState;
struct InterviewInfo;
}  // namespace corvane::desktop::shell

namespace corvane::desktop::scoring {

class ScoreGrid;
class SubmissionMonitor;

// Page 2 of the main window, "评分录入界面": subject and candidate choice, the entry grid, the
// save with its tally, the print layout, and the web submission monitor at the bottom.
class ScoringPage final : public shell::WorkPage {
    Q_OBJECT
public:
    explicit ScoringPage(shell::AppState &state, QWidget *parent = nullptr);

    // The page rules of page 2: subjects refilled, monitor height, controls reset, and the
    // submission list opened or requeried when web scoring is on (the main window then runs
    // Timer2, which calls refreshTick).
    void pageShown() override;
    void refreshTick() override;
    // Typed scores of the loaded candidate (grid cells or written score) that are not saved.
    bool hasUnsavedWork() const override;
    // Before the candidate is left: with unsaved typed scores asks "保存 / 不保存 / 取消";
    // false keeps the operator on the candidate (cancelled, or the save did not store).
    bool confirmLeave() override;

    // The tally sheet printing; "打印统分" stays disabled until one is given.
    void setTallyPrinter(tallysheet::TallyPrinter printer);

    // For other subsystems: a widget on the page's row of added commands; the subject chosen
    // (empty for "请选择"); the person key of the candidate the grid shows (empty when none); and
    // the candidate of the chosen subject with this key loaded as if picked from the list, which
    // asks first about typed scores (false when the operator stays, or no such candidate).
    void addTool(QWidget *tool);
    QString chosenSubject() const;
    QString shownCandidateKey() const;
    bool showCandidate(const QString &key);

signals:
    // Another candidate is shown, or none (the key is then empty).
    void candidateShown(const QString &key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildSelectionRow();
    QWidget *buildActionRow();
    QWidget *buildToolRow();
    void resetScorePage();
    void showEmptySheet();
    void subjectChosen(int index);
    void candidateChosen(int index);
    void chooseCandidate();
    void loadScoreSheet();
    void showSheet(const ScoreSheetData &data);
    void sizeGridColumns();
    void updatePrintModes(bool haveItems);
    void setItemChoiceEnabled(bool enabled);
    // True when the scores were stored.
    bool save();
    // What one attempt to store the grid found: the judges whose rows a web submission changed
    // since they were loaded (then nothing was written), else the save's own status.
    struct SaveAttempt {
        Status status;
        std::vector<std::int64_t> changed;
        StoredJudgeRows found;
    };
    tally::SheetTallyInput tallyInput(const shell::InterviewInfo &interview) const;
    SaveAttempt storeGrid(store::Connection &conn, const tally::SheetTallyInput &input) const;
    // Asks what to do about the changed judges; true to store again.
    bool settleChangedJudges(SaveAttempt &attempt,
                             std::optional<std::vector<ReplacedCell>> &replaced);
    void showStoredSheet(store::Connection &conn,
                         const std::optional<std::vector<ReplacedCell>> &replaced);
    std::vector<QStringList> gridRows() const;
    void showRows(const std::vector<QStringList> &rows);
    void markReplacedCells(const std::vector<ReplacedCell> &cells);
    // Lists the typed cells that are not scores and asks whether to save them anyway.
    bool confirmDoubtfulCells();
    tally::ScoreSheet sheetFromGrid() const;
    void markDoubtfulCell(QTableWidgetItem *item);
    void showItemTotals(const QTableWidgetItem *item);
    void print();
    void splitterMoved();
    bool webScoring() const;
    void showError(const QString &text);

    shell::AppState &m_state;
    QComboBox *m_subjects;         // ComboBox4
    QComboBox *m_candidates;       // ComboBox5
    QLineEdit *m_finalScore;       // Edit4
    QLineEdit *m_rank;             // Edit3
    QLineEdit *m_highest;          // Edit5
    QLineEdit *m_lowest;           // Edit6
    QLineEdit *m_written;          // Edit7
    QPushButton *m_save;           // BitBtn10
    QPushButton *m_print;          // BitBtn3
    QRadioButton *m_byTotals;      // RadioButton3
    QRadioButton *m_byItem;        // RadioButton4
    QRadioButton *m_allItems;      // RadioButton5
    QComboBox *m_items;            // ComboBox13
    ScoreGrid *m_grid;             // Mgrid1
    QSplitter *m_splitter;         // Splitter1
    SubmissionMonitor *m_monitor;  // ShowResultGroup
    std::vector<double> m_itemPercents;
    StoredJudgeRows m_loadedRows;  // the judge rows as the grid was loaded from them
    // What the grid and the written score showed when the candidate was loaded or saved; a
    // difference is typing that is not saved. Empty rows while no candidate is loaded.
    std::vector<QStringList> m_loadedCells;
    QString m_loadedWritten;
    bool m_sheetLoaded = false;
    int m_shownSubject = 0;  // the subject and candidate entries the grid belongs to
    int m_shownCandidate = -1;
    tallysheet::TallyPrinter m_printer;
};

}  // namespace corvane::desktop::scoring
