/*
 * Provides a find dialog that searches one visible column of the grid's recordset for a text and
 * makes the first matching record current. The caption list and a hidden list of field names are
 * filled in the same order, so one index picks both. The Find button searches from the first row
 * or from the row after the current one, depending on the chosen direction, and closes the dialog
 * on a match. The Next button always searches onward and leaves the dialog open. A search that
 * finds nothing shows a message and leaves the current record unchanged.
 */
#include "gridkit/TfrmFindPublic.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "ui/Prompter.h"

namespace corvane::gridkit {

namespace {

// Used both as a direction entry and in bbFindClick's comparison, so the two always agree.
const QString kAllData = QStringLiteral("全部数据");

// Only ASCII a–z are raised; other letters keep their case, so a case-blind search ignores ASCII
// case only.
QString latinUpper(QString s) {
    for (QChar &c : s) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) {
            c = QChar(c.unicode() - 'a' + 'A');
        }
    }
    return s;
}

}  // namespace

bool FindTextMatches(const QString &value, const QString &search, bool wholeValue,
                     bool caseSensitive) {
    const QString v = caseSensitive ? value : latinUpper(value);
    const QString s = caseSensitive ? search : latinUpper(search);
    // Both sides are already folded when needed, so a case-sensitive contains is right in both
    // modes.
    return wholeValue ? v == s : v.contains(s, Qt::CaseSensitive);
}

TfrmFindPublic::TfrmFindPublic(ResultsGrid &grid, ui::Prompter &prompter, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_grid(grid),
      m_prompter(prompter),
      m_columns(grid.visibleColumns()),
      m_caption(new QComboBox(this)),
      m_field(new QComboBox(this)),
      m_direction(new QComboBox(this)),
      m_name(new QLineEdit(this)),
      m_whole(new QCheckBox(QStringLiteral("全字匹配"), this)),
      m_case(new QCheckBox(QStringLiteral("区分大小写"), this)),
      m_find(new QPushButton(QStringLiteral("查  找(&F)"), this)),
      m_findDown(new QPushButton(QStringLiteral("下一个(&D)"), this)),
      m_cancel(new QPushButton(QStringLiteral("取  消(&C)"), this)) {
    setObjectName(QStringLiteral("frmFindPublic"));
    setWindowTitle(QStringLiteral("记录查找"));
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(12);
    setFont(f);
    m_caption->setObjectName(QStringLiteral("edtCaption"));
    m_field->setObjectName(QStringLiteral("edtField"));
    m_direction->setObjectName(QStringLiteral("edtDirection"));
    m_name->setObjectName(QStringLiteral("edtName"));
    m_whole->setObjectName(QStringLiteral("checkAll"));
    m_case->setObjectName(QStringLiteral("chkUpCase"));
    m_find->setObjectName(QStringLiteral("bbFind"));
    m_findDown->setObjectName(QStringLiteral("bbFindDown"));
    m_cancel->setObjectName(QStringLiteral("bbNo"));

    // The visible columns by caption; the hidden list holds their field names in the same order.
    for (const auto &column : m_columns) {
        m_caption->addItem(column.caption);
        m_field->addItem(column.fieldName);
    }
    // With no visible columns nothing is chosen, and FindRecord then returns false without a
    // message.
    m_caption->setCurrentIndex(m_columns.isEmpty() ? -1 : 0);
    m_field->hide();
    m_direction->addItems({kAllData, QStringLiteral("当前行向下")});
    m_direction->setCurrentIndex(0);
    m_name->clear();

    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setVerticalSpacing(4);
    layout->addWidget(new QLabel(QStringLiteral("查找字段："), this), 0, 0);
    layout->addWidget(m_caption, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("搜索方向："), this), 1, 0);
    layout->addWidget(m_direction, 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("查找内容："), this), 2, 0);
    layout->addWidget(m_name, 2, 1);
    auto *checks = new QHBoxLayout;
    checks->addWidget(m_whole);
    checks->addWidget(m_case);
    checks->addStretch();
    layout->addLayout(checks, 3, 1);
    layout->addWidget(m_find, 0, 2);
    layout->addWidget(m_findDown, 1, 2);
    layout->addWidget(m_cancel, 2, 2);
    layout->setColumnStretch(1, 1);

    m_find->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    // Find Down is the default button, so Enter in the text field searches onward from the current
    // record.
    m_findDown->setDefault(true);
    connect(m_find, &QPushButton::clicked, this, &TfrmFindPublic::bbFindClick);
    connect(m_findDown, &QPushButton::clicked, this, &TfrmFindPublic::bbFindDownClick);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    setFixedSize(425, 135);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

bool TfrmFindPublic::FindRecord(bool fromNext) {
    const int index = m_caption->currentIndex();
    const int current = m_grid.currentRecord();
    // The hidden field list must hold an entry at the chosen caption's index.
    if (index < 0 || index >= m_field->count()) {
        return false;
    }
    // The rows are read in place, so the grid does not wander while searching; only a match
    // moves its current record.
    const auto &rs = m_grid.recordset();
    const int field = rs.fieldIndex(m_field->itemText(index).toStdString());
    const QString search = m_name->text();
    if (field >= 0) {
        // The search never wraps: with the current record at 4 and fromNext set, rows 5 to the end
        // are read and rows 0–4 are not.
        for (int row = fromNext ? current + 1 : 0; row < rs.recordCount(); ++row) {
            const QString value = QString::fromStdString(rs.valueAt(row, field).toText());
            if (FindTextMatches(value, search, m_whole->isChecked(), m_case->isChecked())) {
                m_grid.setCurrentRecord(row);
                return true;
            }
        }
    }
    // Shown for any miss, including a field name the recordset does not have.
    m_prompter.information(this, QStringLiteral("数据没找到，请重新输入条件"),
                           QStringLiteral("提示"));
    return false;
}

void TfrmFindPublic::bbFindClick() {
    if (m_name->text().isEmpty()) {
        return;
    }
    // Any direction other than "全部数据" searches from the row after the current one; the dialog
    // closes only on a hit.
    if (FindRecord(m_direction->currentText() != kAllData)) {
        accept();
    }
}

void TfrmFindPublic::bbFindDownClick() {
    if (!m_name->text().isEmpty()) {
        // Each hit moves the current record, so the next click starts past it and steps through
        // the matches.
        FindRecord(true);
    }
}

}  // namespace corvane::gridkit
