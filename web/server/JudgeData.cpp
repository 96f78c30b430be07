/*
 * Reads data for the judges' web pages from a store::Connection: interviews open to the web, a
 * judge, an interview's scoring items and subjects, its candidates with this judge's submission
 * state, a receipt, a judge's submission history and the rows of the results display. Each reader
 * runs parameterized queries and turns a failed query into an Error carrying its message. Scores
 * are given as text through scoreText, which is empty for NULL. readScale is shared by ReadReceipt
 * and MySubmissions to tell a ten-point scale from a hundred-point one. ReadPool lends connections
 * and takes them back, keyed by the database file's device and inode.
 */
#include "web/server/JudgeData.h"

#include <sys/stat.h>

#include <map>
#include <set>

#include "store/Connection.h"
#include "store/Schema.h"
#include "store/Value.h"

namespace corvane::webserver {

namespace {

// Idle connections beyond this count are not kept; give lets them be destroyed.
constexpr std::size_t kMaxIdle = 16;

// NULL gives an empty string, so a page shows nothing rather than a zero.
std::string scoreText(const store::Value &v) {
    return v.isNull() ? std::string() : store::FormatScore(v.toDouble());
}

// Positional: the four columns in the order OpenInterviews and FindInterview select them.
InterviewRow interviewOf(const store::Recordset &rs) {
    return {rs.field(0).toText(), rs.field(1).toText(), rs.field(2).toText(), rs.field(3).toText()};
}

// Gives the device and inode of the file at `path`. Returns false when stat fails, leaving the
// outputs as they were.
bool fileIdentity(const std::string &path, unsigned long long &dev, unsigned long long &ino) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    dev = st.st_dev;
    ino = st.st_ino;
    return true;
}

}  // namespace

// Only interviews flagged for the web are listed, highest interview code first.
Result<std::vector<InterviewRow>> OpenInterviews(store::Connection &conn) {
    auto rs = conn.query(
        "SELECT 面试代号, 面试名称, 允许网页, 成绩类型 FROM 面试名称 WHERE 允许网页 = '是' "
        "ORDER BY 面试代号 DESC");
    if (!rs) {
        return Error{rs.error()};
    }
    std::vector<InterviewRow> out;
    for (rs->first(); !rs->eof(); rs->next()) {
        out.push_back(interviewOf(*rs));
    }
    return out;
}

Result<std::optional<InterviewRow>> FindInterview(store::Connection &conn,
                                                  const std::string &code) {
    auto rs = conn.query(
        "SELECT 面试代号, 面试名称, 允许网页, 成绩类型 FROM 面试名称 WHERE 面试代号 = ?", {code});
    if (!rs) {
        return Error{rs.error()};
    }
    // An unknown code gives an empty optional, kept apart from a failed query, which gives an
    // Error.
    if (rs->isEmpty()) {
        return std::optional<InterviewRow>();
    }
    return std::optional<InterviewRow>(interviewOf(*rs));
}

// A judge is found by interview code and number; if several rows match, the one with the lowest
// auto number is taken.
Result<std::optional<JudgeRow>> FindJudge(store::Connection &conn, const std::string &code,
                                          int number) {
    auto rs = conn.query(
        "SELECT 自动编号, 面试得分 FROM 评委考生 WHERE 面试代号 = ? AND 类别 = '评委' AND 序号 = ? "
        "ORDER BY 自动编号 LIMIT 1",
        {code, number});
    if (!rs) {
        return Error{rs.error()};
    }
    if (rs->isEmpty()) {
        return std::optional<JudgeRow>();
    }
    return std::optional<JudgeRow>(JudgeRow{rs->field(0).toText(), rs->field(1).toText()});
}

// Items come ordered by their sequence column; their count is the itemCount passed to ReadReceipt
// and MySubmissions.
Result<std::vector<FormItem>> Items(store::Connection &conn, const std::string &code) {
    auto rs = conn.query("SELECT 显示名称, 占分比 FROM 结构字段 WHERE 面试代号 = ? ORDER BY 序号",
                         {code});
    if (!rs) {
        return Error{rs.error()};
    }
    std::vector<FormItem> out;
    for (rs->first(); !rs->eof(); rs->next()) {
        out.push_back({rs->field(0).toText(), rs->field(1).toDouble()});
    }
    return out;
}

