/*
 * Serializes every store through the one library handle and the shared m_args and m_keys buffers;
 * m_writing, guarded by m_mutex, lets only one thread store at a time. A caller that finds no one
 * writing and nothing queued stores its own job on its thread. Otherwise it queues a pointer to
 * its job and sleeps on m_stored until the writer thread has stored it in a batch. Jobs live on
 * the callers' stacks and refer to their strings, which stay valid because each caller waits for
 * its job.
 */
#include "web/server/SubmitQueue.h"

namespace corvane::webserver {

SubmitQueue::SubmitQueue(std::string dataFn, std::string pwStr)
    : m_dataFn(std::move(dataFn)),
      m_pwStr(std::move(pwStr)),
      m_obj(ShowAllBatch_Create(), ShowAllBatch_Release),
      m_writer([this] { write(); }) {}

// The writer drains every queued job before it returns, so join waits for them.
SubmitQueue::~SubmitQueue() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_queued.notify_one();
    m_writer.join();
}

std::string SubmitQueue::submit(const std::string &msNo, const std::string &ksXh,
                                const std::string &pwXh, const std::string &pwFs,
                                const std::string &pwIp, const std::string &key) {
    Job job{msNo, ksXh, pwXh, pwFs, pwIp, key, {}, false};
    std::unique_lock lock(m_mutex);
    // The queue must be empty too, so a direct store never goes ahead of jobs already waiting.
    if (!m_writing && m_queue.empty()) {
        // Nobody is writing: store it on this thread.
        m_writing = true;
        lock.unlock();
        store({&job});
        lock.lock();
        m_writing = false;
        // Jobs queued during the direct store wait for the writer, whose wait needs m_writing
        // false, so it is woken here.
        if (!m_queue.empty()) {
            m_queued.notify_one();
        }
        return std::move(job.error);
    }
    m_queue.push_back(&job);
    m_queued.notify_one();
    m_stored.wait(lock, [&job] { return job.done; });
    return std::move(job.error);
}

void SubmitQueue::write() {
    std::vector<Job *> batch;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_queued.wait(lock, [this] { return !m_writing && (m_stopping || !m_queue.empty()); });
        if (m_queue.empty()) {
            return;  // stopping, and nothing is left to store
        }
        batch.clear();
        // At most kMaxBatch jobs per call; the rest wait for the next round. Example: 70 queued
        // jobs are stored as 64, then 6.
        while (!m_queue.empty() && batch.size() < kMaxBatch) {
            batch.push_back(m_queue.front());
            m_queue.pop_front();
        }
        m_writing = true;
        lock.unlock();
        store(batch);
        lock.lock();
        m_writing = false;
        // done is set under the lock and all waiters are woken; each checks only its own job.
        for (Job *job : batch) {
            job->done = true;
        }
        m_stored.notify_all();
    }
}

void SubmitQueue::store(const std::vector<Job *> &batch) {
    m_args.clear();
    m_keys.clear();
    // Both vectors are filled in batch order, so index i of each belongs to batch[i].
    for (const Job *job : batch) {
        m_args.push_back({job->msNo.c_str(), job->ksXh.c_str(), job->pwXh.c_str(),
                          job->pwFs.c_str(), job->pwIp.c_str(), nullptr});
        m_keys.push_back(job->key.c_str());
    }
    const int rc = m_obj ? ShowAllBatch_CountPfKeyed(m_obj.get(), m_dataFn.c_str(), m_pwStr.c_str(),
                                                     m_args.data(), m_keys.data(), m_args.size())
                         : -1;
    // Each job's text is read from its errorStr slot after the call. A missing handle, a nonzero
    // return or a null slot gives the job a generic error.
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (!m_obj) {
            batch[i]->error = "保存错误：无法创建网页评分组件";
        } else if (rc != 0 || m_args[i].errorStr == nullptr) {
            batch[i]->error = "保存错误：网页评分组件调用失败";
        } else {
            batch[i]->error = m_args[i].errorStr;
        }
    }
}

}  // namespace corvane::webserver
