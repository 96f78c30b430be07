#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "store/Connection.h"
#include "store/Result.h"

namespace corvane::desktop::setup {

inline const QString kYes = QStringLiteral("是");
inline const QString kNo = QStringLiteral("否");
inline const QString kAverageType = QStringLiteral("平均分");
inline const QString kStructureType = QStringLiteral("结构分");

// One stored interview as the selector lists it.
struct InterviewEntry {
    QString name;                // 面试名称
    QString code;                // 面试代号
    int interviewPercent = 100;  // 占分比
    int writtenPercent = 0;      // 笔试比
    QString webAllowed;          // 允许网页: "是" or "否"
    QString resultType;          // 成绩类型: "平均分" or "结构分"
};

// The interviews in the order of the selector's entries: index i describes entry i.
using InterviewList = QList<InterviewEntry>;

// All stored interviews, newest first.
Result<InterviewList> loadInterviewList(store::Connection &conn);

enum class NewInterviewCheck { Ok, BlankName, ZeroPercents, PercentOutOfRange, DuplicateName };

// The percentage boxes take any typed number; these are the ones an interview may have.
inline constexpr int kMaxPercent = 100;

// Checks a new interview's trimmed name and percentages against the listed names.
NewInterviewCheck checkNewInterview(const QString &trimmedName, int interviewPercent,
                                    int writtenPercent, const QStringList &existingNames);
// The message of a refused check (empty for Ok and a blank name, which does nothing).
QString newInterviewMessage(NewInterviewCheck check);

// The code of an interview created now: local time "yyyyMMddhhmmss".
QString newInterviewCode();

// Inserts the interview (web scoring off, result type "平均分") in one transaction.
Status insertInterview(store::Connection &conn, const InterviewEntry &entry);

// Deletes the interview; every row of it in every table goes with it.
Status deleteInterview(store::Connection &conn, const QString &code);

// The entry selected after deleting entry `deleted`, given how many remain: the one that
// followed it, or the new last one; -1 when none remain.
int indexAfterDelete(int deleted, int remaining);

// The result type stored by "修改左侧选择": an interview without structure items can only show
// the average of the judges' totals.
QString webResultType(bool structureChosen, int itemCount);

// Stores 允许网页 and 成绩类型 of the interview.
Status storeWebOptions(store::Connection &conn, const QString &code, const QString &webAllowed,
                       const QString &resultType);

}  // namespace corvane::desktop::setup
