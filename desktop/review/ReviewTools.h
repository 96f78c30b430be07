#pragma once

class QWidget;

namespace corvane::desktop::shell {
class AppState;
}

namespace corvane::desktop::review {

// Adds the review tools to the main window's pages: the divergence limit and the judges' sign-in
// cards on the roster page; the batch tally sheets and the divergence marks on the score entry
// page and its submission monitor; the marks and the judges' report on the results page.
void AttachReviewTools(shell::AppState &state, QWidget &mainWindow);

}  // namespace corvane::desktop::review
