#pragma once

#include <QDialog>
#include <QFont>
#include <QString>
#include <QStringList>
#include <vector>

#include "gridkit/GroupStatistics.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QPushButton;
class QChart;
class QChartView;
class QBarCategoryAxis;
class QRectF;

namespace corvane::ui {
class Prompter;
}

namespace corvane::gridkit {

class ResultsGrid;

// "图形分析": one column of the grid drawn against another as a bar, pie, area or line chart, in
// the dataset's order and under its filter.
class ChartWindow final : public QDialog {
    Q_OBJECT
public:
    enum class Kind { Bar = 0, Pie = 1, Area = 2, Line = 3 };

    ChartWindow(ResultsGrid &grid, ui::Prompter &prompter, const QString &title,
                QWidget *parent = nullptr);

    // Chooses a chart format; redraws at once once the chart was made.
    void chooseKind(Kind kind);
    Kind kind() const { return m_kind; }
    // "生成图形(&B)".
    void buildChart();
    // "打印": the chart on the program's printer.
    void printChart();
    // "导出": the chart as a picture (BMP or PNG).
    void exportChart();

    QComboBox *labelBox() const { return m_labelBox; }
    QComboBox *valueBox() const { return m_valueBox; }
    QChart *chart() const;
    QChartView *chartView() const { return m_view; }
    // What the chart draws now: the labels and values of its points, in order.
    QStringList pointLabels() const { return m_labels; }
    std::vector<double> pointValues() const { return m_values; }
    bool buildSuppressed() const { return m_suppressed; }

private:
    void fillColumnLists();
    // Sizes the upright names along the axis (and the values in the bars) to their places, and
    // the pie's legend to the chart's height.
    void fitLabels(const QRectF &plotArea);
    QString fieldOfCaption(const std::vector<GroupColumn> &columns, const QString &caption) const;

    ResultsGrid &m_grid;
    ui::Prompter &m_prompter;
    QButtonGroup *m_kinds;
    QCheckBox *m_threeD;
    QComboBox *m_labelBox;
    QComboBox *m_valueBox;
    QChartView *m_view;
    QBarCategoryAxis *m_categoryAxis = nullptr;  // the axis of the names; null for a pie
    QFont m_legendFont;                          // the legend's own font, for other kinds
    std::vector<GroupColumn> m_labelSlots;
    std::vector<GroupColumn> m_valueSlots;
    Kind m_kind = Kind::Bar;
    bool m_suppressed = true;
    QStringList m_labels;
    std::vector<double> m_values;
};

// Opens the chart window for a grid (not blocking); it opens on a grid without records too.
ChartWindow *ShowChart(ResultsGrid &grid, ui::Prompter &prompter, const QString &title,
                       QWidget *parent);

// The texts of the category axis for the points' labels, one per point in order: a label that
// repeats gets invisible zero-width spaces, so each point keeps its own category and its name.
QStringList AxisCategories(const QStringList &labels);

// The picture type written for a chosen name and file type (0 BMP, 1 PNG): a name ending in
// ".png" or ".bmp" is a picture of that type whichever type was chosen in the dialog.
int PictureTypeOf(const QString &chosen, int filterIndex);

// The picture name written for a chosen name: ".bmp" or ".png" added only when the name lacks the
// type's extension.
QString CompletePictureName(const QString &chosen, int filterIndex);

}  // namespace corvane::gridkit
