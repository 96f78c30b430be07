#pragma once

#include "desktop/results/TallySheetData.h"
#include "desktop/scoring/ScoringPage.h"

namespace corvane::desktop {

// The layout and sheet contents that "打印统分" prints for what the page shows.
results::PrintLayoutKind LayoutFor(TallyPrintMode mode);
results::TallySheetPage TallySheetPageFor(const QString &interviewCode,
                                          const TallyPrintRequest &request);

// The tally sheet printing of the main window: fills the chosen layout on one of the two
// printable sheets, which live as long as the returned printer, and opens the print preview.
TallyPrinter MakeTallySheetPrinter(AppState &state);

}  // namespace corvane::desktop
