#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "store/Connection.h"

namespace corvane::ui {
class Prompter;
}

namespace corvane::desktop::shell {

using ui::Prompter;

// The current interview as the setup page selected it (its entry of the interview list).
struct InterviewInfo {
    QString code;                // 面试代号
    QString name;                // 面试名称
    int interviewPercent = 100;  // 占分比
    int writtenPercent = 0;      // 笔试比
    bool webAllowed = false;     // 允许网页 == "是"
    QString resultType;          // 成绩类型: "平均分" or "结构分"
};

// State of the main window shared by all pages: the database connection, the program and
// temporary directories (each ending in "/"), the current interview and the prompter.
class AppState final : public QObject {
    Q_OBJECT
public:
    AppState(Prompter &prompter, QString programDir, QString tempDir, QObject *parent = nullptr)
        : QObject(parent),
          m_prompter(prompter),
          m_programDir(std::move(programDir)),
          m_tempDir(std::move(tempDir)) {}

    Prompter &prompter() const { return m_prompter; }
    const QString &programDir() const { return m_programDir; }
    const QString &tempDir() const { return m_tempDir; }

    // Null when the database could not be opened; callers report that as an error.
    store::Connection *connection() const { return m_connection.get(); }
    void setConnection(std::unique_ptr<store::Connection> conn) { m_connection = std::move(conn); }
    const QString &connectionError() const { return m_connectionError; }
    void setConnectionError(QString error) { m_connectionError = std::move(error); }

    // Set while the setup page is in its "选择面试" mode.
    const std::optional<InterviewInfo> &current() const { return m_current; }
    QString currentCode() const { return m_current ? m_current->code : QString(); }
    void setCurrent(std::optional<InterviewInfo> info) {
        m_current = std::move(info);
        emit currentInterviewChanged();
    }

    // The web-permission box of the setup page as currently shown (not necessarily stored yet);
    // the page rules and the submission monitor follow it.
    bool webScoringTicked() const { return m_webScoringTicked; }
    void setWebScoringTicked(bool ticked) { m_webScoringTicked = ticked; }

    // This program's room of an interview centre (Corvane.ini [centre] room); empty for a single
    // room.
    const std::string &room() const { return m_room; }
    void setRoom(std::string room) { m_room = std::move(room); }

    // Title of the printed tally sheet, built by the score entry page.
    const QString &printTitle() const { return m_printTitle; }
    void setPrintTitle(QString title) { m_printTitle = std::move(title); }

signals:
    void currentInterviewChanged();
    // The interviews in the database changed (an import made one, an undo restored a backup):
    // the main window reloads them.
    void interviewsReloadRequested();
    // An import added an interview: the main window adds it to the interview list and keeps the
    // current interview and page (the new one becomes current only when none was).
    void interviewAdded();

private:
    Prompter &m_prompter;
    QString m_programDir;
    QString m_tempDir;
    std::unique_ptr<store::Connection> m_connection;
    QString m_connectionError;
    std::optional<InterviewInfo> m_current;
    QString m_printTitle;
    std::string m_room;
    bool m_webScoringTicked = false;
};

}  // namespace corvane::desktop::shell
