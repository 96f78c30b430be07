/*
 * Implements the program's Prompter with Qt message boxes, input dialogs, and file, print and page
 * setup dialogs. Every file dialog is built by makeFileDialog: it is forced to Qt's non-native
 * kind, given a shared icon provider that judges files by name alone, and given a proxy that hides
 * database and journal files. runFileDialog then refuses a database file typed in and reopens the
 * dialog. The print dialog's file-name completion and browse button are redirected to the same
 * provider and to saveFileName. Message boxes fall back to a default title when none is given.
 */
#include "ui/MessageBoxPrompter.h"

#include <memory>

#include <QAbstractFileIconProvider>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QToolButton>
#include <QUrl>

namespace corvane::ui {

// Matching ignores case. Two exact names match, and so does any name ending in one of the journal
// suffixes. For example, "data.MDB" and "Data.mdb-wal" are true, while "Data.mdb.bak" is false.
bool isDatabaseFileName(const QString &name) {
    // The shared database and the group statistics' file, and the journal files beside any
    // database.
    for (const char *own : {"Data.mdb", "tmpgrp.mdb"}) {
        if (name.compare(QLatin1String(own), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    for (const char *side : {"-wal", "-shm", "-journal"}) {
        if (name.endsWith(QLatin1String(side), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

namespace {

QString titleOr(const QString &title, const QString &fallback) {
    return title.isEmpty() ? fallback : title;
}

// Icons and type names from the file's name alone. Qt's own provider asks the MIME database,
// which opens and reads files whose name says nothing (the database's -wal and -shm): closing
// that descriptor would drop every lock this program holds on the file.
class NameOnlyIconProvider final : public QAbstractFileIconProvider {
public:
    // Icons asked for by type pass through to the base provider unchanged.
    QIcon icon(IconType type) const override { return QAbstractFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo &info) const override {
        // Only two icons are ever given, folder or plain file, so no file is examined to pick one.
        return QAbstractFileIconProvider::icon(info.isDir() ? Folder : File);
    }
    QString type(const QFileInfo &info) const override {
        if (info.isDir()) {
            return QStringLiteral("文件夹");
        }
        const QString suffix = info.suffix();
        // The type name comes from the suffix alone. For example, "report.pdf" gives "PDF 文件", and
        // a name with no suffix gives "文件".
        return suffix.isEmpty() ? QStringLiteral("文件")
                                : suffix.toUpper() + QStringLiteral(" 文件");
    }
};

// Hides the database files from the dialog's lists.
class HideDatabaseFiles final : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override {
        const QModelIndex index = sourceModel()->index(row, 0, parent);
        // The test applies to every row, folders included, so a folder whose name matches is
        // hidden too.
        return !isDatabaseFileName(index.data(QFileSystemModel::FileNameRole).toString());
    }
};

// A file dialog of Qt's own kind (the desktop's dialogs run inside this process too and read
// files to guess their type), made to list folders without reading any file.
NameOnlyIconProvider *nameOnlyProvider() {
    // One static provider is shared by every file dialog and print dialog model. It outlives them
    // all, and none of them owns it.
    static NameOnlyIconProvider provider;
    return &provider;
}

void makeContentBlind(QFileDialog &dialog) {
    // The icon provider and proxy model only take effect on Qt's own dialog, so the native dialog
    // is switched off first.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(nameOnlyProvider());
    // The proxy is parented to the dialog and is deleted with it.
    dialog.setProxyModel(new HideDatabaseFiles(&dialog));
}

// Runs a dialog made content-blind; a database file typed in is refused. The chosen path or an
// empty text.
QString runFileDialog(QFileDialog &dialog, QWidget *parent) {
    // The loop reopens the dialog after each refused database file. Cancelling, or accepting with
    // no selection, returns an empty string.
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return {};
        }
        const QString chosen = dialog.selectedFiles().constFirst();
        // Only the file-name part is checked, so "/any/folder/Data.mdb" is refused wherever it
        // lies.
        if (!isDatabaseFileName(QFileInfo(chosen).fileName())) {
            return chosen;
        }
        QMessageBox::warning(
            parent, QStringLiteral("提示"),
            QStringLiteral("不能选择数据库文件：") + chosen +
                QStringLiteral("。数据库只能通过本程序的备份和恢复来复制或替换。"));
    }
}

// The dialog is made on a neutral folder and sent to the wanted one only once it lists nothing
// by reading.
std::unique_ptr<QFileDialog> makeFileDialog(QWidget *parent, const QString &caption,
                                            const QString &dir, const QString &filter) {
    auto dialog = std::make_unique<QFileDialog>(parent, caption, QDir::rootPath(), filter);
    // The dialog is made content-blind before it is pointed at the wanted place, so its first
    // listing there already hides and names files by name.
    makeContentBlind(*dialog);
    // An empty dir means the current folder. An existing folder opens as is. Anything else is
    // taken as a file path: its parent folder opens with its name preselected, so
    // "/home/u/out.csv" opens /home/u with out.csv filled in.
    const QFileInfo where(dir.isEmpty() ? QDir::currentPath() : dir);
    if (where.isDir()) {
        dialog->setDirectory(where.absoluteFilePath());
    } else {
        dialog->setDirectory(where.absolutePath());
        dialog->selectFile(where.fileName());
    }
    return dialog;
}

}  // namespace

void MessageBoxPrompter::information(QWidget *parent, const QString &text, const QString &title) {
    QMessageBox::information(parent, titleOr(title, QStringLiteral("提示")), text);
}

void MessageBoxPrompter::warning(QWidget *parent, const QString &text, const QString &title) {
    QMessageBox::warning(parent, titleOr(title, QStringLiteral("提示")), text);
}

void MessageBoxPrompter::error(QWidget *parent, const QString &text, const QString &title) {
    QMessageBox::critical(parent, titleOr(title, QStringLiteral("错误")), text);
}

bool MessageBoxPrompter::question(QWidget *parent, const QString &text, const QString &title) {
    // No is the default button, so Enter answers no; only Yes returns true.
    return QMessageBox::question(parent, titleOr(title, QStringLiteral("提示")), text,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

QString MessageBoxPrompter::openFileName(QWidget *parent, const QString &caption,
                                         const QString &dir, const QString &filter) {
    auto dialog = makeFileDialog(parent, caption, dir, filter);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    return runFileDialog(*dialog, parent);
}

QString MessageBoxPrompter::saveFileName(QWidget *parent, const QString &caption,
                                         const QString &dir, const QString &filter) {
    auto dialog = makeFileDialog(parent, caption, dir, filter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    return runFileDialog(*dialog, parent);
}

QString MessageBoxPrompter::existingDirectory(QWidget *parent, const QString &caption,
                                              const QString &dir) {
    // The chosen folder is not checked against database names, since runFileDialog is not used
    // here.
    auto dialog = makeFileDialog(parent, caption, dir, {});
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    return dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()
               ? dialog->selectedFiles().constFirst()
               : QString();
}

std::optional<QString> MessageBoxPrompter::textInput(QWidget *parent, const QString &title,
                                                     const QString &label, bool secret) {
    bool ok = false;
    const QString text = QInputDialog::getText(
        parent, title, label, secret ? QLineEdit::Password : QLineEdit::Normal, {}, &ok);
    return ok ? std::optional<QString>(text) : std::nullopt;
}

int MessageBoxPrompter::chooseItem(QWidget *parent, const QString &title, const QString &label,
                                   const QStringList &items) {
    bool ok = false;
    const QString chosen = QInputDialog::getItem(parent, title, label, items, 0, false, &ok);
    // The index is found by looking up the chosen text, so with duplicate items the first one's
    // index is returned. The list starts on item 0 and cannot be edited.
    return ok ? static_cast<int>(items.indexOf(chosen)) : -1;
}

int MessageBoxPrompter::chooseButton(QWidget *parent, const QString &text,
                                     const QStringList &buttons, int escapeIndex,
                                     const QString &title) {
    // NoButton leaves only the caller's buttons in the box.
    QMessageBox box(QMessageBox::Question, titleOr(title, QStringLiteral("提示")), text,
                    QMessageBox::NoButton, parent);
    QList<QPushButton *> pushed;
    for (const QString &caption : buttons) {
        pushed.append(box.addButton(caption, QMessageBox::ActionRole));
    }
    // An escapeIndex outside the list sets no escape or default button. Closing the box then
    // returns that index unchanged, for example -1.
    if (escapeIndex >= 0 && escapeIndex < pushed.size()) {
        box.setEscapeButton(pushed.at(escapeIndex));
        box.setDefaultButton(pushed.at(escapeIndex));
    }
    box.exec();
    // When the box closes without a listed button, clickedButton does not match any entry, indexOf
    // gives -1, and escapeIndex is returned.
    const auto chosen = pushed.indexOf(qobject_cast<QPushButton *>(box.clickedButton()));
    return chosen >= 0 ? static_cast<int>(chosen) : escapeIndex;
}

std::optional<Prompter::PageRange> MessageBoxPrompter::printDialog(QWidget *parent,
                                                                   QPrinter &printer,
                                                                   int pageCount) {
    QPrintDialog dialog(&printer, parent);
    dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintToFile |
                      QAbstractPrintDialog::PrintShowPageSize);
    // The range is bounded to the document's pages and preset to all of them.
    dialog.setMinMax(1, pageCount);
    dialog.setFromTo(1, pageCount);
    // The file name's completion lists folders as they are typed: without reading files.
    for (auto *model : dialog.findChildren<QFileSystemModel *>()) {
        model->setIconProvider(nameOnlyProvider());
    }
    // The "print to file" browse button opens a dialog of Qt's that reads the files it lists;
    // ours lists without reading.
    auto *browse = dialog.findChild<QToolButton *>(QStringLiteral("fileBrowser"));
    auto *fileName = dialog.findChild<QLineEdit *>(QStringLiteral("filename"));
    if (browse && fileName) {
        // Every existing connection of clicked is removed first, so Qt's own browse handler no
        // longer runs alongside ours.
        QObject::disconnect(browse, &QAbstractButton::clicked, nullptr, nullptr);
        QObject::connect(browse, &QAbstractButton::clicked, &dialog, [&dialog, fileName, this] {
            const QString chosen =
                saveFileName(&dialog, QStringLiteral("打印到文件"), fileName->text(),
                             QStringLiteral("PDF 文件 (*.pdf)"));
            if (!chosen.isEmpty()) {
                fileName->setText(QDir::toNativeSeparators(chosen));
            }
        });
    }
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    // Any print range other than a page range, such as all pages, gives the whole document, 1 to
    // pageCount.
    if (dialog.printRange() == QAbstractPrintDialog::PageRange) {
        return PageRange{dialog.fromPage(), dialog.toPage()};
    }
    return PageRange{1, pageCount};
}

void MessageBoxPrompter::showPreview(QWidget * /*parent*/, QDialog &preview) {
    // The parent is not used; the preview's own exec() makes it modal.
    preview.exec();
}

bool MessageBoxPrompter::pageSetupDialog(QWidget *parent, QPrinter &printer) {
    QPageSetupDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

QString MessageBoxPrompter::saveFileNameOfType(QWidget *parent, const QString &caption,
                                               const QString &proposed, const QStringList &filters,
                                               int &filterIndex) {
    // The filters are joined with ";;", the separator QFileDialog uses between name filters.
    auto dialog = makeFileDialog(parent, caption, proposed, filters.join(";;"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // QStringList::value returns an empty string for an index out of range, so then no filter is
    // preselected.
    if (const QString wanted = filters.value(filterIndex); !wanted.isEmpty()) {
        dialog->selectNameFilter(wanted);
    }
    const QString path = runFileDialog(*dialog, parent);
    const QString selected = dialog->selectedNameFilter();
    // filterIndex changes only on a confirmed path whose selected filter is one of those offered;
    // otherwise it keeps its value from entry.
    if (!path.isEmpty() && filters.contains(selected))
        filterIndex = static_cast<int>(filters.indexOf(selected));
    return path;
}

bool MessageBoxPrompter::openWithDefaultApplication(const QString &path) {
    // The local path is turned into a file URL, and the desktop's success or failure is returned
    // as is.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace corvane::ui
