/*
 * Builds the record filter dialog for a results grid and applies its conditions as the grid
 * dataset's filter. The column list feeds chosenField, which maps a caption to a field name, and
 * FillValueList offers up to 50 distinct values of that field. AddCondition turns the column,
 * comparison and value into one line of filter text, joined to earlier lines by "and" or "or".
 * ApplyFilter compiles the whole text through RecordFilter and hands it to the grid. If that
 * fails, it puts back the filter the dialog was given and keeps the dialog open.
 */
#include "gridkit/TFormSetColor.h"

#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>

#include "gridkit/FilterExpression.h"
#include "ui/Prompter.h"

namespace corvane::gridkit {

namespace {

// Caps the distinct values FillValueList reads into the value list; the scan stops as soon as this
// many are collected.
constexpr int kMaxOfferedValues = 50;

// An editable list that drops down its matching entries while the operator types.
QComboBox *typingCombo(QWidget *parent, const QString &name) {
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    // Popup completion shows the matching entries while typing, and NoInsert keeps typed text out
    // of the list itself.
    box->completer()->setCompletionMode(QCompleter::PopupCompletion);
    return box;
}

}  // namespace

QString OperatorWord(const QString &caption) {
    // Built once on first call; a caption must match exactly, untrimmed, or the result is empty.
    static const QList<std::pair<QString, QString>> words = {
        {QStringLiteral("包含"), QStringLiteral("like")},
        {QStringLiteral("不包含"), QStringLiteral("not like")},
        {QStringLiteral("等于"), QStringLiteral("=")},
        {QStringLiteral("不等于"), QStringLiteral("<>")},
        {QStringLiteral("大于"), QStringLiteral(">")},
        {QStringLiteral("小于"), QStringLiteral("<")},
        {QStringLiteral("大于或等于"), QStringLiteral(">=")},
        {QStringLiteral("小于或等于"), QStringLiteral("<=")},
        {QStringLiteral("并且"), QStringLiteral("and")},
        {QStringLiteral("或者"), QStringLiteral("or")},
    };
    for (const auto &[text, word] : words) {
        if (text == caption) {
            return word;
        }
    }
    return {};
}

QString QuotedFilterValue(const QString &value, const QString &word) {
    QString v = value;
    if (word == QStringLiteral("like") || word == QStringLiteral("not like")) {
        // The "%" signs are added before quotes are doubled, so a value O'Brien under "like"
        // becomes '%O''Brien%'.
        v = QLatin1Char('%') + v + QLatin1Char('%');
    }
    v.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

DatasetFilter RecordFilter(const QString &text) {
    const std::string utf8 = text.toStdString();
    // The UTF-8 copy is captured by value, so the filter does not depend on the dialog's QString.
    // A compile error comes back as an Error instead of a predicate.
    return {text, [utf8](const store::Recordset &rs) -> Result<store::Recordset::RowPredicate> {
                auto expr = FilterExpression::compile(utf8, rs);
                if (!expr) {
                    return Error{expr.error()};
                }
                return store::Recordset::RowPredicate(
                    [e = std::move(expr).value()](const std::vector<store::Value> &row) {
                        return e.matches(row);
                    });
            }};
}

// A long constructor on purpose: it creates and lays out the dialog's controls top to bottom as
// the dialog shows them.
TFormSetColor::TFormSetColor(ResultsGrid &grid, ui::Prompter &prompter,
                             std::optional<DatasetFilter> removed, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_grid(grid),
      m_prompter(prompter),
      m_removed(std::move(removed)),
      m_columns(grid.visibleColumns()),
      m_item(typingCombo(this, QStringLiteral("cbb1"))),
      m_condition(typingCombo(this, QStringLiteral("cbb2"))),
      m_value(typingCombo(this, QStringLiteral("edt1"))),
      m_join(typingCombo(this, QStringLiteral("cbb3"))),
      m_list(new QPlainTextEdit(this)),
      m_add(new QPushButton(QStringLiteral("添加条件(&A)"), this)),
      m_clear(new QPushButton(QStringLiteral("清空条件(&D)"), this)),
      m_ok(new QPushButton(QStringLiteral("确定(&O)"), this)),
      m_cancel(new QPushButton(QStringLiteral("取消(&C)"), this)) {
    setObjectName(QStringLiteral("FormSetColor"));
    setWindowTitle(QStringLiteral("记录筛选"));
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(12);
    setFont(f);
    m_list->setObjectName(QStringLiteral("lst1"));
    m_add->setObjectName(QStringLiteral("btn1"));
    m_clear->setObjectName(QStringLiteral("btn2"));
    m_ok->setObjectName(QStringLiteral("btn3"));
    m_cancel->setObjectName(QStringLiteral("btn4"));

    m_condition->addItems({QStringLiteral("包含"), QStringLiteral("等于"), QStringLiteral("不等于"),
                           QStringLiteral("大于"), QStringLiteral("小于"),
                           QStringLiteral("大于或等于"), QStringLiteral("小于或等于"),
                           QStringLiteral("不包含")});
    m_condition->setCurrentIndex(0);
    m_join->addItems({QStringLiteral("并且"), QStringLiteral("或者")});
    m_join->setCurrentIndex(0);
    m_list->setLineWrapMode(QPlainTextEdit::NoWrap);

    auto *layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("项目"), this), 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("条件"), this), 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("值"), this), 0, 2);
    layout->addWidget(m_item, 1, 0);
    layout->addWidget(m_condition, 1, 1);
    layout->addWidget(m_value, 1, 2);
    layout->addWidget(m_join, 1, 3);
    layout->addWidget(m_add, 1, 4);
    layout->addWidget(m_list, 2, 0, 1, 5);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_clear);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons, 3, 0, 1, 5);
    layout->setColumnStretch(0, 2);
    layout->setColumnStretch(2, 2);
    // With auto-default off, none of the four buttons becomes the default when it gets focus, so
    // Enter in a list does not press one.
    for (auto *button : {m_add, m_clear, m_ok, m_cancel}) {
        button->setAutoDefault(false);
    }

    connect(m_add, &QPushButton::clicked, this, &TFormSetColor::AddCondition);
    connect(m_ok, &QPushButton::clicked, this, &TFormSetColor::ApplyFilter);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_clear, &QPushButton::clicked, this, [this] {
        // Asks for confirmation only when there is text to lose; an empty list is left as it is.
        if (hasConditions() &&
            m_prompter.question(this, QStringLiteral("确认清除"), QStringLiteral("提示"))) {
            clearConditions();
        }
    });

    // The first control: the value list of the first column is offered at once.
    for (const auto &column : m_columns) {
        m_item->addItem(column.caption);
    }
    // Connected after the captions are added, so adding them does not refill the value list.
    connect(m_item, &QComboBox::currentTextChanged, this, &TFormSetColor::FillValueList);
    // Lets eventFilter refill the value list each time the column list gets focus.
    m_item->installEventFilter(this);
    m_item->setCurrentIndex(m_columns.isEmpty() ? -1 : 0);
    // Adding the first caption may already make it current, so setting index 0 need not emit a
    // signal; this call fills the value list either way.
    FillValueList();
    m_item->setFocus();

    resize(620, 320);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // Centres the dialog on the primary screen's free area; with no screen it stays where Qt
        // puts it.
        move(screen->availableGeometry().center() - rect().center());
    }
}

