#include "desktop/shell/MainWindow.h"

#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QResizeEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "desktop/dayflow/DayFlowTools.h"
#include "desktop/review/ReviewTools.h"
#include "desktop/setup/InterviewPage.h"
#include "desktop/setup/RosterPage.h"
#include "desktop/shell/AppState.h"
#include "desktop/shell/HelpDocument.h"
#include "desktop/shell/HelpPage.h"
#include "ui/Prompter.h"

namespace corvane::desktop::shell {

namespace {

constexpr int kTitleHeight = 41;
constexpr int kPanelOffset = 333;  // the panels' left edge from the window's right edge

const char *const kPageCaptions[kPageCount] = {"设定面试结构", "录入评委考生", "评分录入界面",
                                               "成绩显示打印", "数据导入导出", "程序使用说明"};

QFrame *panel(QWidget *parent, const char *name, QFrame *frame = nullptr) {
    if (frame == nullptr) {
        frame = new QFrame(parent);
        frame->setObjectName(QString::fromLatin1(name));
    }
    frame->setGeometry(0, kTitleHeight, kPanelOffset - 8, 24);
    // The panels lie over the tab row: they paint their own background, not the tabs below.
    frame->setAutoFillBackground(true);
    frame->hide();
    return frame;
}

}  // namespace

MainWindow::MainWindow(AppState &state, const PageFactories &factories, QWidget *parent)
    : QMainWindow(parent), m_state(state), m_timer1(this), m_timer2(this) {
    setObjectName(QStringLiteral("TForm1"));
    auto *central = new QWidget(this);
    m_panel1 = new QFrame(central);
    m_panel1->setObjectName(QStringLiteral("Panel1"));
    m_panel1->setFixedHeight(kTitleHeight);
    m_panel1->setFrameShape(QFrame::Panel);
    m_label24 = new QLabel(QStringLiteral("Corvane"), m_panel1);
    m_label24->setObjectName(QStringLiteral("Label24"));
    QFont titleFont(QStringLiteral("新宋体"));
    titleFont.setPixelSize(21);
    titleFont.setBold(true);
    m_label24->setFont(titleFont);
    m_label24->setAlignment(Qt::AlignCenter);
    m_pageControl = new QTabWidget(central);
    m_pageControl->setObjectName(QStringLiteral("PageControl1"));
    // Narrow tabs: the countdown and display-type panels lie over the right end of the tab row.
    m_pageControl->setStyleSheet(QStringLiteral(
        "QTabBar::tab { padding: 3px 4px; border: 1px solid #a0a0a0; border-bottom: none;"
        " background: #e8e8e8; margin-right: 1px; }"
        " QTabBar::tab:selected { background: #ffffff; }"));
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_panel1);
    layout->addWidget(m_pageControl, 1);
    setCentralWidget(central);

    // Start-up: the panels lie over the right end of the tab row, Panel6 on top of Panel5.
    m_panel5 = panel(central, "Panel5",
                     factories.countdown ? factories.countdown(m_state, central) : nullptr);
    m_panel6 = panel(central, "Panel6");
    m_panel6->raise();
    m_timer1.setObjectName(QStringLiteral("Timer1"));
    m_timer1.setInterval(500);
    m_timer2.setObjectName(QStringLiteral("Timer2"));
    m_timer2.setInterval(1000);
    buildPages(factories);
    page(kResultsPage)->fillTabPanel(m_panel6);
    review::AttachReviewTools(m_state, *this);
    dayflow::AttachDayFlowTools(m_state, *this);
    connect(m_pageControl, &QTabWidget::currentChanged, this, &MainWindow::applyPageRules);
    connect(&m_timer1, &QTimer::timeout, this, &MainWindow::loadHelpDocument);
    connect(&m_timer2, &QTimer::timeout, this, [this] { page(kScoringPage)->refreshTick(); });
    connect(&m_state, &AppState::interviewsReloadRequested, this, &MainWindow::loadInterviews);
    connect(&m_state, &AppState::interviewAdded, this,
            [this] { m_interviewPage->loadInterviews(m_state.currentCode()); });
    // Whatever makes another interview current (picking, adding, deleting, an import or its
    // undo), the caption names it.
    connect(&m_state, &AppState::currentInterviewChanged, this, [this] {
        const auto &current = m_state.current();
        setWindowTitle(captionWithInterview(windowTitle(), current ? current->name : QString()));
    });

