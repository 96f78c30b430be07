#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/Connection.h"
#include "store/Result.h"

namespace corvane::exchange {

// Long work reports its progress here, so that the progress bar stays in the window.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void start(int maximum) = 0;
    virtual void advance(int value) = 0;
    virtual void finish() = 0;
};

// One cell as read from a spreadsheet: its text, and its number when it holds one.
struct SheetCell {
    std::string text;
    std::optional<double> number;
};
// The used rows of the active worksheet from row 1, each with its cells from column A.
using SheetRows = std::vector<std::vector<SheetCell>>;

// Reads a workbook (.xlsx, or the legacy .xls format), told apart by content. An error names
// the file and the reason.
Result<SheetRows> ReadSpreadsheet(const std::string &path);

// The export name with ".xlsx" added unless it ends in it (any letter case).
std::string CompletedSpreadsheetName(const std::string &name);

// The judge password sheet and the candidate template of the interview, as .xlsx: bold headers,
// column A as text, fitted column widths. The file is written whole or not at all.
Status WriteJudgePasswords(store::Connection &conn, const std::string &interviewCode,
                           const std::string &path, ProgressSink *progress = nullptr);
Status WriteCandidateTemplate(store::Connection &conn, const std::string &interviewCode,
                              const std::string &path, ProgressSink *progress = nullptr);

struct CandidateImportOutcome {
    bool emptySubject = false;  // refused: "考试科目不能为空"
    bool headerOnly = false;    // nothing to import
    int rows = 0;
    int created = 0;
    std::vector<std::string> rankedSubjects;
};

// Imports a filled candidate template in one transaction: all rows or none. Columns by position:
// system number, subject, sequence number, name, written score. No room is noted: a roster
// names the candidates of the whole interview, and a candidate's room is the one that scores them.
Result<CandidateImportOutcome> ImportCandidates(store::Connection &conn,
                                                const std::string &interviewCode,
                                                int interviewPercent, int writtenPercent,
                                                const SheetRows &rows,
                                                ProgressSink *progress = nullptr);

}  // namespace corvane::exchange
