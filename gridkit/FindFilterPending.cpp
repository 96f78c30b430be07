// The find and filter dialogs are built separately; until they are part of the program the two
// commands tell the operator so instead of doing nothing. This file goes when they arrive.
#include <QString>

#include "gridkit/FindFilter.h"
#include "gridkit/ResultsGrid.h"
#include "ui/Prompter.h"

namespace corvane::gridkit {

QDialog *ShowFindDialog(ResultsGrid & /*grid*/, ui::Prompter &prompter, QWidget *window) {
    prompter.information(window, QStringLiteral("“记录查找”功能暂未提供。"));
    return nullptr;
}

QDialog *ShowFilterDialog(ResultsGrid & /*grid*/, ui::Prompter &prompter, QWidget *window) {
    prompter.information(window, QStringLiteral("“记录筛选”功能暂未提供。"));
    return nullptr;
}

}  // namespace corvane::gridkit
