/*
 * Builds the roster page: a batch box and a person editor on the left, and on the right a
 * single-selection list of the current interview's judges or candidates, all driven by the free
 * functions of the roster logic. Changing the category relabels the editor, lays out the list
 * columns again, drops any sort and reopens the roster; moving to a row copies that person into
 * the editor through showPerson. A batch, modify or delete runs against the state's connection and
 * shows any refusal; otherwise it goes through finishChange, which reloads subjects, rechecks
 * batch availability and reopens the list on the changed person. m_sortOrder is applied again on
 * every reopen, and signal blockers keep programmatic refills of the boxes and the selection from
 * re-entering the handlers.
 */
#include "desktop/setup/RosterPage.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

#include "desktop/setup/RosterSheetButtons.h"
#include "desktop/shell/AppState.h"
#include "desktop/shell/CutTextToolTips.h"
#include "desktop/shell/InterviewQueries.h"
#include "desktop/shell/Named.h"
#include "gridkit/GridIni.h"
#include "ui/Prompter.h"

namespace corvane::desktop::setup {

using shell::named;

namespace {

// Field and title of the list's first column, also matched by findPerson and copied into the
// subject box by showPerson.
const QString kSubjectField = QStringLiteral("考试科目");

}  // namespace

// The grid gets its model before connectSignals runs, because the selection model that
// connectSignals connects to exists only once a model is set.
RosterPage::RosterPage(shell::AppState &state, QWidget *parent)
    : shell::WorkPage(parent), m_state(state), m_roster(this) {
    setObjectName(QStringLiteral("TabSheet2"));
    m_grid = named(new QTableView, "DBGrid2");
    m_grid->setModel(&m_roster);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // People change only through the editor on the left, never by editing grid cells.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setSectionsClickable(true);
    m_grid->horizontalHeader()->setHighlightSections(false);
    // Long names get the room the columns leave, and a cut one shows whole as a tool tip.
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->setItemDelegate(new shell::CutTextToolTips(m_grid));
    m_left = new QVBoxLayout;
    m_left->addWidget(buildBatchBox());
    m_left->addWidget(buildEditor());
    // The stretch stays last so that addToolBox can insert boxes just above it.
    m_left->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(m_left);
    // Stretch factor 1 gives the grid all the width the left column leaves.
    layout->addWidget(m_grid, 1);
    connectSignals();
}

QWidget *RosterPage::buildBatchBox() {
    auto *box = new QGroupBox(QStringLiteral("成批增加"));
    m_category = named(new QComboBox, "ComboBox3");
    // Judges come first; pageShown relies on index 0 being the judge category.
    m_category->addItems({kJudgeCategory, kCandidateCategory});
    m_subject = named(new QComboBox, "ComboBox9");
    m_subject->setEditable(true);
    // Typed subjects are not added to the list, which changes only through reloadSubjects.
    m_subject->setInsertPolicy(QComboBox::NoInsert);
    m_subject->lineEdit()->setMaxLength(20);
    m_batchSize = named(new QSpinBox, "SpinEdit7");
    // Takes any typed number; the batch refuses the ones out of range with its own message.
    m_batchSize->setRange(0, shell::kTypedNumberLimit);
    m_batchSize->setValue(1);
    m_batchButton = named(new QPushButton(QStringLiteral("成批增加数据")), "BitBtn15");
    m_exportButton = named(new QPushButton(QStringLiteral("导出评委密码")), "BitBtn16");
    m_importButton = named(new QPushButton(QStringLiteral("导入考生数据")), "BitBtn14");
    auto *form = new QFormLayout(box);
    form->addRow(QStringLiteral("数据类别："), m_category);
    form->addRow(QStringLiteral("考试科目："), m_subject);
    form->addRow(QStringLiteral("增加人员总数："), m_batchSize);
    form->addRow(m_batchButton);
    auto *exchange = new QHBoxLayout;
    exchange->addWidget(m_exportButton);
    exchange->addWidget(m_importButton);
    form->addRow(exchange);
    return box;
}

QWidget *RosterPage::buildEditor() {
    auto *box = new QGroupBox(QStringLiteral("修改人员"));
    m_keyEdit = named(new QLineEdit, "Edit9");
    m_keyEdit->setReadOnly(true);
    // Shown as a field nobody types into, and never given the focus.
    m_keyEdit->setFocusPolicy(Qt::NoFocus);
    // Painting the base in the window colour makes the box look inert while its text stays
    // readable.
    QPalette readOnly = m_keyEdit->palette();
    readOnly.setColor(QPalette::Base, readOnly.color(QPalette::Window));
    m_keyEdit->setPalette(readOnly);
    m_number = named(new QSpinBox, "SpinEdit1");
    // Takes any typed number; "修改记录" refuses the ones out of range with its message.
    m_number->setRange(0, shell::kTypedNumberLimit);
    m_nameEdit = named(new QLineEdit, "Edit2");
    m_nameEdit->setMaxLength(20);
    m_scoreEdit = named(new QLineEdit, "Edit8");
    // Digits and one decimal point only.
    m_scoreEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]*\\.?[0-9]*")), m_scoreEdit));
    // Input methods are off for the score box, so typed characters go straight to the validator.
    m_scoreEdit->setAttribute(Qt::WA_InputMethodEnabled, false);
    // These three labels are renamed by changeCategory for judges or candidates.
    m_numberLabel = named(new QLabel, "LabelNumber");
    m_nameLabel = named(new QLabel, "LabelName");
    m_scoreLabel = named(new QLabel, "LabelScore");
    m_modifyButton = named(new QPushButton(QStringLiteral("修改记录")), "BitBtn4");
    setDefaultButton(m_modifyButton, box);
    m_modifyButton->setDefault(true);
    m_deleteButton = named(new QPushButton(QStringLiteral("删除记录")), "BitBtn6");
    auto *form = new QFormLayout(box);
    form->addRow(QStringLiteral("系统自动编号："), m_keyEdit);
    form->addRow(m_numberLabel, m_number);
    form->addRow(m_nameLabel, m_nameEdit);
    form->addRow(m_scoreLabel, m_scoreEdit);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_modifyButton);
    buttons->addWidget(m_deleteButton);
    form->addRow(buttons);
    return box;
}

