/*
 * Builds the grid's menu and dispatches its items to the commands. Each action stores its tag as
 * data, so the click handler passes the action to RunGridCommand. RunGridCommand reads the tag
 * back, checks the command's condition on the grid, and calls the matching dialog, export, chart
 * or print function. The layout section is one program-wide string kept in a function-local static
 * and read at dispatch time.
 */
#include "gridkit/GridCommands.h"

#include <QAction>
#include <QMenu>

#include "gridkit/ChartWindow.h"
#include "gridkit/ColumnSettingsDialog.h"
#include "gridkit/FindFilter.h"
#include "gridkit/GridExportCommand.h"
#include "gridkit/GridPrinting.h"
#include "gridkit/GroupDialog.h"
#include "gridkit/ResultsGrid.h"
#include "ui/Prompter.h"

namespace corvane::gridkit {

namespace {

struct MenuEntry {
    int tag;
    const char *caption;
};

// Table order is menu order; the UTF-8 captions are converted when the actions are built.
constexpr MenuEntry kMenu[] = {
    {kTagColumnSettings, "表格设置"}, {kTagFind, "记录查找"},   {kTagFilter, "记录筛选"},
    {kTagGroup, "分组统计"},          {kTagExport, "导出数据"}, {kTagChart, "图形分析"},
    {kTagPrint, "打印表格"},
};

// The static is constructed on first use, so it exists before any caller reads or sets it.
QString &currentSection() {
    static QString section;
    return section;
}

// Whether the command of the tag may run on the grid now.
bool conditionHolds(int tag, const ResultsGrid &grid) {
    const bool open = grid.isDatasetOpen();
    const bool hasRecords = open && !grid.isDatasetEmpty();
    switch (tag) {
        case kTagFilter:
            // A grid emptied by its own filter still opens the filter dialog, which removes it.
            return hasRecords || (open && grid.isFiltered());
        case kTagChart:
            return true;
        case kTagPrint:
            // Printing only asks that the dataset is not empty, without the open check the other
            // commands make.
            return !grid.isDatasetEmpty();
        default:
            return hasRecords;
    }
}

}  // namespace

QMenu *BuildGridMenu(QWidget *owner, const std::function<void(QAction *)> &click) {
    auto *menu = new QMenu(owner);
    menu->setObjectName(QStringLiteral("GridMenu"));
    menu->clear();
    for (const MenuEntry &entry : kMenu) {
        auto *item = new QAction(QString::fromUtf8(entry.caption), owner);
        item->setData(entry.tag);
        item->setObjectName(QStringLiteral("GridMenu%1").arg(entry.tag));
        // The lambda holds its own copy of `click` and the action pointer, so it stays usable
        // after this function returns. Using `owner` as context drops the connection when the
        // owner is destroyed.
        QObject::connect(item, &QAction::triggered, owner, [click, item] { click(item); });
        menu->addAction(item);
    }
    return menu;
}

void RunGridCommand(const QAction *item, const GridCommandContext &context) {
    if (item != nullptr) {
        RunGridCommand(item->data().toInt(), context);
    }
}

void RunGridCommand(int tag, const GridCommandContext &context) {
    // A missing grid or prompter turns every tag into a no-op. An unknown tag also does nothing,
    // since it falls to the switch's default.
    if (context.grid == nullptr || context.prompter == nullptr ||
        !conditionHolds(tag, *context.grid)) {
        return;
    }
    ResultsGrid &grid = *context.grid;
    switch (tag) {
        case kTagColumnSettings:
            // The section is read when the command runs, so the last SetCurrentLayoutSection
            // before the click decides where the settings are saved.
            ShowColumnSettings(grid, CurrentLayoutSection(), context.gridIniPath, *context.prompter,
                               context.window);
            break;
        case kTagFind:
            ShowFindDialog(grid, *context.prompter, context.window);
            break;
        case kTagFilter:
            ShowFilterDialog(grid, *context.prompter, context.window);
            break;
        case kTagGroup:
            ShowGroupDialog(context);
            break;
        case kTagExport:
            ExportGrid(grid, *context.prompter, context.window, true);
            break;
        case kTagChart:
            ShowChart(grid, *context.prompter, QString(), context.window);
            break;
        case kTagPrint:
            PrintGrid(grid, context.window, QString(), *context.prompter);
            break;
        default:
            break;
    }
}

QString CurrentLayoutSection() {
    return currentSection();
}

void SetCurrentLayoutSection(const QString &section) {
    currentSection() = section;
}

}  // namespace corvane::gridkit
