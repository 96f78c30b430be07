/*
 * Formats the date, stored numbers and candidate line that the tally sheet layouts write into
 * cells.
 */
#include "desktop/tallysheet/SheetEditing.h"

#include "desktop/tallysheet/TallySheetLayouts.h"
#include "store/Value.h"

namespace corvane::desktop::tallysheet {

QString sheetDate(const QDate &date) {
    // Month and day are not zero-padded, and the trailing space is part of the printed text.
    return QStringLiteral("%1年%2月%3日 ").arg(date.year()).arg(date.month()).arg(date.day());
}

QString storedText(const std::optional<double> &value) {
    return value ? QString::fromStdString(store::NumberText(*value)) : QString();
}

QString candidateLine(const QString &candidateNumber) {
    return QStringLiteral("考生序号：") + candidateNumber +
           QStringLiteral("　　　　　　考生签名：");
}

}  // namespace corvane::desktop::tallysheet
