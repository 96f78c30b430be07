/*
 * Builds page 2, where scores are entered per subject and candidate. Picking a subject refills the
 * candidate list and loads its first candidate. Loading a candidate first adds any missing judge
 * rows, then fills the grid and the result fields through showSheet. showSheet records the shown
 * grid and written score as a baseline. hasUnsavedWork compares the live grid against that
 * baseline, and confirmLeave runs before any switch. m_shownSubject and m_shownCandidate record
 * which combo entries the grid belongs to, so a refused switch can put the combos back.
 */
#include "desktop/scoring/ScoringPage.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>

#include "desktop/audit/AuditHistoryWindow.h"
#include "desktop/scoring/GridLook.h"
#include "desktop/scoring/ScoreGrid.h"
#include "desktop/scoring/SubmissionMonitor.h"
#include "desktop/scoring/WriteWhileWaiting.h"
#include "desktop/shell/AppState.h"
#include "gridkit/GridIni.h"
#include "store/Audit.h"
#include "ui/Prompter.h"

namespace corvane::desktop::scoring {

namespace {

// Placeholder kept at index 0 of the subject list; any index above 0 is a real subject, which
// chosenSubject and resetScorePage rely on.
const char *const kChoose = "请选择";
// Monitor height when web scoring is on; otherwise the monitor gets 0.
const int kMonitorHeight = 120;

// Editable fields are white; disabled ones take the button face.
void setActive(QWidget *widget, bool active) {
    widget->setEnabled(active);
    QPalette palette = widget->palette();
    // A disabled field takes the palette's button colour as its base, so it looks inert.
    palette.setColor(QPalette::Base, active ? QColor(Qt::white) : palette.color(QPalette::Button));
    widget->setPalette(palette);
}

// Read-only fields that only display the loaded results.
QLineEdit *resultField(const QString &name, QWidget *parent) {
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    edit->setMaximumWidth(70);
    return edit;
}

}  // namespace

ScoringPage::ScoringPage(shell::AppState &state, QWidget *parent)
    : shell::WorkPage(parent),
      m_state(state),
      m_subjects(new QComboBox(this)),
      m_candidates(new QComboBox(this)),
      m_finalScore(resultField(QStringLiteral("Edit4"), this)),
      m_rank(resultField(QStringLiteral("Edit3"), this)),
      m_highest(resultField(QStringLiteral("Edit5"), this)),
      m_lowest(resultField(QStringLiteral("Edit6"), this)),
      m_written(new QLineEdit(this)),
      m_save(new QPushButton(QStringLiteral("保存统分"), this)),
      m_print(new QPushButton(QStringLiteral("打印统分"), this)),
      m_byTotals(new QRadioButton(QStringLiteral("按评委评分总分来统分打印"), this)),
      m_byItem(new QRadioButton(QStringLiteral("按面试结构单项来统分打印"), this)),
      m_allItems(new QRadioButton(QStringLiteral("打印面试结构所有评分资料"), this)),
      m_items(new QComboBox(this)),
      m_grid(new ScoreGrid(this)),
      m_splitter(new QSplitter(Qt::Vertical, this)),
      m_monitor(new SubmissionMonitor(state, this)) {
    setObjectName(QStringLiteral("ScoringPage"));
    m_subjects->setObjectName(QStringLiteral("ComboBox4"));
    m_candidates->setObjectName(QStringLiteral("ComboBox5"));
    m_written->setObjectName(QStringLiteral("Edit7"));
    m_written->setMaximumWidth(70);
    // Lets eventFilter drop characters that acceptWrittenScoreChar rejects.
    m_written->installEventFilter(this);
    m_save->setObjectName(QStringLiteral("BitBtn10"));
    setDefaultButton(m_save);  // the entry grid takes Enter itself
    m_print->setObjectName(QStringLiteral("BitBtn3"));
    m_byTotals->setObjectName(QStringLiteral("RadioButton3"));
    m_byItem->setObjectName(QStringLiteral("RadioButton4"));
    m_allItems->setObjectName(QStringLiteral("RadioButton5"));
    m_items->setObjectName(QStringLiteral("ComboBox13"));
    m_items->setMinimumWidth(100);
    m_splitter->setObjectName(QStringLiteral("Splitter1"));
    // Default print mode; updatePrintModes also falls back to it when there are no items.
    m_byTotals->setChecked(true);

    applyScoreGridLook(m_grid);
    installFontMenu(m_grid, QStringLiteral("PopupMenu1"),
                    {QStringLiteral("N1"), QStringLiteral("N2"), QStringLiteral("N3")});
    m_splitter->addWidget(m_grid);
    m_splitter->addWidget(m_monitor);
    // With these stretch factors a window resize goes to the grid and leaves the monitor's height
    // alone.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    m_splitter->setChildrenCollapsible(true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(buildSelectionRow());
    layout->addWidget(buildActionRow());
    layout->addWidget(buildToolRow());
    layout->addWidget(m_splitter, 1);

    // activated fires only on user picks, so the programmatic setCurrentIndex calls elsewhere do
    // not re-enter these handlers.
    connect(m_subjects, &QComboBox::activated, this, &ScoringPage::subjectChosen);
    connect(m_candidates, &QComboBox::activated, this, &ScoringPage::candidateChosen);
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    connect(m_print, &QPushButton::clicked, this, &ScoringPage::print);
    connect(m_byTotals, &QRadioButton::clicked, this, [this] { setItemChoiceEnabled(false); });
    connect(m_allItems, &QRadioButton::clicked, this, [this] { setItemChoiceEnabled(false); });
    connect(m_byItem, &QRadioButton::clicked, this, [this] { setItemChoiceEnabled(true); });
    connect(m_splitter, &QSplitter::splitterMoved, this, &ScoringPage::splitterMoved);
    // Both slots take itemChanged; Qt calls them in connection order, marking first and then
    // totals.
    connect(m_grid, &QTableWidget::itemChanged, this, &ScoringPage::markDoubtfulCell);
    connect(m_grid, &QTableWidget::itemChanged, this, &ScoringPage::showItemTotals);
    // Each editor is hooked once, since ScoreGrid emits editorOpened only for editors it has not
    // marked.
    connect(m_grid, &ScoreGrid::editorOpened, this, [](QLineEdit *editor) {
        // What is being typed turns red as soon as it is no score.
        const QColor normal = editor->palette().color(QPalette::Text);
        const auto colour = [editor, normal] {
            QPalette palette = editor->palette();
            palette.setColor(QPalette::Text, isPlainScore(normalizeScoreText(editor->text()))
                                                 ? normal
                                                 : QColor(Qt::red));
            editor->setPalette(palette);
        };
        // With the editor as context, the connection ends when the editor is destroyed.
        connect(editor, &QLineEdit::textChanged, editor, colour);
        // Colours text the editor already holds when it opens.
        colour();
    });
    // Starts in the no-subject state: empty sheet, candidates and written score disabled.
    resetScorePage();
}

QWidget *ScoringPage::buildSelectionRow() {
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // Caption and widget pairs are laid out in this order, each caption left of its field.
    const std::pair<const char *, QWidget *> fields[] = {
        {"科目：", m_subjects},   {"序号：", m_candidates}, {"面试得分：", m_finalScore},
        {"排名：", m_rank},       {"最高分：", m_highest},  {"最低分：", m_lowest},
        {"笔试得分：", m_written}};
    for (const auto &[caption, widget] : fields) {
        layout->addWidget(new QLabel(QString::fromUtf8(caption), row));
        layout->addWidget(widget);
    }
    m_subjects->setMinimumWidth(120);
    m_candidates->setMinimumWidth(60);
    layout->addStretch(1);
    return row;
}

QWidget *ScoringPage::buildActionRow() {
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);  // the row fits the window's 834 pixels
    // Save, print, then the print-mode radios, with the item combo placed after the "by item"
    // radio it serves.
    for (QWidget *w : std::initializer_list<QWidget *>{m_save, m_print, m_byTotals, m_byItem,
                                                       m_items, m_allItems})
        layout->addWidget(w);
    layout->addStretch(1);
    return row;
}

