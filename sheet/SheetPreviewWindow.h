#pragma once

#include <QDialog>
#include <functional>

class QAction;
class QLabel;

namespace corvane::sheet {

class PrintSheet;
class SheetPreview;

// The modal, maximised print preview of one sheet, created for each ShowPrintPreview and freed
// when it closes. Its dialogs open with open() and act on `finished`, so nothing blocks a test.
class SheetPreviewWindow final : public QDialog {
    Q_OBJECT
public:
    // Shows a message to the operator; the window opens no message box of its own.
    using ErrorReporter = std::function<void(QWidget *parent, const QString &text)>;

    explicit SheetPreviewWindow(PrintSheet &sheet, QWidget *parent = nullptr);

    // Told when a print could not be made, so that the operator does not take it for printed.
    void setErrorReporter(ErrorReporter reporter) { m_reportError = std::move(reporter); }

    SheetPreview *preview() const { return m_preview; }
    // "预览: 第 %d 页 共 %d 页".
    QString statusText() const;

    void showNextPage();
    void showPriorPage();
    void toggleZoom();
    void print();
    void pageSetup();
    void editMargins();
    void closePreview() { close(); }

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QAction *makeAction(const char *objectName, const char *text,
                        void (SheetPreviewWindow::*slot)());
    void updateControls();
    void printChosenRange(int from, int to);
    void applyMargins(int row, int col, const QMargins &margins, int rowHeight, int colWidth);

    PrintSheet &m_sheet;
    SheetPreview *m_preview;
    QLabel *m_status;
    QAction *m_next = nullptr;
    QAction *m_prior = nullptr;
    bool m_attached = false;
    // Row and column the margins dialog last showed.
    int m_sizeRow = 0;
    int m_sizeCol = 0;
    ErrorReporter m_reportError;
};

// Opens the preview of a sheet modally and returns when it closes. A print that fails is told
// through `reportError`.
void ShowPrintPreview(PrintSheet &sheet, QWidget *parent = nullptr,
                      SheetPreviewWindow::ErrorReporter reportError = {});

}  // namespace corvane::sheet
