// The score entry page's save ("保存") and print ("打印统分"): what the grid holds is stored with
// its tally, unless a web submission changed a judge's row since the candidate was loaded.
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <optional>

#include "desktop/scoring/ScoreGrid.h"
#include "desktop/scoring/ScoringPage.h"
#include "desktop/scoring/WriteWhileWaiting.h"
#include "desktop/shell/AppState.h"
#include "store/Audit.h"
#include "store/Rooms.h"
#include "ui/Prompter.h"

namespace corvane::desktop::scoring {

// Builds one sheet row per grid row, with every column including column 0. Each cell goes through
// normalizeScoreText, so the stored text is the normalized form rather than the raw typing.
tally::ScoreSheet ScoringPage::sheetFromGrid() const {
    tally::ScoreSheet sheet;
    for (int r = 0; r < m_grid->rowCount(); ++r) {
        std::vector<std::string> cells;
        for (int c = 0; c < m_grid->columnCount(); ++c)
            cells.push_back(normalizeScoreText(m_grid->textAt(r, c)).toStdString());
        sheet.rows.push_back(std::move(cells));
    }
    return sheet;
}

// Column 0 is never marked. A cell turns red when its normalized text is not a plain score and
// goes back to the default brush otherwise. The brush is set only when it differs, so an unchanged
// cell raises no item change.
void ScoringPage::markDoubtfulCell(QTableWidgetItem *item) {
    if (item == nullptr || item->column() == 0)
        return;
    const QBrush wanted =
        isPlainScore(normalizeScoreText(item->text())) ? QBrush() : QBrush(Qt::red);
    if (item->foreground() != wanted)
        item->setForeground(wanted);
}

// While item scores are typed, each judge's total shows what the save will store, so that the
// operator never reads a total the items no longer give.
void ScoringPage::showItemTotals(const QTableWidgetItem *item) {
    // Only edits in the item columns (2 and on) count, because column 1 holds the totals this
    // method writes. It also needs known item weights and an open grid.
    if (item == nullptr || item->column() < 2 || m_itemPercents.empty() || !m_grid->entryOpen())
        return;
    // The totals are worked out again from the whole grid, not from the edited cell alone. A row
    // whose total comes back empty keeps its current text.
    const auto totals = itemTotals(sheetFromGrid(), m_itemPercents);
    // Blocks the grid's signals while column 1 is written, so setting the totals does not raise
    // the grid's item-change signals.
    const QSignalBlocker quiet(m_grid);
    for (int r = 0; r < m_grid->rowCount() && r < static_cast<int>(totals.size()); ++r) {
        QTableWidgetItem *total = m_grid->item(r, 1);
        if (total && totals[r] && total->text() != *totals[r]) {
            total->setText(*totals[r]);
            // Clears any red mark that markDoubtfulCell may have left on an earlier total.
            total->setForeground(QBrush());
        }
    }
    m_grid->viewport()->update();
}

// Scans column by column from column 1, so the first doubtful cell is the leftmost one. For
// example, doubtful cells at (0,2) and (1,1) make (1,1) first. It returns true when nothing is
// doubtful or the operator accepts. Otherwise it moves focus to that first cell and the save
// stops.
bool ScoringPage::confirmDoubtfulCells() {
    std::vector<DoubtfulCell> doubtful;
    GridCell first{-1, -1};
    const QStringList headers = m_grid->headerTexts();
    for (int c = 1; c < m_grid->columnCount(); ++c) {
        for (int r = 0; r < m_grid->rowCount(); ++r) {
            const QString text = m_grid->textAt(r, c);
            if (isPlainScore(normalizeScoreText(text)))
                continue;
            // Each entry holds the row's column-0 text, the column header, and the raw text rather
            // than the normalized one. QStringList::value gives an empty header when the header
            // list is shorter than the grid.
            doubtful.push_back({m_grid->textAt(r, 0), headers.value(c), text});
            if (first.row < 0)
                first = {r, c};
        }
    }
    if (doubtful.empty() || m_state.prompter().question(this, doubtfulCellsQuestion(doubtful)))
        return true;
    m_grid->setCurrentCell(first.row, first.column);
    m_grid->setFocus();
    return false;
}

tally::SheetTallyInput ScoringPage::tallyInput(const shell::InterviewInfo &interview) const {
    tally::SheetTallyInput input;
    input.interviewCode = interview.code.toStdString();
    input.interviewName = interview.name.toStdString();
    input.interviewPercent = interview.interviewPercent;
    input.writtenPercent = interview.writtenPercent;
    input.itemPercents = m_itemPercents;
    input.candidateKey = m_candidates->currentData().toString().toStdString();
    input.subject = m_subjects->currentText().toStdString();
    // A candidate number that is not numeric becomes 0 through toInt.
    input.candidateNumber = m_candidates->currentText().toInt();
    input.writtenScoreText = m_written->text().toStdString();
    return input;
}

// The sheet and the expected rows are copied here on the GUI thread. The lambdas below run on
// writeWhileWaiting's worker thread while this thread waits, and they use these copies by
// reference.
ScoringPage::SaveAttempt ScoringPage::storeGrid(store::Connection &conn,
                                                const tally::SheetTallyInput &input) const {
    const QString code = m_state.currentCode();
    const QString key = m_candidates->currentData().toString();
    tally::ScoreSheet sheet = sheetFromGrid();
    const StoredJudgeRows expected = m_loadedRows;
    SaveAttempt attempt;
    // The judges' rows must still be as they were loaded: a web submission that came in since
    // would otherwise be overwritten by the page's older view of it.
    const auto check = [&](store::Connection &writer) -> Status {
        // Reads the judge rows again on the writer's connection, inside the same write as the
        // save. This closes the gap between the check and the save.
        auto now = ScoreEntryStore(writer, code).judgeRows(key);
        if (!now)
            return Error{now.error()};
        // attempt.changed is set on every check. attempt.found is kept only when a judge's row
        // differs, and the error status is what SaveSheetTally gets back from its check.
        attempt.changed = changedJudges(expected, now.value());
        if (attempt.changed.empty())
            return {};
        attempt.found = std::move(now.value());
        return Error{"评委的分数在载入后已更新"};
    };
    // The room that saved the sheet is noted in the same transaction as the scores.
    const auto checkAndNoteRoom = [&](store::Connection &writer) -> Status {
        // The room is recorded only when the check passes.
        if (Status st = check(writer); !st)
            return st;
        return store::RecordRoomEntry(writer, m_state.room(), input.interviewCode,
                                      input.candidateKey);
    };
    attempt.status = writeWhileWaiting(conn, [&](store::Connection &writer) {
        // The whole save, including the check and the room note, runs inside one audit scope
        // tagged as desktop entry.
        const store::AuditScope audit(writer, store::kAuditDesktopEntry);
        return tally::SaveSheetTally(writer, input, sheet, checkAndNoteRoom);
    });
    return attempt;
}

// The prompt defaults to going back. Overwrite and taking the web rows both make the rows found at
// save time the new baseline and return true so the caller tries again. Any other answer returns
// false.
bool ScoringPage::settleChangedJudges(SaveAttempt &attempt,
                                      std::optional<std::vector<ReplacedCell>> &replaced) {
    // Nothing was written; whatever the answer, no typed cell is lost unasked.
    const int choice = m_state.prompter().chooseButton(
        this, changedJudgesQuestion(attempt.changed), changedJudgesButtons(),
        static_cast<int>(ChangedJudgesChoice::GoBack));
    if (choice == static_cast<int>(ChangedJudgesChoice::Overwrite)) {
        m_loadedRows = std::move(attempt.found);  // overwrite what the operator was told about
        return true;
    }
    if (choice == static_cast<int>(ChangedJudgesChoice::TakeWebRows)) {
        std::vector<QStringList> rows = gridRows();
        // Copies only the changed judges' web rows into the rows as shown, then draws them back
        // into the grid. The retry's sheetFromGrid therefore stores them.
        auto taken = takeWebRows(rows, m_grid->headerTexts(), attempt.found, attempt.changed);
        // The optional tells "never took web rows" apart from "took none". Cells taken over
        // several conflicts pile up in the one list.
        if (!replaced)
            replaced.emplace();
        replaced->insert(replaced->end(), taken.begin(), taken.end());
        showRows(rows);
        markReplacedCells(*replaced);
        m_loadedRows = std::move(attempt.found);
        return true;
    }
    return false;
}

// commitEditing comes first so that a cell still being edited is part of the save. The loop runs
// until the save succeeds, fails, or the operator refuses a conflict. Each accepted conflict
// starts a new attempt against the updated baseline.
bool ScoringPage::save() {
    m_grid->commitEditing();
    const auto &interview = m_state.current();
    store::Connection *conn = m_state.connection();
    if (!interview || !conn || !m_sheetLoaded || m_candidates->currentIndex() < 0 ||
        !confirmDoubtfulCells())
        return false;
    // Built once. Every retry reuses this input, while the grid itself is read again on each
    // attempt.
    const tally::SheetTallyInput input = tallyInput(*interview);
    // The cells that took a web row, once the operator chose to take them; marked after the save.
    std::optional<std::vector<ReplacedCell>> replaced;
    for (;;) {
        SaveAttempt attempt = storeGrid(*conn, input);
        if (!attempt.changed.empty()) {
            if (settleChangedJudges(attempt, replaced))
                continue;
            return false;
        }
        if (!attempt.status) {
            // The save stored nothing; the operator's typing stays on the screen.
            showError(saveFailedMessage(attempt.status.error()));
            return false;
        }
        break;
    }
    // save returns true even if reloading the stored sheet fails, because the write has already
    // succeeded by then.
    showStoredSheet(*conn, replaced);
    return true;
}

// Reloads the candidate's sheet from the database, so the grid shows what was stored rather than
// what was typed. The replaced cells are marked after showSheet, so the marks land on the reloaded
// cells.
void ScoringPage::showStoredSheet(store::Connection &conn,
                                  const std::optional<std::vector<ReplacedCell>> &replaced) {
    ScoreEntryStore store(conn, m_state.currentCode());
    auto sheetData = store.loadScoreSheet(m_candidates->currentData().toString());
    if (!sheetData) {
        showError(QStringLiteral("保存错误：") + QString::fromStdString(sheetData.error()));
        return;
    }
    showSheet(sheetData.value());
    if (replaced) {
        markReplacedCells(*replaced);
        m_state.prompter().information(this, replacedCellsMessage(*replaced));
    }
}

// Does nothing when no printer callback was set. The mode is chosen in order: the by-item button
// first, then all items, and otherwise judge totals. The rows come from the grid as shown, so
// unsaved edits are printed as they appear. An item index of -1 is clamped to 0 when the page is
// built.
void ScoringPage::print() {
    if (!m_printer)
        return;
    tallysheet::TallyPrintRequest request;
    request.title = m_state.printTitle();
    request.mode = m_byItem->isChecked()     ? tallysheet::TallyPrintMode::OneItem
                   : m_allItems->isChecked() ? tallysheet::TallyPrintMode::AllItems
                                             : tallysheet::TallyPrintMode::JudgeTotals;
    request.itemIndex = m_items->currentIndex();
    request.itemName = m_items->currentText();
    request.candidateKey = m_candidates->currentData().toString();
    request.subject = m_subjects->currentText();
    request.candidateNumber = m_candidates->currentText();
    request.interviewScore = m_finalScore->text();
    request.highest = m_highest->text();
    request.lowest = m_lowest->text();
    request.headers = m_grid->headerTexts();
    request.rows = gridRows();
    m_printer(this, request);
}

}  // namespace corvane::desktop::scoring
