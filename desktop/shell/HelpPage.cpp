#include "desktop/shell/HelpPage.h"

#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace corvane::desktop::shell {

// The help tab: a text browser filling the page with no margins.
HelpPage::HelpPage(QWidget *parent) : WorkPage(parent), m_browser(new QTextBrowser) {
    setObjectName(QStringLiteral("TabSheet6"));
    m_browser->setObjectName(QStringLiteral("WebBrowser1"));
    // Links open in the desktop's browser, not inside the page.
    m_browser->setOpenExternalLinks(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
}

void HelpPage::showDocument(const QString &path) {
    m_browser->setSource(QUrl::fromLocalFile(path));
}

QString HelpPage::documentPath() const {
    // Empty when no document has been shown.
    return m_browser->source().toLocalFile();
}

}  // namespace corvane::desktop::shell
