#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QDialog;
class QPrinter;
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
    // A choice among listed items; the index chosen, -1 when cancelled.
    virtual int chooseItem(QWidget * /*parent*/, const QString & /*title*/,
                           const QString & /*label*/, const QStringList & /*items*/) {
        return -1;
    }
    // A question answered with one of several buttons (["保存", "不保存", "取消"]); the index of
    // the button pressed. Escape and closing the box answer `escapeIndex`, which is also the
    // button that has the focus at first, so that a stray Enter changes nothing.
    virtual int chooseButton(QWidget * /*parent*/, const QString & /*text*/,
                             const QStringList & /*buttons*/, int escapeIndex,
                             const QString & /*title*/ = {}) {
        return escapeIndex;
    }

    // A line typed by the operator, shown as dots when `secret`; nothing when cancelled.
    virtual std::optional<QString> textInput(QWidget * /*parent*/, const QString & /*title*/,
                                             const QString & /*label*/, bool /*secret*/) {
        return std::nullopt;
    }

    // Pages chosen in the print dialog, from 1, inclusive.
    struct PageRange {
        int from = 1;
        int to = 1;
    };
    // The system print dialog for `printer`, offering one copy of pages 1 to `pageCount`; on OK
    // the printer holds the operator's choices and the pages to print are returned.
    virtual std::optional<PageRange> printDialog(QWidget *parent, QPrinter &printer,
                                                 int pageCount) = 0;
    // A print preview window, modal: returns when the operator has closed it. The caller builds
    // the preview (its own print and page setup dialogs come back through this prompter).
    virtual void showPreview(QWidget *parent, QDialog &preview) = 0;
    // The system page setup dialog; on OK (true) the printer holds the chosen paper,
    // orientation and margins.
    virtual bool pageSetupDialog(QWidget *parent, QPrinter &printer) = 0;
    // A save dialog offering several file types ("CSV (*.csv)"): `filterIndex` is the type
    // proposed on entry and the one chosen on return, counted from 0. Empty result: cancelled.
    virtual QString saveFileNameOfType(QWidget *parent, const QString &caption,
                                       const QString &proposed, const QStringList &filters,
                                       int &filterIndex) = 0;
    // Opens a file with the desktop's default application for its kind; false when that failed.
    virtual bool openWithDefaultApplication(const QString &path) = 0;
};

}  // namespace corvane::ui