// The commands added beside the original ones (the score history, the subject's tally sheets) go
// on a row of their own, right-aligned, so the action row keeps its captions whole.
QWidget *ScoringPage::buildToolRow() {
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("ToolRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addStretch(1);
    auto *history = new QPushButton(QStringLiteral("查看修改记录"), row);
    history->setObjectName(QStringLiteral("BtnAuditHistory"));
    layout->addWidget(history);
    connect(history, &QPushButton::clicked, this, [this] {
        // The key is empty when no candidate is shown, so the history window opens without a
        // candidate.
        const QString key =
            m_shownCandidate >= 0 ? m_candidates->itemData(m_shownCandidate).toString() : QString();
        audit::ShowCandidateHistory(
            m_state.connection(), m_state.prompter(),
            m_state.programDir() + QString::fromLatin1(gridkit::kGridIniFileName),
            m_state.currentCode(), key, this);
    });
    return row;
}

void ScoringPage::setTallyPrinter(tallysheet::TallyPrinter printer) {
    m_printer = std::move(printer);
}

void ScoringPage::addTool(QWidget *tool) {
    // Inserting at 0 puts each tool ahead of the stretch, so a later tool lands left of earlier
    // ones; without the tool row nothing is added.
    if (auto *row = findChild<QWidget *>(QStringLiteral("ToolRow")))
        qobject_cast<QHBoxLayout *>(row->layout())->insertWidget(0, tool);
}

QString ScoringPage::chosenSubject() const {
    // Index 0 is the placeholder and reads as no subject.
    return m_subjects->currentIndex() > 0 ? m_subjects->currentText() : QString();
}

QString ScoringPage::shownCandidateKey() const {
    return m_sheetLoaded && m_shownCandidate >= 0
               ? m_candidates->itemData(m_shownCandidate).toString()
               : QString();
}

bool ScoringPage::showCandidate(const QString &key) {
    // Candidates carry their person key as item data, so lookup is by key rather than by the shown
    // number.
    const int index = m_candidates->findData(key);
    if (index < 0)
        return false;
    // Already on screen: nothing is asked or reloaded, and typed work is kept.
    if (index == m_shownCandidate && m_sheetLoaded)
        return true;
    if (!confirmLeave())
        return false;
    // setCurrentIndex does not emit activated, so the load is called directly.
    m_candidates->setCurrentIndex(index);
    chooseCandidate();
    // chooseCandidate can fail to load, so success is judged by what is actually shown afterwards.
    return shownCandidateKey() == key;
}

bool ScoringPage::webScoring() const {
    // Web scoring counts only with an interview open and the web option ticked.
    return m_state.current().has_value() && m_state.webScoringTicked();
}

void ScoringPage::showError(const QString &text) {
    m_state.prompter().error(this, text);
}

void ScoringPage::pageShown() {
    // Nothing typed now could be saved: the grid opens again once a candidate is loaded.
    m_grid->setEntryOpen(false);
    m_subjects->clear();
    m_subjects->addItem(QString::fromUtf8(kChoose));
    if (m_state.connection() && m_state.current()) {
        // On a query failure the error is shown and the list holds only the placeholder.
        ScoreEntryStore store(*m_state.connection(), m_state.currentCode());
        auto subjects = store.subjects();
        if (subjects)
            m_subjects->addItems(subjects.value());
        else
            showError(QString::fromStdString(subjects.error()));
    }
    m_subjects->setCurrentIndex(0);
    const bool web = webScoring();
    // The grid takes what the monitor leaves; the splitter's stretch keeps the monitor's height.
    m_splitter->setSizes(
        {std::max(m_splitter->height() - (web ? kMonitorHeight : 0), 1), web ? kMonitorHeight : 0});
    resetScorePage();
    if (web)
        m_monitor->start();
}

void ScoringPage::refreshTick() {
    m_monitor->refreshTick();
}

void ScoringPage::resetScorePage() {
    m_candidates->clear();
    m_save->setEnabled(false);
    m_print->setEnabled(false);
    m_grid->setEntryOpen(false);
    showEmptySheet();
    m_grid->setCurrentCell(-1, -1);  // no cell cursor where nothing can be typed
    // With m_sheetLoaded false, hasUnsavedWork reports nothing until the next sheet is shown.
    m_loadedRows.clear();
    m_loadedCells.clear();
    m_loadedWritten.clear();
    m_sheetLoaded = false;
    // Taken from the combo, so after a subject switch this already points at the new subject.
    m_shownSubject = m_subjects->currentIndex();
    m_shownCandidate = -1;
    emit candidateShown({});
    // With a subject chosen, the result fields and print mode are left as they are, and candidates
    // and the written score stay open.
    if (m_subjects->currentIndex() > 0) {
        setActive(m_candidates, true);
        setActive(m_written, true);
        return;
    }
    for (QLineEdit *field : {m_finalScore, m_rank, m_highest, m_lowest, m_written})
        field->clear();
    setActive(m_candidates, false);
    setActive(m_written, false);
    m_byTotals->setChecked(true);
    updatePrintModes(false);
}

// No rows until a candidate is chosen, under the current interview's headers: nothing of the
// previous candidate or interview stays in view.
void ScoringPage::showEmptySheet() {
    // Clears the grid down to empty titles before the new headers are asked for, so a failed query
    // still shows no stale columns.
    clearKeepingEmptyTitles(m_grid);
    m_grid->setRowCount(0);
    if (!m_state.connection() || !m_state.current())
        return;
    auto headers = ScoreEntryStore(*m_state.connection(), m_state.currentCode()).sheetHeaders();
    if (!headers)
        return;  // the empty titles stay; choosing a candidate reports the error
    m_grid->setColumnCount(static_cast<int>(headers->size()));
    m_grid->setHorizontalHeaderLabels(headers.value());
    // Sized from the header text alone, since there are no rows.
    sizeGridColumns();
}

bool ScoringPage::hasUnsavedWork() const {
    if (!m_sheetLoaded)
        return false;
    // Compared cell by cell and row by row, so a changed row count also counts as unsaved work.
    return gridRows() != m_loadedCells || m_written->text() != m_loadedWritten;
}

bool ScoringPage::confirmLeave() {
    // Text still in an open cell editor is put into its cell first, so it counts as typed work.
    m_grid->commitEditing();
    if (!hasUnsavedWork())
        return true;
    // Stay is passed as the default, so dismissing the prompt keeps the operator where they are.
    const int choice =
        m_state.prompter().chooseButton(this,
                                        leaveQuestion(m_subjects->itemText(m_shownSubject),
                                                      m_candidates->itemText(m_shownCandidate)),
                                        leaveButtons(), static_cast<int>(LeaveChoice::Stay));
    switch (static_cast<LeaveChoice>(choice)) {
        case LeaveChoice::Save: {
            // The save works on the candidate the grid belongs to.
            const QSignalBlocker subjects(m_subjects);
            const QSignalBlocker candidates(m_candidates);
            // save reads the combos' current entries, so they are pointed at the shown ones. The
            // operator's new pick is restored only after a successful save; otherwise the combos
            // stay on the entries that match the grid.
            const int subject = m_subjects->currentIndex();
            const int candidate = m_candidates->currentIndex();
            m_subjects->setCurrentIndex(m_shownSubject);
            m_candidates->setCurrentIndex(m_shownCandidate);
            const bool saved = save();
            if (saved) {
                m_subjects->setCurrentIndex(subject);
                m_candidates->setCurrentIndex(candidate);
            }
            return saved;
        }
        case LeaveChoice::Discard:
            return true;
        case LeaveChoice::Stay:
            break;
    }
    return false;
}

void ScoringPage::subjectChosen(int index) {
    // Refused: the combo goes back to the subject the grid belongs to, with signals blocked so
    // that no second switch starts.
    if (!confirmLeave()) {
        const QSignalBlocker blocker(m_subjects);
        m_subjects->setCurrentIndex(m_shownSubject);
        return;
    }
    resetScorePage();
    // The placeholder or a missing connection leaves the page reset and empty.
    if (index <= 0 || !m_state.connection())
        return;
    ScoreEntryStore store(*m_state.connection(), m_state.currentCode());
    auto candidates = store.candidates(m_subjects->itemText(index));
    if (!candidates) {
        showError(QString::fromStdString(candidates.error()));
        return;
    }
    for (const auto &candidate : candidates.value())
        m_candidates->addItem(candidate.number, candidate.key);
    // Cleared so that chooseCandidate sets a title for the new subject.
    m_state.setPrintTitle({});
    if (m_candidates->count() == 0)
        return;
    // The first candidate of a new subject loads without a further click.
    m_candidates->setCurrentIndex(0);
    chooseCandidate();
}

void ScoringPage::candidateChosen(int index) {
    // Re-picking the candidate being edited neither prompts nor reloads over the typing.
    if (index == m_shownCandidate && hasUnsavedWork())
        return;  // the same candidate: keep what is typed
    if (!confirmLeave()) {
        const QSignalBlocker blocker(m_candidates);
        m_candidates->setCurrentIndex(m_shownCandidate);
        return;
    }
    chooseCandidate();
}

void ScoringPage::chooseCandidate() {
    if (!m_state.connection() || m_candidates->currentIndex() < 0)
        return;
    const QString key = m_candidates->currentData().toString();
    const QString code = m_state.currentCode();
    // A write: it may wait for a web submission holding the file.
    if (auto st = writeWhileWaiting(*m_state.connection(),
                                    [code, key](store::Connection &conn) {
                                        return ScoreEntryStore(conn, code).addMissingJudgeRows(key);
                                    });
        !st)
        showError(QString::fromStdString(st.error()));
    loadScoreSheet();
    // A title that already holds "评分统分表" is kept; only a title without it is replaced.
    if (!m_state.printTitle().contains(QStringLiteral("评分统分表"))) {
        const QString name = m_state.current() ? m_state.current()->name : QString();
        m_state.setPrintTitle(tallySheetTitle(name, m_subjects->currentText()));
    }
    // Emitted even after a failed load, carrying an empty key when nothing is shown.
    emit candidateShown(shownCandidateKey());
}

void ScoringPage::loadScoreSheet() {
    ScoreEntryStore store(*m_state.connection(), m_state.currentCode());
    auto sheetData = store.loadScoreSheet(m_candidates->currentData().toString());
    // On a load error, the grid, the buttons and the baseline stay as they were.
    if (!sheetData) {
        showError(QString::fromStdString(sheetData.error()));
        return;
    }
    m_save->setEnabled(true);
    // Printing needs a printer from setTallyPrinter; until then the button stays off.
    m_print->setEnabled(static_cast<bool>(m_printer));
    showSheet(sheetData.value());
}

std::vector<QStringList> ScoringPage::gridRows() const {
    std::vector<QStringList> rows;
    for (int r = 0; r < m_grid->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m_grid->columnCount(); ++c)
            cells << m_grid->textAt(r, c);
        rows.push_back(cells);
    }
    return rows;
}