// Gives the distinct subjects of the interview's candidates, leaving NULL out, sorted.
Result<std::vector<std::string>> Subjects(store::Connection &conn, const std::string &code) {
    auto rs = conn.query(
        "SELECT DISTINCT 考试科目 FROM 评委考生 WHERE 面试代号 = ? AND 类别 = '考生' "
        "AND 考试科目 IS NOT NULL ORDER BY 考试科目",
        {code});
    if (!rs) {
        return Error{rs.error()};
    }
    std::vector<std::string> out;
    for (rs->first(); !rs->eof(); rs->next()) {
        out.push_back(rs->field(0).toText());
    }
    return out;
}

// Runs three queries: the candidates this judge has submitted for, this judge's totals, then the
// subject's candidates by number. A candidate's key is its auto number as text, matched against
// the candidate column of the other two tables.
Result<std::vector<CandidateRow>> Candidates(store::Connection &conn, const std::string &code,
                                             const std::string &subject, int judge) {
    auto sent =
        conn.query("SELECT DISTINCT 考生序号 FROM 提交记录 WHERE 面试代号 = ? AND 评委序号 = ?",
                   {code, judge});
    if (!sent) {
        return Error{sent.error()};
    }
    std::set<std::string> submitted;
    for (sent->first(); !sent->eof(); sent->next()) {
        submitted.insert(sent->field(0).toText());
    }
    auto totals = conn.query(
        "SELECT 考生序号, 面试总分 FROM 考官打分 WHERE 面试代号 = ? AND 评委序号 = ? "
        "ORDER BY 自动编号 DESC",
        {code, judge});
    if (!totals) {
        return Error{totals.error()};
    }
    std::map<std::string, std::string> total;
    for (totals->first(); !totals->eof(); totals->next()) {
        // Totals come newest first, so the last assignment for a candidate is its oldest row: ids
        // 7 then 3 leave the total of row 3, the same row FindCandidate picks.
        total[totals->field(0).toText()] = scoreText(totals->field(1));
    }
    auto rs = conn.query(
        "SELECT 自动编号, 考试科目, 序号, 姓名 FROM 评委考生 WHERE 面试代号 = ? AND 类别 = '考生' "
        "AND 考试科目 = ? ORDER BY 序号, 自动编号",
        {code, subject});
    if (!rs) {
        return Error{rs.error()};
    }
    std::vector<CandidateRow> out;
    for (rs->first(); !rs->eof(); rs->next()) {
        CandidateRow c{rs->field(0).toText(),
                       rs->field(1).toText(),
                       rs->field(3).toText(),
                       static_cast<int>(rs->field(2).toInt()),
                       false,
                       {}};
        c.submitted = submitted.count(c.key) > 0;
        if (c.submitted) {
            // Only submitted candidates get a total; operator[] gives an empty one when no score
            // row exists.
            c.total = total[c.key];
        }
        out.push_back(std::move(c));
    }
    return out;
}

Result<std::optional<CandidateRow>> FindCandidate(store::Connection &conn, const std::string &code,
                                                  const std::string &key, int judge) {
    // The numbered parameters ?1, ?2 and ?3 reuse the three bound values. So `key` serves both as
    // the candidate's auto number and as the candidate column of the submission and score tables.
    auto rs = conn.query(
        "SELECT 自动编号, 考试科目, 序号, 姓名, "
        "EXISTS (SELECT 1 FROM 提交记录 WHERE 面试代号 = ?1 AND 考生序号 = ?2 AND 评委序号 = ?3), "
        "(SELECT 面试总分 FROM 考官打分 WHERE 面试代号 = ?1 AND 考生序号 = ?2 AND 评委序号 = ?3 "
        "ORDER BY 自动编号 LIMIT 1) "
        "FROM 评委考生 WHERE 面试代号 = ?1 AND 自动编号 = ?2 AND 类别 = '考生'",
        {code, key, judge});
    if (!rs) {
        return Error{rs.error()};
    }
    if (rs->isEmpty()) {
        return std::optional<CandidateRow>();
    }
    CandidateRow c{rs->field(0).toText(),
                   rs->field(1).toText(),
                   rs->field(3).toText(),
                   static_cast<int>(rs->field(2).toInt()),
                   false,
                   {}};
    // EXISTS yields 0 or 1. A missing score row makes the total subquery NULL, which scoreText
    // turns into an empty total.
    c.submitted = rs->field(4).toInt() != 0;
    c.total = scoreText(rs->field(5));
    return std::optional<CandidateRow>(std::move(c));
}

