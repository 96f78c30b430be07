#pragma once

#include <set>
#include <string>
#include <vector>

#include "exchange/Packages.h"
#include "store/Connection.h"
#include "store/Recordset.h"
#include "store/Result.h"

namespace corvane::exchange {

// The tables of an unpacked package, each checked against the local table's columns. The four
// files after `items` may be missing from a package.
struct Package {
    store::Recordset interview, items, judges, candidates, judgeScores, results, itemTallies;
    bool hasItems = false, hasJudgeScores = false, hasResults = false, hasItemTallies = false;
    std::int64_t madeMs = 0;  // when the package's files were written (ms since 1970), 0 unknown
};

// Where the package's rows go. Merged into a local interview of the same name, every row takes
// the local code (`codeOverride`, empty otherwise).
struct ImportTarget {
    std::string code;
    std::string codeOverride;
    std::string subject;
    ImportMode mode = ImportMode::ClearThenImport;
    std::set<std::string> staged;  // 考生序号 of the staging list
    std::string room;              // the importing program's room; empty for a single room

    // A package row is taken for a staged candidate; replacing or appending takes only a scored
    // one.
    bool takes(const std::string &key, const store::Value &score) const {
        return staged.count(key) != 0 &&
               (mode != ImportMode::ReplaceOrAppend || CountsAsScored(score));
    }
};

// The person keys the import writes: candidates taken and the keys of the score rows taken.
std::set<std::string> WrittenKeys(Package &p, const ImportTarget &t);

// The written keys that name another person here (another interview, category, subject, number
// or name), each described for the refusal.
Result<std::vector<std::string>> FindKeyConflicts(store::Connection &conn, Package &p,
                                                  const ImportTarget &t);

// Gives every person of the package whose key is taken here a new key of today's sequence, free
// here and in the package, through every table of the package and the staged keys. The number
// of persons renumbered.
Result<int> RenumberIncomingPersons(store::Connection &conn, Package &p, ImportTarget &t);

// Every judge number of the judges' scores must be a judge of the interview.
Status CheckJudgeNumbers(store::Connection &conn, Package &p, const ImportTarget &t);

// The combined totals of the candidates, computed from their imported scores and the interview's
// percentages instead of taken from the package.
Status RecomputeTotals(store::Connection &conn, const std::set<std::string> &keys,
                       const ImportTarget &t);

class PrivateFolder;

Result<Package> loadPackage(store::Connection &conn, const std::string &folder);

// LoadPackageFile through the descriptor of a folder already opened.
Result<store::Recordset> LoadPackageFile(store::Connection &conn, const PrivateFolder &dir,
                                         const std::string &file, const std::string &table);

// Every score of the package must be one a judge could have submitted; the refusal names the file,
// row, column and value.
Status checkScores(const Package &p);

}  // namespace corvane::exchange
