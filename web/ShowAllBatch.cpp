// Several judges' submissions in one transaction: one disk sync for all of them instead of one
// each. Every submission runs exactly as countPf runs it, in a savepoint of the shared
// transaction, so a refused one undoes only its own writes and each gets countPf's own text.
#include "store/Utility.h"
#include "web/ShowAllObject.h"
#include "web/SubmissionKeys.h"

namespace corvane::web {

std::vector<std::string> ShowAllObject::countPfBatch(std::vector<Submission> batch) noexcept {
    std::vector<std::string> texts(batch.size());
    // Keys made now, so that a batch made again one by one after a failed commit finds what a
    // commit that went through after all has stored.
    try {
        for (Submission &s : batch) {
            if (s.key.empty()) {
                s.key = NewSubmissionKey();
            }
        }
    } catch (...) {
        texts.assign(batch.size(), "保存错误：未知错误");
        return texts;
    }
    // Whether the connection still holds the shared transaction on the file it opened.
    const auto holding = [this] {
        return m_conn && m_conn->inTransaction() && !m_conn->transactionAborted() &&
               m_conn->checkStillSameFile();
    };
    // Ends the shared transaction without storing anything; a connection to a replaced file is
    // dropped, so that the submissions made again go to the file at the path now.
    const auto giveUp = [this] {
        if (m_conn && !m_conn->checkStillSameFile()) {
            m_conn.reset();
        } else if (m_conn) {
            (void)m_conn->rollbackTrans();
        }
    };
    // True when every submission went through the shared transaction and it committed; false when
    // nothing of the batch was stored.
    const auto together = [&]() -> bool {
        if (batch.size() < 2) {
            return false;
        }
        for (const Submission &s : batch) {
            if (s.dataFn != batch.front().dataFn || s.pwStr != batch.front().pwStr) {
                return false;
            }
        }
        // The file as each submission names it (its blanks trimmed), opened before the shared
        // transaction starts; whatever fails here fails again, with its own text, one by one.
        const std::string path(store::TrimBlanks(batch.front().dataFn));
        const std::string password(store::TrimBlanks(batch.front().pwStr));
        if (!nowPw() || !connect(path, password) || !m_conn->beginTrans()) {
            return false;
        }
        for (std::size_t i = 0; i < batch.size(); ++i) {
            countPfAlone(batch[i]);
            texts[i] = m_error;
            if (!holding()) {
                giveUp();
                return false;
            }
        }
        if (!m_conn->checkStillSameFile()) {
            giveUp();
            return false;
        }
        // After a failed commit the batch is made again one by one: a commit that went through
        // after all (its answer lost with the connection) is found by the submissions' keys.
        return m_conn->commitTrans().ok();
    };
    try {
        if (!together()) {
            for (std::size_t i = 0; i < batch.size(); ++i) {
                countPfAlone(std::move(batch[i]));
                texts[i] = m_error;
            }
        }
    } catch (...) {
        // Only an allocation can fail here.
        texts.assign(batch.size(), "保存错误：未知错误");
    }
    return texts;
}

}  // namespace corvane::web
