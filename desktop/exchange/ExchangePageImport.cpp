// The import half of the data exchange page: opening a package, importing it after a backup, and
// undoing an import from a backup.
#include "desktop/exchange/ExchangePage.h"
#include "desktop/exchange/ExchangePageText.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>

#include "desktop/shell/AppState.h"
#include "exchange/Backups.h"
#include "exchange/Packages.h"
#include "exchange/RarArchiver.h"
#include "store/Settings.h"
#include "ui/Prompter.h"

namespace corvane::desktop::exchange {

namespace ex = corvane::exchange;

// Opens a chosen package for import into the staging table. Index 0 is the placeholder and does
// nothing.
void ExchangePage::OpenPackage(int index) {
    if (index <= 0) {
        return;
    }
    {
        // Blocked so that resetting the subject does not run StageExport and overwrite the staging
        // table with export rows.
        const QSignalBlocker blocker(m_subject);
        m_subject->setCurrentIndex(0);
    }
    const QString archive =
        m_state.prompter().openFileName(this, QStringLiteral("导入数据"), {}, kRarFilter);
    // A cancelled dialog closes the list and puts the kind back to the placeholder, under a
    // blocker so this handler does not run again.
    if (archive.isEmpty()) {
        closeStaging();
        const QSignalBlocker blocker(m_kind);
        m_kind->setCurrentIndex(0);
        return;
    }
    m_listBox->setTitle(QStringLiteral("欲导入的考生数据"));
    store::Connection *conn = m_state.connection();
    if (conn == nullptr) {
        showError(m_state.connectionError());
        return;
    }
    // Only one import folder is held: the previous package's is removed before a new one is made.
    dropImportFolder();
    auto work = ex::MakePrivateFolder(ss(m_state.tempDir()), prefixOf(ex::kImportFolderName));
    // Each step runs only if the one before succeeded. m_importFolder is set as soon as the folder
    // exists, so the failure path below can remove it.
    Status st = work ? Status{} : Status{Error{work.error()}};
    if (st) {
        m_importFolder = qs(*work);
        st = ex::UnpackPackage(ss(m_state.programDir()), ss(archive), *work);
    }
    if (st) {
        st = ex::LoadStagingList(*conn, *work);
    }
    if (!st) {
        // One message, and no rows of an earlier package left on view.
        dropImportFolder();
        dropStagingList();
        showError(qs(st.error()));
        return;
    }
    showStaging(QStringLiteral("欲导入的考生数据"));
}

// Builds the confirmation text and sets intoCode to the local interview to import into; intoCode
// is empty when the package's interview is neither known here nor merged into a same-name one. It
// returns true only when the operator agrees.
bool ExchangePage::askImportQuestion(const ex::PackageHeading &heading, int kind,
                                     std::string &intoCode) {
    ui::Prompter &p = m_state.prompter();
    QString question = QStringLiteral("是否导入面试名称为“") + qs(heading.interviewName) +
                       QStringLiteral("”和科目为“") + qs(heading.subject) +
                       QStringLiteral("”的资料，是则继续？");
    // A package whose interview code is already known here targets that code; otherwise the target
    // starts empty.
    intoCode = heading.interviewKnown ? heading.interviewCode : std::string();
    if (!heading.sameNameCode.empty()) {
        // Two rooms that made the same interview separately: one entry, or two of the same name.
        const int chosen = p.chooseItem(
            this, QStringLiteral("导入数据"),
            QStringLiteral("本机已有同名的面试“") + qs(heading.interviewName) +
                QStringLiteral("”（面试代号 ") + qs(heading.sameNameCode) +
                QStringLiteral("），数据包中的面试代号是 ") + qs(heading.interviewCode) +
                QStringLiteral("，两者是分别建立的。请选择："),
            {QStringLiteral("合并到本机的同名面试（面试名称和占分比须一致，本机评委不少于数据包）"),
             QStringLiteral("保留两个面试（作为另一个同名的面试导入）")});
        // A cancelled choice stops the import with no message.
        if (chosen < 0) {
            return false;
        }
        // Choice 0 merges into the local same-name interview; choice 1 leaves intoCode as set
        // above.
        if (chosen == 0) {
            intoCode = heading.sameNameCode;
        }
    }
    // Counts use the target code, falling back to the package's own code; they are taken only when
    // the target interview exists here.
    const std::string code = intoCode.empty() ? heading.interviewCode : intoCode;
    const bool known = !intoCode.empty();
    if (kind == static_cast<int>(ex::ImportMode::ClearThenImport) && known) {
        auto count = ex::CountSubjectCandidates(*m_state.connection(), code, heading.subject);
        auto lost = ex::CandidatesLostByClearing(*m_state.connection(), code, heading.subject);
        if (!count || !lost) {
            showError(QStringLiteral("导入时错误：") + qs(!count ? count.error() : lost.error()));
            return false;
        }
        // For example, 30 candidates of whom 12 are scored fill %1 with 30 and %2 with 12.
        if (count->candidates > 0) {
            question += QStringLiteral(
                            "\n\n“先清空数据后导入”将先删除本机该科目的 %1 名考生，"
                            "其中 %2 名已有评分，他们的评委打分和成绩一并删除。")
                            .arg(count->candidates)
                            .arg(count->scored);
        }
        if (!lost->empty()) {
            // Scored here and not in the list to import: gone for good after this import.
            QStringList names;
            for (const auto &n : *lost) {
                names << qs(n);
            }
            // The names are joined with "、" after the count of lost candidates.
            question +=
                QStringLiteral("\n\n以下已评分的考生将被删除，且不会从数据包导回（%1 名）：\n")
                    .arg(lost->size()) +
                names.join(QStringLiteral("、"));
        }
    }
    if (kind == static_cast<int>(ex::ImportMode::ReplaceOrAppend) && known) {
        // Counts, against the target interview, the candidates whose judge scores the package in
        // the import folder would replace.
        auto count = ex::CountMergeReplacements(*m_state.connection(), ss(m_importFolder), code);
        if (!count) {
            showError(QStringLiteral("导入时错误：") + qs(count.error()));
            return false;
        }
        if (count->replaced > 0) {
            // Overwriting scores is asked with "否" as the answer a stray Enter gives.
            question +=
                QStringLiteral(
                    "\n\n“替换或追加式导入”将用数据包中的成绩替换本机 %1 名考生的评委打分，"
                    "其中 %2 名在本机的成绩比数据包中的新（数据包制作之后本机又有录分或网页提交），"
                    "替换后这些较新的成绩将被数据包中较旧的成绩覆盖。")
                    .arg(count->replaced)
                    .arg(count->changedLater);
            // Returns true only for button 0, "是"; the default button is index 1.
            return p.chooseButton(this, question, {QStringLiteral("是"), QStringLiteral("否")},
                                  1) == 0;
        }
    }
    // The plain yes/no question is used when no scores would be replaced.
    return p.question(this, question);
}

void ExchangePage::ImportPackage() {
    // Steps run in a fixed order: a chosen kind, an opened package with its required files, a
    // connection, a backup, the package heading, the question, then the import. The backup is made
    // before the question, so a declined import still leaves a backup behind.
    ui::Prompter &p = m_state.prompter();
    const int kind = m_kind->currentIndex();
    if (kind <= 0) {
        p.information(this, QStringLiteral("你还没有选择要导入的类型！"));
        return;
    }
    const std::string work = ss(m_importFolder);
    if (work.empty() || !ex::RequiredFilesPresent(work)) {
        p.information(this, QStringLiteral("导入文件缺失，无法导入！"));
        return;
    }
    store::Connection *conn = m_state.connection();
    if (conn == nullptr) {
        showError(m_state.connectionError());
        return;
    }
    // Nothing is asked or changed until the backup has succeeded; its path is shown so it can be
    // found for an undo.
    auto backup = ex::BackupBeforeImport(*conn, ss(m_state.programDir()));
    if (!backup) {
        p.information(this, QStringLiteral("备份数据失败，请重试！"));
        return;
    }
    p.information(this, QStringLiteral("成功备份数据到") + qs(*backup));
    // Resets the page after an error: the list is closed, the package folder removed and the kind
    // reset under a blocker so OpenPackage does not run.
    auto fail = [&](const std::string &error) {
        closeStaging();
        dropImportFolder();
        const QSignalBlocker blocker(m_kind);
        m_kind->setCurrentIndex(0);
        showError(QStringLiteral("导入时错误：") + qs(error));
    };
    auto heading = ex::ReadPackageHeading(*conn, work);
    if (!heading) {
        fail(heading.error());
        return;
    }
    std::string intoCode;
    if (!askImportQuestion(*heading, kind, intoCode)) {
        return;
    }
    // kind is 1 or 2 here and maps to ex::ImportMode; an empty intoCode leaves the target to the
    // package's own interview.
    auto outcome =
        ex::ImportPackage(*conn, work, static_cast<ex::ImportMode>(kind), intoCode, m_state.room());
    if (!outcome) {
        fail(outcome.error());
        return;
    }
    // A refusal keeps the package and its list open, so another kind can be chosen and the import
    // tried again.
    if (outcome->refusal != ex::ImportRefusal::None) {
        p.information(this, qs(ex::ImportRefusalText(*outcome)));
        return;
    }
    // The page starts afresh: the package is used up, and the list and kind go with it.
    dropImportFolder();
    dropStagingList();
    p.information(this, QStringLiteral("成功导入面试科目数据。"));
    if (outcome->renumbered > 0) {
        p.information(this, QStringLiteral("数据包中有 %1 人的编号在本机已被他人使用，"
                                           "已给他们新的编号后导入（各表中的编号一并更改）。")
                                .arg(outcome->renumbered));
    }
    if (outcome->newInterview) {
        // The operator stays here with the current interview; the list gains the new one.
        emit m_state.interviewAdded();
        // Refilled only when the list holds nothing but the placeholder, so a list already filled,
        // and any subject chosen in it, is left alone.
        if (m_subject->count() <= 1) {
            fillSubjects();
        }
    }
}

void ExchangePage::UndoImport() {
    // The page is reset first with both lists blocked, so neither StageExport nor OpenPackage
    // runs.
    closeStaging();
    {
        const QSignalBlocker subjectBlocker(m_subject);
        const QSignalBlocker kindBlocker(m_kind);
        m_subject->setCurrentIndex(0);
        m_kind->setCurrentIndex(0);
    }
    ui::Prompter &p = m_state.prompter();
    const auto backups = ex::ListBackups(ss(m_state.programDir()));
    if (backups.empty()) {
        p.information(this, QStringLiteral("“备份数据”文件夹中没有可以恢复的备份。"));
        return;
    }
    QStringList labels;
    for (const auto &b : backups) {
        labels << qs(b.label);
    }
    const int chosen = p.chooseItem(this, QStringLiteral("撤消导入"),
                                    QStringLiteral("选择要恢复的备份（最新的在最前）："), labels);
    // A negative answer (a cancel) or one beyond the list does nothing.
    if (chosen < 0 || chosen >= static_cast<int>(backups.size())) {
        return;
    }
    restoreBackup(backups[static_cast<std::size_t>(chosen)]);
}

// Restores one backup. It needs the connection and the settings, which hold the database password
// used to plan and carry out the restore. The plan is made first and gives the loss counts for the
// question; the restore runs only after a yes.
void ExchangePage::restoreBackup(const ex::BackupEntry &entry) {
    ui::Prompter &p = m_state.prompter();
    store::Connection *conn = m_state.connection();
    auto settings = store::LoadSettings(ss(m_state.programDir()) + store::kSettingsFileName);
    if (conn == nullptr || !settings) {
        showError(conn == nullptr ? m_state.connectionError() : qs(settings.error()));
        return;
    }
    auto undoFolder = ex::MakePrivateFolder(ss(m_state.tempDir()), prefixOf(ex::kUndoFolderName));
    if (!undoFolder) {
        showError(qs(undoFolder.error()));
        return;
    }
    // Declared only after the folder was made, so its destructor clears the undo folder on every
    // return below, including the error paths.
    struct Cleanup {
        std::string folder;
        ~Cleanup() { ex::ClearOrCopyFolder(folder, {}, 0); }
    } cleanup{*undoFolder};
    auto plan = ex::PlanRestore(*conn, ss(m_state.programDir()), *undoFolder, entry.path,
                                settings->databasePassword);
    if (!plan) {
        showError(qs(plan.error()));
        return;
    }
    // An invalid plan gets the same message as a restore that reports nothing restored.
    if (!plan->valid) {
        p.information(this, QStringLiteral("恢复数据失败，确认是备份文件吗？请重试！"));
        return;
    }
    // What came in after the backup (web submissions above all) is lost by the restore.
    if (!p.question(this, QStringLiteral("恢复备份“%1”将丢失该备份之后的全部改动：%2 条网页提交记录"
                                         "（提交记录）和 %3 处评委打分的改动。是否恢复？")
                              .arg(qs(entry.label))
                              .arg(plan->lostSubmissions)
                              .arg(plan->lostScoreChanges))) {
        return;
    }
    auto restored =
        ex::RestorePlanned(*conn, ss(m_state.programDir()), *plan, settings->databasePassword);
    if (!restored) {
        showError(qs(restored.error()));
        return;
    }
    if (!restored->restored) {
        p.information(this, QStringLiteral("恢复数据失败，确认是备份文件吗？请重试！"));
        return;
    }
    // Asks the rest of the program to reload its interviews, since the whole database content may
    // have changed.
    emit m_state.interviewsReloadRequested();
    p.information(this, QStringLiteral("成功恢复面试数据资料！"));
}

}  // namespace corvane::desktop::exchange
