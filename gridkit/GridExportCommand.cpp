/*
 * Runs the grid's export command. The save dialog's chosen type becomes an ExportFormat, the name
 * gets that format's extension, and the grid's records are written through GridExportRecords while
 * a small wait box is shown on top. There is one wait box for the whole run, held in a guarded
 * pointer: it is made on first use and deleted when the application quits. WaitShown shows the box
 * for the length of a scope and hides it when the scope ends. ExportTableOf copies every cell's
 * text into a table, while WriteGridExport reads each cell from the dataset as it is written.
 */
#include "gridkit/GridExportCommand.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QStyle>

#include "gridkit/GridExportRecords.h"
#include "gridkit/ResultsGrid.h"
#include "ui/Prompter.h"

namespace corvane::gridkit {

namespace {

// A frameless tool window kept on top, with an icon and a text label that wraps. It has no parent,
// so it is not tied to the lifetime of any one window.
class WaitBoxWidget final : public QFrame {
public:
    WaitBoxWidget()
        : QFrame(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool) {
        setObjectName(QStringLiteral("TFrmWait"));
        setFrameShape(QFrame::Box);
        setFixedSize(139, 48);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(4, 2, 4, 2);
        auto *icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("Animate1"));
        icon->setFixedSize(33, 43);
        icon->setPixmap(style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(32, 32));
        m_label = new QLabel(this);
        m_label->setObjectName(QStringLiteral("Label1"));
        m_label->setWordWrap(true);
        QFont font(QStringLiteral("宋体"));
        font.setPixelSize(19);
        m_label->setFont(font);
        m_label->setStyleSheet(QStringLiteral("color: black;"));
        layout->addWidget(icon);
        layout->addWidget(m_label, 1);
    }
    QLabel *label() const { return m_label; }

private:
    QLabel *m_label;
};

// QPointer becomes null once the box is deleted, so ShowWait then builds a new box instead of
// using a freed one.
QPointer<WaitBoxWidget> g_waitBox;

// Hides the wait box when the export ends, however it ends.
struct WaitShown {
    WaitShown() { ShowWait(QStringLiteral("请稍候")); }
    ~WaitShown() { ShowWait(QString()); }
    WaitShown(const WaitShown &) = delete;
    WaitShown &operator=(const WaitShown &) = delete;
};

}  // namespace

QStringList ExportFilters() {
    return {QStringLiteral("EXCEL电子表格 (*.xlsx)"), QStringLiteral("HTML网页 (*.htm)"),
            QStringLiteral("文本文件 (*.txt)"), QStringLiteral("CSV (*.csv)"),
            QStringLiteral("RTF富文本 (*.rtf)")};
}

ExportTable ExportTableOf(const ResultsGrid &grid) {
    const GridExportRecords records(grid);
    ExportTable table;
    table.columns = records.columns();
    table.rows.reserve(records.rowCount());
    std::string scratch;
    for (std::size_t row = 0; row < records.rowCount(); ++row) {
        std::vector<std::string> cells;
        cells.reserve(table.columns.size());
        for (std::size_t c = 0; c < table.columns.size(); ++c)
            cells.emplace_back(records.cell(row, c, scratch));
        table.rows.push_back(std::move(cells));
    }
    return table;
}

Status WriteGridExport(const ResultsGrid &grid, ExportFormat format, const std::string &path) {
    // The records object holds a reference to the grid's recordset and lives only for this call,
    // so the grid must not change until WriteExport returns.
    return WriteExport(GridExportRecords(grid), format, path);
}

void ShowWait(const QString &text) {
    WaitBoxWidget *box = g_waitBox.data();
    if (box == nullptr) {
        box = new WaitBoxWidget;
        g_waitBox = box;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, box, &QObject::deleteLater);
    }
    QLabel *label = box->label();
    // The label is set only when its text differs from the one it already shows.
    if (label != nullptr && label->text() != text)
        label->setText(text);
    // An empty text hides the box and returns at once, so hiding never processes events.
    if (text.isEmpty()) {
        box->hide();
        return;
    }
    // The box is centred on the primary screen only when it appears; a box already showing keeps
    // its place when only its text changes.
    if (box->isHidden()) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            box->move(screen->geometry().center() - box->rect().center());
        box->show();
    }
    // The box is painted at once. processEvents lets the window system show it while the caller
    // keeps the thread busy, and user input stays queued meanwhile.
    box->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QWidget *WaitBox() {
    return g_waitBox.data();
}

void ExportGrid(ResultsGrid &grid, ui::Prompter &prompter, QWidget *window, bool openSpreadsheet) {
    // A closed or empty dataset gets no dialog at all.
    if (!grid.isDatasetOpen() || grid.isDatasetEmpty())
        return;
    int filterIndex = 0;
    const QString chosen = prompter.saveFileNameOfType(
        window, QStringLiteral("导出数据"), QStringLiteral("文件1"), ExportFilters(), filterIndex);
    if (chosen.isEmpty())
        return;
    // Filter indexes 0 to 4 map onto the enum values 1 to 5. For example, index 3, the CSV filter,
    // gives 4, which is Csv; an index of 9 is clamped to 4 and gives RichText.
    const auto format = static_cast<ExportFormat>(std::clamp(filterIndex, 0, 4) + 1);
    // With CSV, "文件1" becomes "文件1.csv", while "a.CSV" stays as it is because the extension is
    // compared without case.
    const QString path = QString::fromStdString(CompleteExportName(chosen.toStdString(), format));
    Status written;
    {
        // The wait box lives only inside this block, so it is hidden before any error or warning
        // dialog appears.
        WaitShown wait;
        written = WriteGridExport(grid, format, path.toStdString());
    }
    if (!written) {
        prompter.error(window,
                       QStringLiteral("导出数据失败：") + QString::fromStdString(written.error()));
        return;
    }
    // The file is already written at this point, so failing to open it is only a warning, and it
    // applies only to the spreadsheet format.
    if (format == ExportFormat::Spreadsheet && openSpreadsheet &&
        !prompter.openWithDefaultApplication(path)) {
        prompter.warning(window,
                         QStringLiteral("文件已导出到“%1”，但没有能打开它的程序。").arg(path));
    }
}

}  // namespace corvane::gridkit
