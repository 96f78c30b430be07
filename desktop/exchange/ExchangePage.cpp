/*
 * Builds the data exchange page and carries its export side: a subject list, an import-kind list,
 * export, import and undo buttons, a package-password row, and a grid over the staging table 导入导出
 * shown through StagingModel. Choosing a subject fills the staging table with that subject's
 * candidates for export, and choosing an import kind opens a package into the same table instead.
 * Each handler puts the other list back to its placeholder with its signals blocked, so one choice
 * never sets off the other handler. The page holds at most one private import folder at a time, in
 * m_importFolder, and drops it when a new package is opened, after an import and in the
 * destructor.
 */
#include "desktop/exchange/ExchangePage.h"
#include "desktop/exchange/ExchangePageText.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "desktop/shell/AppState.h"
#include "desktop/shell/Named.h"
#include "exchange/Backups.h"
#include "exchange/PackagePassword.h"
#include "exchange/Packages.h"
#include "exchange/RarArchiver.h"
#include "store/Settings.h"
#include "ui/Prompter.h"

namespace corvane::desktop::exchange {

using shell::named;

namespace ex = corvane::exchange;

namespace {
// Item 0 of both combo boxes; the handlers treat index 0, and -1 after a clear, as no choice.
const QString kChoose = QStringLiteral("请选择");
}  // namespace

ExchangePage::ExchangePage(shell::AppState &state, QWidget *parent)
    : shell::WorkPage(parent), m_state(state) {
    m_subject = named(new QComboBox, "ComboBox11");
    m_export = named(new QPushButton(QStringLiteral("导出数据")), "BitBtn8");
    m_kind = named(new QComboBox, "ComboBox12");
    // Indexes 1 and 2 are cast straight to ex::ImportMode in ImportPackage and compared with it in
    // askImportQuestion, so the order of these items must follow that enum.
    m_kind->addItems(
        {kChoose, QStringLiteral("先清空数据后导入"), QStringLiteral("替换或追加式导入")});
    m_import = named(new QPushButton(QStringLiteral("导入数据")), "BitBtn9");
    m_undo = named(new QPushButton(QStringLiteral("撤消导入")), "BitBtn12");
    m_listBox = named(new QGroupBox, "GroupBox2");
    m_grid = named(new QTableView, "DBGrid3");
    // The model is a member of the page, so it lives exactly as long as the grid that shows it.
    m_grid->setModel(&m_staging);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // Cells cannot be edited in place; rows leave the list only through the navigator's delete
    // button.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("考试科目：")));
    top->addWidget(m_subject, 1);
    top->addWidget(m_export);
    top->addSpacing(20);
    top->addWidget(new QLabel(QStringLiteral("导入类别：")));
    top->addWidget(m_kind, 1);
    top->addWidget(m_import);
    top->addWidget(m_undo);
    auto *listLayout = new QVBoxLayout(m_listBox);
    listLayout->addWidget(buildNavigator());
    listLayout->addWidget(m_grid, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buildPasswordRow());
    layout->addWidget(m_listBox, 1);

    // currentIndexChanged also fires on changes made by code, which is why every reset of these
    // lists elsewhere runs under a QSignalBlocker.
    connect(m_subject, &QComboBox::currentIndexChanged, this, &ExchangePage::StageExport);
    connect(m_kind, &QComboBox::currentIndexChanged, this, &ExchangePage::OpenPackage);
    connect(m_export, &QPushButton::clicked, this, &ExchangePage::ExportPackage);
    connect(m_import, &QPushButton::clicked, this, &ExchangePage::ImportPackage);
    connect(m_undo, &QPushButton::clicked, this, &ExchangePage::UndoImport);
    // The model reports a refused edit by signal rather than by return value, so it is shown here
    // as an error dialog.
    connect(&m_staging, &StagingModel::changeRefused, this,
            [this](const QString &reason) { showError(reason); });
    // m_passwordButton already exists here because buildPasswordRow ran above while the layout was
    // built.
    connect(m_passwordButton, &QPushButton::clicked, this, &ExchangePage::setPackagePassword);

    // Working folders left by a program that was stopped in the middle go at the next start.
    for (const char *name : {ex::kExportFolderName, ex::kImportFolderName, ex::kUndoFolderName}) {
        // prefixOf turns a folder name ending in "/" into the name plus "-", matching the private
        // folders that MakePrivateFolder makes for export, import and undo.
        ex::RemoveLeftoverFolders(ss(m_state.tempDir()), prefixOf(name));
    }
    // The warning is refreshed here, on every pageShown and after a new password is saved, since
    // the settings file can change between those times.
    showPasswordWarning();
}

// Creates the warning label and the password button and returns their row; the constructor must
// call it before it connects m_passwordButton.
QBoxLayout *ExchangePage::buildPasswordRow() {
    m_passwordWarning = named(
        new QLabel(QStringLiteral(
            "警告：正在使用程序自带的数据包密码。每一套本程序都用这个密码，任何人都能打开本机导出的"
            "数据包（其中有评委的登录密码）。请按“设置数据包密码”另设一个，各考场须设置相同的密码"
            "。")),
        "LabelPackagePassword");
    m_passwordWarning->setWordWrap(true);
    m_passwordWarning->setStyleSheet(
        QStringLiteral("QLabel { color: #b00000; font-weight: bold; border: 1px solid #b00000;"
                       " background: #fff0f0; padding: 4px; }"));
    m_passwordButton =
        named(new QPushButton(QStringLiteral("设置数据包密码")), "BtnPackagePassword");
    auto *passwordRow = new QHBoxLayout;
    passwordRow->addWidget(m_passwordWarning, 1);
    passwordRow->addWidget(m_passwordButton, 0, Qt::AlignTop | Qt::AlignRight);
    return passwordRow;
}

ExchangePage::~ExchangePage() {
    // Keeps the folder of a package that was opened but never imported from outliving the page.
    dropImportFolder();
}

// Builds first, previous, next, last and delete buttons for the grid. moveTo ignores rows out of
// range, so with no current row (row -1) "next" goes to row 0 and "previous" asks for row -2,
// which does nothing.
QWidget *ExchangePage::buildNavigator() {
    auto *nav = named(new QWidget, "DBNavigator1");
    auto *row = new QHBoxLayout(nav);
    row->setContentsMargins(0, 0, 0, 0);
    struct Button {
        const char *text;
        const char *hint;
        std::function<void()> act;
    };
    const Button buttons[] = {
        {"|◀", "首记录", [this] { moveTo(0); }},
        {"◀", "上一记录", [this] { moveTo(m_grid->currentIndex().row() - 1); }},
        {"▶", "下一记录", [this] { moveTo(m_grid->currentIndex().row() + 1); }},
        {"▶|", "末记录", [this] { moveTo(m_staging.rowCount() - 1); }},
        {"－", "删除记录", [this] { deleteCurrent(); }},
    };
    for (const auto &b : buttons) {
        auto *button = new QToolButton;
        button->setText(QString::fromUtf8(b.text));
        button->setToolTip(QString::fromUtf8(b.hint));
        // The object name is the hint text, so each button can be found by the same text as its
        // tooltip.
        button->setObjectName(QString::fromUtf8(b.hint));
        connect(button, &QToolButton::clicked, this, b.act);
        row->addWidget(button);
    }
    row->addStretch(1);
    return nav;
}

// Refills the subjects and resets the kind with their signals blocked, so neither StageExport nor
// OpenPackage (which would open a file dialog) runs on showing the page. Only the model is closed;
// rows already in 导入导出 stay in the table.
void ExchangePage::pageShown() {
    fillSubjects();
    {
        const QSignalBlocker kindBlocker(m_kind);
        m_kind->setCurrentIndex(0);
    }
    closeStaging();
    showPasswordWarning();
}

void ExchangePage::fillSubjects() {
    // Blocked for the whole method, so neither the clear nor the final setCurrentIndex(0) triggers
    // StageExport.
    const QSignalBlocker subjectBlocker(m_subject);
    m_subject->clear();
    m_subject->addItem(kChoose);
    // Without a connection the list keeps only the placeholder.
    if (store::Connection *conn = m_state.connection()) {
        // Distinct, non-empty subjects of the current interview in sorted order; they follow the
        // placeholder, so subject i sits at index i + 1.
        auto rs = conn->query(
            "SELECT DISTINCT 考试科目 FROM 评委考生 WHERE 面试代号 = ? AND 考试科目 <> '' "
            "ORDER BY 考试科目",
            {ss(m_state.currentCode())});
        if (!rs) {
            showError(qs(rs.error()));
        } else {
            for (int r = 0; r < rs->recordCount(); ++r) {
                m_subject->addItem(qs(rs->valueAt(r, 0).toText()));
            }
        }
    }
    m_subject->setCurrentIndex(0);
}

void ExchangePage::showPasswordWarning() {
    auto settings = store::LoadSettings(ss(m_state.programDir()) + store::kSettingsFileName);
    // The warning shows only when the settings load and hold the shipped password; a settings file
    // that fails to load hides it.
    m_passwordWarning->setVisible(settings &&
                                  ex::IsShippedPackagePassword(settings->packagePassword));
}

// Asks for the new password twice; a cancel at either prompt returns with nothing changed, and the
// first entry is checked by PackagePasswordProblem before the second is asked for.
void ExchangePage::setPackagePassword() {
    ui::Prompter &p = m_state.prompter();
    const QString title = QStringLiteral("设置数据包密码");
    const auto first = p.textInput(
        this, title,
        QStringLiteral("新的数据包密码（至少8个字符；交换数据的各考场须设置相同的密码）："), true);
    if (!first) {
        return;
    }
    if (const std::string problem = ex::PackagePasswordProblem(ss(*first)); !problem.empty()) {
        p.warning(this, qs(problem));
        return;
    }
    const auto second =
        p.textInput(this, title, QStringLiteral("再输入一次新的数据包密码："), true);
    if (!second) {
        return;
    }
    // A mismatch warns and leaves the stored password as it was.
    if (*second != *first) {
        p.warning(this, QStringLiteral("两次输入的密码不一致，数据包密码没有改变。"));
        return;
    }
    // The password is written under programDir; the warning is refreshed only after the save
    // succeeded.
    if (auto st = ex::SetPackagePassword(ss(m_state.programDir()), ss(*first)); !st) {
        showError(QStringLiteral("保存时错误：") + qs(st.error()));
        return;
    }
    showPasswordWarning();
    p.information(this,
                  QStringLiteral("数据包密码已保存到 Corvane.ini。从现在起导出和导入都使用新密码，"
                                 "用原密码制作的数据包不能再导入；其他考场须设置相同的密码。"));
}

void ExchangePage::dropImportFolder() {
    // The folder is handed to ClearOrCopyFolder with no target and its path forgotten, so further
    // calls do nothing until another package is opened.
    if (!m_importFolder.isEmpty()) {
        ex::ClearOrCopyFolder(ss(m_importFolder), {}, 0);
        m_importFolder.clear();
    }
}

void ExchangePage::dropStagingList() {
    // The rows of the previous package must not stay on view as if they were this one's.
    if (store::Connection *conn = m_state.connection()) {
        if (auto st = conn->execute("DELETE FROM 导入导出"); !st) {
            showError(qs(st.error()));
        }
    }
    closeStaging();
    const QSignalBlocker blocker(m_kind);
    // Blocked so that resetting the kind does not run OpenPackage and open a file dialog.
    m_kind->setCurrentIndex(0);
}

void ExchangePage::closeStaging() {
    m_staging.close();
    m_listBox->setTitle(QString());
}

// Reopens the model on whatever the table now holds; an open error is shown, and moveTo(0) then
// does nothing on the empty model.
void ExchangePage::showStaging(const QString &caption) {
    m_listBox->setTitle(caption);
    if (const QString error = m_staging.open(m_state.connection()); !error.isEmpty()) {
        showError(error);
    }
    // Every column as wide as its longest text (a long interview name is not cut).
    m_grid->resizeColumnsToContents();
    moveTo(0);
}

void ExchangePage::moveTo(int row) {
    if (row >= 0 && row < m_staging.rowCount()) {
        // Keeps the current column; with no current index the column is -1, and std::max turns it
        // into 0.
        m_grid->setCurrentIndex(m_staging.index(row, std::max(0, m_grid->currentIndex().column())));
    }
}

void ExchangePage::deleteCurrent() {
    // Needs a current row and a yes; the model deletes from the table first and drops the row from
    // the grid only when that succeeds.
    const int row = m_grid->currentIndex().row();
    if (row < 0 || !m_state.prompter().question(this, QStringLiteral("删除当前记录？"))) {
        return;
    }
    if (const QString error = m_staging.deleteRow(row); !error.isEmpty()) {
        showError(error);
    }
}

void ExchangePage::showError(const QString &text) {
    m_state.prompter().error(this, text);
}

void ExchangePage::StageExport(int index) {
    // Index 0 is the placeholder and -1 follows a clear; neither stages anything.
    if (index <= 0 || m_state.connection() == nullptr) {
        return;
    }
    {
        // Blocked so that resetting the kind does not run OpenPackage.
        const QSignalBlocker blocker(m_kind);
        m_kind->setCurrentIndex(0);
    }
    m_listBox->setTitle(QStringLiteral("欲导出的考生数据"));
    if (auto st = ex::StageExport(*m_state.connection(), ss(m_state.currentCode()),
                                  ss(m_subject->currentText()));
        !st) {
        showError(qs(st.error()));
    }
    // Runs even after a staging error, so the grid shows what the table actually holds.
    showStaging(QStringLiteral("欲导出的考生数据"));
}

void ExchangePage::ExportPackage() {
    // Checks run in order: a subject, a confirmation, a file name, an overwrite question, a
    // connection and a working folder, and only then is the package built. A refusal is shown as
    // its text, and success is reported only when the package was packed.
    ui::Prompter &p = m_state.prompter();
    if (m_subject->currentIndex() <= 0) {
        p.information(this, QStringLiteral("你还没有选择要导出的考试科目！"));
        return;
    }
    if (!p.question(this,
                    QStringLiteral("是否已经录入完评委和考生资料，如果面试名称、评委个数不匹配"
                                   "将禁止导入，是则继续？"))) {
        return;
    }
    const QString chosen = p.saveFileName(this, QStringLiteral("导出数据"), {}, kRarFilter);
    if (chosen.isEmpty()) {
        return;
    }
    // The name is completed first, so the question concerns the file that will be written. The
    // file dialog has already asked about the name chosen in it; only a different file (".rar"
    // added) is asked about here, so nobody is asked twice.
    const QString archive = qs(ex::CompletedArchiveName(ss(chosen)));
    if (archive != chosen && QFile::exists(archive) &&
        !p.question(this, QStringLiteral("文件已经存在，是否覆盖原文件继续？"))) {
        return;
    }
    store::Connection *conn = m_state.connection();
    if (conn == nullptr) {
        showError(m_state.connectionError());
        return;
    }
    // Made under tempDir with the export prefix, the same one the constructor sweeps, so a folder
    // left by a stopped run is removed at the next start.
    auto work = ex::MakePrivateFolder(ss(m_state.tempDir()), prefixOf(ex::kExportFolderName));
    if (!work) {
        showError(qs(work.error()));
        return;
    }
    auto result = ex::ExportPackage(*conn, ss(m_state.programDir()), ss(m_state.currentCode()),
                                    ss(m_subject->currentText()), *work, ss(archive));
    if (!result) {
        showError(qs(result.error()));
    } else if (result->refusal != ex::ExportRefusal::None) {
        p.information(this, qs(ex::ExportRefusalText(result->refusal)));
    } else if (result->packed) {
        p.information(this, QStringLiteral("成功导出至文件") + archive);
    }
}

}  // namespace corvane::desktop::exchange
