/*
 * Edits the structure items of the current interview. The fields on the left always show the
 * list's current row, and the read-only grid on the right lists the interview's rows of 结构字段
 * through a RecordsetModel. A change of current row refills the editor through showItem. A typed
 * number moves the selection to the matching row through findItem. Save and delete pass the
 * editor's values to the StructureLogic functions, reload the list and erase the grid ini section
 * of the structure-mode results layout. m_suspendShowItem keeps the editor as typed while a save
 * reloads the list.
 */
#include "desktop/setup/StructureItemBox.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableView>

#include "desktop/setup/StructureLogic.h"
#include "desktop/shell/AppState.h"
#include "desktop/shell/Named.h"
#include "desktop/shell/ShellRules.h"
#include "gridkit/GridIni.h"
#include "ui/Prompter.h"

namespace corvane::desktop::setup {

using shell::named;

namespace {

// 序号 is the column the list is ordered by and the key every row lookup here matches on, read as an
// integer.
const QString kNumberField = QStringLiteral("序号");

}  // namespace

StructureItemBox::StructureItemBox(shell::AppState &state, QWidget *parent)
    : QGroupBox(QStringLiteral("结构化面试的结构及分数百分比"), parent),
      m_state(state),
      m_items(this) {
    // The third pair's second text adds "(%)" to the weight column, while the field itself is
    // still read by the plain name 占分比.
    m_items.setColumns({{kNumberField, kNumberField},
                        {QStringLiteral("显示名称"), QStringLiteral("显示名称")},
                        {QStringLiteral("占分比"), QStringLiteral("占分比(%)")}});
    auto *editor = new QWidget(this);
    // The editor keeps a fixed place inside the left 330 pixels; resizeEvent gives the rest of the
    // width to the grid.
    editor->setGeometry(8, 24, 314, 180);
    m_itemNumber = named(new QSpinBox, "SpinEdit5");
    // Takes any typed number; "增加修改" refuses the ones out of range with its message.
    m_itemNumber->setRange(0, shell::kTypedNumberLimit);
    m_itemName = named(new QLineEdit, "Edit10");
    m_itemWeight = named(new QLineEdit, "Edit11");
    m_saveItemButton = named(new QPushButton(QStringLiteral("增加修改")), "BitBtn11");
    m_saveItemButton->setDefault(true);
    m_deleteItemButton = named(new QPushButton(QStringLiteral("删除结构")), "BitBtn13");
    auto *form = new QFormLayout(editor);
    form->addRow(QStringLiteral("序号："), m_itemNumber);
    form->addRow(QStringLiteral("显示名称："), m_itemName);
    form->addRow(QStringLiteral("占分比(%)："), m_itemWeight);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_saveItemButton);
    buttons->addWidget(m_deleteItemButton);
    form->addRow(buttons);

    m_itemGrid = named(new QTableView(this), "DBGrid1");
    m_itemGrid->setModel(&m_items);
    m_itemGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_itemGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows cannot be edited in the grid, so every change goes through the editor and its two
    // buttons.
    m_itemGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_itemGrid->verticalHeader()->hide();
    m_itemGrid->setColumnWidth(0, 57);
    m_itemGrid->setColumnWidth(1, 321);
    m_itemGrid->horizontalHeader()->setStretchLastSection(true);
    setMinimumHeight(200);
    connectSignals();
    // The model is still empty here, so the editor starts with number 1, weight 100 and a blank
    // name.
    showItem();
}

void StructureItemBox::connectSignals() {
    connect(m_itemGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { showItem(); });
    connect(m_itemGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { m_deleteItemButton->setEnabled(selectedItemNumber() != 0); });
    // When findItem selects a row, showItem sets the spin box while its signals are blocked, so
    // valueChanged does not fire again and the two cannot loop.
    connect(m_itemNumber, &QSpinBox::valueChanged, this, &StructureItemBox::findItem);
    connect(m_saveItemButton, &QPushButton::clicked, this, &StructureItemBox::saveItem);
    connect(m_deleteItemButton, &QPushButton::clicked, this, &StructureItemBox::deleteItem);
    // textEdited fires only for user typing, not for setText, so the filter's own setText does not
    // run it again.
    connect(m_itemWeight, &QLineEdit::textEdited, this, &StructureItemBox::filterWeight);
}

