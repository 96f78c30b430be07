/*
 * Turns a print request from the score entry page into a layout kind and a TallySheetPage, and
 * builds the callable that prints them. At each call the callable checks for a connection,
 * reporting the error through the prompter when there is none, then hands everything to
 * printTallySheet.
 */
#include "desktop/tallysheet/TallySheetPrinter.h"

#include <algorithm>
#include <memory>

#include "desktop/shell/AppState.h"
#include "desktop/tallysheet/TallySheetPrinting.h"
#include "desktop/tallysheet/TallySheets.h"
#include "sheet/ApplicationPrinter.h"
#include "ui/Prompter.h"

namespace corvane::desktop::tallysheet {

PrintLayoutKind layoutFor(TallyPrintMode mode) {
    switch (mode) {
        case TallyPrintMode::OneItem:
            return PrintLayoutKind::ItemScoreLayout;
        case TallyPrintMode::AllItems:
            return PrintLayoutKind::AllItemsLayout;
        case TallyPrintMode::JudgeTotals:
            break;
    }
    // JudgeTotals, and any value outside the enum, print the total score layout.
    return PrintLayoutKind::TotalScoreLayout;
}

TallySheetPage tallySheetPageFor(const QString &interviewCode, const TallyPrintRequest &request) {
    TallySheetPage page;
    page.interviewCode = interviewCode;
    page.candidateKey = request.candidateKey;
    page.title = request.title;
    page.candidateNumber = request.candidateNumber;
    page.highest = request.highest;
    page.lowest = request.lowest;
    page.interviewScore = request.interviewScore;
    page.itemName = request.itemName;
    // A missing item (-1) becomes 0, the first item.
    page.itemPosition = std::max(0, request.itemIndex);
    // The headers become grid row 0, followed by one row per judge.
    page.grid.append(request.headers);
    for (const QStringList &row : request.rows)
        page.grid.append(row);
    return page;
}

TallyPrinter makeTallySheetPrinter(shell::AppState &state) {
    // One TallySheets is made per printer and shared by every copy of the returned function. state
    // is captured by reference, so it must outlive the printer.
    auto sheets = std::make_shared<TallySheets>(sheet::ApplicationPrinter::shared());
    return [sheets, &state](QWidget *parent, const TallyPrintRequest &request) {
        store::Connection *conn = state.connection();
        if (!conn) {
            state.prompter().error(parent, state.connectionError());
            return;
        }
        printTallySheet(parent, *sheets, *conn, state.prompter(), layoutFor(request.mode),
                        tallySheetPageFor(state.currentCode(), request));
    };
}

}  // namespace corvane::desktop::tallysheet
