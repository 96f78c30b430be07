#pragma once

#include <QString>

#include "gridkit/GridExport.h"

class QWidget;

namespace corvane::ui {
class Prompter;
}

namespace corvane::gridkit {

class ResultsGrid;

// The file types of the export's save dialog, in the order of ExportFormat.
QStringList ExportFilters();

// What the grid shows, as an export writes it: the columns the operator sees (visible and wider
// than 0) in their order with their titles and widths, and every record under the dataset's
// filter and order, each cell as displayed.
ExportTable ExportTableOf(const ResultsGrid &grid);

// Writes what the grid shows to the file in the format, reading each cell from the dataset as it
// is written (as WriteExport of ExportTableOf would, without the table of texts).
Status WriteGridExport(const ResultsGrid &grid, ExportFormat format, const std::string &path);

// The wait box "请稍候": shown with a text, hidden with an empty one. One box for the whole run,
// repainted at once because the caller goes on working on the same thread.
void ShowWait(const QString &text);
// The wait box, or null before its first use (for tests).
QWidget *WaitBox();

// "导出数据": on a grid with records, asks for a file and a type ("文件1" and the spreadsheet
// proposed), writes the file with the wait box shown, and opens a spreadsheet with the desktop's
// default application when asked to. A failure is shown through the prompter.
void ExportGrid(ResultsGrid &grid, ui::Prompter &prompter, QWidget *window, bool openSpreadsheet);

}  // namespace corvane::gridkit
