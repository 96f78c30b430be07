/*
 * Two read-only queries for one interview code: its distinct exam subjects from 评委考生, and the
 * count of its 结构字段 rows. Database failures pass through as Error.
 */
#include "desktop/shell/InterviewQueries.h"

#include "store/Value.h"

namespace corvane::desktop::shell {

Result<QStringList> loadSubjects(store::Connection &conn, const QString &code) {
    // NULL and empty subjects are left out, and the list comes back sorted.
    auto rs = conn.query(
        "SELECT DISTINCT 考试科目 FROM 评委考生 WHERE 面试代号 = ? AND 考试科目 IS NOT NULL "
        "AND 考试科目 <> '' ORDER BY 考试科目",
        {code.toStdString()});
    if (!rs) {
        return Error{rs.error()};
    }
    QStringList subjects;
    // A code with no subjects gives an empty list, not an error.
    for (rs->first(); !rs->eof(); rs->next()) {
        subjects.append(QString::fromStdString(rs->text("考试科目")));
    }
    return subjects;
}

Result<int> countStructureItems(store::Connection &conn, const QString &code) {
    auto n = conn.scalar("SELECT count(*) FROM 结构字段 WHERE 面试代号 = ?", {code.toStdString()});
    if (!n) {
        return Error{n.error()};
    }
    return static_cast<int>(n->toInt());
}

}  // namespace corvane::desktop::shell
