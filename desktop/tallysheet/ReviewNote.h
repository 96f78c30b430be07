#pragma once

#include <QString>
#include <memory>

#include "store/Result.h"

namespace corvane::sheet {
class PrintSheet;
}
namespace corvane::store {
class Connection;
}

namespace corvane::desktop::tallysheet {

// The judge-divergence review at the foot of a tally sheet: while the interview has the review on,
// two rows under the sheet name the judges whose totals lie too far from the others' mean and
// leave room for the review's finding and signature. The sheet gets its rows back when the note
// is destroyed, so the next candidate's sheet starts as the layout left it.
class ReviewNote final {
public:
    // Null when the interview has the review off.
    static Result<std::unique_ptr<ReviewNote>> add(sheet::PrintSheet &sheet,
                                                   store::Connection &conn,
                                                   const QString &interviewCode,
                                                   const QString &candidateKey);
    ~ReviewNote();
    ReviewNote(const ReviewNote &) = delete;
    ReviewNote &operator=(const ReviewNote &) = delete;

    // What the first row says.
    static QString findingText(const std::string &divergentText, double limit);

private:
    ReviewNote(sheet::PrintSheet &sheet, int rows) : m_sheet(sheet), m_rows(rows) {}
    sheet::PrintSheet &m_sheet;
    int m_rows;
};

}  // namespace corvane::desktop::tallysheet
