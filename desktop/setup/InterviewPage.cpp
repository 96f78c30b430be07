/*
 * Builds and drives the first setup page. A left box switches between selecting a stored interview
 * and adding a new one, a right box holds the web-scoring options, and the structure item box sits
 * beneath. The two mode radios decide which controls are enabled: their toggled signals run
 * enterSelectMode or enterAddMode, and m_selectMode records which of them last ran fully. m_list
 * mirrors the selector item by item. makeCurrent copies the chosen entry into the controls and
 * into AppState's current interview, then the structure box reloads. Database work goes through
 * InterviewLogic over AppState's connection, and failures are shown through the prompter.
 */
#include "desktop/setup/InterviewPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "desktop/setup/StructureItemBox.h"
#include "desktop/shell/AppState.h"
#include "desktop/shell/InterviewQueries.h"
#include "desktop/shell/Named.h"
#include "gridkit/GridIni.h"
#include "ui/Prompter.h"

namespace corvane::desktop::setup {

using shell::named;

namespace {

QPushButton *button(const QString &text, const char *name) {
    return named(new QPushButton(text), name);
}

QSpinBox *spin(int low, int high, const char *name) {
    auto *box = named(new QSpinBox, name);
    box->setRange(low, high);
    return box;
}

// Flips a radio button off even though it is the checked one of an exclusive pair.
void uncheck(QRadioButton *radio) {
    radio->setAutoExclusive(false);
    radio->setChecked(false);
    radio->setAutoExclusive(true);
}

}  // namespace

InterviewPage::InterviewPage(shell::AppState &state, QWidget *parent)
    : shell::WorkPage(parent), m_state(state) {
    setObjectName(QStringLiteral("TabSheet1"));
    // setDefaultButton needs the box's save button, so the structure box is created before the
    // rest of the page.
    m_structureBox = new StructureItemBox(m_state);
    setDefaultButton(m_structureBox->saveButton(), m_structureBox);
    auto *top = new QHBoxLayout;
    top->addWidget(buildInterviewBox(), 3);
    top->addWidget(buildWebBox(), 2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_structureBox, 1);
    connectSignals();
    // No interview yet: neither mode; the first interview is added at once.
    uncheck(m_selectRadio);
    uncheck(m_addRadio);
    // No interview is loaded yet, so every select-mode and web control starts disabled.
    // loadInterviews later checks a radio, and that radio's toggled handler enables the right set.
    m_selector->setEnabled(false);
    m_deleteButton->setEnabled(false);
    m_webCheck->setEnabled(false);
    m_averageRadio->setEnabled(false);
    m_structureRadio->setEnabled(false);
    m_storeWebButton->setEnabled(false);
    m_interviewPercent->setValue(100);
    m_writtenPercent->setValue(0);
}

QWidget *InterviewPage::buildInterviewBox() {
    auto *box = new QGroupBox(QStringLiteral("面试名称"));
    m_selectRadio = named(new QRadioButton(QStringLiteral("选择面试")), "RadioButton2");
    m_selector = named(new QComboBox, "ComboBox1");
    m_addRadio = named(new QRadioButton(QStringLiteral("新增面试")), "RadioButton1");
    m_nameEdit = named(new QLineEdit, "Edit1");
    m_nameEdit->setMaxLength(120);
    // The page filters the name box's key presses so that Enter adds the interview.
    m_nameEdit->installEventFilter(this);
    // Both boxes take any typed number; "增加面试" refuses the ones out of range.
    m_interviewPercent = spin(0, shell::kTypedNumberLimit, "SpinEdit2");
    m_writtenPercent = spin(0, shell::kTypedNumberLimit, "SpinEdit4");
    m_addButton = button(QStringLiteral("增加面试"), "BitBtn1");
    m_deleteButton = button(QStringLiteral("删除面试"), "BitBtn2");
    // The group, owned by the box, makes the two mode radios exclusive of each other. The
    // result-type radios get a group of their own, so the two pairs do not affect each other.
    auto *modes = new QButtonGroup(box);
    modes->addButton(m_selectRadio);
    modes->addButton(m_addRadio);
    auto *grid = new QGridLayout(box);
    grid->addWidget(m_selectRadio, 0, 0);
    grid->addWidget(m_selector, 0, 1, 1, 3);
    grid->addWidget(m_addRadio, 1, 0);
    grid->addWidget(m_nameEdit, 1, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("面试百分比：")), 2, 0);
    grid->addWidget(m_interviewPercent, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("笔试百分比：")), 2, 2);
    grid->addWidget(m_writtenPercent, 2, 3);
    grid->addWidget(m_addButton, 3, 1);
    grid->addWidget(m_deleteButton, 3, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    return box;
}