void RosterPage::connectSignals() {
    connect(m_category, &QComboBox::currentIndexChanged, this, &RosterPage::changeCategory);
    // currentTextChanged fires on every typed character too, so batch availability is queried
    // again as the subject is edited.
    connect(m_subject, &QComboBox::currentTextChanged, this, &RosterPage::refreshBatchAvailability);
    // Trims the subject when editing ends; setting it only when it differs avoids another text
    // change and another availability query.
    connect(m_subject->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        const QString trimmed = m_subject->currentText().trimmed();
        if (trimmed != m_subject->currentText()) {
            m_subject->setCurrentText(trimmed);
        }
    });
    // The editor follows the current row and the delete button follows the selection, because a
    // row can stay current without being selected (see selectedKey).
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { showPerson(); });
    connect(m_grid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { m_deleteButton->setEnabled(!selectedKey().isEmpty()); });
    // Typing a number jumps to the person with that number in the shown subject; findPerson
    // ignores values not typed by the user.
    connect(m_number, &QSpinBox::valueChanged, this, &RosterPage::findPerson);
    connect(m_batchButton, &QPushButton::clicked, this, &RosterPage::batchAdd);
    connect(m_modifyButton, &QPushButton::clicked, this, &RosterPage::modifyPerson);
    connect(m_deleteButton, &QPushButton::clicked, this, &RosterPage::deletePerson);
    // The spreadsheet exchange of the roster.
    m_sheets = new RosterSheetButtons(m_state, this);
    connect(m_exportButton, &QPushButton::clicked, this,
            [this] { m_sheets->exportRoster(showingCandidates()); });
    connect(m_importButton, &QPushButton::clicked, m_sheets, &RosterSheetButtons::importCandidates);
    // After an import the list is reopened so the new candidates appear.
    connect(m_sheets, &RosterSheetButtons::imported, this, [this] { reopenRoster(); });
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &RosterPage::sortByColumn);
}

QString RosterPage::category() const {
    return m_category->currentText();
}

bool RosterPage::showingCandidates() const {
    return category() == kCandidateCategory;
}

// Both boxes are reset under blockers so no handler runs on half-set state; changeCategory is then
// called once to relabel the editor and open the judges.
void RosterPage::pageShown() {
    {
        const QSignalBlocker blocker(m_subject);
        m_subject->clear();
        m_subject->setCurrentText(QString());
    }
    {
        const QSignalBlocker blocker(m_category);
        m_category->setCurrentIndex(0);
    }
    changeCategory();
}

