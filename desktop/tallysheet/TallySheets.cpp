/*
 * Builds both print sheets on one shared application printer, loads each sheet's template, then
 * sets that printer's paper once for both.
 */
#include "desktop/tallysheet/TallySheets.h"

#include "desktop/tallysheet/TallySheetTemplates.h"
#include "sheet/ApplicationPrinter.h"

namespace corvane::desktop::tallysheet {

TallySheets::TallySheets(sheet::ApplicationPrinter &printer)
    : m_summary(printer), m_detail(printer) {
    loadSummaryTemplate(m_summary);
    loadDetailTemplate(m_detail);
    printer.setPageSize(sheet::kPaperA4);
    printer.setOrientation(sheet::Orientation::poPortrait);
}

}  // namespace corvane::desktop::tallysheet
