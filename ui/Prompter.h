#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace corvane::ui {

// Every message box, question and file dialog of the program goes through this interface, so
// that tests can answer them without a display.
class Prompter {
public:
    virtual ~Prompter() = default;

    // A message with an OK button ("提示" unless a title is given).
    virtual void information(QWidget *parent, const QString &text, const QString &title = {}) = 0;
    virtual void warning(QWidget *parent, const QString &text, const QString &title = {}) = 0;
    // An error report: the operation's prefix and the error text are already in `text`.
    virtual void error(QWidget *parent, const QString &text, const QString &title = {}) = 0;
    // A yes/no question; true for yes.
    virtual bool question(QWidget *parent, const QString &text, const QString &title = {}) = 0;
    // File dialogs; an empty result means cancelled.
    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter) = 0;
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter) = 0;
    virtual QString existingDirectory(QWidget *parent, const QString &caption,
                                      const QString &dir) = 0;
    // A save dialog offering several file types ("CSV (*.csv)"): `filterIndex` is the type
    // proposed on entry and the one chosen on return, counted from 0. Empty result: cancelled.
    virtual QString saveFileNameOfType(QWidget *parent, const QString &caption,
                                       const QString &proposed, const QStringList &filters,
                                       int &filterIndex) = 0;
    // Opens a file with the desktop's default application for its kind; false when that failed.
    virtual bool openWithDefaultApplication(const QString &path) = 0;
};

}  // namespace corvane::ui
