#pragma once

#include <QString>
#include <QStringList>

#include "store/Connection.h"
#include "store/Recordset.h"
#include "store/Result.h"

namespace corvane::desktop::setup {

inline const QString kJudgeCategory = QStringLiteral("评委");
inline const QString kCandidateCategory = QStringLiteral("考生");

// A judge batch is bounded by the judge columns of the item tallies; a candidate batch by 20.
inline constexpr int kMaxJudges = 30;
inline constexpr int kMaxCandidateBatch = 20;
inline constexpr int kMaxPersonNumber = 1000;

// "修改记录" with a number outside 1 to 1000: the message, else empty.
QString numberRangeRefusal(const QString &category, int number);

// The judges or the candidates (with their written scores) of an interview, ordered by subject
// and number.
Result<store::Recordset> openRoster(store::Connection &conn, const QString &code,
                                    const QString &category);

// Whether a batch may still be made: candidates once per subject, judges once per interview.
Result<bool> batchAvailable(store::Connection &conn, const QString &code, const QString &category,
                            const QString &subject);

struct BatchRequest {
    QString code;
    QString category;  // "评委" or "考生"
    QString subject;   // the subject box's text
    int count = 1;
};

// Outcome of an operation of the roster page: a refusal to show (nothing else happened), the
// notes shown while the change was stored anyway, or success.
struct RosterOutcome {
    QString refusal;  // shown instead of storing; empty when the change went ahead
    bool focusSubject = false;
    QStringList notes;  // shown while the other changes were stored
    QString personKey;  // the person to show afterwards (first of a batch; the modified one)
    bool judgesChanged = false;  // the results grid's judge columns must be laid out again
};

// "成批增加数据": persons numbered 1 to count in one transaction.
Result<RosterOutcome> batchAdd(store::Connection &conn, const BatchRequest &request);

struct PersonEdit {
    QString code;
    QString key;       // 自动编号
    QString category;  // the category box
    QString subject;   // the subject box
    int number = 1;
    QString name;
    QString writtenText;  // candidates only
    int interviewPercent = 100;
    int writtenPercent = 0;
};

// "修改记录".
Result<RosterOutcome> modifyPerson(store::Connection &conn, const PersonEdit &edit);

// "删除记录".
Result<RosterOutcome> deletePerson(store::Connection &conn, const QString &code,
                                   const QString &key);

// The roster list's sort after a click on a column title: ascending unless it already is.
struct SortChoice {
    QString order;
    bool ascending = true;
};
SortChoice nextRosterSort(const QString &currentOrder, const QString &field);

}  // namespace corvane::desktop::setup
