#include "web/ShowAllObject.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "store/Audit.h"
#include "store/Rooms.h"
#include "store/Schema.h"
#include "store/Settings.h"
#include "store/Utility.h"
#include "store/Value.h"
#include "tally/ScoreRule.h"
#include "tally/Tally.h"
#include "web/ConnectionPool.h"
#include "web/SubmissionKeys.h"
#include "web/SubmissionScope.h"
#include "web/SubmitGroup.h"

namespace corvane::web {

namespace {

constexpr const char *kConnectError = "链接错误：";
constexpr const char *kSaveError = "保存错误：";
constexpr const char *kNotOpened = "服务器端还未开放评委在网页录入评分！";
// The outcome text: the reason behind its prefix, once. A reason that is already a connection
// error (the store says so for a lost or refused server) keeps its own prefix.
std::string withPrefix(const char *prefix, const std::string &reason) {
    if (reason.rfind(kConnectError, 0) == 0 || reason.rfind(prefix, 0) == 0) {
        return reason;
    }
    return prefix + reason;
}
constexpr const char *kInDoubt = "；无法确认评分是否已经保存";
constexpr const char *kKeyTaken = "提交编号已用于另一份评分";

// "0/8/9" -> "0", "8", "9": every piece ends at a "/" of the text with a "/" appended.
std::vector<std::string> scorePieces(const std::string &pwFs) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t slash = pwFs.find('/');; slash = pwFs.find('/', start)) {
        const std::size_t end = slash == std::string::npos ? pwFs.size() : slash;
        pieces.emplace_back(store::TrimBlanks(std::string_view(pwFs).substr(start, end - start)));
        if (slash == std::string::npos) {
            return pieces;
        }
        start = slash + 1;
    }
}

std::string shortened(const std::string &text) {
    return text.size() > 40 ? text.substr(0, 40) + "…" : text;
}

// A score piece as the column stores it: empty empties the column; anything but a number from
// -100 to 100 is refused, so an absurd piece can neither overflow the tally nor top the ranking.
Result<store::Value> scoreValue(const std::string &piece, std::size_t k) {
    if (piece.empty()) {
        return store::Value();
    }
    const std::string what = k == 0 ? std::string("总分") : "第 " + std::to_string(k) + " 项分数";
    const auto v = store::ParseNumber(piece);
    if (!v) {
        return Error{what + "不是有效的数字：" + shortened(piece)};
    }
    if (!tally::IsAcceptableScore(*v)) {
        return Error{what + "超出范围（应在 -100 到 100 之间）：" + shortened(piece)};
    }
    return store::Value(*v);
}

// A judge number: an optional sign and decimal digits that fit a 64-bit integer.
std::optional<std::int64_t> judgeNumber(const std::string &pwXh) {
    std::string_view digits = pwXh;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-') {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || res.ec != std::errc() || res.ptr != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

// Whether the submission stored under a key is this judge's for this candidate: a key is never
// taken over by another submission.
bool sameSubmission(const KeyedSubmission &stored, const Submission &s) {
    const auto judge = judgeNumber(s.pwXh);
    return stored.interview == s.msNo && stored.candidate == s.ksXh && judge &&
           stored.judge == *judge;
}

// What a submission carries, worked out before the write lock: its scores (piece 0 the total,
// piece k item k; an empty piece empties its column) and its judge number, or why they cannot be
// stored.
struct ParsedScores {
    store::Params scores;
    std::optional<std::int64_t> judge;
    std::optional<Error> badInput;
};

ParsedScores parseScores(const Submission &s) {
    ParsedScores out;
    const auto pieceCount =
        static_cast<std::size_t>(std::count(s.pwFs.begin(), s.pwFs.end(), '/')) + 1;
    if (pieceCount > static_cast<std::size_t>(store::kItemColumnCount) + 1) {
        out.badInput = Error{"分数个数超过评分表的列数"};
    } else {
        const std::vector<std::string> pieces = scorePieces(s.pwFs);
        for (std::size_t k = 0; k < pieces.size() && !out.badInput; ++k) {
            auto v = scoreValue(pieces[k], k);
            if (v) {
                out.scores.push_back(std::move(v).value());
            } else {
                out.badInput = Error{v.error()};
            }
        }
    }
    out.judge = judgeNumber(s.pwXh);
    if (!out.judge && !out.badInput) {
        out.badInput = Error{"评委序号不是有效的整数：" + shortened(s.pwXh)};
    }
    return out;
}

// The judge's row for the candidate, made when missing, takes the submitted scores.
Status writeJudgeRow(store::Connection &conn, const Submission &s, std::int64_t judge,
                     const store::Params &scores) {
    auto row = conn.scalar(
        "SELECT rowid FROM 考官打分 WHERE 面试代号 = ? AND 考生序号 = ? AND 评委序号 = ? ORDER BY "
        "自动编号",
        {s.msNo, s.ksXh, judge});
    if (!row) {
        return Error{row.error()};
    }
    if (row->isNull()) {
        if (Status st =
                conn.execute("INSERT INTO 考官打分 (面试代号, 考生序号, 评委序号) VALUES (?, ?, ?)",
                             {s.msNo, s.ksXh, judge});
            !st) {
            return st;
        }
        row = store::Value(conn.lastInsertRowId());
    }
    // The statement depends only on the number of pieces, so it repeats.
    std::string sets = "面试总分 = ?";
    for (std::size_t k = 1; k < scores.size(); ++k) {
        sets += std::string(", \"") + store::ItemColumnName(static_cast<int>(k)) + "\" = ?";
    }
    store::Params params = scores;
    params.push_back(*row);
    return conn.execute("UPDATE 考官打分 SET " + sets + " WHERE rowid = ?", params);
}

}  // namespace

