#pragma once

#include <memory>

#include "sheet/PrintSheet.h"

namespace corvane::sheet {
class ApplicationPrinter;
}

namespace corvane::desktop::tallysheet {

// The two printable sheets of the main window, made from their templates and then changed in
// place by every print: SummarySheet for the two summary layouts, DetailSheet for all items.
class TallySheets final {
public:
    // Loads both templates and sets the printer to A4 portrait, the templates' paper.
    explicit TallySheets(sheet::ApplicationPrinter &printer);

    sheet::PrintSheet &summarySheet() { return m_summary; }
    sheet::PrintSheet &detailSheet() { return m_detail; }

private:
    sheet::PrintSheet m_summary;
    sheet::PrintSheet m_detail;
};

}  // namespace corvane::desktop::tallysheet
