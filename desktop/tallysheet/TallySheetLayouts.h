#pragma once

#include <QDate>

#include "desktop/tallysheet/TallySheetData.h"
#include "store/Result.h"

namespace corvane::sheet {
class PrintSheet;
}

namespace corvane::desktop::tallysheet {

// Each layout rewrites the sheet left by the previous print in place: it first takes away the
// previous candidate's texts, merges, bold and lines, then fills the candidate's and finally sets
// the application printer to the layout's paper. `today` is the date printed on the sheet.

// On SummarySheet: the judges' totals with highest, lowest and final score, A4 landscape.
void fillTotalScoreLayout(sheet::PrintSheet &sheet, const TallySheetData &data, const QDate &today);

// On SummarySheet: the judges' weighted scores of the chosen structure item with that item's
// tally, A4 landscape. Fails, leaving the printer as it was, when the item's tally has fewer
// judge columns than the entry grid has judges.
Status fillItemScoreLayout(sheet::PrintSheet &sheet, const TallySheetData &data,
                           const QDate &today);

// On DetailSheet: the whole entry grid with every judge's name, the per-item tallies and both
// interview scores, A4 portrait.
void fillAllItemsLayout(sheet::PrintSheet &sheet, const TallySheetData &data, const QDate &today);

// "2024年3月5日 ": the date as the sheets print it, followed by one space.
QString sheetDate(const QDate &date);

}  // namespace corvane::desktop::tallysheet
