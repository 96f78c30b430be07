/*
 * Registers Qt font substitutions so that the Windows Chinese family names resolve to the
 * installed serif, Kai and sans CJK faces.
 */
#include "sheet/FontSubstitutions.h"

#include <QFont>
#include <QStringList>

namespace corvane::sheet {

void registerFontSubstitutions() {
    const QString serif = QStringLiteral("Noto Serif CJK SC");
    const QString kai = QStringLiteral("AR PL UKai CN");
    const QString sans = QStringLiteral("Noto Sans CJK SC");
    // The literals are UTF-8, hence fromUtf8.
    for (const char *family : {"宋体", "新宋体", "SimSun"}) {
        QFont::insertSubstitution(QString::fromUtf8(family), serif);
    }
    for (const char *family : {"仿宋_GB2312", "仿宋", "FangSong"}) {
        QFont::insertSubstitution(QString::fromUtf8(family), kai);
    }
    QFont::insertSubstitution(QStringLiteral("黑体"), sans);
}

}  // namespace corvane::sheet
