/*
 * Shows a dialog that draws one grid column's values against another column's labels as a bar,
 * pie, area or line chart, and prints it or exports it as a BMP or PNG picture. The constructor
 * builds the controls and fills the two field lists from the grid's shown columns. Nothing is
 * drawn until the build button clears the suppress flag; after that, each kind choice redraws at
 * once. buildChart reads every record of the grid's recordset into m_labels and m_values, rebuilds
 * the series and axes, and calls fitLabels, which also runs whenever the chart's plot area changes
 * size.
 */
#include "gridkit/ChartWindow.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QPainter>
#include <QPieSeries>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QValueAxis>

#include "gridkit/ResultsGrid.h"
#include "sheet/ApplicationPrinter.h"
#include "sheet/PdfText.h"
#include "ui/Prompter.h"

namespace corvane::gridkit {

namespace {

// Auto-default is turned off so that pressing Enter in an editable combo box does not click
// whichever button last had focus.
QPushButton *button(QWidget *parent, const char *name, const char *text) {
    auto *b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

// From this many points on, the names along the axis stand upright.
constexpr int kUprightFrom = 12;

const QStringList &pictureFilters() {
    static const QStringList filters = {QStringLiteral("位图(BMP) (*.bmp)"),
                                        QStringLiteral("PNG图片 (*.png)")};
    return filters;
}

}  // namespace

// Example: labels "A", "A", "", "" give "A", "A" plus one zero-width space, "" plus one, and ""
// plus two. The seen count starts at 0 for each distinct text, and an empty label gets one extra
// space so its category text is never empty.
QStringList AxisCategories(const QStringList &labels) {
    // The category axis keeps each text once, so a repeated label would merge its bars into one
    // category and shift every later bar onto another row's name. Each repetition is told apart
    // by zero-width spaces that do not show.
    const QChar zeroWidth(0x200B);
    QHash<QString, int> seen;
    QStringList categories;
    categories.reserve(labels.size());
    for (const QString &label : labels) {
        const int repeated = seen[label]++;
        categories.append(label + QString(repeated + (label.isEmpty() ? 1 : 0), zeroWidth));
    }
    return categories;
}

// Only the part after the last '/' is tested, and the extension check ignores case. Example:
// "out/Chart.PNG" with filter 0 gives 1, and "out/chart" with filter 1 gives 1.
int PictureTypeOf(const QString &chosen, int filterIndex) {
    const QString fileName = chosen.section(QLatin1Char('/'), -1);
    if (fileName.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        return 1;
    if (fileName.endsWith(QStringLiteral(".bmp"), Qt::CaseInsensitive))
        return 0;
    return filterIndex == 1 ? 1 : 0;
}

// Example: "pics/a.bmp" with 0 is returned as it is, and "pics.v/chart" with 1 becomes
// "pics.v/chart.png", because the dot inside the folder name is not looked at. "a.png" with 0
// becomes "a.png.bmp", but exportChart passes the type that PictureTypeOf derived from the name,
// so it keeps "a.png" as a PNG.
QString CompletePictureName(const QString &chosen, int filterIndex) {
    const QString extension = filterIndex == 1 ? QStringLiteral("png") : QStringLiteral("bmp");
    const QString fileName = chosen.section(QLatin1Char('/'), -1);
    const int dot = static_cast<int>(fileName.lastIndexOf(QLatin1Char('.')));
    if (dot >= 0 && fileName.mid(dot + 1).compare(extension, Qt::CaseInsensitive) == 0)
        return chosen;
    return chosen + QLatin1Char('.') + extension;
}

// The widget order below sets the layout: the kind radios, the disabled 3D box, the two field
// combos and the three buttons in one strip, with the chart view taking the rest of the height.
ChartWindow::ChartWindow(ResultsGrid &grid, ui::Prompter &prompter, const QString &title,
                         QWidget *parent)
    : QDialog(parent), m_grid(grid), m_prompter(prompter) {
    setObjectName(QStringLiteral("TFormChart"));
    setWindowTitle(QStringLiteral("图形分析"));
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    setFont(font);
    resize(750, 458);

    auto *layout = new QVBoxLayout(this);
    auto *strip = new QHBoxLayout;
    auto *kinds = new QGroupBox(QStringLiteral("图形格式"), this);
    kinds->setObjectName(QStringLiteral("RadioGroup1"));
    auto *kindRow = new QHBoxLayout(kinds);
    m_kinds = new QButtonGroup(this);
    const char *kindNames[] = {"柱状图", "饼形图", "领域图", "曲线图"};
    for (int i = 0; i < 4; ++i) {
        auto *radio = new QRadioButton(QString::fromUtf8(kindNames[i]), kinds);
        radio->setObjectName(QStringLiteral("RadioKind%1").arg(i));
        m_kinds->addButton(radio, i);
        kindRow->addWidget(radio);
    }
    strip->addWidget(kinds);
    m_threeD = new QCheckBox(QStringLiteral("3D风格"), this);
    m_threeD->setObjectName(QStringLiteral("CheckBox1"));
    // The 3D box is always checked and disabled, and its tooltip says the charts are drawn flat
    // only.
    m_threeD->setChecked(true);
    m_threeD->setEnabled(false);
    m_threeD->setToolTip(QStringLiteral("本程序的图表只能平面显示，不提供三维视图"));
    strip->addWidget(m_threeD);

    auto *fields = new QVBoxLayout;
    auto *labelRow = new QHBoxLayout;
    labelRow->addWidget(new QLabel(QStringLiteral("标识字段(XLabelsSource)"), this));
    m_labelBox = new QComboBox(this);
    m_labelBox->setObjectName(QStringLiteral("ComboBox1"));
    m_labelBox->setEditable(true);
    labelRow->addWidget(m_labelBox, 1);
    auto *valueRow = new QHBoxLayout;
    valueRow->addWidget(new QLabel(QStringLiteral("统计字段(ValueSource)"), this));
    m_valueBox = new QComboBox(this);
    m_valueBox->setObjectName(QStringLiteral("ComboBox2"));
    m_valueBox->setEditable(true);
    valueRow->addWidget(m_valueBox, 1);
    fields->addLayout(labelRow);
    fields->addLayout(valueRow);
    strip->addLayout(fields, 1);
    QPushButton *build = button(this, "BitBtn1", "生成图形(&B)");
    QPushButton *print = button(this, "BitBtn2", "打印");
    QPushButton *save = button(this, "BitBtn3", "导出");
    strip->addWidget(build);
    strip->addWidget(print);
    strip->addWidget(save);
    layout->addLayout(strip);

    auto *chart = new QChart;
    chart->setBackgroundBrush(Qt::white);
    chart->setTitle(title);
    m_view = new QChartView(chart, this);
    m_view->setObjectName(QStringLiteral("DBChart1"));
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setBackgroundBrush(Qt::white);
    layout->addWidget(m_view, 1);
    // The legend's starting font is kept because pie fitting may shrink it, and buildChart puts it
    // back for the other kinds.
    m_legendFont = chart->legend()->font();
    // Each resize of the plot area re-fits the label fonts to the new room.
    connect(chart, &QChart::plotAreaChanged, this, &ChartWindow::fitLabels);

    // Choosing "柱状图" here builds nothing: the build-suppressed flag is still set.
    m_kinds->button(0)->setChecked(true);
    // Only a user click emits idClicked. The radio ids are the Kind values 0 to 3, so the cast
    // maps each radio to its kind.
    connect(m_kinds, &QButtonGroup::idClicked, this,
            [this](int id) { chooseKind(static_cast<Kind>(id)); });
    // The build button clears the suppress flag for the dialog's lifetime, so later kind choices
    // redraw without it.
    connect(build, &QPushButton::clicked, this, [this] {
        m_suppressed = false;
        buildChart();
    });
    connect(print, &QPushButton::clicked, this, &ChartWindow::printChart);
    connect(save, &QPushButton::clicked, this, &ChartWindow::exportChart);
    fillColumnLists();
}

QChart *ChartWindow::chart() const {
    return m_view->chart();
}

// A shown column whose field is a summary type goes to the value list; any other field type goes
// to the label list. Columns whose field index is outside the recordset's columns are skipped.
// Each combo starts on its first entry, or on no entry (-1) when the list is empty.
void ChartWindow::fillColumnLists() {
    m_labelBox->clear();
    m_valueBox->clear();
    const auto &fields = m_grid.recordset().columns();
    for (int position = 0; position < m_grid.columnCount(); ++position) {
        if (!m_grid.isColumnShown(position))  // not the person key kept at width 0
            continue;
        const int field = m_grid.fieldIndexAt(position);
        if (field < 0 || field >= static_cast<int>(fields.size()))
            continue;
        const GridColumn &column = m_grid.columnAt(position);
        GroupColumn slot{fields[static_cast<std::size_t>(field)].name,
                         column.caption.toStdString()};
        if (GroupKindOf(fields[static_cast<std::size_t>(field)].type) == GroupFieldKind::Summary) {
            m_valueSlots.push_back(slot);
            m_valueBox->addItem(column.caption);
        } else {
            m_labelSlots.push_back(slot);
            m_labelBox->addItem(column.caption);
        }
    }
    m_labelBox->setCurrentIndex(m_labelBox->count() > 0 ? 0 : -1);
    m_valueBox->setCurrentIndex(m_valueBox->count() > 0 ? 0 : -1);
}

// Captions are matched exactly against the slots. When no slot matches, the returned name is
// empty, and buildChart then uses empty labels or zero values for that side.
QString ChartWindow::fieldOfCaption(const std::vector<GroupColumn> &columns,
                                    const QString &caption) const {
    QString field;
    for (const auto &slot : columns) {
        if (QString::fromStdString(slot.caption) == caption)
            field = QString::fromStdString(slot.fieldName);  // the last one of that title
    }
    return field;
}

// The matching radio is checked when the kind is chosen in code, so the buttons stay in step with
// m_kind. The redraw still does nothing while building is suppressed.
void ChartWindow::chooseKind(Kind kind) {
    m_kind = kind;
    if (auto *radio = m_kinds->button(static_cast<int>(kind)); radio && !radio->isChecked())
        radio->setChecked(true);
    buildChart();
}

// One long sequence on purpose: the chart, its series, axes and legend are set up in the order
// the chart shows them, and split parts would only pass the same half-built chart around.
void ChartWindow::buildChart() {
    if (m_suppressed)
        return;
    // A text made only of spaces counts as empty, because the combos are editable and can hold
    // typed text.
    if (m_labelBox->currentText().remove(QLatin1Char(' ')).isEmpty()) {
        m_prompter.information(this, QStringLiteral("请录入标识字段"));
        return;
    }
    if (m_valueBox->currentText().remove(QLatin1Char(' ')).isEmpty()) {
        m_prompter.information(this, QStringLiteral("请录入统计字段"));
        return;
    }
    QChart *chart = m_view->chart();
    chart->removeAllSeries();
    // The axis pointer is cleared before the axes are deleted, so a fitLabels call from
    // plotAreaChanged during the rebuild never touches a deleted axis.
    m_categoryAxis = nullptr;
    for (QAbstractAxis *axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;  // the chart gives up its ownership
    }
    m_labels.clear();
    m_values.clear();

    const store::Recordset &rs = m_grid.recordset();
    const int labelField =
        rs.fieldIndex(fieldOfCaption(m_labelSlots, m_labelBox->currentText()).toStdString());
    const int valueField =
        rs.fieldIndex(fieldOfCaption(m_valueSlots, m_valueBox->currentText()).toStdString());
    // When the dataset is closed, both lists stay empty and the chart is drawn with no points.
    // Otherwise there is one label and one value per record, so the two lists keep the same
    // length.
    if (m_grid.isDatasetOpen()) {
        for (int row = 0; row < rs.recordCount(); ++row) {
            m_labels.append(labelField >= 0
                                ? QString::fromStdString(rs.valueAt(row, labelField).toText())
                                : QString());
            m_values.push_back(valueField >= 0 ? rs.valueAt(row, valueField).toDouble() : 0.0);
        }
    }
    const QString valueName = m_valueBox->currentText();

    if (m_kind == Kind::Pie) {
        auto *pie = new QPieSeries;
        pie->setName(valueName);
        for (int i = 0; i < m_labels.size(); ++i) {
            // Each slice shows its label and value, for example "North 12.5", and its size is that
            // value.
            QPieSlice *slice =
                pie->append(m_labels[i] + QStringLiteral(" ") +
                                QString::number(m_values[static_cast<std::size_t>(i)]),
                            m_values[static_cast<std::size_t>(i)]);
            slice->setLabelVisible(true);
        }
        chart->addSeries(pie);
        chart->legend()->setAlignment(Qt::AlignRight);
        chart->legend()->setVisible(true);
        fitLabels(chart->plotArea());
        return;
    }
    chart->legend()->setAlignment(Qt::AlignTop);
    // The legend font is reset here because an earlier pie may have shrunk it.
    chart->legend()->setFont(m_legendFont);

    auto *categories = new QBarCategoryAxis;
    // An empty label list still gets one empty category, so the axis is never left with no
    // categories.
    categories->append(m_labels.isEmpty() ? QStringList{QString()} : AxisCategories(m_labels));
    // The count must be above kUprightFrom: 13 labels stand upright, 12 stay level.
    const bool upright = m_labels.size() > kUprightFrom;
    if (upright) {
        // Many bars: names stand upright instead of overlapping, whole (the axis would cut them to
        // "..." from the height it first set aside).
        categories->setLabelsAngle(-90);
        categories->setTruncateLabels(false);
    }
    m_categoryAxis = categories;
    auto *values = new QValueAxis;
    chart->addAxis(categories, Qt::AlignBottom);
    chart->addAxis(values, Qt::AlignLeft);
    QAbstractSeries *series = nullptr;
    if (m_kind == Kind::Bar) {
        auto *set = new QBarSet(valueName);
        for (double v : m_values)
            set->append(v);
        auto *bars = new QBarSeries;
        bars->append(set);
        bars->setLabelsVisible(true);
        if (upright) {
            bars->setLabelsAngle(-90);
            // Upright values are placed inside the bar ends, so they stay within the bar instead
            // of rising above it.
            bars->setLabelsPosition(QAbstractBarSeries::LabelsInsideEnd);
        }
        series = bars;
    } else {
        auto *line = new QLineSeries;
        line->setName(valueName);
        // Each x value is the point's index, 0 to n-1, which is the position of its category on
        // the bar axis, so the points line up under their names.
        for (std::size_t i = 0; i < m_values.size(); ++i)
            line->append(static_cast<qreal>(i), m_values[i]);
        line->setPointLabelsVisible(true);
        line->setPointLabelsFormat(QStringLiteral("@yPoint"));
        if (m_kind == Kind::Area) {
            auto *area = new QAreaSeries(line);
            area->setName(valueName);
            area->setPointLabelsVisible(true);
            area->setPointLabelsFormat(QStringLiteral("@yPoint"));
            series = area;
        } else {
            series = line;
        }
    }
    chart->addSeries(series);
    series->attachAxis(categories);
    series->attachAxis(values);
    double top = 0;
    for (double v : m_values)
        top = std::max(top, v);
    // The top of the scale is 10% above the largest value; for example, a maximum of 50 gives a
    // range of 0 to 55. When no value is above 0, the range is 0 to 1.
    values->setRange(0, top > 0 ? top * 1.1 : 1.0);
    chart->legend()->setVisible(true);
    fitLabels(chart->plotArea());
}

namespace {

// The largest font, from 13 pixels down to the smallest, whose line fits the room.
QFont fittedFont(QFont font, qreal room, int smallest) {
    // The loop stops at the first size whose line height fits the room. If none above the smallest
    // fits, the smallest size is used even when it does not fit.
    int pixels = 13;
    for (; pixels > smallest; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).height() <= room)
            break;
    }
    font.setPixelSize(pixels);
    return font;
}

}  // namespace

void ChartWindow::fitLabels(const QRectF &plotArea) {
    // An empty chart has nothing to size, and returning here also keeps the divisions below from
    // dividing by zero.
    if (m_labels.isEmpty())
        return;
    const auto count = static_cast<qreal>(m_labels.size());
    if (m_kind == Kind::Pie) {
        // The legend lists every slice's name on a line of its own beside the pie (not cut to
        // bare colour marks as in a row above it); with many slices its lines get smaller down
        // to a readable size, and what is still more than the height scrolls by dragging it.
        QLegend *legend = chart()->legend();
        // The room per legend line is the chart height minus 40, split over the slices, minus 6.
        // For example, a height of 400 with 20 slices gives 360 / 20 - 6 = 12 pixels, with 10
        // pixels as the floor.
        const QFont font =
            fittedFont(legend->font(), (chart()->size().height() - 40) / count - 6, 10);
        // A font is set only when its size changes, so a plot-area change that this setting causes
        // does not set the same font over and over.
        if (legend->font().pixelSize() != font.pixelSize())
            legend->setFont(font);
        return;
    }
    // Level names (12 or fewer) and charts with no category axis are left at their own size.
    if (m_categoryAxis == nullptr || m_labels.size() <= kUprightFrom)
        return;
    // Each upright name is one line high and must fit the width of its bar's place, or the axis
    // cuts it to "..." and leaves out every other one.
    const QFont font = fittedFont(m_categoryAxis->labelsFont(), plotArea.width() / count - 4, 7);
    const int pixels = font.pixelSize();
    if (m_categoryAxis->labelsFont().pixelSize() != pixels)
        m_categoryAxis->setLabelsFont(font);
    const auto series = chart()->series();
    // The value labels inside the bars get the same size as the names, so both fit the same bar
    // width.
    for (QAbstractSeries *one : series) {
        if (auto *bars = qobject_cast<QBarSeries *>(one)) {
            for (QBarSet *set : bars->barSets()) {
                if (set->labelFont().pixelSize() != pixels)
                    set->setLabelFont(font);
            }
        }
    }
}

void ChartWindow::printChart() {
    QPrinter &printer = sheet::ApplicationPrinter::shared().printer();
    QPainter painter;
    if (!painter.begin(&printer)) {
        m_prompter.error(this, QStringLiteral("打印错误：无法打开打印机"));
        return;
    }
    // The view's on-screen size is scaled up or down to the page while keeping its aspect ratio,
    // and is drawn from the page's top-left corner.
    const QRect page = painter.viewport();
    QSize size = m_view->size();
    size.scale(page.size(), Qt::KeepAspectRatio);
    m_view->render(&painter, QRectF(QPointF(0, 0), size));
    painter.end();
    // A PDF file must give back the characters of the labels.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        sheet::RepairPdfTextFile(printer.outputFileName());
}

void ChartWindow::exportChart() {
    // The prompter sets filterIndex to the file type picked in the dialog: 0 for BMP, 1 for PNG,
    // in the order of pictureFilters.
    int filterIndex = 0;
    const QString chosen = m_prompter.saveFileNameOfType(
        this, QStringLiteral("导出"), QStringLiteral("文件1"), pictureFilters(), filterIndex);
    // An empty name means the dialog was cancelled, so nothing is written.
    if (chosen.isEmpty())
        return;
    const int type = PictureTypeOf(chosen, filterIndex);
    const QString path = CompletePictureName(chosen, type);
    // The image is filled white first, so any area the view does not paint, and the BMP output
    // (which has no alpha), comes out white.
    QImage image(m_view->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        m_view->render(&painter);
    }
    // Writing through QSaveFile leaves any existing file untouched unless the whole picture was
    // written and committed. Each step runs only if the one before it succeeded.
    QSaveFile file(path);
    const bool saved = file.open(QIODevice::WriteOnly) &&
                       image.save(&file, type == 1 ? "PNG" : "BMP") && file.commit();
    if (!saved) {
        m_prompter.error(this,
                         QStringLiteral("无法保存图形“%1”：%2").arg(path, file.errorString()));
    }
}

// The window deletes itself when closed. open() shows it window-modal and returns at once, so the
// caller must not keep the pointer past the close.
ChartWindow *ShowChart(ResultsGrid &grid, ui::Prompter &prompter, const QString &title,
                       QWidget *parent) {
    auto *window = new ChartWindow(grid, prompter, title, parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->open();
    return window;
}

}  // namespace corvane::gridkit