Result<std::string> ShowAllObject::nowPw() const {
    // Every page request asks; the file is read again only when it has changed on disk.
    struct Cached {
        struct stat stamp {};
        Result<std::string> password = Error{};
    };
    static std::mutex mutex;
    static std::map<std::string, Cached> cache;
    struct stat now {};
    const bool exists = ::stat(m_settingsPath.c_str(), &now) == 0;
    std::lock_guard lock(mutex);
    const auto same = [&now](const struct stat &a) {
        return a.st_dev == now.st_dev && a.st_ino == now.st_ino && a.st_size == now.st_size &&
               a.st_mtim.tv_sec == now.st_mtim.tv_sec && a.st_mtim.tv_nsec == now.st_mtim.tv_nsec;
    };
    if (auto it = cache.find(m_settingsPath);
        exists && it != cache.end() && same(it->second.stamp)) {
        return it->second.password;
    }
    auto settings = store::LoadSettings(m_settingsPath);
    Result<std::string> password =
        settings ? Result<std::string>(settings->databasePassword) : Error{settings.error()};
    if (exists) {
        if (cache.size() > 16) {
            cache.clear();
        }
        cache.insert_or_assign(m_settingsPath, Cached{now, password});
    }
    return password;
}

ShowAllObject::~ShowAllObject() {
    ConnectionPool::instance().give(std::move(m_conn), m_connPassword);
}

Status ShowAllObject::connect(const std::string &path, const std::string &password) {
    // A connection is reused only for the same file name and password, and only while that name
    // still leads to the file it opened: a file replaced on disk is never written through the old
    // connection. The call that finds it replaced refuses; the next one opens the new file.
    if (m_conn && (path != m_connPath || password != m_connPassword)) {
        ConnectionPool::instance().give(std::move(m_conn), m_connPassword);
    } else if (m_conn) {
        if (Status st = m_conn->checkStillSameFile(); !st) {
            m_conn.reset();
            return Error{st.error() + "；请重新提交"};
        }
    }
    m_connPath = path;
    m_connPassword = password;
    if (!m_conn) {
        auto conn = ConnectionPool::instance().take(path, password);
        if (!conn) {
            return Error{conn.error()};
        }
        m_conn = std::move(conn).value();
    }
    return {};
}

void ShowAllObject::submit(Submission s) {
    m_error.clear();
    for (std::string *arg : {&s.dataFn, &s.pwStr, &s.msNo, &s.ksXh, &s.pwXh, &s.pwFs, &s.pwIp}) {
        if (!store::IsWellFormedUtf8(*arg)) {
            m_error =
                std::string(arg == &s.dataFn || arg == &s.pwStr ? kConnectError : kSaveError) +
                "参数不是有效的 UTF-8 文本";
            return;
        }
        *arg = std::string(store::TrimBlanks(*arg));
    }
    if (s.key.empty()) {
        s.key = NewSubmissionKey();
    } else if (!IsSubmissionKey(s.key)) {
        m_error = std::string(kSaveError) + "提交编号无效";
        return;
    }
    // Without the settings file or its password the page cannot have been given the right one:
    // say so rather than blame the password it passed.
    if (auto password = nowPw(); !password) {
        m_error = withPrefix(kConnectError, password.error());
        return;
    }
    if (Status st = connect(s.dataFn, s.pwStr); !st) {
        m_error = withPrefix(kConnectError, st.error());
        return;
    }
    auto roster = m_conn->query("SELECT 考试科目, 序号 FROM 评委考生 WHERE 自动编号 = ?", {s.ksXh});
    if (!roster) {
        m_error = withPrefix(kSaveError, roster.error());
        return;
    }
    // A key not on the roster goes on with an empty subject and number 0.
    const std::string subject = roster->isEmpty() ? std::string() : roster->field(0).toText();
    const int number = roster->isEmpty() ? 0 : static_cast<int>(roster->field(1).toInt());
    // In the shared transaction of a batch, a failure undoes this submission's savepoint, or ends
    // the batch, which is then made again one by one: its outcome is never in doubt here.
    const bool alone = !m_conn->inTransaction();
    if (Status st = store(s, subject, number); !st) {
        if (m_error.empty()) {
            m_error = withPrefix(kSaveError, st.error());
            if (alone) {
                settleInDoubt(s);
            }
        }
    }
}

