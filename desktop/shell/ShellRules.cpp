#include "desktop/shell/ShellRules.h"

#include "store/Utility.h"

namespace corvane::desktop::shell {

PageChange decidePageChange(int newPage, bool interviewSelected) {
    PageChange change;
    change.stopTimer2 = newPage != kScoringPage;
    if (newPage == kHelpPage) {
        return change;
    }
    // The exchange page stays open: a room with an empty database imports its first interview
    // there (its export still needs a subject of the current interview).
    if (newPage >= kRosterPage && newPage < kExchangePage && !interviewSelected) {
        change.guarded = true;
        return change;
    }
    change.loadPage = true;
    return change;
}

QString captionWithInterview(const QString &caption, const QString &interviewName) {
    // Positions count characters (code points), as the search does.
    const int pos =
        store::FindTextNoCase(kCaptionSeparator.toStdString(), caption.toStdString(), 1);
    QString base = caption;
    if (pos > 0) {
        qsizetype units = 0;  // UTF-16 units before the separator
        for (int i = 1; i < pos && units < caption.size(); ++i) {
            units += caption.at(units).isHighSurrogate() ? 2 : 1;
        }
        base = caption.left(units);
    }
    return base + kCaptionSeparator + interviewName;
}

}  // namespace corvane::desktop::shell
