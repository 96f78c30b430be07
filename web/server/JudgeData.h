#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "store/Connection.h"
#include "store/Result.h"
#include "web/server/ScoreForm.h"

namespace corvane::webserver {

// What the judges' pages read from the database. Every submission goes through the web scoring
// object; these reads only show what it and the desktop program stored.

struct InterviewRow {
    std::string code, name, allowWeb, resultType;
};

struct JudgeRow {
    std::string key;       // person key
    std::string password;  // 8 digits as stored
};

struct CandidateRow {
    std::string key, subject, name;
    int number = 0;
    bool submitted = false;  // this judge has a logged submission for the candidate
    std::string total;       // the judge's stored total, "%.2f"
};

// The scale a candidate's judge totals are on: with items, the ten-point scale (weighted item
// scores times 10) unless some judge gave the candidate an item score above 10.
enum class Scale { None, Ten, Hundred };

struct Receipt {
    std::string total;               // stored 面试总分, "%.2f"
    std::vector<std::string> items;  // stored item scores as stored
    std::string time;                // 提交时间 of the judge's latest submission
    std::string scores;              // 提交分数 as logged
    Scale scale = Scale::None;       // of the candidate, as tallied
    bool ownTen = false;             // this judge's item scores are all 10 or less
};

struct SubmissionRow {
    std::string time, scores, subject, name;
    int number = 0;
    // For the judge's latest submission for a candidate: the total stored now and its scale.
    bool latest = false;
    std::string total;
    Scale scale = Scale::None;
    bool ownTen = false;
};

struct DisplayRow {
    std::string subject, date, score;
    int number = 0;
};

Result<std::vector<InterviewRow>> OpenInterviews(store::Connection &conn);
Result<std::optional<InterviewRow>> FindInterview(store::Connection &conn, const std::string &code);
Result<std::optional<JudgeRow>> FindJudge(store::Connection &conn, const std::string &code,
                                          int number);
Result<std::vector<FormItem>> Items(store::Connection &conn, const std::string &code);
Result<std::vector<std::string>> Subjects(store::Connection &conn, const std::string &code);
Result<std::vector<CandidateRow>> Candidates(store::Connection &conn, const std::string &code,
                                             const std::string &subject, int judge);
// The candidate of this interview with the key; nothing for a key of another interview.
Result<std::optional<CandidateRow>> FindCandidate(store::Connection &conn, const std::string &code,
                                                  const std::string &key, int judge);
// The receipt of the judge's submission stored under the submission key (the latest of the judge
// for the candidate when the key is unknown): a form sent again gets the first receipt.
Result<Receipt> ReadReceipt(store::Connection &conn, const std::string &code,
                            const std::string &key, int judge, std::size_t itemCount,
                            const std::string &submissionKey = {});
// Whether a submission is stored under the key (the form was sent before).
Result<bool> SubmissionKeyStored(store::Connection &conn, const std::string &submissionKey);
Result<std::vector<SubmissionRow>> MySubmissions(store::Connection &conn, const std::string &code,
                                                 int judge, std::size_t itemCount);
// The display rows of the interview with the score its result type names, newest tally first.
Result<std::vector<DisplayRow>> DisplayRows(store::Connection &conn, const InterviewRow &interview);

// Open, checked read connections shared by the request threads. A connection whose file was
// replaced on disk (an import undone, a restore) is not handed out again.
class ReadPool final {
public:
    ReadPool(std::string path, std::string password)
        : m_path(std::move(path)), m_password(std::move(password)) {}

    class Lease final {
    public:
        Lease(ReadPool &pool, std::unique_ptr<store::Connection> conn, unsigned long long dev,
              unsigned long long ino)
            : m_pool(pool), m_conn(std::move(conn)), m_dev(dev), m_ino(ino) {}
        ~Lease() { m_pool.give(std::move(m_conn), m_dev, m_ino); }
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        store::Connection &operator*() { return *m_conn; }
        store::Connection *operator->() { return m_conn.get(); }

    private:
        ReadPool &m_pool;
        std::unique_ptr<store::Connection> m_conn;
        unsigned long long m_dev, m_ino;
    };

    Result<std::unique_ptr<Lease>> take();

private:
    struct Idle {
        std::unique_ptr<store::Connection> conn;
        unsigned long long dev, ino;
    };
    void give(std::unique_ptr<store::Connection> conn, unsigned long long dev,
              unsigned long long ino);

    std::string m_path, m_password;
    std::mutex m_mutex;
    std::vector<Idle> m_idle;
};

}  // namespace corvane::webserver
