/*
 * Shared fixture for the grid tests. Each test gets a main window named TForm1 holding a
 * ResultsGrid named DBGridEh1, loaded with a three-row, four-column score recordset, plus a
 * scripted prompter and a Grid.ini path in a fresh temporary directory. SetUp clears the current
 * layout section, which lives behind free functions rather than in the fixture, so a section
 * chosen by one test cannot reach the next. context() bundles the grid, window, prompter and ini
 * path for the grid commands.
 */
#pragma once

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QString>
#include <memory>
#include <ostream>

#include "gridkit/GridCommands.h"
#include "gridkit/ResultsGrid.h"
#include "store/Recordset.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TempDir.h"

// QString is in the global namespace, so gtest finds this overload by argument lookup, and failed
// comparisons print the quoted UTF-8 text instead of raw bytes.
inline void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}

namespace corvane::test {

// A small score table in a results grid inside a window named like the main window.
inline store::Recordset SampleScores() {
    using store::Value;
    // Two rows share the first field 数学 and have distinct REAL scores (80.5, 70.0), so filter and
    // sort tests get predictable row counts and orders.
    return store::Recordset(
        {{"考试科目", "TEXT"}, {"姓名", "TEXT"}, {"笔试得分", "REAL"}, {"备注", "TEXT"}},
        {{Value("数学"), Value("张三"), Value(80.5), Value("k1")},
         {Value("数学"), Value("李四"), Value(70.0), Value("k2")},
         {Value("语文"), Value("王五"), Value(90.25), Value("k3")}});
}

class GridFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The window and grid object names build the layout names: the default section is
        // TForm1$DBGridEh1 and each key is DBGridEh1.<field>.
        window.setObjectName(QStringLiteral("TForm1"));
        // The grid is a Qt child of the window, so the window deletes it and the fixture never
        // does.
        grid = new gridkit::ResultsGrid(&window);
        grid->setObjectName(QStringLiteral("DBGridEh1"));
        window.setCentralWidget(grid);
        window.resize(600, 300);
        grid->setRecordset(SampleScores());
        gridkit::SetCurrentLayoutSection(QString());
        ini = QString::fromStdString(dir.file("Grid.ini"));
    }

    gridkit::GridCommandContext context() { return {grid, &window, &prompter, ini}; }

    // Reads captions by display position, so moved columns show up in their new order.
    QStringList captions() const {
        QStringList list;
        for (int pos = 0; pos < grid->columnCount(); ++pos) {
            list.append(grid->columnAt(pos).caption);
        }
        return list;
    }

    TempDir dir;
    QString ini;
    ScriptedPrompter prompter;
    QMainWindow window;
    gridkit::ResultsGrid *grid = nullptr;
};

}  // namespace corvane::test