// count() - 1 is the stretch added by the constructor, so each box lands just above it, in the
// order added.
void RosterPage::addToolBox(QWidget *box) {
    m_left->insertWidget(m_left->count() - 1, box);
}

void RosterPage::reloadSubjects() {
    store::Connection *conn = m_state.connection();
    // With no connection the subject list is left as it is.
    if (conn == nullptr) {
        return;
    }
    auto subjects = shell::loadSubjects(*conn, m_state.currentCode());
    if (!subjects) {
        reportError({}, subjects.error());
        return;
    }
    // The typed text is saved before clear() and put back after the refill; the blocker keeps the
    // refill from triggering availability queries.
    const QString text = m_subject->currentText();
    const QSignalBlocker blocker(m_subject);
    m_subject->clear();
    m_subject->addItems(*subjects);
    m_subject->setCurrentText(text);
}

void RosterPage::changeCategory() {
    const bool candidates = showingCandidates();
    if (candidates) {
        reloadSubjects();
        // The first subject is chosen silently, since refreshBatchAvailability runs below anyway.
        if (m_subject->count() > 0) {
            const QSignalBlocker blocker(m_subject);
            m_subject->setCurrentIndex(0);
        }
    }
    // Subjects, written scores and import apply only to candidates.
    m_subject->setEnabled(candidates);
    m_scoreEdit->setEnabled(candidates);
    m_importButton->setEnabled(candidates);
    m_exportButton->setText(candidates ? QStringLiteral("导出考生数据")
                                       : QStringLiteral("导出评委密码"));
    m_numberLabel->setText(candidates ? QStringLiteral("考生序号：")
                                      : QStringLiteral("评委序号："));
    m_nameLabel->setText(candidates ? QStringLiteral("考生姓名：") : QStringLiteral("评委姓名："));
    // For judges the score box holds the login password.
    m_scoreLabel->setText(candidates ? QStringLiteral("笔试得分：") : QStringLiteral("登录密码："));
    refreshBatchAvailability();
    // A sort chosen in the other category is dropped before the list is rebuilt.
    m_sortOrder.clear();
    // For judges the fourth column pairs 面试得分 with 登录密码; showPerson reads the 面试得分 field into the
    // box labelled 登录密码.
    m_roster.setColumns({{kSubjectField, kSubjectField},
                         {QStringLiteral("序号"), QStringLiteral("序号")},
                         {QStringLiteral("姓名"), QStringLiteral("姓名")},
                         candidates ? shell::RecordsetModel::ColumnSpec{QStringLiteral("笔试得分"),
                                                                        QStringLiteral("笔试得分")}
                                    : shell::RecordsetModel::ColumnSpec{
                                          QStringLiteral("面试得分"), QStringLiteral("登录密码")}});
    // Judges have no subject, so the first column is hidden for them.
    m_grid->setColumnHidden(0, !candidates);
    if (candidates) {
        // The subject column is made 50 px wider than the name column, e.g. 100 px gives 150 px.
        m_grid->setColumnWidth(0, m_grid->columnWidth(2) + 50);
    }
    reopenRoster();
}

void RosterPage::refreshBatchAvailability() {
    store::Connection *conn = m_state.connection();
    if (conn == nullptr) {
        return;
    }
    // The subject box text is passed for judges too, where the box is disabled.
    auto free = batchAvailable(*conn, m_state.currentCode(), category(), m_subject->currentText());
    if (!free) {
        reportError({}, free.error());
        return;
    }
    m_batchSize->setEnabled(*free);
    m_batchButton->setEnabled(*free);
    // A closed batch shows no number: one left from an earlier batch or category would read as
    // the size of what exists.
    if (!*free) {
        m_batchSize->clear();
    } else if (m_batchSize->text().isEmpty()) {
        m_batchSize->setValue(1);
    }
}

