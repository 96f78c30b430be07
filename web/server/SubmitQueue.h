#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "web/BatchSubmit.h"

namespace corvane::webserver {

// The judges' submissions are stored one transaction at a time through libparlowen.so. A page
// thread that finds nobody writing stores its own submission at once (no hand-off to another
// thread); whatever the page threads queue meanwhile, the writer thread stores in its next
// transaction together (one disk sync for all of them), each submission in a savepoint of its
// own, so that one refused submission never undoes another. Each page gets its own submission's
// outcome once the transaction is committed.
class SubmitQueue final {
public:
    // Submissions to the database file, opened with the password.
    SubmitQueue(std::string dataFn, std::string pwStr);
    // Stores what is queued, then stops the writer.
    ~SubmitQueue();
    SubmitQueue(const SubmitQueue &) = delete;
    SubmitQueue &operator=(const SubmitQueue &) = delete;

    // Stores one judge's scores as the web scoring object's CountPf does, and waits for it.
    // Returns the object's error text, empty when the scores were stored. `key` is the key the
    // form was served with: a form sent again is answered as stored and stored only once.
    std::string submit(const std::string &msNo, const std::string &ksXh, const std::string &pwXh,
                       const std::string &pwFs, const std::string &pwIp, const std::string &key);

    // At most this many submissions go into one transaction.
    static constexpr std::size_t kMaxBatch = 64;

private:
    struct Job {
        const std::string &msNo, &ksXh, &pwXh, &pwFs, &pwIp, &key;
        std::string error;
        bool done = false;
    };
    void write();
    // Stores the jobs in one call of the library (the caller has the writing turn).
    void store(const std::vector<Job *> &batch);

    const std::string m_dataFn, m_pwStr;
    // The library's handle, made once (it finds the settings file when made).
    std::unique_ptr<ShowAllBatch, void (*)(ShowAllBatch *)> m_obj;
    std::vector<ShowAllSubmission> m_args;
    std::vector<const char *> m_keys;
    std::mutex m_mutex;
    std::condition_variable m_queued, m_stored;
    std::deque<Job *> m_queue;
    bool m_writing = false;  // a thread is storing now
    bool m_stopping = false;
    std::thread m_writer;
};

}  // namespace corvane::webserver
