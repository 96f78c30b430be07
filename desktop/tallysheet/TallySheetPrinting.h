#pragma once

#include <QDate>

#include "desktop/tallysheet/TallySheetData.h"
#include "store/Result.h"

class QWidget;

namespace corvane::ui {
class Prompter;
}
namespace corvane::store {
class Connection;
}

namespace corvane::desktop::tallysheet {

class TallySheets;

// Fills the layout's sheet for a candidate (SummarySheet or DetailSheet) and sets the printer's
// paper. Fails when the candidate's item tally lacks a judge the entry grid has.
Status fillTallySheet(TallySheets &sheets, PrintLayoutKind kind, const TallySheetData &data,
                      const QDate &today);

// "打印统分" of the score entry page (BitBtn3).
//
// Reads the candidate's judge totals, the interview's judges and the candidate's tallies for
// page.interviewCode and page.candidateKey from `db`, fills the chosen layout on its sheet of
// `sheets` (the two sheets the main window keeps), and opens the modal print preview, from which
// the operator prints; returns when the preview closes. Nothing is written to the database.
// A database error, or an item tally with fewer judge columns than the grid has judges, is shown
// through `prompter` and no preview opens. A print from the preview that fails is shown there too.
void printTallySheet(QWidget *parent, TallySheets &sheets, store::Connection &db,
                     ui::Prompter &prompter, PrintLayoutKind kind, const TallySheetPage &page);

}  // namespace corvane::desktop::tallysheet