// With no connection or a failed query the list is emptied rather than left showing stale rows.
void RosterPage::reopenRoster(const QString &selectKey) {
    store::Connection *conn = m_state.connection();
    store::Recordset roster;
    if (conn != nullptr) {
        auto rs = openRoster(*conn, m_state.currentCode(), category());
        if (!rs) {
            reportError({}, rs.error());
        } else {
            roster = std::move(*rs);
        }
    }
    // The stored sort is applied again to each freshly opened recordset.
    if (!m_sortOrder.isEmpty()) {
        (void)roster.sort(m_sortOrder.toStdString());  // the order was accepted when it was chosen
    }
    {
        // Selection signals are blocked while the model is replaced, so showPerson runs once at
        // the end instead of once per change.
        const QSignalBlocker blocker(m_grid->selectionModel());
        m_roster.setRecordset(std::move(roster));
        // Defaults to the first row, or no row for an empty list.
        int row = m_roster.rowCount() > 0 ? 0 : -1;
        // An empty key keeps the first row; otherwise the row with that 自动编号 is chosen, and if
        // none has it the first row stays.
        for (int r = 0; !selectKey.isEmpty() && r < m_roster.rowCount(); ++r) {
            if (m_roster.text(r, QStringLiteral("自动编号")) == selectKey) {
                row = r;
            }
        }
        if (row >= 0) {
            m_grid->selectRow(row);
        }
    }
    showPerson();
}

void RosterPage::showPerson() {
    // Set only while batchAdd stores its batch.
    if (m_suspendShowPerson) {
        return;
    }
    // Blocking the number box keeps setValue from calling findPerson.
    const QSignalBlocker numberBlocker(m_number);
    const QModelIndex current = m_grid->currentIndex();
    // With no rows or no current row the editor shows number 1, no name or key, score 0, and both
    // buttons are off.
    if (m_roster.rowCount() == 0 || !current.isValid()) {
        m_number->setValue(1);
        m_nameEdit->clear();
        m_keyEdit->clear();
        m_scoreEdit->setText(QStringLiteral("0"));
        m_modifyButton->setEnabled(false);
        m_deleteButton->setEnabled(false);
        return;
    }
    const int row = current.row();
    m_keyEdit->setText(m_roster.text(row, QStringLiteral("自动编号")));
    m_number->setValue(m_roster.text(row, QStringLiteral("序号")).toInt());
    // The subject box follows the row even for judges, whose subject column is hidden.
    m_subject->setCurrentText(m_roster.text(row, kSubjectField));
    m_nameEdit->setText(m_roster.text(row, QStringLiteral("姓名")));
    m_scoreEdit->setText(m_roster.text(
        row, showingCandidates() ? QStringLiteral("笔试得分") : QStringLiteral("面试得分")));
    {
        // The category box follows the row under a blocker, so changeCategory does not rebuild the
        // list.
        const QSignalBlocker categoryBlocker(m_category);
        m_category->setCurrentText(m_roster.text(row, QStringLiteral("类别")));
    }
    m_modifyButton->setEnabled(true);
    // Delete needs a highlighted row, not just a current one.
    m_deleteButton->setEnabled(!selectedKey().isEmpty());
}

void RosterPage::findPerson(int number) {
    // Only a number typed by the user searches; programmatic values leave the selection alone.
    if (!m_number->hasFocus()) {
        return;
    }
    // The first row with the shown subject and that number is selected; with no match the
    // selection stays.
    for (int r = 0; r < m_roster.rowCount(); ++r) {
        if (m_roster.text(r, kSubjectField) == m_subject->currentText() &&
            m_roster.text(r, QStringLiteral("序号")).toInt() == number) {
            m_grid->selectRow(r);
            return;
        }
    }
}

void RosterPage::batchAdd() {
    store::Connection *conn = m_state.connection();
    if (conn == nullptr) {
        return;
    }
    // showPerson does nothing while the batch is stored.
    m_suspendShowPerson = true;
    auto result = setup::batchAdd(
        *conn, {m_state.currentCode(), category(), m_subject->currentText(), m_batchSize->value()});
    m_suspendShowPerson = false;
    if (!result) {
        reportError(QStringLiteral("增加时错误："), result.error());
        return;
    }
    if (showRefusal(*result)) {
        return;
    }
    finishChange(*result);
}

bool RosterPage::showRefusal(const RosterOutcome &outcome) {
    if (outcome.refusal.isEmpty()) {
        return false;
    }
    m_state.prompter().information(this, outcome.refusal);
    // A refusal that concerns the subject puts the cursor in the subject box.
    if (outcome.focusSubject) {
        m_subject->setFocus();
    }
    return true;
}

