/*
 * Shows the "表格设置" dialog, which edits a results grid's columns (order, visibility, caption,
 * width, read-only flag and footer statistic) together with its footer row, multi-line titles,
 * auto width and frozen columns. loadFromGrid copies every column into m_entries and lists them.
 * Each list item keeps its entry's index in its user data, so reordering the list never moves the
 * entries. The field controls show the current entry through showEntry and write back through
 * storeEntry. On OK, apply pushes the list's order and the entries into the grid, and the layout
 * may then be saved to or erased from the ini section.
 */
#include "gridkit/ColumnSettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include "gridkit/GridIni.h"
#include "gridkit/GridLayout.h"
#include "ui/Prompter.h"

namespace corvane::gridkit {

namespace {

// The index of each text is the numeric value of a FooterValueType, from 0 up to Sum, and
// sumTypeIndex and sumTypeAt rely on this order.
const char *const kSumTypes[] = {"不统计", "显示文字", "字段值", "平均值", "计数值", "合计值"};

int sumTypeIndex(FooterValueType type) {
    return static_cast<int>(type);
}

// An index outside 0 to Sum, such as -1 from a combo with no current item, maps to Non.
FooterValueType sumTypeAt(int index) {
    return index >= 0 && index <= static_cast<int>(FooterValueType::Sum)
               ? static_cast<FooterValueType>(index)
               : FooterValueType::Non;
}

template <class W>
W *named(W *widget, const char *name, QRect geometry) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

void label(QWidget *parent, const char *text, QRect geometry) {
    auto *l = new QLabel(QString::fromUtf8(text), parent);
    l->setGeometry(geometry);
}

// The list text is the caption followed by the field name in brackets, for example "姓名[NAME]".
QString entryText(const TColParams &entry) {
    return entry.Caption + QLatin1Char('[') + entry.FieldName + QLatin1Char(']');
}

}  // namespace

TFrmColSelect::TFrmColSelect(ResultsGrid &grid, QString section, QString iniPath,
                             ui::Prompter &prompter, QWidget *parent)
    : QDialog(parent),
      m_grid(grid),
      m_section(std::move(section)),
      m_iniPath(std::move(iniPath)),
      m_prompter(prompter) {
    setObjectName(QStringLiteral("TFrmColSelect"));
    setWindowTitle(QStringLiteral("表格设置"));
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    setFont(font);
    setFixedSize(328, 437);
    // The controls must exist before loadFromGrid fills them.
    buildControls();
    loadFromGrid();
}

// One long sequence on purpose: the dialog's controls are created and laid out top to bottom as
// the dialog shows them.
void TFrmColSelect::buildControls() {
    auto *table =
        named(new QGroupBox(QStringLiteral("表格参数"), this), "GroupBox1", QRect(8, 4, 312, 70));
    m_sumList = named(new QCheckBox(QStringLiteral("显示合计栏"), table), "ChkSumList",
                      QRect(10, 20, 100, 20));
    m_autoWidth = named(new QCheckBox(QStringLiteral("整栏"), table), "chkAutoColWidth",
                        QRect(116, 20, 60, 20));
    m_multiTitle = named(new QCheckBox(QStringLiteral("多栏标题"), table), "ChkMultiTitle",
                         QRect(186, 20, 100, 20));
    label(table, "固定列", QRect(10, 44, 44, 20));
    m_fix = named(new QLineEdit(table), "EdtFix", QRect(56, 42, 40, 22));
    m_fix->setReadOnly(true);
    m_upDownFix = named(new QSpinBox(table), "UpDownFix", QRect(98, 42, 40, 22));
    // The read-only edit beside the spin box only mirrors its value.
    connect(m_upDownFix, &QSpinBox::valueChanged, this,
            [this](int v) { m_fix->setText(QString::number(v)); });

    m_saveCurrent = named(new QCheckBox(QStringLiteral("保存表格当前格式"), this), "CheckBox1",
                          QRect(10, 78, 150, 20));
    m_restoreDefault = named(new QCheckBox(QStringLiteral("恢复表格默认格式"), this), "CheckBox2",
                             QRect(168, 78, 150, 20));

    m_list = named(new QListWidget(this), "CLB", QRect(8, 102, 150, 292));
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { showEntry(); });

