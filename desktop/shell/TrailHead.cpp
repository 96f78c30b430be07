/*
 * Builds the printed line of trail code and print time from a single verification. A failed read
 * becomes an error, while a trail that reads but does not verify is still printed with a mismatch
 * note.
 */
#include "desktop/shell/TrailHead.h"

#include "store/Audit.h"

namespace corvane::desktop::shell {

Result<QString> TrailHeadLine(store::Connection &conn, const QDateTime &printedAt) {
    auto check = store::VerifyAuditTrail(conn);
    if (!check) {
        return Error{"无法读取修改记录：" + check.error()};
    }
    QString line = QStringLiteral("修改记录校验码 %1    打印时间 %2")
                       .arg(QString::fromStdString(store::AuditHeadCode(*check)),
                            printedAt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    if (!check->intact()) {
        line += QStringLiteral("    修改记录校验不符");
    }
    return line;
}

}  // namespace corvane::desktop::shell