bool TFormSetColor::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_item && event->type() == QEvent::FocusIn) {
        FillValueList();
    }
    // The event is only observed here, then passed on unchanged.
    return QDialog::eventFilter(watched, event);
}

QString TFormSetColor::chosenField() const {
    const QString caption = m_item->currentText();
    const int index = m_item->currentIndex();
    // Fast path: the picked entry still shows its own caption. Otherwise the operator has edited
    // the text, and the loop below searches every column.
    if (index >= 0 && index < m_columns.size() && m_columns[index].caption == caption) {
        return m_columns[index].fieldName;
    }
    QString field;
    for (const auto &column : m_columns) {
        if (column.caption == caption) {
            field = column.fieldName;
        }
    }
    return field;
}

void TFormSetColor::FillValueList() {
    // With no open data the previous values stay in the list, since nothing is cleared.
    if (!m_grid.isDatasetOpen() || m_grid.isDatasetEmpty()) {
        return;
    }
    m_value->clear();
    m_value->clearEditText();
    const auto &rs = m_grid.recordset();
    const int field = rs.fieldIndex(chosenField().toStdString());
    if (field >= 0) {
        QSet<QString> seen;
        // Values keep the order of their first appearance; duplicates are skipped, so 50 means 50
        // distinct texts.
        for (int row = 0; row < rs.recordCount() && seen.size() < kMaxOfferedValues; ++row) {
            const QString value = QString::fromStdString(rs.valueAt(row, field).toText());
            if (!seen.contains(value)) {
                seen.insert(value);
                m_value->addItem(value);
            }
        }
    }
    // Moves the grid to the first record, even when the field was not found.
    m_grid.setCurrentRecord(0);
    if (m_value->count() > 0) {
        m_value->setCurrentIndex(0);
    }
}

