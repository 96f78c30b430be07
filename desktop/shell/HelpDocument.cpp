#include "desktop/shell/HelpDocument.h"

#include <QFile>

// The manual lives in a static library: its resources must be registered by hand.
static void initHelpResource() {
    Q_INIT_RESOURCE(help);
}

namespace corvane::desktop::shell {

QString writeHelpDocument(const QString &tempDir) {
    initHelpResource();
    const QString target = tempDir + kHelpFileName;
    if (QFile::exists(target)) {
        QFile::remove(target);
        if (QFile::exists(target)) {
            return {};
        }
    }
    if (!QFile::copy(QStringLiteral(":/help/manual.html"), target)) {
        return {};
    }
    // A resource copy is read-only; the next start must be able to replace it. The temporary
    // folder is shared by every user, and the copy is this user's own.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

}  // namespace corvane::desktop::shell
