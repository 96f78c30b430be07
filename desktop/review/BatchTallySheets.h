#pragma once

#include <QDate>
#include <QString>
#include <vector>

#include "desktop/tallysheet/TallySheetData.h"
#include "store/Result.h"

class QPrinter;

namespace corvane::store {
class Connection;
}
namespace corvane::desktop::tallysheet {
class TallySheets;
}

namespace corvane::desktop::review {

// Progress of a long print; the window showing it stays in the GUI.
class BatchProgress {
public:
    virtual ~BatchProgress() = default;
    virtual void start(int total) = 0;
    // False when the operator cancelled.
    virtual bool advance(int done) = 0;
    virtual void end() = 0;
};

struct BatchRequest {
    QString interviewCode;
    QString interviewName;
    QString subject;
    tallysheet::PrintLayoutKind layout = tallysheet::PrintLayoutKind::TotalScoreLayout;
    int itemPosition = 0;  // the structure item of the item layout, 0 for the first
    QString itemName;
};

// A candidate left out of the batch, with the reason.
struct SkippedSheet {
    QString number;  // 序号
    QString name;
    QString reason;  // "已评 2/5 位评委"
};

struct BatchOutcome {
    int printed = 0;
    bool cancelled = false;
    std::vector<SkippedSheet> skipped;
};

// Prints the tally sheet of every candidate of the subject whose judges have all given a total,
// in interview order (by draw number where the subject was drawn, then by number) and in the chosen
// layout, one after another as one print job on the sheets'
// application printer (one PDF file when it prints to one). Candidates with a judge still to score
// are left out and listed. A cancelled print of a PDF leaves no file behind.
Result<BatchOutcome> PrintSubjectTallySheets(tallysheet::TallySheets &sheets,
                                             store::Connection &conn, const BatchRequest &request,
                                             BatchProgress &progress, const QDate &today);

// "已打印 12 位考生的统分表。" with the skipped candidates, as the summary after the print.
QString BatchSummary(const BatchOutcome &outcome);

}  // namespace corvane::desktop::review
