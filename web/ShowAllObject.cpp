#include "web/ShowAllObject.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "store/Schema.h"
#include "store/Settings.h"
#include "store/Utility.h"
#include "store/Value.h"
#include "tally/Tally.h"
#include "web/ConnectionPool.h"

namespace corvane::web {

namespace {

constexpr const char *kConnectError = "链接错误：";
constexpr const char *kSaveError = "保存错误：";
constexpr const char *kNotOpened = "服务器端还未开放评委在网页录入评分！";

bool validUtf8(const std::string &s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int len = b < 0x80         ? 1
                        : (b >> 5) == 6  ? 2
                        : (b >> 4) == 14 ? 3
                        : (b >> 3) == 30 ? 4
                                         : 0;
        if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) {
            return false;
        }
        for (int k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += static_cast<std::size_t>(len);
    }
    return true;
}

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

// A score piece as the column stores it: empty empties the column; anything but a finite
// number is refused (the engine would otherwise store a huge number as infinity).
Result<store::Value> scoreValue(const std::string &piece, std::size_t k) {
    if (piece.empty()) {
        return store::Value();
    }
    if (auto v = store::ParseNumber(piece)) {
        return store::Value(*v);
    }
    const std::string shown = piece.size() > 40 ? piece.substr(0, 40) + "…" : piece;
    return Error{(k == 0 ? std::string("总分") : "第 " + std::to_string(k) + " 项分数") +
                 "不是有效的数字：" + shown};
}

// A judge number binds as an integer; anything else binds as text, which the table refuses.
store::Value judgeNumber(const std::string &pwXh) {
    const auto v = store::ParseNumber(pwXh);
    if (v && *v == static_cast<double>(static_cast<long long>(*v)) &&
        pwXh.find_first_not_of("+-0123456789") == std::string::npos) {
        return store::Value(static_cast<std::int64_t>(*v));
    }
    return store::Value(pwXh);
}

}  // namespace

Result<std::string> ShowAllObject::nowPw() const {
    auto settings = store::LoadSettings(m_settingsPath);
    if (!settings) {
        return Error{settings.error()};
    }
    return settings->databasePassword;
}

ShowAllObject::~ShowAllObject() {
    ConnectionPool::instance().give(std::move(m_conn), m_connPassword);
}

Status ShowAllObject::connect(const std::string &path, const std::string &password) {
    if (m_conn && (path != m_connPath || password != m_connPassword)) {
        ConnectionPool::instance().give(std::move(m_conn), m_connPassword);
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
        if (!validUtf8(*arg)) {
            m_error =
                std::string(arg == &s.dataFn || arg == &s.pwStr ? kConnectError : kSaveError) +
                "参数不是有效的 UTF-8 文本";
            return;
        }
        *arg = std::string(store::TrimBlanks(*arg));
    }
    if (Status st = connect(s.dataFn, s.pwStr); !st) {
        m_error = kConnectError + st.error();
        return;
    }
    auto roster = m_conn->query("SELECT 考试科目, 序号 FROM 评委考生 WHERE 自动编号 = ?", {s.ksXh});
    if (!roster) {
        m_error = kSaveError + roster.error();
        return;
    }
    // A key not on the roster goes on with an empty subject and number 0.
    const std::string subject = roster->isEmpty() ? std::string() : roster->field(0).toText();
    const int number = roster->isEmpty() ? 0 : static_cast<int>(roster->field(1).toInt());
    if (Status st = store(s, subject, number); !st) {
        if (m_error.empty()) {
            m_error = kSaveError + st.error();
        }
    }
}

void ShowAllObject::countPf(Submission s) noexcept {
    try {
        submit(std::move(s));
    } catch (const std::exception &e) {
        m_error = kSaveError + std::string(e.what());
    } catch (...) {
        m_error = std::string(kSaveError) + "未知错误";
    }
}

Status ShowAllObject::store(const Submission &s, const std::string &subject, int number) {
    // Read the scores before taking the write lock, so a long or bad text never holds up others.
    const auto pieceCount =
        static_cast<std::size_t>(std::count(s.pwFs.begin(), s.pwFs.end(), '/')) + 1;
    const bool tooMany = pieceCount > static_cast<std::size_t>(store::kItemColumnCount) + 1;
    const std::vector<std::string> pieces =
        tooMany ? std::vector<std::string>() : scorePieces(s.pwFs);
    store::Params scores;
    std::optional<Error> badScore;
    if (tooMany) {
        badScore = Error{"分数个数超过评分表的列数"};
    }
    for (std::size_t k = 0; k < pieces.size() && !badScore; ++k) {
        auto v = scoreValue(pieces[k], k);
        if (v) {
            scores.push_back(std::move(v).value());
        } else {
            badScore = Error{v.error()};
        }
    }
    store::Transaction trans(*m_conn);
    if (Status st = trans.begin(); !st) {
        return st;
    }
    auto allowed = m_conn->scalar("SELECT 允许网页 FROM 面试名称 WHERE 面试代号 = ?", {s.msNo});
    if (!allowed) {
        return Error{allowed.error()};
    }
    if (allowed->toText() != "是") {
        m_error = kNotOpened;
        return Error{kNotOpened};
    }
    if (badScore) {
        return *badScore;  // reported once the interview is known to take web scores
    }
    const store::Value judge = judgeNumber(s.pwXh);
    if (Status st = m_conn->execute(
            "INSERT INTO 提交记录 (面试代号, 考生序号, 评委序号, 提交时间, 提交分数, 评委IP) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            {s.msNo, s.ksXh, judge, store::LocalTimeText("%Y-%m-%d %H:%M:%S:%L"), s.pwFs, s.pwIp});
        !st) {
        return st;
    }
    auto row = m_conn->scalar(
        "SELECT rowid FROM 考官打分 WHERE 面试代号 = ? AND 考生序号 = ? AND 评委序号 = ? ORDER BY "
        "自动编号",
        {s.msNo, s.ksXh, judge});
    if (!row) {
        return Error{row.error()};
    }
    if (row->isNull()) {
        if (Status st = m_conn->execute(
                "INSERT INTO 考官打分 (面试代号, 考生序号, 评委序号) VALUES (?, ?, ?)",
                {s.msNo, s.ksXh, judge});
            !st) {
            return st;
        }
        row = store::Value(m_conn->lastInsertRowId());
    }
    // Piece 0 is the total, piece k item k; an empty piece empties its column.
    std::string sets = "面试总分 = ?";
    for (std::size_t k = 1; k < pieces.size(); ++k) {
        sets += std::string(", \"") + store::ItemColumnName(static_cast<int>(k)) + "\" = ?";
    }
    store::Params params = scores;
    params.push_back(*row);
    if (Status st = m_conn->execute("UPDATE 考官打分 SET " + sets + " WHERE rowid = ?", params);
        !st) {
        return st;
    }
    if (Status st = tally::TallyStoredScores(*m_conn, s.msNo, s.ksXh, subject, number); !st) {
        return st;
    }
    return trans.commit();
}

}  // namespace corvane::web
