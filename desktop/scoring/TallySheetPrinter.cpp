/*
 * Prints the score entry page's tally. LayoutFor turns the page's print mode into a layout, and
 * TallySheetPageFor copies the request into a sheet page whose grid is the header row followed by
 * the shown rows. The printer returned by MakeTallySheetPrinter shares one TallySheets among all
 * its calls. It checks for a database connection each time before printing.
 */
#include "desktop/scoring/TallySheetPrinter.h"

#include <algorithm>
#include <memory>

#include "desktop/results/TallySheetPrinting.h"
#include "desktop/results/TallySheets.h"
#include "desktop/shell/AppState.h"
#include "sheet/ApplicationPrinter.h"
#include "ui/Prompter.h"

namespace corvane::desktop {

// Judge totals, and any value not listed, fall back to the total-score layout.
results::PrintLayoutKind LayoutFor(TallyPrintMode mode) {
    switch (mode) {
        case TallyPrintMode::OneItem:
            return results::PrintLayoutKind::ItemScoreLayout;
        case TallyPrintMode::AllItems:
            return results::PrintLayoutKind::AllItemsLayout;
        case TallyPrintMode::JudgeTotals:
            break;
    }
    return results::PrintLayoutKind::TotalScoreLayout;
}

results::TallySheetPage TallySheetPageFor(const QString &interviewCode,
                                          const TallyPrintRequest &request) {
    results::TallySheetPage page;
    page.interviewCode = interviewCode;
    page.candidateKey = request.candidateKey;
    page.title = request.title;
    page.candidateNumber = request.candidateNumber;
    page.highest = request.highest;
    page.lowest = request.lowest;
    page.interviewScore = request.interviewScore;
    page.itemName = request.itemName;
    // A combo box with nothing chosen reports -1, which becomes the first item.
    page.itemPosition = std::max(0, request.itemIndex);
    page.grid.append(request.headers);
    for (const QStringList &row : request.rows)
        page.grid.append(row);
    return page;
}

TallyPrinter MakeTallySheetPrinter(AppState &state) {
    auto sheets = std::make_shared<results::TallySheets>(sheet::ApplicationPrinter::shared());
    // The state is captured by reference, so it must outlive the returned printer.
    return [sheets, &state](QWidget *parent, const TallyPrintRequest &request) {
        store::Connection *conn = state.connection();
        if (!conn) {
            state.prompter().error(parent, state.connectionError());
            return;
        }
        results::printTallySheet(parent, *sheets, *conn, state.prompter(), LayoutFor(request.mode),
                                 TallySheetPageFor(state.currentCode(), request));
    };
}

}  // namespace corvane::desktop
