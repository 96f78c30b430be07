#include "desktop/shell/PageFactories.h"

#include "desktop/exchange/ExchangePage.h"
#include "desktop/results/ResultsPage.h"
#include "desktop/scoring/CountdownPanel.h"
#include "desktop/scoring/ScoringPage.h"
#include "desktop/scoring/TallySheetPrinter.h"
#include "desktop/shell/AppState.h"

namespace corvane::desktop {

PageFactories DefaultPageFactories() {
    PageFactories pages;
    pages.scoring = [](AppState &state, QWidget *parent) -> WorkPage * {
        auto *page = new ScoringPage(state, parent);
        page->setTallyPrinter(MakeTallySheetPrinter(state));
        return page;
    };
    pages.countdown = [](AppState &state, QWidget *parent) -> QFrame * {
        return new CountdownPanel(state.programDir(), parent, &state.prompter());
    };
    pages.results = [](AppState &state, QWidget *parent) -> WorkPage * {
        return new ResultsPage(state, parent);
    };
    pages.exchange = [](AppState &state, QWidget *parent) -> WorkPage * {
        return new exchange::ExchangePage(state, parent);
    };
    return pages;
}

}  // namespace corvane::desktop