void ScoringPage::showRows(const std::vector<QStringList> &rows) {
    m_grid->clearContents();
    // Rows shorter than the column count leave their trailing cells without items.
    m_grid->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        for (int c = 0; c < rows[r].size(); ++c) {
            auto *item = new QTableWidgetItem(rows[r][c]);
            if (c == 0)
                item->setFlags(Qt::ItemIsEnabled);  // the fixed judge-number column
            m_grid->setItem(r, c, item);
        }
    }
}

void ScoringPage::markReplacedCells(const std::vector<ReplacedCell> &cells) {
    for (int r = 0; r < m_grid->rowCount(); ++r) {
        // Column 0 holds the judge numbers and is skipped. A cell matches when its row's judge
        // number and its column title equal a replaced cell's.
        for (int c = 1; c < m_grid->columnCount(); ++c) {
            QTableWidgetItem *item = m_grid->item(r, c);
            const QTableWidgetItem *header = m_grid->horizontalHeaderItem(c);
            const bool replaced =
                std::any_of(cells.begin(), cells.end(), [&](const ReplacedCell &cell) {
                    return cell.judge == m_grid->textAt(r, 0) && header &&
                           cell.column == header->text();
                });
            if (item && replaced) {
                // Highlighted with a tooltip naming the web-submitted score.
                item->setBackground(QColor(255, 230, 120));
                item->setToolTip(QStringLiteral("采用了网页提交的分数"));
            }
        }
    }
}

