#pragma once

#include <string>

#include "web/ShowAllObject.h"

namespace corvane::web {

// Submissions that pages of one process make at the same moment to the same database file are
// stored together: the first page to arrive stores its own at once; those that arrive while it
// writes wait, and the next of them to get the turn stores all of them in one transaction through
// ShowAllObject::countPfBatch (one commit and one copy of the -wal into the file for all of them,
// each submission in a savepoint of its own). Every page gets exactly the text its submission
// would have got alone.
class SubmitGroup final {
public:
    // Stores `s` through `self` or through the object then writing to the same file with the same
    // password; returns the submission's text (empty when stored).
    static std::string submit(ShowAllObject &self, Submission s);

    // Submissions in hand now, waiting or being stored (for tests).
    static std::size_t inHand();

    // At most this many submissions go into one transaction.
    static constexpr std::size_t kMaxBatch = 64;
};

}  // namespace corvane::web
