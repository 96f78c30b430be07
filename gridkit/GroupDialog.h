#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <vector>

#include "gridkit/GridCommands.h"
#include "gridkit/GroupStatistics.h"

class QListWidget;
class QMenu;
class QProgressBar;

namespace corvane::gridkit {

class ResultsGrid;

// The progress window "请稍候" shown while the records are copied.
class GaugeWindow final : public QWidget {
public:
    GaugeWindow();
    void setProgress(int done, int total);

private:
    QProgressBar *m_gauge;
};

// "分组统计后结果": the grouped records in a grid of their own that carries the grid menu, with
// the record count in the footer. Closing it drops the temporary table.
class GroupResultWindow final : public QDialog {
    Q_OBJECT
public:
    GroupResultWindow(std::unique_ptr<GroupStatistics> stats, store::Recordset result,
                      const GridCommandContext &context);
    ~GroupResultWindow() override;
    ResultsGrid *grid() const { return m_grid; }
    QMenu *menu() const { return m_menu; }

private:
    void dropTable();

    std::unique_ptr<GroupStatistics> m_stats;
    GridCommandContext m_context;
    ResultsGrid *m_grid;
    QMenu *m_menu;
    bool m_dropped = false;
};

// "分组统计": the columns of the grid in two check lists, those to group by and those to sum.
class GroupDialog final : public QDialog {
    Q_OBJECT
public:
    explicit GroupDialog(const GridCommandContext &context);

    QListWidget *groupingList() const { return m_grouping; }
    QListWidget *summaryList() const { return m_summary; }
    void tickAll(bool ticked);
    // "确定(&O)": groups the grid's shown records by the ticked columns, summing the ticked sums,
    // and opens the result window. Nothing ticked in one of the lists does nothing.
    void runGrouping();
    // The result window of the last run, while it is open.
    GroupResultWindow *resultWindow() const { return m_result; }

private:
    GridCommandContext m_context;
    QListWidget *m_grouping;
    QListWidget *m_summary;
    std::vector<GroupColumn> m_groupingSlots;
    std::vector<GroupColumn> m_summarySlots;
    GroupResultWindow *m_result = nullptr;
};

// Opens the group statistics dialog (not blocking) on a grid with records; null otherwise.
GroupDialog *ShowGroupDialog(const GridCommandContext &context);

// The program directory, where the temporary database lives: the folder of Grid.ini.
QString ProgramDirOf(const GridCommandContext &context);

}  // namespace corvane::gridkit
