#pragma once

#include <functional>
#include <string>
#include <vector>

#include "store/Connection.h"
#include "store/Result.h"
#include "tally/TallyMath.h"

namespace corvane::tally {

// Everything the desktop save needs besides the sheet.
struct SheetTallyInput {
    std::string interviewCode;
    std::string interviewName;
    int interviewPercent = 100;        // 占分比
    int writtenPercent = 0;            // 笔试比
    std::vector<double> itemPercents;  // item weights in item order
    std::string candidateKey;          // person key (考生序号)
    std::string subject;
    int candidateNumber = 0;  // 序号 within the subject
    std::string writtenScoreText;
};

// Runs inside the save's write transaction before anything is written; an error it returns
// stops the save with nothing written (the score entry page checks there that nobody changed the
// candidate's judge rows since it loaded them).
using CheckBeforeWrite = std::function<corvane::Status(store::Connection &)>;

// Stores the sheet's judge rows, rebuilds the item tallies, writes the candidate's results and
// display row and re-ranks the subject, all in one transaction. Cells that are not numbers are
// set to "0" on the sheet. On failure everything is rolled back and the error text returned.
corvane::Status SaveSheetTally(store::Connection &conn, const SheetTallyInput &input,
                               ScoreSheet &sheet, const CheckBeforeWrite &checkBeforeWrite = {});

// What a tally needs to know of an interview besides the candidate's scores: read once, it can
// be read before the write lock is taken.
struct InterviewFacts {
    bool exists = false;
    std::string name;
    int interviewPercent = 100;       // 占分比
    int writtenPercent = 0;           // 笔试比
    std::string allowWeb;             // 允许网页
    int judges = 0;                   // number of judges of the interview
    std::vector<float> itemPercents;  // item weights in item order
};

corvane::Result<InterviewFacts> ReadInterviewFacts(store::Connection &conn,
                                                   const std::string &interviewCode);

// Re-tallies a candidate from the stored judge rows. Runs inside the caller's transaction.
corvane::Status TallyStoredScores(store::Connection &conn, const std::string &interviewCode,
                                  const std::string &candidateKey, const std::string &subject,
                                  int candidateNumber);
// The same with the interview's facts read beforehand; they must still hold inside the caller's
// transaction.
corvane::Status TallyStoredScores(store::Connection &conn, const InterviewFacts &facts,
                                  const std::string &interviewCode, const std::string &candidateKey,
                                  const std::string &subject, int candidateNumber);

// Recomputes the four competition ranks of the candidates of one subject. Runs inside the
// caller's transaction when there is one.
corvane::Status RankSubject(store::Connection &conn, const std::string &interviewCode,
                            const std::string &subject);

}  // namespace corvane::tally
