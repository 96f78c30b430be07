#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QMenu;

namespace corvane::store {
class Connection;
}
namespace corvane::ui {
class Prompter;
}
namespace corvane::gridkit {
class ResultsGrid;
}

namespace corvane::desktop::audit {

// "查看修改记录": a candidate's score changes in a grid with the grid menu (filter, export, …),
// the verdict on the trail's chain, and printing on A4.
class AuditHistoryWindow final : public QWidget {
    Q_OBJECT
public:
    AuditHistoryWindow(store::Connection &conn, ui::Prompter &prompter, QString gridIniPath,
                       QString interviewCode, QString personKey, QWidget *parent = nullptr);

    // Reads the history again; false (after telling the operator) when it cannot be read.
    bool reload();
    gridkit::ResultsGrid *grid() const { return m_grid; }
    QString chainText() const;

private:
    void runGridCommand(const QAction *item);
    void print();

    store::Connection &m_conn;
    ui::Prompter &m_prompter;
    QString m_gridIniPath;
    QString m_code;
    QString m_key;
    QString m_caption;
    QLabel *m_who;
    QLabel *m_chain;
    gridkit::ResultsGrid *m_grid;
    QMenu *m_gridMenu;
};

// Opens the history window of a candidate (none chosen: says so).
void ShowCandidateHistory(store::Connection *conn, ui::Prompter &prompter,
                          const QString &gridIniPath, const QString &interviewCode,
                          const QString &personKey, QWidget *parent);

// The same for the candidate of a results row, by its subject and number.
void ShowCandidateRowHistory(store::Connection *conn, ui::Prompter &prompter,
                             const QString &gridIniPath, const QString &interviewCode,
                             const QString &subject, const QString &number, QWidget *parent);

}  // namespace corvane::desktop::audit
