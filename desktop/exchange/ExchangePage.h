#pragma once

#include "desktop/exchange/StagingModel.h"
#include "desktop/shell/WorkPage.h"
#include "exchange/Packages.h"

namespace corvane::exchange {
struct BackupEntry;
}

class QBoxLayout;
class QComboBox;
class QLabel;
class QGroupBox;
class QPushButton;
class QTableView;
class QToolButton;

namespace corvane::desktop::shell {
class AppState;
}  // namespace corvane::desktop::shell

namespace corvane::desktop::exchange {

// Page 4, "数据导入导出": packages of one subject's data between interview rooms, their import
// with a backup first, and the undo of an import.
class ExchangePage final : public shell::WorkPage {
    Q_OBJECT
public:
    explicit ExchangePage(shell::AppState &state, QWidget *parent = nullptr);

    ~ExchangePage() override;

    // Fills the subject list of the current interview and closes the staging list.
    void pageShown() override;

    const StagingModel &staging() const { return m_staging; }
    // The private folder of the package now opened for import; empty when none is.
    const QString &importFolder() const { return m_importFolder; }

private:
    QWidget *buildNavigator();
    void StageExport(int index);
    void ExportPackage();
    void OpenPackage(int index);
    void ImportPackage();
    void UndoImport();
    void restoreBackup(const corvane::exchange::BackupEntry &entry);
    QBoxLayout *buildPasswordRow();
    void closeStaging();
    void showStaging(const QString &caption);
    void moveTo(int row);
    void deleteCurrent();
    void showError(const QString &text);
    void fillSubjects();
    void dropImportFolder();
    void dropStagingList();
    void showPasswordWarning();
    void setPackagePassword();
    bool askImportQuestion(const corvane::exchange::PackageHeading &heading, int kind,
                           std::string &intoCode);

    shell::AppState &m_state;
    StagingModel m_staging;

    QComboBox *m_subject;   // ComboBox11
    QPushButton *m_export;  // BitBtn8
    QComboBox *m_kind;      // ComboBox12
    QPushButton *m_import;  // BitBtn9
    QPushButton *m_undo;    // BitBtn12
    QGroupBox *m_listBox;   // GroupBox2
    QTableView *m_grid;     // DBGrid3
    QLabel *m_passwordWarning;
    QPushButton *m_passwordButton;
    QString m_importFolder;
};

}  // namespace corvane::desktop::exchange
