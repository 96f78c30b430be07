#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/Connection.h"
#include "store/Result.h"

namespace corvane::web {

// Every web submission carries a key, made when the judge's form is served (or by the web
// component for a page that sends none) and stored with the submission in
// corvane_submission_key. A submission whose key is already stored is the same form sent again:
// it is answered as stored and nothing is written twice.

// A new key: 64 hexadecimal digits from the secure random source.
std::string NewSubmissionKey();
// Whether the text has the form of a key (as pages send them back).
bool IsSubmissionKey(const std::string &text);

// The submission a key was stored with.
struct KeyedSubmission {
    std::int64_t id = 0;  // 提交记录.自动编号
    std::string interview, candidate;
    std::int64_t judge = 0;
};

// The submission stored under the key, if any.
Result<std::optional<KeyedSubmission>> FindSubmissionKey(store::Connection &conn,
                                                         const std::string &key);

// Notes, inside the submission's transaction, that the judge's submission for the candidate just
// logged in 提交记录 was stored under the key.
Status RecordSubmissionKey(store::Connection &conn, const std::string &key,
                           const std::string &interview, const std::string &candidate,
                           std::int64_t judge);

}  // namespace corvane::web
