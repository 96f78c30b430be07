#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QString>
#include <memory>
#include <vector>

#include "gridkit/ResultsGrid.h"
#include "store/Recordset.h"
#include "tests/support/ScriptedPrompter.h"

namespace corvane::test {

// A results grid over six candidates whose names mix Chinese, Latin letters in both cases and a
// quote, with a numeric score whose text order differs from its numeric order.
class FindFilterFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_window = std::make_unique<QWidget>();
        grid = new gridkit::ResultsGrid(m_window.get());
        grid->setRecordset(candidates());
        for (int pos = 0; pos < grid->columnCount(); ++pos) {
            if (grid->columnAt(pos).fieldName == QStringLiteral("笔试得分")) {
                grid->columnAt(pos).caption = QStringLiteral("笔试成绩");
            }
        }
        grid->columnsChanged();
    }

    static store::Recordset candidates() {
        std::vector<store::Column> columns = {
            {"序号", "INTEGER"}, {"姓名", "TEXT"}, {"考试科目", "TEXT"}, {"笔试得分", "REAL"}};
        std::vector<std::vector<store::Value>> rows = {
            {1, "王小明", "语文", 85.5}, {2, "Wang", "数学", 100.0},   {3, "李四", "语文", 9.5},
            {4, "王", "数学", 80.0},     {5, "WANG li", "语文", 92.0}, {6, "O'Brien", "数学", 60.0},
        };
        return store::Recordset(std::move(columns), std::move(rows));
    }

    // 序号 of the records the grid shows, in order.
    std::vector<int> shownRecords() const {
        std::vector<int> out;
        const auto &rs = grid->recordset();
        const int field = rs.fieldIndex("序号");
        for (int row = 0; row < rs.recordCount(); ++row) {
            out.push_back(static_cast<int>(rs.valueAt(row, field).toInt()));
        }
        return out;
    }

    template <class T>
    static T *child(QDialog *dialog, const char *name) {
        T *w = dialog->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Whether a dialog is still shown. A closed one is deleted only once the event loop runs,
    // which these tests never do.
    static bool isOpen(const QDialog *dialog) { return dialog != nullptr && dialog->isVisible(); }

    static QStringList items(QComboBox *box) {
        QStringList out;
        for (int i = 0; i < box->count(); ++i) {
            out << box->itemText(i);
        }
        return out;
    }

    std::unique_ptr<QWidget> m_window;
    gridkit::ResultsGrid *grid = nullptr;
    ScriptedPrompter prompter;
};

}  // namespace corvane::test
