/*
 * Makes submission keys of 64 lowercase hex characters from 32 secure random bytes, checks their
 * form, and records or finds them in corvane_submission_key. RecordSubmissionKey links a key to
 * this judge's newest logged submission, so it must run after that row is inserted, in the same
 * transaction. FindSubmissionKey joins back to that row, so a resent form can be matched by
 * interview, candidate and judge.
 */
#include "web/SubmissionKeys.h"

#include "store/Security.h"

namespace corvane::web {

namespace {

constexpr std::size_t kKeyBytes = 32;

}  // namespace

std::string NewSubmissionKey() {
    unsigned char bytes[kKeyBytes];
    store::SecureRandomBytes(bytes, sizeof bytes);
    static const char hex[] = "0123456789abcdef";
    std::string key;
    key.reserve(2 * kKeyBytes);
    // Each byte becomes two digits, high nibble first, so 0x3f gives "3f".
    for (unsigned char b : bytes) {
        key += hex[b >> 4];
        key += hex[b & 15];
    }
    return key;
}

bool IsSubmissionKey(const std::string &text) {
    // Only lowercase digits pass, so an uppercase form of a valid key is refused.
    return text.size() == 2 * kKeyBytes &&
           text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

Result<std::optional<KeyedSubmission>> FindSubmissionKey(store::Connection &conn,
                                                         const std::string &key) {
    auto rs = conn.query(
        "SELECT s.自动编号, s.面试代号, s.考生序号, s.评委序号 FROM corvane_submission_key k "
        "JOIN 提交记录 s ON s.自动编号 = k.submission WHERE k.submission_key = ?",
        {key});
    if (!rs) {
        return Error{rs.error()};
    }
    // No row is an empty optional, kept distinct from a query error.
    if (rs->isEmpty()) {
        return std::optional<KeyedSubmission>();
    }
    return std::optional<KeyedSubmission>(KeyedSubmission{
        rs->field(0).toInt(), rs->field(1).toText(), rs->field(2).toText(), rs->field(3).toInt()});
}

Status RecordSubmissionKey(store::Connection &conn, const std::string &key,
                           const std::string &interview, const std::string &candidate,
                           std::int64_t judge) {
    // The submission just logged is the newest of this judge for this candidate: the caller's
    // transaction holds the write lock for the candidate's subject.
    return conn.execute(
        "INSERT INTO corvane_submission_key (submission_key, interview, submission) "
        "SELECT CAST(? AS TEXT), s.面试代号, s.自动编号 FROM 提交记录 s "
        "WHERE s.面试代号 = ? AND s.考生序号 = ? AND s.评委序号 = ? "
        "ORDER BY s.自动编号 DESC LIMIT 1",
        {key, interview, candidate, judge});
}

}  // namespace corvane::web