QWidget *InterviewPage::buildWebBox() {
    auto *box = new QGroupBox(QStringLiteral("网页打分"));
    m_webCheck = named(new QCheckBox(QStringLiteral("允许评委通过网页打分和计时")), "CheckBox1");
    m_averageRadio =
        named(new QRadioButton(QStringLiteral("显示成绩为评委总分的平均分")), "RadioButton6");
    m_structureRadio =
        named(new QRadioButton(QStringLiteral("显示成绩为面试单项结构的平均分")), "RadioButton7");
    m_storeWebButton = button(QStringLiteral("修改左侧选择"), "BitBtn17");
    auto *types = new QButtonGroup(box);
    types->addButton(m_averageRadio);
    types->addButton(m_structureRadio);
    auto *layout = new QVBoxLayout(box);
    layout->addWidget(m_webCheck);
    layout->addWidget(m_averageRadio);
    layout->addWidget(m_structureRadio);
    layout->addWidget(m_storeWebButton);
    layout->addStretch();
    return box;
}

void InterviewPage::connectSignals() {
    // Only the radio being turned on acts. The one turned off emits toggled(false), which is
    // ignored, so each mode switch runs one enter function.
    connect(m_selectRadio, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            enterSelectMode();
        }
    });
    connect(m_addRadio, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            enterAddMode();
        }
    });
    // activated fires only on a user's choice, not on setCurrentIndex from code, so reloads and
    // deletes do not pass through pickInterview or emit interviewPicked.
    connect(m_selector, &QComboBox::activated, this, &InterviewPage::pickInterview);
    connect(m_addButton, &QPushButton::clicked, this, &InterviewPage::addInterview);
    connect(m_deleteButton, &QPushButton::clicked, this, &InterviewPage::deleteInterview);
    connect(m_storeWebButton, &QPushButton::clicked, this, &InterviewPage::storeWebOptions);
    // Every change of the tick goes to AppState at once, including changes made from code by
    // showWebOptions and enterAddMode, before 修改左侧选择 stores anything.
    connect(m_webCheck, &QCheckBox::toggled, this,
            [this](bool on) { m_state.setWebScoringTicked(on); });
}

// Enter in the new interview's name box adds the interview, and goes no further.
bool InterviewPage::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_nameEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Both Return and keypad Enter count, and the key is swallowed even while the add button
        // is disabled.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (m_addButton->isEnabled()) {
                m_addButton->click();
            }
            return true;
        }
    }
    return shell::WorkPage::eventFilter(watched, event);
}

// ---- interviews ----

void InterviewPage::loadInterviews(const QString &keepCode) {
    store::Connection *conn = m_state.connection();
    // Without a connection, the result becomes the connection error, so the selector is emptied
    // and the error is reported just as for a failed query.
    auto list = conn ? loadInterviewList(*conn)
                     : Result<InterviewList>(Error{m_state.connectionError().toStdString()});
    // The selector and m_list are cleared together and refilled from the same list, so index i
    // keeps matching.
    m_selector->clear();
    m_list.clear();
    if (!list) {
        m_state.prompter().error(this, QString::fromStdString(list.error()));
    } else {
        m_list = *list;
    }
    for (const InterviewEntry &entry : m_list) {
        m_selector->addItem(entry.name);
    }
    if (!m_list.isEmpty()) {
        int index = 0;
        // The index falls back to 0, the newest interview, when keepCode is empty or no longer
        // listed.
        for (int i = 0; i < m_list.size() && !keepCode.isEmpty(); ++i) {
            if (m_list[i].code == keepCode) {
                index = i;
                break;
            }
        }
        m_selector->setCurrentIndex(index);
        // Checking a radio that is already on emits no toggled signal, so enterSelectMode is
        // called directly to refresh the controls and the current interview.
        if (m_selectRadio->isChecked()) {
            enterSelectMode();
        } else {
            m_selectRadio->setChecked(true);
        }
    } else if (m_selectMode) {
        // A reload that finds no interview (an undone import) leaves nothing to select.
        m_state.setCurrent(std::nullopt);
        m_addRadio->setChecked(true);
    }
    // This runs in every branch, so the structure box follows even a failed or empty load.
    m_structureBox->reopenItems();
}

