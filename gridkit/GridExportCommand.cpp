#include "gridkit/GridExportCommand.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QStyle>

#include "gridkit/RecordsetGridModel.h"
#include "gridkit/ResultsGrid.h"
#include "ui/Prompter.h"

namespace corvane::gridkit {

namespace {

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

QPointer<WaitBoxWidget> g_waitBox;

// Hides the wait box when the export ends, however it ends.
struct WaitShown {
    WaitShown() { ShowWait(QStringLiteral("请稍候")); }
    ~WaitShown() { ShowWait(QString()); }
    WaitShown(const WaitShown &) = delete;
    WaitShown &operator=(const WaitShown &) = delete;
};

bool isNumericType(const std::string &declared) {
    const QString type = QString::fromStdString(declared).toUpper();
    return type.contains(QLatin1String("INT")) || type.contains(QLatin1String("REAL")) ||
           type.contains(QLatin1String("FLOA")) || type.contains(QLatin1String("DOUB"));
}

// A field holds numbers by its declared type; a computed column (a sum of the group statistics)
// has none, and holds numbers when its first value is one.
bool isNumericField(const store::Recordset &rs, int field) {
    const std::string &declared = rs.columns()[static_cast<std::size_t>(field)].type;
    if (!declared.empty())
        return isNumericType(declared);
    for (int r = 0; r < rs.recordCount(); ++r) {
        const store::Value &v = rs.valueAt(r, field);
        if (!v.isNull())
            return v.isNumber();
    }
    return false;
}

// The spreadsheet's number format for a grid display format: "0.00" stays, "###,##0.00" becomes
// "#,##0.00"; anything else is general.
std::string spreadsheetFormat(const QString &displayFormat) {
    const QString format = displayFormat.trimmed();
    if (format.isEmpty())
        return {};
    const int dot = static_cast<int>(format.indexOf(QLatin1Char('.')));
    const int decimals = dot < 0 ? 0 : static_cast<int>(format.size()) - dot - 1;
    std::string out = format.contains(QLatin1Char(',')) ? "#,##0" : "0";
    if (decimals > 0)
        out += "." + std::string(static_cast<std::size_t>(decimals), '0');
    return out;
}

}  // namespace

QStringList ExportFilters() {
    return {QStringLiteral("EXCEL电子表格 (*.xlsx)"), QStringLiteral("HTML网页 (*.htm)"),
            QStringLiteral("文本文件 (*.txt)"), QStringLiteral("CSV (*.csv)"),
            QStringLiteral("RTF富文本 (*.rtf)")};
}

ExportTable ExportTableOf(const ResultsGrid &grid) {
    ExportTable table;
    std::vector<int> positions;
    const auto &fields = grid.recordset().columns();
    for (int position = 0; position < grid.columnCount(); ++position) {
        if (!grid.isColumnShown(position))
            continue;
        positions.push_back(position);
        const GridColumn &column = grid.columnAt(position);
        const int field = grid.fieldIndexAt(position);
        const bool numeric = field >= 0 && field < static_cast<int>(fields.size()) &&
                             isNumericField(grid.recordset(), field);
        table.columns.push_back({column.caption.toStdString(), numeric,
                                 numeric ? spreadsheetFormat(column.displayFormat) : std::string(),
                                 grid.columnWidth(position)});
    }
    // Each cell as the grid shows it, with each column's display format read once.
    std::vector<NumberFormat> formats;
    std::vector<int> fieldsShown;
    for (const int position : positions) {
        formats.push_back(ParseDisplayFormat(grid.columnAt(position).displayFormat));
        fieldsShown.push_back(grid.fieldIndexAt(position));
    }
    const store::Recordset &rs = grid.recordset();
    const int rows = grid.isDatasetOpen() ? rs.recordCount() : 0;
    table.rows.reserve(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        std::vector<std::string> cells;
        cells.reserve(positions.size());
        for (std::size_t c = 0; c < positions.size(); ++c) {
            const store::Value &value = rs.valueAt(row, fieldsShown[c]);
            if (!formats[c].numeric && value.isText())
                cells.push_back(value.toText());
            else if (formats[c].numeric && formats[c].decimals == 2 && !formats[c].grouped &&
                     value.isNumber())
                cells.push_back(store::FormatScore(value.toDouble()));
            else
                cells.push_back(FormatValue(value, formats[c]).toStdString());
        }
        table.rows.push_back(std::move(cells));
    }
    return table;
}

void ShowWait(const QString &text) {
    WaitBoxWidget *box = g_waitBox.data();
    if (box == nullptr) {
        box = new WaitBoxWidget;
        g_waitBox = box;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, box, &QObject::deleteLater);
    }
    QLabel *label = box->label();
    if (label != nullptr && label->text() != text)
        label->setText(text);
    if (text.isEmpty()) {
        box->hide();
        return;
    }
    if (box->isHidden()) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            box->move(screen->geometry().center() - box->rect().center());
        box->show();
    }
    box->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QWidget *WaitBox() {
    return g_waitBox.data();
}

void ExportGrid(ResultsGrid &grid, ui::Prompter &prompter, QWidget *window, bool openSpreadsheet) {
    if (!grid.isDatasetOpen() || grid.isDatasetEmpty())
        return;
    int filterIndex = 0;
    const QString chosen = prompter.saveFileNameOfType(
        window, QStringLiteral("导出数据"), QStringLiteral("文件1"), ExportFilters(), filterIndex);
    if (chosen.isEmpty())
        return;
    const auto format = static_cast<ExportFormat>(std::clamp(filterIndex, 0, 4) + 1);
    const QString path = QString::fromStdString(CompleteExportName(chosen.toStdString(), format));
    Status written;
    {
        WaitShown wait;
        written = WriteExport(ExportTableOf(grid), format, path.toStdString());
    }
    if (!written) {
        prompter.error(window,
                       QStringLiteral("导出数据失败：") + QString::fromStdString(written.error()));
        return;
    }
    if (format == ExportFormat::Spreadsheet && openSpreadsheet &&
        !prompter.openWithDefaultApplication(path)) {
        prompter.warning(window,
                         QStringLiteral("文件已导出到“%1”，但没有能打开它的程序。").arg(path));
    }
}

}  // namespace corvane::gridkit