void ShowAllObject::settleInDoubt(const Submission &s) {
    // A connection lost while the commit was under way leaves its outcome to the database: the
    // key, looked up once connected again, tells whether the submission is stored.
    auto found = FindSubmissionKey(*m_conn, s.key);
    if (found && *found && sameSubmission(**found, s)) {
        m_error.clear();
    } else if (!found) {
        m_error += kInDoubt;
    }
}

void ShowAllObject::countPf(Submission s) noexcept {
    try {
        m_error = SubmitGroup::submit(*this, std::move(s));
    } catch (const std::exception &e) {
        m_error = kSaveError + std::string(e.what());
    } catch (...) {
        m_error = std::string(kSaveError) + "未知错误";
    }
}

void ShowAllObject::countPfAlone(Submission s) noexcept {
    try {
        submit(std::move(s));
    } catch (const std::exception &e) {
        m_error = kSaveError + std::string(e.what());
    } catch (...) {
        m_error = std::string(kSaveError) + "未知错误";
    }
}

Status ShowAllObject::store(const Submission &s, const std::string &subject, int number) {
    // Everything that does not depend on locked data is worked out before the write lock.
    ParsedScores parsed = parseScores(s);
    // The room of this server's settings is where the submission came in (empty: a single room).
    auto room = store::CachedRoomName(m_settingsPath);
    if (!room) {
        return Error{room.error()};
    }
    // The trail names the judge's address and the program serving the page.
    const store::AuditScope audit(*m_conn, store::kAuditWeb, s.pwIp);
    SubmissionScope trans(*m_conn);
    if (Status st = trans.begin(); !st) {
        return st;
    }
    // Tallies and ranks of one subject never interleave (on a server; a file's write lock
    // excludes every other writer anyway).
    if (Status st = m_conn->lockSubject(s.msNo, subject); !st) {
        return st;
    }
    // The same form sent again (its answer lost, or its commit's outcome unknown): answered as
    // stored, and stored only once.
    auto earlier = FindSubmissionKey(*m_conn, s.key);
    if (!earlier) {
        return Error{earlier.error()};
    }
    if (*earlier) {
        if (!sameSubmission(**earlier, s)) {
            return Error{kKeyTaken};
        }
        return trans.commit();
    }
    // Read under the lock, so that the desktop closing the interview to the web or changing its
    // judges or items is never missed.
    auto facts = tally::ReadInterviewFacts(*m_conn, s.msNo);
    if (!facts) {
        return Error{facts.error()};
    }
    if (!facts->exists || facts->allowWeb != "是") {
        m_error = kNotOpened;
        return Error{kNotOpened};
    }
    if (!parsed.badInput && (*parsed.judge < 1 || *parsed.judge > facts->judges)) {
        // A row under a number that is no judge of the interview would be tallied as a judge's
        // score, with a scale worked out from the real judges' rows.
        parsed.badInput = Error{"评委序号不是本面试的评委：" + shortened(s.pwXh)};
    }
    if (parsed.badInput) {
        return *parsed.badInput;  // reported once the interview is known to take web scores
    }
    const std::int64_t judge = *parsed.judge;
    if (Status st = m_conn->execute(
            "INSERT INTO 提交记录 (面试代号, 考生序号, 评委序号, 提交时间, 提交分数, 评委IP) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            {s.msNo, s.ksXh, judge, store::LocalTimeText("%Y-%m-%d %H:%M:%S:%L"), s.pwFs, s.pwIp});
        !st) {
        return st;
    }
    if (Status st = RecordSubmissionKey(*m_conn, s.key, s.msNo, s.ksXh, judge); !st) {
        return st;
    }
    if (Status st = store::RecordWebSubmissionRoom(*m_conn, *room, s.msNo, s.ksXh, judge); !st) {
        return st;
    }
    if (Status st = writeJudgeRow(*m_conn, s, judge, parsed.scores); !st) {
        return st;
    }
    if (Status st = tally::TallyStoredScores(*m_conn, *facts, s.msNo, s.ksXh, subject, number);
        !st) {
        return st;
    }
    // The file replaced while the submission was worked out: nothing goes into the old one.
    if (Status st = m_conn->checkStillSameFile(); !st) {
        return st;
    }
    return trans.commit();
}

}  // namespace corvane::web
