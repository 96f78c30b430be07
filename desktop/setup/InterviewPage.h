#pragma once

#include "desktop/setup/InterviewLogic.h"
#include "desktop/shell/RecordsetModel.h"
#include "desktop/shell/WorkPage.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableView;

namespace corvane::desktop {
class AppState;
}

namespace corvane::desktop::setup {

// Page 0, "设定面试结构": interviews, their structure items and web options.
class InterviewPage final : public WorkPage {
    Q_OBJECT
public:
    explicit InterviewPage(AppState &state, QWidget *parent = nullptr);

    // Reloads the selector and the interview list; selects the newest interview.
    void loadInterviews();
    // True in "选择面试" mode, when an interview is current.
    bool isSelectMode() const { return m_selectMode; }
    const InterviewList &interviewList() const { return m_list; }

signals:
    // The user picked another interview in the selector (the caption follows it).
    void interviewPicked(const QString &name);

protected:
    // Lays out the structure box when it is resized: the item grid takes its width minus 330
    // pixels on the right, the item editor the rest on the left.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildInterviewBox();
    QGroupBox *buildStructureBox();
    QWidget *buildWebBox();
    void connectSignals();

    void enterSelectMode();
    void enterAddMode();
    void setModeButtons(bool select, bool add);
    void makeCurrent(int index);
    void addInterview();
    void deleteInterview();
    void pickInterview(int index);
    void storeWebOptions();
    void showWebOptions(const InterviewEntry &entry);

    void reopenItems(int selectNumber = 0);
    void showItem();
    void findItem(int number);
    void saveItem();
    void deleteItem();
    void filterWeight();
    int currentItemNumber() const;
    void eraseStructureLayout();
    void reportError(const QString &prefix, const std::string &error);

    AppState &m_state;
    InterviewList m_list;
    bool m_selectMode = false;
    bool m_suspendShowItem = false;
    RecordsetModel m_items;

    QRadioButton *m_selectRadio;   // RadioButton2
    QComboBox *m_selector;         // ComboBox1
    QRadioButton *m_addRadio;      // RadioButton1
    QLineEdit *m_nameEdit;         // Edit1
    QSpinBox *m_interviewPercent;  // SpinEdit2
    QSpinBox *m_writtenPercent;    // SpinEdit4
    QPushButton *m_addButton;      // BitBtn1
    QPushButton *m_deleteButton;   // BitBtn2
    QGroupBox *m_structureBox;
    QTableView *m_itemGrid;           // DBGrid1
    QSpinBox *m_itemNumber;           // SpinEdit5
    QLineEdit *m_itemName;            // Edit10
    QLineEdit *m_itemWeight;          // Edit11
    QPushButton *m_saveItemButton;    // BitBtn11
    QPushButton *m_deleteItemButton;  // BitBtn13
    QCheckBox *m_webCheck;            // CheckBox1
    QRadioButton *m_averageRadio;     // RadioButton6
    QRadioButton *m_structureRadio;   // RadioButton7
    QPushButton *m_storeWebButton;    // BitBtn17
};

}  // namespace corvane::desktop::setup
