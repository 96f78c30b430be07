#pragma once

#include <QString>
#include <memory>
#include <vector>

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
// leave room for the review's finding and signature. When the sheet would no longer fit its page
// with them, in its layout's paper and orientation, its tallest rows are made lower. The sheet
// gets its rows and their heights back when the note is destroyed, so the next candidate's sheet
// starts as the layout left it.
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
    struct CutRow {
        int row;
        int height;  // as the layout left it
        int cut;     // as the note set it
    };

    ReviewNote(sheet::PrintSheet &sheet, int rows) : m_sheet(sheet), m_rows(rows) {}
    void fitRowsToPage();

    sheet::PrintSheet &m_sheet;
    int m_rows;
    std::vector<CutRow> m_cutRows;
};

}  // namespace corvane::desktop::tallysheet
