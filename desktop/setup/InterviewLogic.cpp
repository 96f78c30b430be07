/*
 * Keeps the interview selector's data in step with the rows of the 面试名称 table: it loads the list,
 * checks and inserts a new interview under a code taken from the current time, deletes one, and
 * stores its web options. The check and message functions touch no database. The page calls
 * checkNewInterview first and shows newInterviewMessage for a refusal; only after that does it
 * build an entry with newInterviewCode and call insertInterview. indexAfterDelete and
 * webResultType turn page state into the next selection and the stored result type without any
 * query.
 */
#include "desktop/setup/InterviewLogic.h"

#include <QDateTime>

namespace corvane::desktop::setup {

namespace {

QString qs(const store::Value &v) {
    return QString::fromStdString(v.toText());
}

std::string ss(const QString &s) {
    return s.toStdString();
}

}  // namespace

Result<InterviewList> loadInterviewList(store::Connection &conn) {
    // DISTINCT collapses rows that repeat in all six columns. Codes made by newInterviewCode are
    // fixed-width digit text, so descending text order puts interviews created later first.
    auto rs = conn.query(
        "SELECT DISTINCT 面试名称, 面试代号, 占分比, 笔试比, 允许网页, 成绩类型 FROM 面试名称 "
        "ORDER BY 面试代号 DESC");
    if (!rs) {
        return Error{rs.error()};
    }
    InterviewList list;
    // Each row becomes one entry in query order, so entry i matches selector item i.
    for (rs->first(); !rs->eof(); rs->next()) {
        list.append({qs(rs->field("面试名称")), qs(rs->field("面试代号")),
                     static_cast<int>(rs->integer("占分比")),
                     static_cast<int>(rs->integer("笔试比")), qs(rs->field("允许网页")),
                     qs(rs->field("成绩类型"))});
    }
    return list;
}

NewInterviewCheck checkNewInterview(const QString &trimmedName, int interviewPercent,
                                    int writtenPercent, const QStringList &existingNames) {
    if (trimmedName.isEmpty()) {
        return NewInterviewCheck::BlankName;
    }
    // This runs before the range test so that two zeros get their own message. For example,
    // interview 0 with written 50 fails the range test below instead, because the interview share
    // must be at least 1.
    if (interviewPercent == 0 && writtenPercent == 0) {
        return NewInterviewCheck::ZeroPercents;
    }
    if (interviewPercent < 1 || interviewPercent > kMaxPercent || writtenPercent < 0 ||
        writtenPercent > kMaxPercent) {
        return NewInterviewCheck::PercentOutOfRange;
    }
    // QStringList::contains matches exactly and case-sensitively by default; the caller has
    // already trimmed the name.
    if (existingNames.contains(trimmedName)) {
        return NewInterviewCheck::DuplicateName;
    }
    return NewInterviewCheck::Ok;
}

QString newInterviewMessage(NewInterviewCheck check) {
    switch (check) {
        case NewInterviewCheck::ZeroPercents:
            return QStringLiteral(
                "面试和笔试百分比不能均为0，请输入面试和笔试成绩占总成绩的百分比！");
        case NewInterviewCheck::PercentOutOfRange:
            return QStringLiteral("面试百分比应为1到100，笔试百分比应为0到100，请重新输入！");
        case NewInterviewCheck::DuplicateName:
            return QStringLiteral("已经存在该面试名称，请重新输入！");
        // Ok and BlankName fall here; the page drops a blank name without any message.
        default:
            return {};
    }
}

QString newInterviewCode() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
}

Status insertInterview(store::Connection &conn, const InterviewEntry &entry) {
    // Returning before commit, as every early return below does, lets the transaction end without
    // the insert.
    store::Transaction trans(conn);
    if (Status st = trans.begin(); !st) {
        return st;
    }
    // The code has a resolution of one second: a second interview in the same second must wait.
    auto taken = conn.scalar("SELECT count(*) FROM 面试名称 WHERE 面试代号 = ?", {ss(entry.code)});
    if (!taken) {
        return Error{taken.error()};
    }
    if (taken->toInt() > 0) {
        return Error{"面试代号" + ss(entry.code) +
                     "已被使用（同一秒内只能新增一个面试），请稍后再试"};
    }
    // A new interview always starts with web scoring off and the average result type, whatever
    // entry.webAllowed and entry.resultType hold.
    Status st = conn.execute(
        "INSERT INTO 面试名称 (面试代号, 面试名称, 占分比, 笔试比, 允许网页, 成绩类型) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        {ss(entry.code), ss(entry.name), entry.interviewPercent, entry.writtenPercent, ss(kNo),
         ss(kAverageType)});
    if (!st) {
        return st;
    }
    return trans.commit();
}

Status deleteInterview(store::Connection &conn, const QString &code) {
    return conn.execute("DELETE FROM 面试名称 WHERE 面试代号 = ?", {ss(code)});
}

int indexAfterDelete(int deleted, int remaining) {
    if (remaining <= 0) {
        return -1;
    }
    // Deleting entry 2 of 5 leaves 4, so index 2 (the entry that followed) is chosen. Deleting
    // entry 4 of 5 leaves 4, so index 3 (the new last one) is chosen.
    return deleted < remaining ? deleted : remaining - 1;
}

QString webResultType(bool structureChosen, int itemCount) {
    // Both conditions are needed: choosing structure with 0 items still gives kAverageType.
    return (itemCount > 0 && structureChosen) ? kStructureType : kAverageType;
}

Status storeWebOptions(store::Connection &conn, const QString &code, const QString &webAllowed,
                       const QString &resultType) {
    return conn.execute("UPDATE 面试名称 SET 允许网页 = ?, 成绩类型 = ? WHERE 面试代号 = ?",
                        {ss(webAllowed), ss(resultType), ss(code)});
}

}  // namespace corvane::desktop::setup