void InterviewPage::enterSelectMode() {
    // With nothing to select, the page switches to add mode instead. That radio's handler runs
    // enterAddMode, and m_selectMode stays false.
    if (m_selector->count() == 0) {
        m_addRadio->setChecked(true);
        m_nameEdit->setFocus();
        return;
    }
    m_selectMode = true;
    m_addButton->setEnabled(false);
    m_nameEdit->setEnabled(false);
    m_deleteButton->setEnabled(true);
    m_selector->setEnabled(true);
    m_interviewPercent->setEnabled(false);
    m_writtenPercent->setEnabled(false);
    m_webCheck->setEnabled(true);
    m_averageRadio->setEnabled(true);
    m_structureRadio->setEnabled(true);
    m_storeWebButton->setEnabled(true);
    // currentIndex is -1 only on an empty selector, which the check above has already excluded.
    makeCurrent(m_selector->currentIndex());
}

void InterviewPage::enterAddMode() {
    m_selectMode = false;
    m_selector->setEnabled(false);
    m_nameEdit->setEnabled(true);
    m_addButton->setEnabled(true);
    m_deleteButton->setEnabled(false);
    m_interviewPercent->setEnabled(true);
    m_writtenPercent->setEnabled(true);
    // A new interview starts at 100 percent interview and 0 percent written, the same as
    // InterviewEntry's defaults.
    m_interviewPercent->setValue(100);
    m_writtenPercent->setValue(0);
    // The web controls show what insertInterview will store: web scoring off and the average type.
    // Unticking also reaches AppState through the check box's handler.
    m_webCheck->setChecked(false);
    m_webCheck->setEnabled(false);
    m_averageRadio->setChecked(true);
    m_averageRadio->setEnabled(false);
    m_structureRadio->setEnabled(false);
    m_storeWebButton->setEnabled(false);
}

void InterviewPage::makeCurrent(int index) {
    // An index out of range, -1 included, leaves the page and AppState as they were.
    if (index < 0 || index >= m_list.size()) {
        return;
    }
    const InterviewEntry &entry = m_list[index];
    m_interviewPercent->setValue(entry.interviewPercent);
    m_writtenPercent->setValue(entry.writtenPercent);
    showWebOptions(entry);
    // AppState gets the entry with 允许网页 turned into a bool, which is true only for exactly kYes.
    m_state.setCurrent(shell::InterviewInfo{entry.code, entry.name, entry.interviewPercent,
                                            entry.writtenPercent, entry.webAllowed == kYes,
                                            entry.resultType});
    m_structureBox->reopenItems();
}

void InterviewPage::showWebOptions(const InterviewEntry &entry) {
    m_webCheck->setChecked(entry.webAllowed == kYes);
    // Any stored result type other than kAverageType shows as the structure choice.
    if (entry.resultType == kAverageType) {
        m_averageRadio->setChecked(true);
    } else {
        m_structureRadio->setChecked(true);
    }
}

void InterviewPage::addInterview() {
    const QString name = m_nameEdit->text().trimmed();
    QStringList names;
    // Duplicates are checked against the selector texts, which hold the names in m_list.
    for (int i = 0; i < m_selector->count(); ++i) {
        names.append(m_selector->itemText(i));
    }
    const auto check =
        checkNewInterview(name, m_interviewPercent->value(), m_writtenPercent->value(), names);
    if (check != NewInterviewCheck::Ok) {
        // A blank name is refused silently.
        if (check == NewInterviewCheck::BlankName) {
            return;
        }
        m_state.prompter().information(this, newInterviewMessage(check));
        (check == NewInterviewCheck::DuplicateName ? static_cast<QWidget *>(m_nameEdit)
                                                   : m_interviewPercent)
            ->setFocus();
        return;
    }
    m_nameEdit->setText(name);
    // The code is taken at the moment of adding. A second add within the same second fails in
    // insertInterview with its own message.
    const InterviewEntry entry{
        name, newInterviewCode(), m_interviewPercent->value(), m_writtenPercent->value(),
        kNo,  kAverageType};
    store::Connection *conn = m_state.connection();
    const Status st = conn ? insertInterview(*conn, entry)
                           : Status(Error{m_state.connectionError().toStdString()});
    if (!st) {
        reportError(QStringLiteral("新增时错误："), st.error());
        return;
    }
    // The new entry goes last in both m_list and the selector, so index i still matches.
    m_list.append(entry);
    m_selector->addItem(name);
    m_selector->setCurrentIndex(m_selector->count() - 1);
    // This follows the same rule as in loadInterviews: if the select radio is already on, refresh
    // directly.
    if (m_selectRadio->isChecked()) {
        enterSelectMode();
    } else {
        m_selectRadio->setChecked(true);
    }
    m_nameEdit->clear();
}

