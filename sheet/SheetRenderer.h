#pragma once

class QPainter;
class QPrinter;

namespace corvane::sheet {

class PrintGeometry;
class PrintSheet;

// Draws page `number` (from 1) of a sheet in printer dots, with the top left of the printer's
// printable page at the painter's origin. Printing and the preview both draw through here.
void drawPage(QPainter &painter, const PrintSheet &sheet, const PrintGeometry &geometry,
              int number);

// Prints pages `from` to `to` (from 1, inclusive) as one job named after the sheet's title,
// laid out for the printer's current metrics. False when the printer cannot start the job.
bool printPages(const PrintSheet &sheet, QPrinter &printer, int from, int to);

}  // namespace corvane::sheet
