/*
 * Runs one database write on a worker thread, with its own connection to the main connection's
 * file, while the GUI thread waits in a local event loop. During that wait, InputHold throws away
 * mouse, keyboard and touch input and stops any widget from closing. Before the write runs, the
 * worker checks that the file still holds the main connection's password verifier.
 * writeWhileWaiting returns the write's status, or the error from reading the verifier or opening
 * the connection.
 */
#include "desktop/scoring/WriteWhileWaiting.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QWidget>
#include <thread>

namespace corvane::desktop::scoring {

namespace {

// Drops what the operator types or clicks while a write waits, and keeps windows open.
class InputHold final : public QObject {
public:
    // Filters events for the whole application and shows a wait cursor. The destructor undoes
    // both.
    InputHold() {
        qApp->installEventFilter(this);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~InputHold() override {
        QApplication::restoreOverrideCursor();
        qApp->removeEventFilter(this);
    }
    InputHold(const InputHold &) = delete;
    InputHold &operator=(const InputHold &) = delete;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::ContextMenu:
            case QEvent::InputMethod:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
                return true;
            // A widget's close is ignored and swallowed, so no window closes while the write is
            // still running. Close events for non-widgets pass through.
            case QEvent::Close:
                if (watched->isWidgetType()) {
                    event->ignore();
                    return true;
                }
                return false;
            default:
                return false;
        }
    }
};

const char *const kVerifierQuery = "SELECT value FROM corvane_security WHERE name = 'password'";

// A second connection to the file the main connection opened with the password. The file is
// the same only if it still carries the same password verifier.
Result<std::unique_ptr<store::Connection>> openWorkerConnection(const std::string &path,
                                                                const store::Value &verifier) {
    auto conn = store::Connection::openUnchecked(path, false);
    if (!conn) {
        return conn;
    }
    auto now = (*conn)->scalar(kVerifierQuery);
    if (!now) {
        return Error{now.error()};
    }
    // A null verifier is always an error. Otherwise the two values are compared as text.
    if (verifier.isNull() || now->toText() != verifier.toText()) {
        return Error{"数据库文件已被替换：" + path};
    }
    return conn;
}

}  // namespace

Status writeWhileWaiting(store::Connection &main,
                         const std::function<Status(store::Connection &)> &write) {
    // Read on the main connection, on the GUI thread, before the worker starts.
    auto verifier = main.scalar(kVerifierQuery);
    if (!verifier) {
        return Error{verifier.error()};
    }
    const std::string path = main.path();
    Status result;
    QEventLoop loop;
    InputHold hold;
    // The worker uses locals by reference. Every one of them outlives it because join comes before
    // return.
    std::thread worker([&] {
        {  // the connection is opened, used and closed on this thread
            auto conn = openWorkerConnection(path, verifier.value());
            // The connection closes at the end of this scope, before the loop is told to quit.
            result = conn ? write(**conn) : Status(Error{conn.error()});
        }
        // Queued, so the quit reaches the loop on the GUI thread. If it is posted before exec
        // starts, it waits in the queue until exec runs.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    return result;
}

}  // namespace corvane::desktop::scoring
