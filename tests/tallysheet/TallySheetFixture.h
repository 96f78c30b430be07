#pragma once

#include <gtest/gtest.h>

#include <QDate>
#include <QString>

#include "desktop/tallysheet/TallySheetData.h"
#include "desktop/tallysheet/TallySheets.h"
#include "sheet/ApplicationPrinter.h"
#include "tests/sheet/QtGTestPrint.h"

namespace corvane::desktop::tallysheet::test {

// A candidate numbered 7 scored by `judges` judges on `items` structure items, with every value
// in the database and on the page filled.
TallySheetData candidate(int judges, int items);

// Everything a sheet prints, position by position: visible text, font, alignment, indent, merged
// area and the lines around each cell. Two sheets that print alike give the same description.
QString describe(const sheet::PrintSheet &sheet);

inline const QDate kToday{2024, 3, 5};

class TallySheetTest : public ::testing::Test {
protected:
    sheet::ApplicationPrinter printer;
    TallySheets sheets{printer};
    sheet::PrintSheet &summary = sheets.summarySheet();
    sheet::PrintSheet &detail = sheets.detailSheet();

    QString text(const sheet::PrintSheet &sheet, int col, int row) const {
        const sheet::SheetCell *cell = sheet.findCell(col, row);
        return cell ? cell->text() : QString();
    }
    int span(const sheet::PrintSheet &sheet, int col, int row) const {
        return sheet.cellArea(col, row).width();
    }
    // Every side of the area shown at (col, row) carries a thin black line.
    static bool ruled(const sheet::PrintSheet &sheet, int col, int row);
};

}  // namespace corvane::desktop::tallysheet::test