namespace {

// The candidate's scale and whether the judge's own item scores are all 10 or less.
Status readScale(store::Connection &conn, const std::string &code, const std::string &key,
                 int judge, std::size_t itemCount, Scale &scale, bool &ownTen) {
    scale = Scale::None;
    ownTen = false;
    // With no items, no query is run and the scale stays None.
    if (itemCount == 0) {
        return {};
    }
    std::string columns = "评委序号";
    // Selects the judge number plus one column per item, capped at the number of item columns the
    // score table has.
    for (std::size_t k = 1;
         k <= itemCount && k <= static_cast<std::size_t>(store::kItemColumnCount); ++k) {
        columns += std::string(", ") + store::ItemColumnName(static_cast<int>(k));
    }
    auto rows = conn.query(
        "SELECT " + columns + " FROM 考官打分 WHERE 面试代号 = ? AND 考生序号 = ?", {code, key});
    if (!rows) {
        return Error{rows.error()};
    }
    // The scale is taken as ten-point until a score says otherwise; with no score rows it stays
    // Ten, with ownTen true.
    scale = Scale::Ten;
    ownTen = true;
    for (rows->first(); !rows->eof(); rows->next()) {
        for (int c = 1; c < rows->fieldCount(); ++c) {
            // Any item above 10 in any judge's row makes the scale Hundred, but only a row of this
            // judge clears ownTen. The compare is done in float, so 10.0000001 rounds to 10 and
            // still counts as ten-point.
            if (static_cast<float>(rows->field(c).toDouble()) > 10.0f) {
                scale = Scale::Hundred;
                if (rows->field(0).toInt() == judge) {
                    ownTen = false;
                }
            }
        }
    }
    return {};
}

}  // namespace

Result<bool> SubmissionKeyStored(store::Connection &conn, const std::string &submissionKey) {
    auto n = conn.scalar("SELECT count(*) FROM corvane_submission_key WHERE submission_key = ?",
                         {submissionKey});
    if (!n) {
        return Error{n.error()};
    }
    // True when at least one row holds the key.
    return n->toInt() > 0;
}

Result<Receipt> ReadReceipt(store::Connection &conn, const std::string &code,
                            const std::string &key, int judge, std::size_t itemCount,
                            const std::string &submissionKey) {
    // The judge's row, read by position: the total at 4, the items from 5 on.
    auto row = conn.query(
        "SELECT * FROM 考官打分 WHERE 面试代号 = ? AND 考生序号 = ? AND 评委序号 = ? "
        "ORDER BY 自动编号 LIMIT 1",
        {code, key, judge});
    if (!row) {
        return Error{row.error()};
    }
    Receipt r;
    // With no score row, total and items stay empty. Items stop early if the row has fewer columns
    // than itemCount needs.
    if (!row->isEmpty()) {
        r.total = scoreText(row->field(4));
        for (std::size_t k = 1; k <= itemCount && 4 + static_cast<int>(k) < row->fieldCount();
             ++k) {
            r.items.push_back(row->field(4 + static_cast<int>(k)).toText());
        }
    }
    // The keyed submission first, then the latest of the judge for the candidate.
    auto log = conn.query(
        "SELECT s.提交时间, s.提交分数 FROM 提交记录 s LEFT JOIN corvane_submission_key k ON "
        "k.submission = s.自动编号 AND k.submission_key = ? WHERE s.面试代号 = ? AND s.考生序号 "
        "= ? AND s.评委序号 = ? ORDER BY k.submission IS NULL, s.自动编号 DESC LIMIT 1",
        {submissionKey, code, key, judge});
    if (!log) {
        return Error{log.error()};
    }
    // With no submission at all, time and scores stay empty.
    if (!log->isEmpty()) {
        r.time = log->field(0).toText();
        r.scores = log->field(1).toText();
    }
    if (Status st = readScale(conn, code, key, judge, itemCount, r.scale, r.ownTen); !st) {
        return Error{st.error()};
    }
    return r;
}

