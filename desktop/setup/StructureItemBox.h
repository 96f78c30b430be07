#pragma once

#include <QGroupBox>
#include <string>

#include "desktop/shell/RecordsetModel.h"

class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;

namespace corvane::desktop::shell {
class AppState;
}  // namespace corvane::desktop::shell

namespace corvane::desktop::setup {

// The group "结构化面试的结构及分数百分比" of page 0: the structure items of the current
// interview, with the item editor on the left and the read-only item list on the right.
class StructureItemBox final : public QGroupBox {
    Q_OBJECT
public:
    explicit StructureItemBox(shell::AppState &state, QWidget *parent = nullptr);

    // Reopens the list for the current interview; selects the item numbered `selectNumber` when
    // there is one, else the first.
    void reopenItems(int selectNumber = 0);
    // "增加修改", the page's default button.
    QPushButton *saveButton() const { return m_saveItemButton; }

protected:
    // The item grid takes the box's width minus 330 pixels on the right.
    void resizeEvent(QResizeEvent *event) override;

private:
    void connectSignals();
    void showItem();
    void findItem(int number);
    void saveItem();
    void deleteItem();
    void filterWeight();
    int currentItemNumber() const;
    int selectedItemNumber() const;
    void eraseStructureLayout();
    void reportError(const std::string &error);

    shell::AppState &m_state;
    shell::RecordsetModel m_items;
    bool m_suspendShowItem = false;

    QTableView *m_itemGrid;           // DBGrid1
    QSpinBox *m_itemNumber;           // SpinEdit5
    QLineEdit *m_itemName;            // Edit10
    QLineEdit *m_itemWeight;          // Edit11
    QPushButton *m_saveItemButton;    // BitBtn11
    QPushButton *m_deleteItemButton;  // BitBtn13
};

}  // namespace corvane::desktop::setup
