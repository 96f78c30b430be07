#pragma once

#include "desktop/shell/WorkPage.h"

class QTextBrowser;

namespace corvane::desktop::shell {

// Page 5, "程序使用说明": the user manual.
class HelpPage final : public WorkPage {
    Q_OBJECT
public:
    explicit HelpPage(QWidget *parent = nullptr);

    void showDocument(const QString &path);
    QString documentPath() const;

private:
    QTextBrowser *m_browser;  // WebBrowser1
};

}  // namespace corvane::desktop::shell
