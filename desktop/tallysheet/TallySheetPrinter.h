#pragma once

#include "desktop/tallysheet/TallyPrintRequest.h"
#include "desktop/tallysheet/TallySheetData.h"

namespace corvane::desktop::shell {
class AppState;
}

namespace corvane::desktop::tallysheet {

// The layout and sheet contents that "打印统分" prints for what the page shows.
PrintLayoutKind layoutFor(TallyPrintMode mode);
TallySheetPage tallySheetPageFor(const QString &interviewCode, const TallyPrintRequest &request);

// The tally sheet printing of the main window: fills the chosen layout on one of the two
// printable sheets, which live as long as the returned printer, and opens the print preview.
TallyPrinter makeTallySheetPrinter(shell::AppState &state);

}  // namespace corvane::desktop::tallysheet
