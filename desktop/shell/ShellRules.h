#pragma once

#include <QString>

namespace corvane::desktop::shell {

// Pages of PageControl1 in tab order.
enum PageIndex : int {
    kSetupPage = 0,
    kRosterPage = 1,
    kScoringPage = 2,
    kResultsPage = 3,
    kExchangePage = 4,
    kHelpPage = 5,
    kPageCount = 6,
};

inline const QString kBaseCaption = QStringLiteral("CorvaneV6.6");
inline const QString kCaptionSeparator = QStringLiteral("－");
inline const QString kPageGuardMessage = QStringLiteral("请先选择或输入面试的名称和结构内容！");

// What the shell does when the user switches pages.
struct PageChange {
    bool stopTimer2 = false;  // the submission log refreshes only on the score entry page
    bool guarded = false;     // back to page 0 with the guard message
    bool loadPage = false;    // run the page's own "shown" hook
};

// Pages 1 to 3 work on the current interview, so they stay closed until one is selected. Page 4
// opens without one, so that a package can be imported into an empty database.
PageChange decidePageChange(int newPage, bool interviewSelected);

// The caption cut before its first "－", then "－" and the interview name; a caption without
// "－" keeps its text whole.
QString captionWithInterview(const QString &caption, const QString &interviewName);

}  // namespace corvane::desktop::shell