void StructureItemBox::resizeEvent(QResizeEvent *event) {
    QGroupBox::resizeEvent(event);
    // Example: a box 800 pixels wide gets a 470-pixel grid at x = 800 − 470 − 6 = 324, just right
    // of the editor, which ends at 8 + 314 = 322.
    const int gridWidth = width() - 330;
    m_itemGrid->setGeometry(width() - gridWidth - 6, 22, gridWidth, height() - 28);
}

void StructureItemBox::reopenItems(int selectNumber) {
    store::Connection *conn = m_state.connection();
    store::Recordset items;
    // With no connection, or when the open fails (the error is reported), the list is emptied.
    if (conn != nullptr) {
        auto rs = openStructureItems(*conn, m_state.currentCode());
        if (!rs) {
            reportError(rs.error());
        } else {
            items = std::move(*rs);
        }
    }
    {
        // While the list is replaced and a row selected, the blocker keeps the selection signals
        // from calling showItem at each step; showItem runs once afterwards.
        const QSignalBlocker blocker(m_itemGrid->selectionModel());
        m_items.setRecordset(std::move(items));
        // The first row is the default. The loop keeps the last row whose number equals
        // selectNumber. Example: rows numbered 1, 2 and 5 with selectNumber 5 select row 2;
        // selectNumber 0 keeps row 0.
        int row = m_items.rowCount() > 0 ? 0 : -1;
        for (int r = 0; selectNumber > 0 && r < m_items.rowCount(); ++r) {
            if (m_items.text(r, kNumberField).toInt() == selectNumber) {
                row = r;
            }
        }
        if (row >= 0) {
            m_itemGrid->selectRow(row);
        }
    }
    showItem();
}

// Only a row the list shows highlighted may be deleted: a click below the rows clears the
// highlight but leaves the last row current.
int StructureItemBox::selectedItemNumber() const {
    const QModelIndexList rows = m_itemGrid->selectionModel()->selectedRows();
    return rows.isEmpty() ? 0 : m_items.text(rows.first().row(), kNumberField).toInt();
}

// The current row's number even when no row is highlighted; saveItem uses it to choose between
// modify and add.
int StructureItemBox::currentItemNumber() const {
    const QModelIndex current = m_itemGrid->currentIndex();
    return current.isValid() ? m_items.text(current.row(), kNumberField).toInt() : 0;
}

void StructureItemBox::showItem() {
    // During saveItem's reload the editor keeps the values just saved instead of being refilled
    // from the reloaded row.
    if (m_suspendShowItem) {
        return;
    }
    // Without the blocker, setting the number would run findItem and move the selection again.
    const QSignalBlocker blocker(m_itemNumber);
    const QModelIndex current = m_itemGrid->currentIndex();
    // An empty list or no current row resets the editor to the values of a first new item.
    if (m_items.rowCount() == 0 || !current.isValid()) {
        m_deleteItemButton->setEnabled(false);
        m_itemNumber->setValue(1);
        m_itemWeight->setText(QStringLiteral("100"));
        m_itemName->clear();
        return;
    }
    m_deleteItemButton->setEnabled(selectedItemNumber() != 0);
    m_itemNumber->setValue(m_items.text(current.row(), kNumberField).toInt());
    m_itemWeight->setText(m_items.text(current.row(), QStringLiteral("占分比")));
    m_itemName->setText(m_items.text(current.row(), QStringLiteral("显示名称")));
}

// Selects the first row with that number. A number no row has leaves the list as it is, and a save
// then adds an item with that number.
void StructureItemBox::findItem(int number) {
    for (int r = 0; r < m_items.rowCount(); ++r) {
        if (m_items.text(r, kNumberField).toInt() == number) {
            m_itemGrid->selectRow(r);
            return;
        }
    }
}

