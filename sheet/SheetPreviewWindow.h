#pragma once

#include <QDialog>

class QAction;
class QLabel;

namespace corvane::ui {
class Prompter;
}

namespace corvane::sheet {

class PrintSheet;
class SheetPreview;

// The modal, maximised print preview of one sheet, created for each ShowPrintPreview and freed
// when it closes. The print and page setup dialogs, and the report of a print that could not be
// made, go through the prompter; the margins dialog opens with open() and acts on `accepted`.
class SheetPreviewWindow final : public QDialog {
    Q_OBJECT
public:
    SheetPreviewWindow(PrintSheet &sheet, ui::Prompter &prompter, QWidget *parent = nullptr);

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
    ui::Prompter &m_prompter;
};

// Opens the preview of a sheet modally and returns when it closes. Its dialogs and the report of
// a print that fails go through `prompter`.
void ShowPrintPreview(PrintSheet &sheet, ui::Prompter &prompter, QWidget *parent = nullptr);

}  // namespace corvane::sheet
