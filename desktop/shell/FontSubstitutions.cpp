/*
 * Registers process-wide QFont substitutions: the 宋体 family names map to a serif CJK face, the 仿宋
 * names to a Kai face and 黑体 to a sans CJK face. Only fonts matched after the call follow them.
 */
#include "desktop/shell/FontSubstitutions.h"

#include <QFont>
#include <QStringList>

namespace corvane::desktop {

void registerFontSubstitutions() {
    const QStringList serif{QStringLiteral("Noto Serif CJK SC")};
    const QStringList kai{QStringLiteral("AR PL UKai CN")};
    for (const char *family : {"宋体", "新宋体", "SimSun"}) {
        QFont::insertSubstitutions(QString::fromUtf8(family), serif);
    }
    for (const char *family : {"仿宋_GB2312", "仿宋", "FangSong"}) {
        QFont::insertSubstitutions(QString::fromUtf8(family), kai);
    }
    QFont::insertSubstitutions(QStringLiteral("黑体"), {QStringLiteral("Noto Sans CJK SC")});
}

}  // namespace corvane::desktop
