#pragma once

#include <QColor>
#include <QStringList>
#include <functional>

#include "desktop/shell/WorkPage.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;

namespace corvane::gridkit {
class ResultsGrid;
}

namespace corvane::desktop::shell {
class AppState;
}  // namespace corvane::desktop::shell

namespace corvane::desktop::results {

// Page 3, "成绩显示打印": every candidate of the current interview with the stored scores, by
// judges' totals or by structure items. Display only: nothing here writes to the database.
class ResultsPage final : public shell::WorkPage {
    Q_OBJECT
public:
    explicit ResultsPage(shell::AppState &state, QWidget *parent = nullptr);

    void pageShown() override { RefreshResults(); }
    // Label23 and ComboBox14 go on Panel6, over the tab row.
    void fillTabPanel(QFrame *panel) override;

    // Rebuilds the results for the current interview and display type, then lays out the grid.
    void RefreshResults();
    // Restores the section's saved layout, or computes the automatic layout and saves it.
    bool ApplyResultsLayout(gridkit::ResultsGrid &grid, const QString &section, int extraWidth);

    gridkit::ResultsGrid *grid() const { return m_grid; }
    QComboBox *displayType() const { return m_comboBox14; }
    // "考场：" with "全部考场" and every room of the interview, over the grid; shown only when the
    // interview has rooms.
    QComboBox *roomFilter() const { return m_roomFilter; }
    QMenu *gridMenu() const { return m_gridMenu; }
    // A colour for rows that need attention (a valid colour wins over the subject's colour).
    void setRowMark(std::function<QColor(int row)> mark) { m_rowMark = std::move(mark); }

private:
    void DBGridEh1TitleClick(int position);
    void DBGridEh1MouseUp();
    // Saves the grid's layout into its section of Grid.ini and clears the layout changed flag.
    void saveLayout();
    void GridMenuClick(QAction *item);
    QColor rowColour(int row) const;
    QString layoutSection() const;
    QString gridIniPath() const;
    void fillRoomFilter(const QStringList &rooms);
    QString chosenRoom() const;

    shell::AppState &m_state;
    gridkit::ResultsGrid *m_grid;  // DBGridEh1
    QLabel *m_label23;
    QComboBox *m_comboBox14;
    QWidget *m_roomBar;
    QLabel *m_roomLabel;
    QComboBox *m_roomFilter;
    QMenu *m_gridMenu;
    std::function<QColor(int row)> m_rowMark;
    QStringList m_subjects;  // the roster's subject list, for the row colours
    QString m_sortText;      // the dataset's sort since the last refresh
    bool m_layoutChanged = false;
};

}  // namespace corvane::desktop::results
