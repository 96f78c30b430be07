#pragma once

#include <QMainWindow>
#include <QTimer>
#include <array>

#include "desktop/shell/PageFactories.h"
#include "desktop/shell/ShellRules.h"

class QFrame;
class QLabel;
class QTabWidget;

namespace corvane::desktop::setup {
class InterviewPage;
class RosterPage;
}  // namespace corvane::desktop::setup

namespace corvane::desktop::shell {

class AppState;
class HelpPage;

// The main window, TForm1: the title panel and the six working pages of PageControl1.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(AppState &state, const PageFactories &factories, QWidget *parent = nullptr);
    // Removes the manual written to the temporary folder.
    ~MainWindow() override;

    // Reloads the interviews (start-up, and after an import has been undone) and shows page 0.
    void loadInterviews();

    setup::InterviewPage *interviewPage() const { return m_interviewPage; }
    setup::RosterPage *rosterPage() const { return m_rosterPage; }
    WorkPage *page(int index) const { return m_pages.at(static_cast<std::size_t>(index)); }
    QTabWidget *pageControl() const { return m_pageControl; }
    // The countdown panel (page 2) and the display-type panel (page 3) over the tab row.
    QFrame *panel5() const { return m_panel5; }
    QFrame *panel6() const { return m_panel6; }
    const QTimer &timer1() const { return m_timer1; }
    const QTimer &timer2() const { return m_timer2; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    // Closing asks the page shown first, so that typed scores are not lost unasked.
    void closeEvent(QCloseEvent *event) override;

private:
    void buildPages(const PageFactories &factories);
    void applyPageRules(int page);
    void loadHelpDocument();
    void layoutTitleAndPanels();

    AppState &m_state;
    QFrame *m_panel1;           // Panel1
    QLabel *m_label24;          // Label24
    QTabWidget *m_pageControl;  // PageControl1
    QFrame *m_panel5;
    QFrame *m_panel6;
    QTimer m_timer1;     // help loader
    QString m_helpPath;  // the manual written to the temporary folder, removed at the end
    QTimer m_timer2;     // submission log refresh
    QTimer m_settle;     // keeps everything committed in Data.mdb itself while the program is idle
    setup::InterviewPage *m_interviewPage = nullptr;
    setup::RosterPage *m_rosterPage = nullptr;
    HelpPage *m_helpPage = nullptr;
    std::array<WorkPage *, kPageCount> m_pages{};
    int m_shownPage = kSetupPage;  // the page whose rules ran last
};

}  // namespace corvane::desktop::shell