    auto *field = named(new QGroupBox(QStringLiteral("字段参数"), this), "GroupBox2",
                        QRect(164, 102, 156, 292));
    const struct {
        const char *name, *text, *hint;
        int x;
    } moves[] = {{"SpeedButton6", "置顶", "选择项置顶", 6},
                 {"SpeedButton1", "上移", "选择项上移", 42},
                 {"SpeedButton2", "下移", "选择项下移", 78},
                 {"SpeedButton7", "置底", "选择项置底", 114}};
    for (const auto &m : moves) {
        auto *button = named(new QToolButton(field), m.name, QRect(m.x, 18, 36, 22));
        button->setText(QString::fromUtf8(m.text));
        button->setToolTip(QString::fromUtf8(m.hint));
        const QString name = QString::fromLatin1(m.name);
        // Each button is told apart by its object name. Moving the first row up or the last row
        // down passes the same row, which moveSelected ignores.
        connect(button, &QToolButton::clicked, this, [this, name] {
            const int row = m_list->currentRow();
            const int last = m_list->count() - 1;
            if (name == QLatin1String("SpeedButton6")) {
                moveSelected(0);
            } else if (name == QLatin1String("SpeedButton1")) {
                moveSelected(row > 0 ? row - 1 : row);
            } else if (name == QLatin1String("SpeedButton2")) {
                moveSelected(row < last ? row + 1 : row);
            } else {
                moveSelected(last);
            }
        });
    }
    m_readOnly =
        named(new QCheckBox(QStringLiteral("只读"), field), "ChkReadOnly", QRect(8, 46, 80, 20));
    label(field, "标题", QRect(8, 70, 140, 16));
    m_title = named(new QLineEdit(field), "EdtFieldTitle", QRect(8, 86, 140, 22));
    label(field, "列宽", QRect(8, 112, 140, 16));
    m_width = named(new QLineEdit(field), "LabeledEdit1", QRect(8, 128, 140, 22));
    label(field, "统计类型", QRect(8, 154, 140, 16));
    m_sumType = named(new QComboBox(field), "CbxSumType", QRect(8, 170, 140, 22));
    for (const char *type : kSumTypes) {
        m_sumType->addItem(QString::fromUtf8(type));
    }
    label(field, "统计字段", QRect(8, 196, 140, 16));
    m_sumField = named(new QComboBox(field), "EditSumField", QRect(8, 212, 140, 22));
    m_sumField->setEditable(true);
    m_sumField->setEnabled(false);
    label(field, "统计值", QRect(8, 238, 140, 16));
    m_sumValue = named(new QLineEdit(field), "EditSumValue", QRect(8, 254, 140, 22));
    m_sumValue->setEnabled(false);
    // The hidden field-name edit shares the sum value's place and only holds the current entry's
    // field name.
    m_fieldName = named(new QLineEdit(field), "EdtFieldName", QRect(8, 254, 140, 22));
    m_fieldName->hide();

    // Leaving a field control stores the entry; a bad width is reported at OK.
    for (QLineEdit *edit : {m_title, m_width, m_sumValue}) {
        connect(edit, &QLineEdit::editingFinished, this, [this] { storeEntry(false); });
    }
    connect(m_readOnly, &QCheckBox::toggled, this, [this] { storeEntry(false); });
    connect(m_sumField, &QComboBox::activated, this, [this] { storeEntry(false); });
    // activated fires only on a user choice, so showEntry setting the index does not run
    // sumTypeChosen.
    connect(m_sumType, &QComboBox::activated, this, &TFrmColSelect::sumTypeChosen);

