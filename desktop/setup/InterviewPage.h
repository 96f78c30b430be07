#pragma once

#include "desktop/setup/InterviewLogic.h"
#include "desktop/shell/WorkPage.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace corvane::desktop::shell {
class AppState;
}  // namespace corvane::desktop::shell

namespace corvane::desktop::setup {

class StructureItemBox;

// Page 0, "设定面试结构": interviews, their structure items and web options.
class InterviewPage final : public shell::WorkPage {
    Q_OBJECT
public:
    explicit InterviewPage(shell::AppState &state, QWidget *parent = nullptr);

    // Reloads the selector and the interview list; selects the interview `keepCode` when it is
    // still there, otherwise the newest.
    void loadInterviews(const QString &keepCode = {});
    // True in "选择面试" mode, when an interview is current.
    bool isSelectMode() const { return m_selectMode; }
    const InterviewList &interviewList() const { return m_list; }

signals:
    // The user picked another interview in the selector (the caption follows it).
    void interviewPicked(const QString &name);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildInterviewBox();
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
    void reportError(const QString &prefix, const std::string &error);

    shell::AppState &m_state;
    InterviewList m_list;
    bool m_selectMode = false;

    QRadioButton *m_selectRadio;   // RadioButton2
    QComboBox *m_selector;         // ComboBox1
    QRadioButton *m_addRadio;      // RadioButton1
    QLineEdit *m_nameEdit;         // Edit1
    QSpinBox *m_interviewPercent;  // SpinEdit2
    QSpinBox *m_writtenPercent;    // SpinEdit4
    QPushButton *m_addButton;      // BitBtn1
    QPushButton *m_deleteButton;   // BitBtn2
    StructureItemBox *m_structureBox;
    QCheckBox *m_webCheck;           // CheckBox1
    QRadioButton *m_averageRadio;    // RadioButton6
    QRadioButton *m_structureRadio;  // RadioButton7
    QPushButton *m_storeWebButton;   // BitBtn17
};

}  // namespace corvane::desktop::setup