bool TFormSetColor::hasConditions() const {
    // A list holding only blanks or line breaks counts as empty.
    return !m_list->toPlainText().trimmed().isEmpty();
}

void TFormSetColor::clearConditions() {
    m_list->clear();
}

void TFormSetColor::AddCondition() {
    const QString value = m_value->currentText();
    // The column and comparison are trimmed but the value is not, so a value of spaces is accepted
    // and only an empty one is refused.
    if (m_item->currentText().trimmed().isEmpty() ||
        m_condition->currentText().trimmed().isEmpty() || value.isEmpty()) {
        return;
    }
    const QString field = chosenField();
    const QString word = OperatorWord(m_condition->currentText());
    if (field.isEmpty() || word.isEmpty()) {
        return;  // a typed column or comparison that does not exist
    }
    // Every value is quoted, numbers too. For example, field price, "大于" and 5 give price > '5'.
    const QString condition = field + QLatin1Char(' ') + word;
    if (hasConditions()) {
        const QString join = OperatorWord(m_join->currentText());
        if (join.isEmpty()) {
            return;
        }
        // Later conditions go on a new line that starts with the join word, e.g. and price > '5'.
        m_list->appendPlainText(join + QLatin1Char(' ') + condition + QLatin1Char(' ') +
                                QuotedFilterValue(value, word));
    } else {
        // The first condition replaces the whole text, which drops any blank lines left in the
        // list.
        m_list->setPlainText(condition + QLatin1Char(' ') + QuotedFilterValue(value, word));
    }
}

void TFormSetColor::ApplyFilter() {
    if (!hasConditions()) {
        // With an empty list but a typed value, the current inputs become the only condition; if
        // AddCondition refuses them, nothing happens.
        if (m_value->currentText().trimmed().isEmpty()) {
            return;
        }
        AddCondition();
        if (!hasConditions()) {
            return;
        }
    }
    const QString text = m_list->toPlainText();
    // All lines are passed as one text; the grid compiles it against its recordset.
    const Status applied = m_grid.setFilter(RecordFilter(text));
    if (!applied) {
        // The dataset keeps the filter it had before this dialog opened.
        if (m_removed) {
            (void)m_grid.setFilter(*m_removed);
        }
        // The dialog stays open after the error so the conditions can be corrected.
        m_prompter.error(this, QString::fromStdString(applied.error()));
        return;
    }
    accept();
}

}  // namespace corvane::gridkit
