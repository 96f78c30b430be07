#pragma once

class QDialog;
class QWidget;

namespace corvane::ui {
class Prompter;
}

namespace corvane::gridkit {

class ResultsGrid;

// The find and filter commands of the grid menu. Each opens its dialog for the grid when the
// command's condition holds and returns it (shown with open(), deleted when it closes), or
// returns nullptr and does nothing. Messages go through the prompter; `window` is the dialog's
// parent.
QDialog *ShowFindDialog(ResultsGrid &grid, ui::Prompter &prompter, QWidget *window);
QDialog *ShowFilterDialog(ResultsGrid &grid, ui::Prompter &prompter, QWidget *window);

}  // namespace corvane::gridkit
