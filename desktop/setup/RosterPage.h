#pragma once

#include "desktop/setup/RosterLogic.h"
#include "desktop/shell/RecordsetModel.h"
#include "desktop/shell/WorkPage.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;
class QVBoxLayout;

namespace corvane::desktop::shell {
class AppState;
}  // namespace corvane::desktop::shell

namespace corvane::desktop::setup {

class RosterSheetButtons;

// Page 1, "录入评委考生": the judges and the candidates of the current interview.
class RosterPage final : public shell::WorkPage {
    Q_OBJECT
public:
    explicit RosterPage(shell::AppState &state, QWidget *parent = nullptr);

    // Starts on the judges with an empty subject box.
    void pageShown() override;
    // Reloads the subject list and keeps the text shown in the subject box.
    void reloadSubjects();
    // Puts a box of another subsystem under the person editor.
    void addToolBox(QWidget *box);

private:
    QWidget *buildEditor();
    QWidget *buildBatchBox();
    void connectSignals();

    QString category() const;
    bool showingCandidates() const;
    void changeCategory();
    void refreshBatchAvailability();
    void reopenRoster(const QString &selectKey = {});
    void showPerson();
    void findPerson(int number);
    void batchAdd();
    void modifyPerson();
    void deletePerson();
    QString selectedKey() const;
    void sortByColumn(int column);
    void finishChange(const RosterOutcome &outcome);
    // Shows why a change was refused; false when it went ahead.
    bool showRefusal(const RosterOutcome &outcome);
    void eraseJudgeLayout();
    void reportError(const QString &prefix, const std::string &error);

    shell::AppState &m_state;
    shell::RecordsetModel m_roster;
    QString m_sortOrder;
    bool m_suspendShowPerson = false;

    QComboBox *m_category;        // ComboBox3
    QComboBox *m_subject;         // ComboBox9
    QSpinBox *m_batchSize;        // SpinEdit7
    QPushButton *m_batchButton;   // BitBtn15
    QPushButton *m_exportButton;  // BitBtn16
    QPushButton *m_importButton;  // BitBtn14
    RosterSheetButtons *m_sheets = nullptr;
    QLineEdit *m_keyEdit;    // Edit9
    QSpinBox *m_number;      // SpinEdit1
    QLineEdit *m_nameEdit;   // Edit2
    QLineEdit *m_scoreEdit;  // Edit8
    QLabel *m_numberLabel;
    QLabel *m_nameLabel;
    QLabel *m_scoreLabel;
    QPushButton *m_modifyButton;  // BitBtn4
    QPushButton *m_deleteButton;  // BitBtn6
    QTableView *m_grid;           // DBGrid2
    QVBoxLayout *m_left = nullptr;
};

}  // namespace corvane::desktop::setup
