#pragma once

class QWidget;

namespace corvane::desktop::shell {
class AppState;
}

namespace corvane::desktop::dayflow {

// Adds the interview day's flow to the main window's pages: the lot drawing box on the roster page,
// the draw number and the calling buttons on the score entry page, and the link that carries the
// countdown to the candidate's timer screen.
void AttachDayFlowTools(shell::AppState &state, QWidget &mainWindow);

}  // namespace corvane::desktop::dayflow
