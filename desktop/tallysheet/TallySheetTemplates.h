#pragma once

namespace corvane::sheet {
class PrintSheet;
}

namespace corvane::desktop::tallysheet {

// The built-in starting content of the two program sheets.
void loadSummaryTemplate(sheet::PrintSheet &sheet);
void loadDetailTemplate(sheet::PrintSheet &sheet);

// The cell formats of the templates alone (fonts, alignments, indents). Every print applies them
// again once it has unmerged the previous candidate's cells, since a merge discards the formats
// of the cells it covers and a wider previous sheet would otherwise leave its mark.
void applySummaryFormats(sheet::PrintSheet &sheet);
void applyDetailFormats(sheet::PrintSheet &sheet);

}  // namespace corvane::desktop::tallysheet
