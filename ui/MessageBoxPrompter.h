#pragma once

#include "ui/Prompter.h"

namespace corvane::ui {

// A name of a database file this program opens, or of a journal file beside a database: never
// listed in a file dialog, never chosen in one (a file read, written or replaced there outside
// the database engine would cost the program its locks or lose other programs' data).
bool isDatabaseFileName(const QString &name);

// The program's own dialogs: Qt message boxes and file dialogs. The file dialogs are Qt's own
// kind, list folders without reading any file's contents and hide the database files.
class MessageBoxPrompter final : public Prompter {
public:
    void information(QWidget *parent, const QString &text, const QString &title = {}) override;
    void warning(QWidget *parent, const QString &text, const QString &title = {}) override;
    void error(QWidget *parent, const QString &text, const QString &title = {}) override;
    bool question(QWidget *parent, const QString &text, const QString &title = {}) override;
    QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                         const QString &filter) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                         const QString &filter) override;
    QString existingDirectory(QWidget *parent, const QString &caption, const QString &dir) override;
    int chooseItem(QWidget *parent, const QString &title, const QString &label,
                   const QStringList &items) override;
    int chooseButton(QWidget *parent, const QString &text, const QStringList &buttons,
                     int escapeIndex, const QString &title = {}) override;
    std::optional<QString> textInput(QWidget *parent, const QString &title, const QString &label,
                                     bool secret) override;
    // Qt's print and page setup dialogs on Linux copy the choices into the printer only inside
    // exec(), so these two block.
    std::optional<PageRange> printDialog(QWidget *parent, QPrinter &printer,
                                         int pageCount) override;
    bool pageSetupDialog(QWidget *parent, QPrinter &printer) override;
    // The preview runs its own event loop (exec()) until it is closed.
    void showPreview(QWidget *parent, QDialog &preview) override;
    QString saveFileNameOfType(QWidget *parent, const QString &caption, const QString &proposed,
                               const QStringList &filters, int &filterIndex) override;
    bool openWithDefaultApplication(const QString &path) override;
};

}  // namespace corvane::ui
