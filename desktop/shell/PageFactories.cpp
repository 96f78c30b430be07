#include "desktop/shell/PageFactories.h"

namespace corvane::desktop {

namespace {

WorkPage *emptyPage(AppState & /*state*/, QWidget *parent) { return new EmptyPage(parent); }

}  // namespace

PageFactories DefaultPageFactories() {
    PageFactories pages;
    pages.scoring = emptyPage;   // page 2: corvane::desktop::ScoringPage
    pages.results = emptyPage;   // page 3: the results page
    pages.exchange = emptyPage;  // page 4: the data exchange page
    return pages;
}

}  // namespace corvane::desktop
