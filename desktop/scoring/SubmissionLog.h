#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "store/Connection.h"
#include "store/Query.h"
#include "store/Result.h"

namespace corvane::desktop::scoring {

// The judges' web submissions since the day the list was first opened, newest first, across
// all interviews; in a room of a centre only those this room's judges' server received. Each row
// holds the seven shown texts: time, interview, subject, candidate
// number, judge name, submitted scores, judge's address.
class SubmissionLog final {
public:
    bool isOpen() const { return m_query.isOpen(); }
    // Builds the query for submissions from `today` ("YYYY-mm-DD") on, received in `room` when one
    // is given, and runs it. Later refreshes keep that day, so the list does not empty itself at
    // midnight.
    Status open(store::Connection &conn, const QString &today, const std::string &room = {});
    // Runs the same query again.
    Status requery(store::Connection &conn);
    // Opens the log the first time, requeries it afterwards.
    Status refresh(store::Connection &conn, const QString &today, const std::string &room = {});

    const std::vector<QStringList> &rows() const { return m_rows; }

private:
    Status read();

    store::Query m_query;
    store::Connection *m_conn = nullptr;
    QString m_day;
    std::string m_room;
    std::vector<QStringList> m_rows;
};

// What the submission grid does after a refresh: the grid is rebuilt only when the list has
// grown past what it shows.
class SubmissionGridRule final {
public:
    enum class Action { ShowEmpty, Keep, Rebuild };
    Action apply(int resultRows);

private:
    bool m_filled = false;  // filled at least once in this run
    int m_shown = 0;        // submissions the grid shows now
};

}  // namespace corvane::desktop::scoring