void ScoringPage::showSheet(const ScoreSheetData &sheet) {
    m_written->setText(sheet.results.written);
    m_rank->setText(sheet.results.rank);
    m_finalScore->setText(sheet.results.finalScore);
    m_highest->setText(sheet.results.highest);
    m_lowest->setText(sheet.results.lowest);

    // Entry is closed first, so an open editor is dropped before the grid is rebuilt under it.
    m_grid->setEntryOpen(false);  // what is loaded is no typing
    m_grid->clear();
    m_grid->setColumnCount(static_cast<int>(sheet.headers.size()));
    m_grid->setHorizontalHeaderLabels(sheet.headers);
    showRows(sheet.rows);
    sizeGridColumns();
    // The baseline is taken after the fill, so hasUnsavedWork reads false right after loading.
    m_loadedRows = sheet.stored;
    m_loadedCells = gridRows();
    m_loadedWritten = m_written->text();
    m_sheetLoaded = true;
    m_shownSubject = m_subjects->currentIndex();
    m_shownCandidate = m_candidates->currentIndex();
    m_grid->setEntryOpen(true);

    m_itemPercents.clear();
    // The chosen item is kept by name across candidates.
    const QString previous = m_items->currentText();
    m_items->clear();
    for (const auto &item : sheet.items) {
        m_itemPercents.push_back(item.percent);
        m_items->addItem(item.name);
    }
    const int keep = m_items->findText(previous);
    // If the previous name still exists, it stays chosen; otherwise the first item is chosen, or
    // none (-1) when the list is empty.
    m_items->setCurrentIndex(keep >= 0 ? keep : (m_items->count() > 0 ? 0 : -1));
    // With no items, every print mode is disabled and the mode falls back to totals.
    updatePrintModes(!sheet.items.empty());
}

