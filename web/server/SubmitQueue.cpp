#include "web/server/SubmitQueue.h"

#include <memory>
#include <vector>

#include "web/BatchSubmit.h"

namespace corvane::webserver {

SubmitQueue::SubmitQueue(std::string dataFn, std::string pwStr)
    : m_dataFn(std::move(dataFn)), m_pwStr(std::move(pwStr)), m_writer([this] { write(); }) {}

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
                                const std::string &pwIp) {
    Job job{msNo, ksXh, pwXh, pwFs, pwIp, {}, false};
    std::unique_lock lock(m_mutex);
    m_queue.push_back(&job);
    m_queued.notify_one();
    m_stored.wait(lock, [&job] { return job.done; });
    return std::move(job.error);
}

void SubmitQueue::write() {
    // One object for the writer's whole life: its connection stays open between transactions.
    const std::unique_ptr<ShowAllBatch, void (*)(ShowAllBatch *)> obj(ShowAllBatch_Create(),
                                                                      ShowAllBatch_Release);
    std::vector<Job *> batch;
    std::vector<ShowAllSubmission> args;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_queued.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty()) {
            return;  // stopping, and nothing is left to store
        }
        batch.clear();
        while (!m_queue.empty() && batch.size() < kMaxBatch) {
            batch.push_back(m_queue.front());
            m_queue.pop_front();
        }
        lock.unlock();
        args.clear();
        for (const Job *job : batch) {
            args.push_back({job->msNo.c_str(), job->ksXh.c_str(), job->pwXh.c_str(),
                            job->pwFs.c_str(), job->pwIp.c_str(), nullptr});
        }
        const int rc = obj ? ShowAllBatch_CountPf(obj.get(), m_dataFn.c_str(), m_pwStr.c_str(),
                                                  args.data(), args.size())
                           : -1;
        lock.lock();
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (!obj) {
                batch[i]->error = "保存错误：无法创建网页评分组件";
            } else if (rc != 0 || args[i].errorStr == nullptr) {
                batch[i]->error = "保存错误：网页评分组件调用失败";
            } else {
                batch[i]->error = args[i].errorStr;
            }
            batch[i]->done = true;
        }
        m_stored.notify_all();
    }
}

}  // namespace corvane::webserver