    auto *all =
        named(new QPushButton(QStringLiteral("全选(&S)"), this), "BitBtn3", QRect(8, 404, 74, 26));
    auto *none =
        named(new QPushButton(QStringLiteral("全不选(&N)"), this), "btn1", QRect(86, 404, 74, 26));
    auto *ok = named(new QPushButton(QStringLiteral("确定(&O)"), this), "BitBtn2",
                     QRect(168, 404, 74, 26));
    auto *cancel = named(new QPushButton(QStringLiteral("取消(&C)"), this), "BitBtn1",
                         QRect(246, 404, 74, 26));
    ok->setDefault(true);
    connect(all, &QPushButton::clicked, this, [this] { checkAll(true); });
    connect(none, &QPushButton::clicked, this, [this] { checkAll(false); });
    connect(ok, &QPushButton::clicked, this, &TFrmColSelect::okClicked);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmColSelect::loadFromGrid() {
    // Saving the current format is checked by default each time the dialog opens.
    m_saveCurrent->setChecked(true);
    m_sumList->setChecked(m_grid.footerRowCount() > 0);
    m_multiTitle->setChecked(m_grid.multiTitle());
    m_autoWidth->setChecked(m_grid.autoFitColumns());
    // The frozen count can go from 0 to one less than the column count, and stays at 0 for a grid
    // without columns.
    m_upDownFix->setRange(0, std::max(0, m_grid.columnCount() - 1));
    m_upDownFix->setValue(m_grid.frozenColumns());
    m_fix->setText(QString::number(m_upDownFix->value()));

    // The blocker keeps currentRowChanged from running showEntry while the list and entries are
    // half-built. showEntry is called once at the end instead.
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    m_entries.clear();
    for (int pos = 0; pos < m_grid.columnCount(); ++pos) {
        const GridColumn &column = m_grid.columnAt(pos);
        TColParams entry;
        entry.FieldName = column.fieldName;
        entry.Caption = column.caption;
        entry.ColWidth = m_grid.columnWidth(pos);
        entry.ColIndex = pos;
        entry.ColVisible = m_grid.isColumnVisible(pos);
        entry.ColReadOnly = column.readOnly;
        entry.FooterType = column.footer.type;
        entry.FooterField = column.footer.field;
        entry.FooterText = column.footer.text;
        auto *item = new QListWidgetItem(entryText(entry), m_list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(entry.ColVisible ? Qt::Checked : Qt::Unchecked);
        item->setData(Qt::UserRole, static_cast<int>(m_entries.size()));
        m_entries.append(entry);
        // The statistic field combo lists every column's field name in grid order, shown or not.
        m_sumField->addItem(entry.FieldName);
    }
    if (m_list->count() > 0) {
        m_list->setCurrentRow(0);
        showEntry();
    }
}

TColParams *TFrmColSelect::selectedEntry() {
    const QListWidgetItem *item = m_list->currentItem();
    if (item == nullptr) {
        return nullptr;
    }
    // The stored index still points at the right entry after moves, because only the list items
    // move and m_entries keeps its order.
    return &m_entries[item->data(Qt::UserRole).toInt()];
}

void TFrmColSelect::showEntry() {
    const TColParams *entry = selectedEntry();
    if (entry == nullptr) {
        return;
    }
    // Blocking the check box keeps its toggled signal from calling storeEntry while the controls
    // are being filled from the new entry.
    const QSignalBlocker b1(m_readOnly);
    m_sumType->setCurrentIndex(sumTypeIndex(entry->FooterType));
    m_sumValue->setText(entry->FooterText);
    // A footer field that is not in the list gives -1 from findText, which leaves the combo with
    // no selection.
    m_sumField->setCurrentIndex(m_sumField->findText(entry->FooterField));
    m_fieldName->setText(entry->FieldName);
    m_title->setText(entry->Caption);
    m_width->setText(QString::number(entry->ColWidth));
    m_readOnly->setChecked(entry->ColReadOnly);
}

// Every field except the width is stored first, so a bad width still keeps the other edits. The
// width is trimmed before parsing: " 80 " gives 80, while "abc" or "-5" fails, leaving the old
// width and visibility and returning false. The error message is shown only when reportErrors is
// set.
bool TFrmColSelect::storeEntry(bool reportErrors) {
    TColParams *entry = selectedEntry();
    if (entry == nullptr) {
        return true;
    }
    entry->FooterType = sumTypeAt(m_sumType->currentIndex());
    entry->FooterField = m_sumField->currentText();
    entry->FooterText = m_sumValue->text();
    entry->ColReadOnly = m_readOnly->isChecked();
    entry->Caption = m_title->text();
    m_list->currentItem()->setText(entryText(*entry));
    bool ok = false;
    const int width = m_width->text().trimmed().toInt(&ok);
    if (!ok || width < 0) {
        if (reportErrors) {
            m_prompter.error(this,
                             QStringLiteral("'%1' 不是一个有效的整形值").arg(m_width->text()));
        }
        return false;
    }
    entry->ColWidth = width;
    entry->ColVisible = m_list->currentItem()->checkState() == Qt::Checked;
    return true;
}

void TFrmColSelect::sumTypeChosen(int index) {
    const TColParams *entry = selectedEntry();
    const FooterValueType type = sumTypeAt(index);
    // Fixed text enables only the value edit, Non disables both, and each counting type enables
    // only the field combo, preselecting the column's own field.
    if (type == FooterValueType::StaticText) {
        m_sumValue->setEnabled(true);
        m_sumValue->setText(entry != nullptr ? entry->FooterText : QString());
        m_sumField->setEnabled(false);
    } else if (type == FooterValueType::Non) {
        m_sumValue->setEnabled(false);
        m_sumField->setEnabled(false);
    } else {
        m_sumField->setEnabled(true);
        m_sumField->setCurrentIndex(entry != nullptr ? m_sumField->findText(entry->FieldName) : -1);
        m_sumValue->setEnabled(false);
    }
    // Any type other than Non also turns on the footer row, so the statistic has a row to appear
    // in.
    if (type != FooterValueType::Non) {
        m_sumList->setChecked(true);
    }
    storeEntry(false);
}

void TFrmColSelect::moveSelected(int to) {
    const int from = m_list->currentRow();
    if (from < 0 || to < 0 || to >= m_list->count() || from == to) {
        return;
    }
    // The current entry is stored before its item moves, so edits made to it are not lost.
    storeEntry(false);
    // With signals blocked, setCurrentRow does not run showEntry, and the controls already show
    // this same entry.
    const QSignalBlocker blocker(m_list);
    QListWidgetItem *item = m_list->takeItem(from);
    m_list->insertItem(to, item);
    m_list->setCurrentRow(to);
}

// Only the check marks change; each entry's ColVisible is read from its mark again in storeEntry
// and apply.
void TFrmColSelect::checkAll(bool checked) {
    for (int i = 0; i < m_list->count(); ++i) {
        m_list->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
}

void TFrmColSelect::okClicked() {
    if (!storeEntry(true)) {
        return;  // the dialog stays open; nothing is applied or saved
    }
    // When no section was given, the grid's default section name is used for both saving and
    // erasing.
    apply();
    const QString section = m_section.isEmpty() ? DefaultSectionName(m_grid) : m_section;
    if (m_saveCurrent->isChecked() && !SaveGridLayout(m_grid, m_iniPath, section)) {
        m_prompter.error(this, QStringLiteral("保存表格格式时错误：无法写入 ") + m_iniPath);
    }
    // Erasing runs after saving, so with both boxes checked the section ends up removed.
    if (m_restoreDefault->isChecked()) {
        EraseLayoutSection(m_iniPath.toStdString(), section.toStdString());
    }
    accept();
}

// Row k of the list decides what goes at grid position k: the column is found by its field name,
// moved to k, and then given the entry's settings. For example, grid A,B with list B,A moves B
// from 1 to 0, and A is then already at 1. Entries whose field is no longer in the grid are
// skipped. columnsChanged is called once, after all columns are set.
void TFrmColSelect::apply() {
    m_grid.setFooterRowCount(m_sumList->isChecked() ? 1 : 0);
    m_grid.setMultiTitle(m_multiTitle->isChecked());
    for (int k = 0; k < m_list->count(); ++k) {
        const QListWidgetItem *item = m_list->item(k);
        const TColParams &entry = m_entries.at(item->data(Qt::UserRole).toInt());
        const int pos = m_grid.positionOfField(entry.FieldName);
        if (pos < 0) {
            continue;
        }
        m_grid.setColumnVisible(pos, item->checkState() == Qt::Checked);
        m_grid.moveColumn(pos, k);
        GridColumn &column = m_grid.columnAt(k);
        column.readOnly = entry.ColReadOnly;
        column.caption = entry.Caption;
        column.footer = ColumnFooter{entry.FooterType, entry.FooterField, entry.FooterText};
        m_grid.setColumnWidth(k, entry.ColWidth);
    }
    m_grid.setFrozenColumns(m_upDownFix->value());
    m_grid.setAutoFitColumns(m_autoWidth->isChecked());
    m_grid.columnsChanged();
}

TFrmColSelect *ShowColumnSettings(ResultsGrid &grid, const QString &section, const QString &iniPath,
                                  ui::Prompter &prompter, QWidget *window) {
    // Nothing opens for a closed or empty dataset, and the caller then gets a null pointer.
    if (!grid.isDatasetOpen() || grid.isDatasetEmpty()) {
        return nullptr;
    }
    auto *dialog = new TFrmColSelect(grid, section, iniPath, prompter, window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

}  // namespace corvane::gridkit
