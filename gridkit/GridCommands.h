#pragma once

#include <QString>
#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace corvane::ui {
class Prompter;
}

namespace corvane::gridkit {

class ResultsGrid;

// Tags of the grid menu's items, in menu order.
enum GridCommandTag : int {
    kTagColumnSettings = 101,  // 表格设置
    kTagFind = 102,            // 记录查找
    kTagFilter = 103,          // 记录筛选
    kTagGroup = 104,           // 分组统计
    kTagExport = 105,          // 导出数据
    kTagChart = 106,           // 图形分析
    kTagPrint = 107,           // 打印表格
};

// Everything a command needs besides the grid: the window carrying the menu, the prompter that
// shows its messages, and the Grid.ini file of the program directory.
struct GridCommandContext {
    ResultsGrid *grid = nullptr;
    QWidget *window = nullptr;
    ui::Prompter *prompter = nullptr;
    QString gridIniPath;
};

// The seven-item grid menu, owned by the window; every item calls `click` with itself. The
// caller attaches the menu to its grid.
QMenu *BuildGridMenu(QWidget *owner, const std::function<void(QAction *)> &click);

// Runs the command of a menu item's tag on the grid when the command's condition holds:
// 101 to 105 need an open dataset with records (记录筛选 also runs on a grid emptied by its
// filter, so that the filter can be removed), 106 always runs, 107 needs records. A command whose
// condition fails does nothing.
void RunGridCommand(int tag, const GridCommandContext &context);
void RunGridCommand(const QAction *item, const GridCommandContext &context);

// The Grid.ini section the column settings dialog saves to and RestoreGridLayout reads. One text
// for the whole program, empty at start.
QString CurrentLayoutSection();
void SetCurrentLayoutSection(const QString &section);

}  // namespace corvane::gridkit
