#pragma once

#include <QFrame>
#include <functional>

#include "desktop/shell/WorkPage.h"

namespace corvane::desktop::shell {

class AppState;

// Makes one working page of the main window.
using PageFactory = std::function<WorkPage *(AppState &state, QWidget *parent)>;
// Makes a panel that lies over the right end of the tab row.
using PanelFactory = std::function<QFrame *(AppState &state, QWidget *parent)>;

// The pages that other subsystems contribute: score entry (2), results (3) and data exchange (4).
// Pages 0, 1 and 5 belong to the shell and the setup subsystem.
struct PageFactories {
    PageFactory scoring;
    PageFactory results;
    PageFactory exchange;
    PanelFactory countdown;  // Panel5 of the score entry page; an empty frame when not given
};

// The program's pages.
PageFactories defaultPageFactories();

}  // namespace corvane::desktop::shell