Result<std::vector<SubmissionRow>> MySubmissions(store::Connection &conn, const std::string &code,
                                                 int judge, std::size_t itemCount) {
    // Reads up to the judge's 1000 newest submissions. The LEFT JOIN keeps a submission whose
    // candidate row is gone, giving it a NULL subject, number and name.
    auto rs = conn.query(
        "SELECT s.提交时间, s.提交分数, p.考试科目, p.序号, p.姓名, s.考生序号, "
        "(SELECT 面试总分 FROM 考官打分 j WHERE j.面试代号 = s.面试代号 AND j.考生序号 = "
        "s.考生序号 AND j.评委序号 = s.评委序号 ORDER BY j.自动编号 LIMIT 1) FROM 提交记录 s "
        "LEFT JOIN 评委考生 p ON p.自动编号 = s.考生序号 AND p.面试代号 = s.面试代号 "
        "WHERE s.面试代号 = ? AND s.评委序号 = ? ORDER BY s.自动编号 DESC LIMIT 1000",
        {code, judge});
    if (!rs) {
        return Error{rs.error()};
    }
    std::vector<SubmissionRow> out;
    std::set<std::string> seen;
    for (rs->first(); !rs->eof(); rs->next()) {
        SubmissionRow row;
        row.time = rs->field(0).toText();
        row.scores = rs->field(1).toText();
        row.subject = rs->field(2).toText();
        row.name = rs->field(4).toText();
        row.number = static_cast<int>(rs->field(3).toInt());
        const std::string key = rs->field(5).toText();
        // Newest first: the first row of a candidate is the judge's latest submission.
        row.latest = !rs->field(2).isNull() && seen.insert(key).second;
        // A row with a NULL subject is never latest and, since && stops early, never enters
        // `seen`. For candidate 12 with submissions 40 and 35, 40 is latest and 35 is not.
        if (row.latest) {
            row.total = scoreText(rs->field(6));
            // readScale runs once for each distinct candidate, one more query each time.
            if (Status st = readScale(conn, code, key, judge, itemCount, row.scale, row.ownTen);
                !st) {
                return Error{st.error()};
            }
        }
        out.push_back(std::move(row));
    }
    return out;
}

Result<std::vector<DisplayRow>> DisplayRows(store::Connection &conn,
                                            const InterviewRow &interview) {
    // The row carries only the date of its last tally: within a date, the candidate's latest web
    // submission orders the rows, then the order in which they were first written.
    const std::string column = interview.resultType == "结构分" ? "结构分" : "平均分";
    // Beyond the ordering above, ties fall to the most recently written row, and at most 500 rows
    // are read.
    auto rs =
        conn.query("SELECT d.面试科目, d.考生序号, d.面试日期, d." + column +
                       " FROM 显示成绩 d WHERE d.面试代号 = ? ORDER BY d.面试日期 DESC, "
                       "(SELECT max(s.提交时间) FROM 提交记录 s WHERE s.面试代号 = d.面试代号 "
                       "AND s.考生序号 = d.考生代号) DESC, d.rowid DESC LIMIT 500",
                   {interview.code});
    if (!rs) {
        return Error{rs.error()};
    }
    std::vector<DisplayRow> out;
    for (rs->first(); !rs->eof(); rs->next()) {
        // The columns are reordered into DisplayRow: subject, date, score text, candidate number.
        out.push_back({rs->field(0).toText(), rs->field(2).toText(), scoreText(rs->field(3)),
                       static_cast<int>(rs->field(1).toInt())});
    }
    return out;
}

// A file database is identified again on every take, so a file replaced under the same path shows
// a different device and inode.
Result<std::unique_ptr<ReadPool::Lease>> ReadPool::take() {
    unsigned long long dev = 0, ino = 0;
    // A server database has no file to be replaced: its connections are all alike.
    if (!store::IsServerLocation(m_path) && !fileIdentity(m_path, dev, ino)) {
        return Error{"找不到数据库文件：" + m_path};
    }
    {
        std::lock_guard lock(m_mutex);
        // Idle connections are tried newest first. Each one whose identity differs is popped and
        // destroyed, so connections to a replaced file are dropped as they are met.
        while (!m_idle.empty()) {
            Idle idle = std::move(m_idle.back());
            m_idle.pop_back();
            if (idle.dev == dev && idle.ino == ino) {
                return std::make_unique<Lease>(*this, std::move(idle.conn), dev, ino);
            }
        }
    }
    // The connection is opened outside the lock, and the lease is built with the identity read
    // above.
    auto conn = store::Connection::open(m_path, m_password);
    if (!conn) {
        return Error{conn.error()};
    }
    return std::make_unique<Lease>(*this, std::move(conn).value(), dev, ino);
}

void ReadPool::give(std::unique_ptr<store::Connection> conn, unsigned long long dev,
                    unsigned long long ino) {
    // A null connection is not kept.
    if (!conn) {
        return;
    }
    std::lock_guard lock(m_mutex);
    // When 16 connections are already idle, this one is not stored and is destroyed as `conn` goes
    // out of scope.
    if (m_idle.size() < kMaxIdle) {
        m_idle.push_back({std::move(conn), dev, ino});
    }
}

}  // namespace corvane::webserver
