#pragma once

#include <QString>

class QWidget;

namespace corvane::sheet {
class PrintSheet;
}
namespace corvane::ui {
class Prompter;
}

namespace corvane::gridkit {

class ResultsGrid;

// Lays the grid out on a printable sheet: the columns the operator sees (visible and wider than
// 0) in order with their widths, the titles in a header row (宋体 12 pt bold) that repeats on every
// page, below a page-title row when a title is given, every record as displayed, margins of
// about 10 mm, and the orientation and print scale at which the columns fill the paper's width
// in the largest type (landscape when that is larger; never below 6 points).
void FillGridSheet(sheet::PrintSheet &sheet, const ResultsGrid &grid, const QString &pageTitle);

// "打印表格": opens the print preview of the grid; an empty grid prints nothing.
void PrintGrid(ResultsGrid &grid, QWidget *window, const QString &pageTitle,
               ui::Prompter &prompter);

}  // namespace corvane::gridkit
