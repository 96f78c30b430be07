/*
 * Finds a candidate's person key from what a results row shows, and gathers what the history
 * window shows for one candidate. FindCandidateKey matches on interview code, the '考生' category,
 * the number and the subject with one leading '/' or '+' dropped. LoadCandidateHistory reads the
 * caption from 评委考生, then the candidate's rows through store::CandidateAuditHistory, then checks
 * the whole trail with store::VerifyAuditTrail and turns that verdict into chainText. Any failed
 * query ends the load with that query's error and nothing partial.
 */
#include "desktop/audit/AuditHistory.h"

#include <QDateTime>

#include "store/Audit.h"
#include "store/Connection.h"

namespace corvane::desktop::audit {

namespace {

QString qs(const std::string &s) {
    return QString::fromStdString(s);
}

}  // namespace

Result<QString> FindCandidateKey(store::Connection &conn, const QString &interviewCode,
                                 const QString &subject, const QString &number) {
    // The number goes in as an integer from toLongLong, so non-numeric text becomes 0. The stored
    // subject loses one leading '/' or '+' before comparing, so a stored "/法律" matches "法律" but
    // "//法律" does not.
    auto found = conn.query(
        "SELECT 自动编号 FROM 评委考生 WHERE 面试代号 = ? AND 类别 = '考生' AND 序号 = ? AND "
        "CASE WHEN substr(考试科目, 1, 1) IN ('/', '+') THEN substr(考试科目, 2) ELSE 考试科目 END "
        "= ?",
        {interviewCode.toStdString(), static_cast<std::int64_t>(number.toLongLong()),
         subject.toStdString()});
    if (!found) {
        return Error{found.error()};
    }
    // Two or more matches is an error rather than a guess. No match gives an empty key, which
    // ShowCandidateHistory treats as no candidate selected.
    if (found->recordCount() > 1) {
        return Error{"科目“" + subject.toStdString() + "”中有多名序号为 " + number.toStdString() +
                     " 的考生，无法确定是哪一位"};
    }
    return found->isEmpty() ? QString() : qs(found->valueAt(0, 0).toText());
}

Result<CandidateHistory> LoadCandidateHistory(store::Connection &conn, const QString &interviewCode,
                                              const QString &personKey) {
    const std::string code = interviewCode.toStdString();
    const std::string key = personKey.toStdString();
    CandidateHistory history;
    auto who =
        conn.query("SELECT 考试科目, 序号, 姓名 FROM 评委考生 WHERE 面试代号 = ? AND 自动编号 = ?",
                   {code, key});
    if (!who) {
        return Error{who.error()};
    }
    // When the key has no 评委考生 row in this interview, the caption is the raw key itself.
    history.caption =
        who->isEmpty() ? personKey
                       : QStringLiteral("%1 %2号 %3")
                             .arg(qs(who->valueAt(0, 0).toText()), qs(who->valueAt(0, 1).toText()),
                                  qs(who->valueAt(0, 2).toText()));
    auto rows = store::CandidateAuditHistory(conn, code, key);
    if (!rows) {
        return Error{rows.error()};
    }
    history.rows = std::move(rows).value();
    // The check covers the whole trail, not only this candidate's rows, so another candidate's
    // altered record also turns this window's verdict red.
    auto check = store::VerifyAuditTrail(conn);
    if (!check) {
        return Error{check.error()};
    }
    history.chainIntact = check->intact();
    const QString head = qs(store::AuditHeadCode(*check));
    // A broken link takes precedence over score mismatches, and mismatches over the plain count.
    // The head code is appended in every case.
    if (check->brokenId) {
        const QString when =
            QDateTime::fromMSecsSinceEpoch(check->brokenTimeMs).toString("yyyy-MM-dd hh:mm:ss");
        history.chainText =
            QStringLiteral("修改记录已被改动：第 %1 条记录（%2）起校验不符，其后的记录不可信")
                .arg(*check->brokenId)
                .arg(when);
    } else if (!check->mismatches.empty()) {
        history.chainText =
            QStringLiteral("有 %1 个分数与其最后一条修改记录不符：分数被绕过记录修改，或记录被删去")
                .arg(check->mismatches.size());
    } else {
        history.chainText = QStringLiteral("全部修改记录校验无误（共 %1 条）").arg(check->rows);
    }
    history.chainText += QStringLiteral("；校验码 ") + head;
    return history;
}

}  // namespace corvane::desktop::audit
