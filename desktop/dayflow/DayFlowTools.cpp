/*
 * Looks up the roster page, the score entry page and the countdown panel among the main window's
 * children and attaches a tool to each one found; any that is missing is skipped.
 */
#include "desktop/dayflow/DayFlowTools.h"

#include <QWidget>

#include "desktop/dayflow/CallTools.h"
#include "desktop/dayflow/DrawBox.h"
#include "desktop/scoring/CountdownPanel.h"
#include "desktop/scoring/ScoringPage.h"
#include "desktop/setup/RosterPage.h"

namespace corvane::desktop::dayflow {

void AttachDayFlowTools(shell::AppState &state, QWidget &mainWindow) {
    if (auto *roster = mainWindow.findChild<setup::RosterPage *>())
        roster->addToolBox(new DrawBox(state));
    if (auto *scoring = mainWindow.findChild<scoring::ScoringPage *>())
        scoring->addTool(new CallTools(state, *scoring));
    if (auto *panel = mainWindow.findChild<scoring::CountdownPanel *>())
        new RoomClockLink(state, *panel);
}

}  // namespace corvane::desktop::dayflow
