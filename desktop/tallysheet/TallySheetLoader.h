#pragma once

#include <QString>

#include "desktop/tallysheet/TallySheetData.h"
#include "store/Result.h"

namespace corvane::store {
class Connection;
}

namespace corvane::desktop::tallysheet {

// Reads what the tally sheet prints from the database for one candidate of an interview: the
// candidate's judge totals, the interview's judges, the candidate's result row and item tallies.
Result<TallySheetRecords> loadTallySheetRecords(store::Connection &db, const QString &interviewCode,
                                                const QString &candidateKey);

}  // namespace corvane::desktop::tallysheet
