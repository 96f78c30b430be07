/*
 * Builds the factories the main window uses for the pages and the panel that other subsystems
 * supply: score entry, results, data exchange and the countdown panel. Each lambda makes its
 * widget under the given parent with the shared AppState, and none of them runs here.
 */
#include "desktop/shell/PageFactories.h"

#include "desktop/exchange/ExchangePage.h"
#include "desktop/results/ResultsPage.h"
#include "desktop/scoring/CountdownPanel.h"
#include "desktop/scoring/ScoringPage.h"
#include "desktop/shell/AppState.h"
#include "desktop/tallysheet/TallySheetPrinter.h"

namespace corvane::desktop::shell {

PageFactories defaultPageFactories() {
    PageFactories pages;
    pages.scoring = [](AppState &state, QWidget *parent) -> WorkPage * {
        auto *page = new scoring::ScoringPage(state, parent);
        // The score entry page gets its tally-sheet printer, made from the same state, before the
        // page is handed back.
        page->setTallyPrinter(tallysheet::makeTallySheetPrinter(state));
        return page;
    };
    pages.countdown = [](AppState &state, QWidget *parent) -> QFrame * {
        return new scoring::CountdownPanel(state.programDir(), parent, &state.prompter());
    };
    pages.results = [](AppState &state, QWidget *parent) -> WorkPage * {
        return new results::ResultsPage(state, parent);
    };
    pages.exchange = [](AppState &state, QWidget *parent) -> WorkPage * {
        return new exchange::ExchangePage(state, parent);
    };
    return pages;
}

}  // namespace corvane::desktop::shell