void ScoringPage::sizeGridColumns() {
    const QFontMetrics metrics(m_grid->font());
    for (int c = 0; c < m_grid->columnCount(); ++c) {
        const QTableWidgetItem *header = m_grid->horizontalHeaderItem(c);
        // The width is the widest of the title and every cell text, measured in the grid's font.
        int widest = header ? metrics.horizontalAdvance(header->text()) : 0;
        for (int r = 0; r < m_grid->rowCount(); ++r)
            widest = std::max(widest, metrics.horizontalAdvance(m_grid->textAt(r, c)));
        // A column with no text at all gets the header's default width.
        if (widest == 0) {
            m_grid->setColumnWidth(c, m_grid->horizontalHeader()->defaultSectionSize());
            continue;
        }
        // The header's own margins must not cut its title.
        m_grid->setColumnWidth(
            c, std::max(widest + 4, m_grid->horizontalHeader()->sectionSizeHint(c)));
    }
}

void ScoringPage::updatePrintModes(bool haveItems) {
    // A print mode that needs items cannot stay checked when there are none.
    if (!haveItems)
        m_byTotals->setChecked(true);
    for (QRadioButton *mode : {m_byTotals, m_byItem, m_allItems})
        mode->setEnabled(haveItems);
    // The item combo is active only when items exist and the by-item mode is checked.
    setItemChoiceEnabled(haveItems && m_byItem->isChecked());
}

void ScoringPage::setItemChoiceEnabled(bool enabled) {
    setActive(m_items, enabled);
}

void ScoringPage::splitterMoved() {
    const QList<int> sizes = m_splitter->sizes();
    // value() yields 0 for a missing pane.
    const SplitHeights now{sizes.value(0), sizes.value(1)};
    // splitterRule decides the allowed heights from the dragged sizes and from whether web scoring
    // is on.
    const SplitHeights wanted = splitterRule(now, webScoring());
    // Sizes are set only when the rule changes them.
    if (!(wanted == now))
        m_splitter->setSizes({wanted.grid, wanted.group});
}

bool ScoringPage::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_written && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        // Only typed characters are filtered; Backspace, Delete, Enter and shortcuts pass.
        if (text.size() == 1 && text[0].isPrint() && !(key->modifiers() & Qt::ControlModifier) &&
            !acceptWrittenScoreChar(m_written->text(), text[0]))
            return true;
    }
    return shell::WorkPage::eventFilter(watched, event);
}

}  // namespace corvane::desktop::scoring
