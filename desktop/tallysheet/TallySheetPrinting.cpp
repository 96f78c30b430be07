/*
 * Prints a candidate's tally sheet. fillTallySheet writes loaded records into the sheet that
 * belongs to the chosen layout. printTallySheet loads the records from the database, fills the
 * sheet, appends the trail and review rows and opens the preview. Each failure is shown through
 * the prompter and returns before the preview opens.
 */
#include "desktop/tallysheet/TallySheetPrinting.h"

#include "desktop/shell/TrailHead.h"
#include "desktop/tallysheet/ReviewNote.h"
#include "desktop/tallysheet/TallySheetLayouts.h"
#include "desktop/tallysheet/TallySheetLoader.h"
#include "desktop/tallysheet/TallySheets.h"
#include "desktop/tallysheet/TrailNote.h"
#include "sheet/SheetPreviewWindow.h"
#include "ui/Prompter.h"

namespace corvane::desktop::tallysheet {

// Only the item-score layout can fail. An enum value outside the three cases falls through to
// success with nothing filled.
Status fillTallySheet(TallySheets &sheets, PrintLayoutKind kind, const TallySheetData &data,
                      const QDate &today) {
    switch (kind) {
        case PrintLayoutKind::TotalScoreLayout:
            fillTotalScoreLayout(sheets.summarySheet(), data, today);
            return Status::success();
        case PrintLayoutKind::ItemScoreLayout:
            return fillItemScoreLayout(sheets.summarySheet(), data, today);
        case PrintLayoutKind::AllItemsLayout:
            fillAllItemsLayout(sheets.detailSheet(), data, today);
            return Status::success();
    }
    return Status::success();
}

void printTallySheet(QWidget *parent, TallySheets &sheets, store::Connection &db,
                     ui::Prompter &prompter, PrintLayoutKind kind, const TallySheetPage &page) {
    auto records = loadTallySheetRecords(db, page.interviewCode, page.candidateKey);
    if (!records) {
        prompter.error(parent, QString::fromStdString(records.error()));
        return;
    }
    const TallySheetData data{page, std::move(records).value()};
    if (Status filled = fillTallySheet(sheets, kind, data, QDate::currentDate()); !filled) {
        prompter.error(parent, QString::fromStdString(filled.error()));
        return;
    }
    // This must pick the sheet fillTallySheet filled: AllItemsLayout uses the detail sheet, and
    // both other layouts use the summary sheet.
    sheet::PrintSheet &sheet =
        kind == PrintLayoutKind::AllItemsLayout ? sheets.detailSheet() : sheets.summarySheet();
    auto head = shell::TrailHeadLine(db, QDateTime::currentDateTime());
    if (!head) {
        prompter.error(parent, QString::fromStdString(head.error()));
        return;
    }
    // The trail's line goes in first, so that fitting the review rows onto the page counts it.
    const auto trail = TrailNote::add(sheet, *head);
    // The trail note lives until the function returns, the early error return below included. Its
    // destructor then cuts the sheet back to the row count it had before the trail row.
    auto note = ReviewNote::add(sheet, db, page.interviewCode, page.candidateKey);
    if (!note) {
        prompter.error(parent, QString::fromStdString(note.error()));
        return;
    }
    sheet::ShowPrintPreview(sheet, prompter, parent);
}

}  // namespace corvane::desktop::tallysheet
