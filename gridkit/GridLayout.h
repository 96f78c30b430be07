#pragma once

#include <QString>

namespace corvane::gridkit {

class ResultsGrid;

// The default section of a grid: the class name of its window ("TForm1" as the main window's
// objectName), "$", and the grid's objectName.
QString DefaultSectionName(const ResultsGrid &grid);

// Erases the section of the file and writes the grid's layout into it: one key per column,
// "<grid>.<field>" = "position,width,marker,visible,sortplace,ddrows,ddwidth,linepos,linecount,
// alignment,caption,format", then "(Default)" = "rowheight,rowlines,titleheight". False when the
// file could not be written.
bool SaveGridLayout(const ResultsGrid &grid, const QString &iniPath, const QString &section);

// Prepares the grid (multi-level titles on, columns of 180 pixels or more narrowed to 100) and
// restores its layout from CurrentLayoutSection() (the default section when none is current).
// Keys of fields the grid lacks, damaged values and missing items are ignored. The rows keep the
// dataset's order, so no saved sort marker is shown.
void RestoreGridLayout(ResultsGrid &grid, const QString &iniPath);

}  // namespace corvane::gridkit
