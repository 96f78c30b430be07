#pragma once

#include <memory>
#include <string>
#include <vector>

#include "store/Connection.h"
#include "store/Result.h"

namespace corvane::web {

// The arguments of one submission, as the page passes them.
struct Submission {
    std::string dataFn;  // database file
    std::string pwStr;   // database password
    std::string msNo;    // interview code
    std::string ksXh;    // candidate's person key
    std::string pwXh;    // judge number
    std::string pwFs;    // "total/item1/item2..."
    std::string pwIp;    // judge's address
    // The submission's key (see SubmissionKeys.h): a page's form sends it again with a resend,
    // so that it is stored once; made by the object when empty.
    std::string key = {};
};

// One web scoring object: its own connection, kept open between submissions to the same file.
class ShowAllObject final {
public:
    explicit ShowAllObject(std::string settingsPath) : m_settingsPath(std::move(settingsPath)) {}
    ~ShowAllObject();
    ShowAllObject(ShowAllObject &&) = default;
    ShowAllObject &operator=(ShowAllObject &&) = delete;
    ShowAllObject(const ShowAllObject &) = delete;
    ShowAllObject &operator=(const ShowAllObject &) = delete;

    void onStartPage(void *context) { m_context = context; }
    void onEndPage() { m_context = nullptr; }

    // The database password the pages pass back as PwStr, from the settings file.
    Result<std::string> nowPw() const;

    // Logs, stores and tallies one judge's scores; the outcome is in errorStr(). Submissions
    // that other objects of the process make to the same file at the same moment are committed
    // together with it (see SubmitGroup), each with the outcome it would have alone.
    void countPf(Submission s) noexcept;
    const std::string &errorStr() const { return m_error; }
    // Several submissions committed together, each as countPf would store it; one text per
    // submission, as errorStr() would give it after countPf.
    std::vector<std::string> countPfBatch(std::vector<Submission> batch) noexcept;
    // The connection kept for the next submission, if any.
    const store::Connection *connection() const { return m_conn.get(); }
    const std::string &settingsPath() const { return m_settingsPath; }

private:
    // One submission in a transaction of its own (or a savepoint of the batch's transaction).
    void countPfAlone(Submission s) noexcept;
    void submit(Submission s);
    Status connect(const std::string &path, const std::string &password);
    Status store(const Submission &s, const std::string &subject, int number);
    // After a failed submission of its own transaction: whether the database holds it after all.
    void settleInDoubt(const Submission &s);

    std::string m_settingsPath;
    void *m_context = nullptr;  // held from page start to page end, not used
    std::unique_ptr<store::Connection> m_conn;
    std::string m_connPath, m_connPassword;
    std::string m_error;
};

}  // namespace corvane::web
