/*
 * Builds the summary and detail tally sheets on one shared printer, loads each sheet's template,
 * then sets that printer to A4 portrait.
 */
#include "desktop/results/TallySheets.h"

#include "desktop/results/TallySheetTemplates.h"
#include "sheet/ApplicationPrinter.h"

namespace corvane::results {

TallySheets::TallySheets(sheet::ApplicationPrinter &printer)
    : m_summary(printer), m_detail(printer) {
    loadSummaryTemplate(m_summary);
    loadDetailTemplate(m_detail);
    printer.setPageSize(sheet::kPaperA4);
    printer.setOrientation(sheet::Orientation::poPortrait);
}

}  // namespace corvane::results
