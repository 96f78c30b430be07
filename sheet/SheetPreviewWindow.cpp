/*
 * Hosts the preview in a modal dialog with a toolbar and a status line, and routes printing, page
 * setup and margin edits to the sheet and its printer. Each change ends in
 * SheetPreview::refresh(), either directly or through the printer's metricsChanged signal. Each
 * viewChanged from the preview updates the page buttons and the status text. The sheet is attached
 * on first show and detached in done().
 */
#include "sheet/SheetPreviewWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPrinter>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "sheet/ApplicationPrinter.h"
#include "sheet/MarginsDialog.h"
#include "sheet/PrintSheet.h"
#include "sheet/SheetPreview.h"
#include "sheet/SheetRenderer.h"
#include "ui/Prompter.h"

namespace corvane::sheet {

namespace {

// Used when no screen is known.
const QSize kLeastSize(900, 650);

}  // namespace

SheetPreviewWindow::SheetPreviewWindow(PrintSheet &sheet, ui::Prompter &prompter, QWidget *parent)
    : QDialog(parent),
      m_sheet(sheet),
      m_preview(new SheetPreview(this)),
      m_status(new QLabel),
      m_prompter(prompter) {
    setWindowTitle(QStringLiteral("表格打印预览"));
    setModal(true);

    auto *toolBar = new QToolBar(this);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // m_next and m_prior are assigned inside the list so updateControls can enable them; the list
    // order is the toolbar's order.
    for (QAction *action :
         {m_next = makeAction("next", "下一页", &SheetPreviewWindow::showNextPage),
         m_prior = makeAction("prior", "上一页", &SheetPreviewWindow::showPriorPage),
         makeAction("zoom", "缩放", &SheetPreviewWindow::toggleZoom),
         makeAction("print", "打印", &SheetPreviewWindow::print),
         makeAction("pageSetup", "页面设置", &SheetPreviewWindow::pageSetup),
         makeAction("margins", "边界行高列宽", &SheetPreviewWindow::editMargins),
         makeAction("close", "关闭", &SheetPreviewWindow::closePreview)}) {
        toolBar->addAction(action);
    }
    auto *statusBar = new QStatusBar(this);
    statusBar->addWidget(m_status);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar);
    layout->addWidget(m_preview, 1);
    layout->addWidget(statusBar);

    // Maximised is only a wish to the window manager; without one the window would open at its
    // tiny size hint. It takes the screen's free area itself, which is what maximised gives.
    const QScreen *screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        setGeometry(screen->availableGeometry());
    } else {
        resize(kLeastSize);
    }
    // The maximised flag is set after the geometry, so a window manager that ignores it still
    // leaves the window on the screen's free area.
    setWindowState(windowState() | Qt::WindowMaximized);
    connect(m_preview, &SheetPreview::viewChanged, this, &SheetPreviewWindow::updateControls);
    connect(&m_sheet.printer(), &ApplicationPrinter::metricsChanged, m_preview,
            &SheetPreview::refresh);
    // Before any sheet is attached pageCount() is 0 and page() is 1, so both page buttons start
    // disabled.
    updateControls();
}

QAction *SheetPreviewWindow::makeAction(const char *objectName, const char *text,
                                        void (SheetPreviewWindow::*slot)()) {
    auto *action = new QAction(QString::fromUtf8(text), this);
    action->setObjectName(QString::fromLatin1(objectName));
    connect(action, &QAction::triggered, this, slot);
    return action;
}

void SheetPreviewWindow::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // Attaching waits until the first show so fit mode measures the viewport at its shown size;
    // the flag keeps later shows from sending the view back to page 1.
    if (!m_attached) {
        m_attached = true;
        m_preview->setFitMode(true);
        m_preview->setSheet(&m_sheet);
    }
}

void SheetPreviewWindow::done(int result) {
    // Detaching first leaves the preview without a pointer to the sheet once the dialog has
    // closed.
    m_preview->setSheet(nullptr);
    QDialog::done(result);
}

QString SheetPreviewWindow::statusText() const {
    return QStringLiteral("预览: 第 %1 页 共 %2 页")
        .arg(m_preview->page())
        .arg(m_preview->pageCount());
}

void SheetPreviewWindow::updateControls() {
    m_next->setEnabled(m_preview->page() < m_preview->pageCount());
    m_prior->setEnabled(m_preview->page() > 1);
    m_status->setText(statusText());
}

void SheetPreviewWindow::showNextPage() {
    m_preview->setPage(m_preview->page() + 1);
}
void SheetPreviewWindow::showPriorPage() {
    m_preview->setPage(m_preview->page() - 1);
}
void SheetPreviewWindow::toggleZoom() {
    m_preview->toggleZoom();
}

void SheetPreviewWindow::print() {
    ApplicationPrinter &printer = m_sheet.printer();
    // Metrics are refreshed before the dialog so the page count it offers matches the current
    // paper; the copy count and range are reset on every print.
    printer.refreshMetrics();
    printer.printer().setCopyCount(1);
    printer.printer().setPrintRange(QPrinter::AllPages);
    const auto range = m_prompter.printDialog(this, printer.printer(), m_preview->pageCount());
    if (range) {
        printChosenRange(range->from, range->to);
    }
}

void SheetPreviewWindow::printChosenRange(int from, int to) {
    // The dialog may have chosen another printer or paper: lay out for what will print.
    m_sheet.printer().refreshMetrics();
    if (!printPages(m_sheet, m_sheet.printer().printer(), from, to)) {
        m_prompter.error(this,
                         QStringLiteral("打印错误：无法打开打印机或输出文件，表格没有打印。"));
    }
}

// The chosen paper, orientation and margins reach the printer only inside the dialog's exec().
void SheetPreviewWindow::pageSetup() {
    if (m_prompter.pageSetupDialog(this, m_sheet.printer().printer())) {
        m_sheet.printer().refreshMetrics();
    }
}

void SheetPreviewWindow::editMargins() {
    // The dialog reads row heights and column widths through these callbacks, so it shows the
    // sheet's current sizes for any row or column chosen; it deletes itself when closed.
    auto *dialog = new MarginsDialog([this](int row) { return m_sheet.rowHeight(row); },
                                     [this](int col) { return m_sheet.colWidth(col); }, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMargins(QMargins(m_sheet.printMarginLeft(), m_sheet.printMarginTop(),
                                m_sheet.printMarginRight(), m_sheet.printMarginBottom()));
    dialog->setRow(m_sizeRow);
    dialog->setCol(m_sizeCol);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        applyMargins(dialog->row(), dialog->col(), dialog->margins(), dialog->rowHeight(),
                     dialog->colWidth());
    });
    dialog->open();
}

void SheetPreviewWindow::applyMargins(int row, int col, const QMargins &margins, int rowHeight,
                                      int colWidth) {
    // The row and column are kept so the next margins dialog opens on them; refresh() then
    // recounts the pages for the new sizes.
    m_sizeRow = row;
    m_sizeCol = col;
    m_sheet.setPrintMargins(margins.left(), margins.top(), margins.right(), margins.bottom());
    m_sheet.setRowHeight(row, rowHeight);
    m_sheet.setColWidth(col, colWidth);
    m_preview->refresh();
}

void ShowPrintPreview(PrintSheet &sheet, ui::Prompter &prompter, QWidget *parent) {
    // The window is a local, so it is freed when this function returns after the prompter's
    // showPreview.
    SheetPreviewWindow window(sheet, prompter, parent);
    prompter.showPreview(parent, window);
}

}  // namespace corvane::sheet
