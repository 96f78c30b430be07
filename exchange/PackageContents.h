#pragma once

#include <string>

#include "store/Connection.h"
#include "store/Recordset.h"
#include "store/Result.h"

namespace corvane::exchange {

// The tables of an unpacked package, each checked against the local table's columns. The four
// files after `items` may be missing from a package.
struct Package {
    store::Recordset interview, items, judges, candidates, judgeScores, results, itemTallies;
    bool hasItems = false, hasJudgeScores = false, hasResults = false, hasItemTallies = false;
};

Result<Package> loadPackage(store::Connection &conn, const std::string &folder);

// Every score of the package must be one a judge could have submitted; the refusal names the file,
// row, column and value.
Status checkScores(const Package &p);

}  // namespace corvane::exchange
