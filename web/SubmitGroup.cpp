#include "web/SubmitGroup.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "store/Security.h"
#include "store/Utility.h"

namespace corvane::web {

namespace {

std::atomic<std::size_t> g_inHand{0};

// One submission waiting for its turn, owned by the page that waits for it.
struct Job {
    Submission submission;
    std::string text;
    bool done = false;
};

// The submissions to one file with one password, under one settings file.
struct Queue {
    std::mutex mutex;
    std::condition_variable turn;
    std::deque<Job *> waiting;
    bool writing = false;   // a page is storing a batch now
    std::size_t users = 0;  // pages holding the queue (counted under the registry's lock)
};

// The queues in use, by file, password and settings file; a queue goes when its last page is
// done, so that no name a page ever passed stays behind. The password enters the key only as
// its digest.
class Registry {
public:
    static Registry &instance() {
        static Registry registry;
        return registry;
    }

    Queue &acquire(const std::string &key) {
        std::lock_guard lock(m_mutex);
        std::unique_ptr<Queue> &queue = m_queues[key];
        if (!queue) {
            queue = std::make_unique<Queue>();
        }
        ++queue->users;
        return *queue;
    }

    void release(const std::string &key) {
        std::lock_guard lock(m_mutex);
        auto it = m_queues.find(key);
        if (it != m_queues.end() && --it->second->users == 0) {
            m_queues.erase(it);
        }
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::unique_ptr<Queue>> m_queues;
};

std::string queueKey(const std::string &settingsPath, const Submission &s) {
    std::string key = settingsPath;
    key += '\0';
    key += store::TrimBlanks(s.dataFn);
    key += '\0';
    key += store::PasswordDigest(std::string(store::TrimBlanks(s.pwStr)));
    return key;
}

// Holds a page's queue from its arrival until it has its text.
class QueueUse {
public:
    explicit QueueUse(std::string key)
        : m_key(std::move(key)), m_queue(Registry::instance().acquire(m_key)) {}
    ~QueueUse() { Registry::instance().release(m_key); }
    QueueUse(const QueueUse &) = delete;
    QueueUse &operator=(const QueueUse &) = delete;
    Queue &queue() { return m_queue; }

private:
    std::string m_key;
    Queue &m_queue;
};

}  // namespace

std::size_t SubmitGroup::inHand() {
    return g_inHand.load();
}

std::string SubmitGroup::submit(ShowAllObject &self, Submission s) {
    QueueUse use(queueKey(self.settingsPath(), s));
    Queue &queue = use.queue();
    Job mine{std::move(s), {}, false};
    std::unique_lock lock(queue.mutex);
    queue.waiting.push_back(&mine);
    ++g_inHand;
    struct Done {
        ~Done() { --g_inHand; }
    } done;
    for (;;) {
        // Wait until this submission is stored by another page, or until nobody is writing: then
        // this page stores what waits, in order of arrival, its own among it.
        queue.turn.wait(lock, [&] { return mine.done || !queue.writing; });
        if (mine.done) {
            return std::move(mine.text);
        }
        std::vector<Job *> jobs;
        while (!queue.waiting.empty() && jobs.size() < kMaxBatch) {
            jobs.push_back(queue.waiting.front());
            queue.waiting.pop_front();
        }
        queue.writing = true;
        lock.unlock();
        std::vector<std::string> texts;
        try {
            std::vector<Submission> batch;
            batch.reserve(jobs.size());
            for (const Job *job : jobs) {
                batch.push_back(job->submission);
            }
            texts = self.countPfBatch(std::move(batch));
        } catch (...) {
            // Only an allocation can fail here, before anything was stored.
            texts.assign(jobs.size(), "保存错误：未知错误");
        }
        lock.lock();
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            jobs[i]->text = std::move(texts[i]);
            jobs[i]->done = true;
        }
        queue.writing = false;
        queue.turn.notify_all();
    }
}

}  // namespace corvane::web