void RosterPage::modifyPerson() {
    store::Connection *conn = m_state.connection();
    const auto &current = m_state.current();
    // A person must be shown and an interview must be current.
    if (conn == nullptr || m_keyEdit->text().isEmpty() || !current) {
        return;
    }
    // The number range is checked here, before anything is stored, and the cursor goes back to the
    // number box.
    if (const QString refusal = numberRangeRefusal(category(), m_number->value());
        !refusal.isEmpty()) {
        m_state.prompter().information(this, refusal);
        m_number->setFocus();
        return;
    }
    // The percentages come from the current interview; for judges the score box text is the
    // password.
    const PersonEdit edit{
        current->code,          m_keyEdit->text(),  category(),          m_subject->currentText(),
        m_number->value(),      m_nameEdit->text(), m_scoreEdit->text(), current->interviewPercent,
        current->writtenPercent};
    auto result = setup::modifyPerson(*conn, edit);
    if (!result) {
        reportError(QStringLiteral("修改时错误："), result.error());
        // After a failure the list reopens on the same person, so the editor shows the stored
        // values again.
        reopenRoster(edit.key);
        return;
    }
    if (showRefusal(*result)) {
        return;
    }
    // Each note is shown in turn before the page is refreshed.
    for (const QString &note : result->notes) {
        m_state.prompter().information(this, note);
    }
    finishChange(*result);
}

// Only a row the list shows highlighted may be deleted: a click below the rows clears the
// highlight but leaves the last row current.
QString RosterPage::selectedKey() const {
    // With single selection at most one row is selected; its 自动编号 field is the key.
    const QModelIndexList rows = m_grid->selectionModel()->selectedRows();
    return rows.isEmpty() ? QString()
                          : m_roster.text(rows.first().row(), QStringLiteral("自动编号"));
}

void RosterPage::deletePerson() {
    store::Connection *conn = m_state.connection();
    // The selected row decides what is deleted, not the key shown in the editor.
    const QString key = selectedKey();
    if (conn == nullptr || key.isEmpty()) {
        return;
    }
    auto result = setup::deletePerson(*conn, m_state.currentCode(), key);
    if (!result) {
        reportError(QStringLiteral("删除时错误："), result.error());
    } else if (!result->refusal.isEmpty()) {
        m_state.prompter().information(this, result->refusal);
    } else {
        // On success finishChange reopens the list on the outcome's person; after an error or a
        // refusal the list reopens on its first row.
        finishChange(*result);
        return;
    }
    reopenRoster();
}

// Subjects are reloaded first so the box holds any new subject, then the judge layout is erased if
// judges changed, availability is rechecked, and the list reopens on the outcome's person.
void RosterPage::finishChange(const RosterOutcome &outcome) {
    reloadSubjects();
    if (outcome.judgesChanged) {
        eraseJudgeLayout();
    }
    refreshBatchAvailability();
    reopenRoster(outcome.personKey);
}

void RosterPage::sortByColumn(int column) {
    // Clicks outside the configured columns do nothing.
    if (column < 0 || column >= m_roster.columnSpecs().size()) {
        return;
    }
    const SortChoice choice = nextRosterSort(m_sortOrder, m_roster.columnSpecs()[column].field);
    // The new order is tried on the shown recordset first; if it fails, the old order and header
    // colours stay.
    if (Status st = m_roster.recordset().sort(choice.order.toStdString()); !st) {
        reportError({}, st.error());
        return;
    }
    m_sortOrder = choice.order;
    m_roster.clearHeaderStyles();
    // The sorted column's title turns red for ascending and blue for descending.
    m_roster.setHeaderStyle(column, choice.ascending ? QColor(Qt::red) : QColor(Qt::blue), true);
    reopenRoster(m_keyEdit->text());  // the list stays on the person shown
}

void RosterPage::eraseJudgeLayout() {
    const std::string ini =
        (m_state.programDir() + QString::fromLatin1(gridkit::kGridIniFileName)).toStdString();
    // The section is the fixed prefix followed by the interview code, so only this interview's
    // saved layout is erased.
    if (!gridkit::EraseLayoutSection(ini, "DBGridEh1" + m_state.currentCode().toStdString())) {
        reportError({}, gridkit::EraseLayoutFailedText(ini));
    }
}

// An empty prefix shows the error text alone.
void RosterPage::reportError(const QString &prefix, const std::string &error) {
    m_state.prompter().error(this, prefix + QString::fromStdString(error));
}

}  // namespace corvane::desktop::setup
