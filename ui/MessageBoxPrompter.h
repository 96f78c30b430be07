#pragma once

#include "ui/Prompter.h"

namespace corvane::ui {

// The program's own dialogs: Qt message boxes and file dialogs.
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
    std::optional<QString> textInput(QWidget *parent, const QString &title, const QString &label,
                                     bool secret) override;
    // Qt's print and page setup dialogs on Linux copy the choices into the printer only inside
    // exec(), so these two block.
    std::optional<PageRange> printDialog(QWidget *parent, QPrinter &printer,
                                         int pageCount) override;
    bool pageSetupDialog(QWidget *parent, QPrinter &printer) override;
    QString saveFileNameOfType(QWidget *parent, const QString &caption, const QString &proposed,
                               const QStringList &filters, int &filterIndex) override;
    bool openWithDefaultApplication(const QString &path) override;
};

}  // namespace corvane::ui