void StructureItemBox::saveItem() {
    store::Connection *conn = m_state.connection();
    // Refused when no database is open or no interview is chosen.
    if (conn == nullptr || m_state.currentCode().isEmpty()) {
        m_state.prompter().information(this, shell::kPageGuardMessage);
        return;
    }
    // The spin box takes larger numbers, so the range is checked here: 0 or 101 gets the message
    // naming 1 to 100.
    if (m_itemNumber->value() < 1 || m_itemNumber->value() > kMaxItemNumber) {
        m_state.prompter().information(this, itemNumberRangeMessage());
        m_itemNumber->setFocus();
        return;
    }
    // A trailing "." such as in "12." is removed from the box, so the box shows the weight
    // saveStructureItem stores.
    if (m_itemWeight->text().endsWith(QLatin1Char('.'))) {
        m_itemWeight->setText(m_itemWeight->text().chopped(1));
    }
    m_suspendShowItem = true;
    // The current row's number lets saveStructureItem tell a modify (the box still shows that
    // number) from an add.
    const ItemEdit edit{m_state.currentCode(), m_itemNumber->value(), m_itemName->text(),
                        m_itemWeight->text(), currentItemNumber()};
    auto result = saveStructureItem(*conn, edit);
    // Only the stored outcomes reload the list and reselect the saved item; refusals leave the
    // list and editor unchanged.
    if (result && (*result == ItemSaveResult::Added || *result == ItemSaveResult::Modified)) {
        m_itemName->setText(edit.name.trimmed());
        reopenItems(edit.number);
        // Set here because showItem is suspended and reopenItems blocked the selection signals
        // during the reload.
        m_deleteItemButton->setEnabled(selectedItemNumber() != 0);
        eraseStructureLayout();
    }
    // Reset on every path before any message, so later row changes refill the editor again.
    m_suspendShowItem = false;
    if (!result) {
        reportError(result.error());
    } else if (const QString message = itemSaveMessage(*result); !message.isEmpty()) {
        m_state.prompter().information(this, message);
    }
}

void StructureItemBox::deleteItem() {
    store::Connection *conn = m_state.connection();
    // Acts only on the highlighted row; with no connection or no highlight nothing happens.
    const int number = selectedItemNumber();
    if (conn == nullptr || number == 0) {
        return;
    }
    auto result = deleteStructureItem(*conn, m_state.currentCode(), number);
    if (!result) {
        reportError(result.error());
        return;
    }
    if (*result == ItemDeleteResult::Frozen) {
        m_state.prompter().information(this, itemDeleteMessage(*result));
        return;
    }
    // The structure-mode layout of the results grid names the items' columns.
    eraseStructureLayout();
    // Without a number, the first row is selected again.
    reopenItems();
}

void StructureItemBox::filterWeight() {
    const QString text = m_itemWeight->text();
    // filterWeightText drops a last character that breaks the format.
    const QString filtered = filterWeightText(text);
    if (filtered != text) {
        m_itemWeight->setText(filtered);
    }
    if (!filtered.isEmpty()) {
        // The cursor goes to the end whether or not the text was replaced.
        m_itemWeight->setCursorPosition(static_cast<int>(filtered.size()));
    }
}

void StructureItemBox::eraseStructureLayout() {
    // The grid ini file sits in the program directory. Its section for this interview's
    // structure-mode results grid is DBGridEh1JG followed by the interview code.
    const std::string ini =
        (m_state.programDir() + QString::fromLatin1(gridkit::kGridIniFileName)).toStdString();
    if (!gridkit::EraseLayoutSection(ini, "DBGridEh1JG" + m_state.currentCode().toStdString())) {
        reportError(gridkit::EraseLayoutFailedText(ini));
    }
}

void StructureItemBox::reportError(const std::string &error) {
    // Errors from the store and gridkit come as std::string and are shown in the prompter's error
    // dialog.
    m_state.prompter().error(this, QString::fromStdString(error));
}

}  // namespace corvane::desktop::setup