    // A commit that a reader kept in the -wal (here or in another program) is brought into the
    // file once nobody is in the way, so that a copy of Data.mdb alone never misses a row.
    m_settle.setInterval(2000);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        if (store::Connection *conn = m_state.connection(); conn && !conn->inTransaction()) {
            conn->settle();
        }
    });
    m_settle.start();

    loadInterviews();
    m_timer1.start();
    const auto &current = m_state.current();
    setWindowTitle(kBaseCaption + kCaptionSeparator + (current ? current->name : QString()));

    // Which Data.mdb this window works on: the program directory or a data folder elsewhere.
    auto *folderLabel = new QLabel(QStringLiteral("数据文件夹：") + m_state.programDir());
    folderLabel->setObjectName(QStringLiteral("DataFolderLabel"));
    folderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBar()->addWidget(folderLabel, 1);
    // Which database: the file, or the centre's server (its address shown without a password).
    const store::Connection *conn = m_state.connection();
    auto *databaseLabel = new QLabel(
        QStringLiteral("数据库：") +
        (conn ? QString::fromStdString(conn->displayLocation()) : QStringLiteral("未连接")));
    databaseLabel->setObjectName(QStringLiteral("DatabaseLabel"));
    databaseLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBar()->addWidget(databaseLabel, 1);
    // In a centre, which room this window enters scores for.
    if (!m_state.room().empty()) {
        auto *roomLabel =
            new QLabel(QStringLiteral("考场：") + QString::fromStdString(m_state.room()));
        roomLabel->setObjectName(QStringLiteral("RoomLabel"));
        statusBar()->addPermanentWidget(roomLabel);
    }

    // Narrower, the result fields cut their scores and the panels cover the tabs.
    setMinimumSize(834, 582);
    resize(834, 582);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void MainWindow::buildPages(const PageFactories &factories) {
    m_interviewPage = new setup::InterviewPage(m_state);
    m_rosterPage = new setup::RosterPage(m_state);
    m_helpPage = new HelpPage;
    m_pages = {m_interviewPage,
               m_rosterPage,
               factories.scoring(m_state, nullptr),
               factories.results(m_state, nullptr),
               factories.exchange(m_state, nullptr),
               m_helpPage};
    const QSignalBlocker blocker(m_pageControl);
    for (int i = 0; i < kPageCount; ++i) {
        m_pageControl->addTab(m_pages.at(static_cast<std::size_t>(i)),
                              QString::fromUtf8(kPageCaptions[i]));
    }
}

void MainWindow::loadInterviews() {
    m_interviewPage->loadInterviews();
    const QSignalBlocker blocker(m_pageControl);  // page 0 without its page rules
    m_pageControl->setCurrentIndex(kSetupPage);
    m_shownPage = kSetupPage;
}

void MainWindow::applyPageRules(int index) {
    if (index != m_shownPage && page(m_shownPage)->hasUnsavedWork()) {
        // The question is asked over the page being left; only then does the new one show.
        {
            const QSignalBlocker blocker(m_pageControl);
            m_pageControl->setCurrentIndex(m_shownPage);
        }
        if (!page(m_shownPage)->confirmLeave()) {
            return;
        }
        const QSignalBlocker blocker(m_pageControl);
        m_pageControl->setCurrentIndex(index);
    }
    m_shownPage = index;
    m_panel5->hide();
    m_panel6->hide();
    const PageChange change = decidePageChange(index, m_interviewPage->isSelectMode());
    if (change.stopTimer2) {
        m_timer2.stop();
    }
    if (change.guarded) {
        m_pageControl->setCurrentIndex(kSetupPage);
        m_state.prompter().information(this, kPageGuardMessage);
        return;
    }
    if (!change.loadPage) {
        return;
    }
    switch (index) {
        case kScoringPage:
            m_panel5->show();
            page(index)->pageShown();
            if (m_state.webScoringTicked() && !m_timer2.isActive()) {
                m_timer2.start();
            }
            break;
        case kResultsPage:
            m_panel6->show();
            m_rosterPage->reloadSubjects();
            page(index)->pageShown();
            break;
        default:
            page(index)->pageShown();
            break;
    }
}

void MainWindow::loadHelpDocument() {
    const QString path = writeHelpDocument(m_state.tempDir());
    if (path.isEmpty()) {
        return;  // the old copy is still held open; try again at the next tick
    }
    m_helpPage->showDocument(path);
    m_helpPath = path;
    m_timer1.stop();
}

MainWindow::~MainWindow() {
    if (!m_helpPath.isEmpty()) {
        QFile::remove(m_helpPath);
    }
}

void MainWindow::closeEvent(QCloseEvent *event) {
    if (!page(m_shownPage)->confirmLeave()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent *event) {
    QMainWindow::resizeEvent(event);
    layoutTitleAndPanels();
}

void MainWindow::layoutTitleAndPanels() {
    const int labelHeight = m_label24->sizeHint().height();
    m_label24->setGeometry(0, (m_panel1->height() - labelHeight) / 2, width(), labelHeight);
    const int tabHeight = m_pageControl->tabBar()->height();
    for (QFrame *p : {m_panel5, m_panel6}) {
        p->setGeometry(width() - kPanelOffset, kTitleHeight, p->width(),
                       tabHeight > 0 ? tabHeight : 24);
    }
}

}  // namespace corvane::desktop::shell