void InterviewPage::deleteInterview() {
    const int index = m_selector->currentIndex();
    store::Connection *conn = m_state.connection();
    // The delete runs only in select mode, with a valid entry and an open connection; otherwise
    // the click does nothing and shows no error.
    if (!m_selectMode || index < 0 || index >= m_list.size() || conn == nullptr) {
        return;
    }
    // The entry is copied, not referenced, because it is removed from m_list below while its name
    // and code are still needed.
    const InterviewEntry entry = m_list[index];
    if (!m_state.prompter().question(
            this, QStringLiteral("是否删除面试为：") + entry.name +
                      QStringLiteral("的所有数据？一旦删除不能恢复，是则删除！"))) {
        return;
    }
    // The name is qualified because the unqualified one would be this member function.
    if (Status st = setup::deleteInterview(*conn, entry.code); !st) {
        reportError({}, st.error());
        return;
    }
    m_selector->removeItem(index);
    m_list.removeAt(index);
    // Each interview has two sections in the grid ini file in the program directory, named by grid
    // name followed by the code. The first failed erase is reported and stops the loop; the
    // database delete has already happened.
    const std::string ini =
        (m_state.programDir() + QString::fromLatin1(gridkit::kGridIniFileName)).toStdString();
    for (const char *layout : {"DBGridEh1", "DBGridEh1JG"}) {
        if (!gridkit::EraseLayoutSection(ini, layout + entry.code.toStdString())) {
            reportError({}, gridkit::EraseLayoutFailedText(ini));
            break;
        }
    }
    // The deleted interview stops being current before a neighbour is made current.
    m_state.setCurrent(std::nullopt);
    // Deleting entry 1 of 3 leaves 2, so the entry that followed, now at index 1, is selected.
    // Deleting entry 2 of 3 selects the new last entry, index 1.
    const int next = indexAfterDelete(index, static_cast<int>(m_list.size()));
    if (next >= 0) {
        m_selector->setCurrentIndex(next);
        // setCurrentIndex from code does not fire activated, so makeCurrent is called directly.
        makeCurrent(next);
        return;
    }
    m_selector->setCurrentIndex(-1);
    // With none left, the page goes to add mode, and the structure box reloads for no interview.
    m_addRadio->setChecked(true);
    m_interviewPercent->setValue(100);
    m_writtenPercent->setValue(0);
    m_nameEdit->setFocus();
    m_structureBox->reopenItems();
}

void InterviewPage::pickInterview(int index) {
    // A pick outside select mode or beyond m_list is ignored.
    if (!m_selectMode || index < 0 || index >= m_list.size()) {
        return;
    }
    makeCurrent(index);
    // The signal is emitted after makeCurrent, so AppState already holds the picked interview when
    // listeners run.
    emit interviewPicked(m_list[index].name);
}

void InterviewPage::storeWebOptions() {
    const int index = m_selector->currentIndex();
    store::Connection *conn = m_state.connection();
    if (!m_selectMode || index < 0 || index >= m_list.size() || conn == nullptr) {
        return;
    }
    const QString code = m_list[index].code;
    // The structure item count decides whether the structure result type may be stored.
    auto items = shell::countStructureItems(*conn, code);
    if (!items) {
        reportError({}, items.error());
        return;
    }
    const QString web = m_webCheck->isChecked() ? kYes : kNo;
    const QString type = webResultType(m_structureRadio->isChecked(), *items);
    // If structure was chosen with no items, the radio goes back to the average one, so the page
    // shows what gets stored.
    if (type == kAverageType) {
        m_averageRadio->setChecked(true);
    }
    if (Status st = setup::storeWebOptions(*conn, code, web, type); !st) {
        reportError({}, st.error());
        return;
    }
    // The cached entry changes only after a successful write, so a failed store leaves m_list as
    // it was.
    m_list[index].webAllowed = web;
    m_list[index].resultType = type;
    // AppState's current interview is refreshed only when it is this one: the copy is changed and
    // then set back.
    if (auto current = m_state.current(); current && current->code == code) {
        current->webAllowed = web == kYes;
        current->resultType = type;
        m_state.setCurrent(current);
    }
}

void InterviewPage::reportError(const QString &prefix, const std::string &error) {
    // The prefix may be empty; the store's message follows it.
    m_state.prompter().error(this, prefix + QString::fromStdString(error));
}

}  // namespace corvane::desktop::setup
