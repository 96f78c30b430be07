#include "desktop/shell/PageFactories.h"

#include "desktop/results/ResultsPage.h"
#include "desktop/scoring/CountdownPanel.h"
#include "desktop/scoring/ScoringPage.h"
#include "desktop/scoring/TallySheetPrinter.h"
#include "desktop/shell/AppState.h"

namespace corvane::desktop {

namespace {

WorkPage *emptyPage(AppState & /*state*/, QWidget *parent) {
    return new EmptyPage(parent);
}

}  // namespace

PageFactories DefaultPageFactories() {
    PageFactories pages;
    pages.scoring = [](AppState &state, QWidget *parent) -> WorkPage * {
        auto *page = new ScoringPage(state, parent);
        page->setTallyPrinter(MakeTallySheetPrinter(state));
        return page;
    };
    pages.countdown = [](AppState &state, QWidget *parent) -> QFrame * {
        return new CountdownPanel(state.programDir(), parent);
    };
    pages.results = [](AppState &state, QWidget *parent) -> WorkPage * {
        return new ResultsPage(state, parent);
    };
    pages.exchange = emptyPage;  // page 4: the data exchange page
    return pages;
}

}  // namespace corvane::desktop
