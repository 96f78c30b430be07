#include "gridkit/FindFilter.h"

#include "gridkit/ResultsGrid.h"
#include "gridkit/TFormSetColor.h"
#include "gridkit/TfrmFindPublic.h"

namespace corvane::gridkit {

QDialog *ShowFindDialog(ResultsGrid &grid, ui::Prompter &prompter, QWidget *window) {
    if (!grid.isDatasetOpen() || grid.isDatasetEmpty()) {
        return nullptr;
    }
    auto *dialog = new TfrmFindPublic(grid, prompter, window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

QDialog *ShowFilterDialog(ResultsGrid &grid, ui::Prompter &prompter, QWidget *window) {
    // A grid emptied by its filter still opens the dialog, which is how that filter goes away.
    if (!grid.isDatasetOpen() || (grid.isDatasetEmpty() && !grid.isFiltered())) {
        return nullptr;
    }
    // Opening removes the filter: from here on every record shows, also after a cancel.
    std::optional<DatasetFilter> removed = grid.filter();
    grid.clearFilter();
    auto *dialog = new TFormSetColor(grid, prompter, std::move(removed), window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

}  // namespace corvane::gridkit
