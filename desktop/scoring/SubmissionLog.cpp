#include "desktop/scoring/SubmissionLog.h"

namespace corvane::desktop::scoring {

namespace {

// The judge's name is taken from the interview's judges only: a candidate with the same number
// must not show up as the judge.
const char *const kLogSql =
    "SELECT s.自动编号, substr(s.提交时间, 12) AS 时间, "
    "(SELECT m.面试名称 FROM 面试名称 m WHERE m.面试代号 = s.面试代号 LIMIT 1) AS 面试名称, "
    "p.考试科目, p.序号, "
    "(SELECT j.姓名 FROM 评委考生 j WHERE j.面试代号 = s.面试代号 AND j.类别 = ? "
    " AND j.序号 = s.评委序号 LIMIT 1) AS 评委姓名, "
    "s.提交分数, s.评委IP "
    "FROM 提交记录 s JOIN 评委考生 p ON p.自动编号 = s.考生序号 "
    "WHERE substr(s.提交时间, 1, 10) >= ? ";
const char *const kOwnRoomOnly =
    "AND s.自动编号 IN (SELECT r.submission FROM corvane_room_submission r WHERE r.room = ?) ";
const char *const kNewestFirst = "ORDER BY s.提交时间 DESC, s.自动编号 DESC";

}  // namespace

Status SubmissionLog::open(store::Connection &conn, const QString &today, const std::string &room) {
    m_conn = &conn;
    m_query.setConnection(&conn);
    if (room.empty()) {
        m_query.setSql(std::string(kLogSql) + kNewestFirst, {"评委", today.toStdString()});
    } else {
        m_query.setSql(std::string(kLogSql) + kOwnRoomOnly + kNewestFirst,
                       {"评委", today.toStdString(), room});
    }
    if (auto st = m_query.open(); !st)
        return st;
    return read();
}

Status SubmissionLog::requery(store::Connection &conn) {
    if (m_conn != &conn) {
        // The program reopened its database: the same query on the new connection.
        m_conn = &conn;
        m_query.setConnection(&conn);
    }
    if (auto st = m_query.requery(); !st)
        return st;
    return read();
}

Status SubmissionLog::refresh(store::Connection &conn, const QString &today,
                              const std::string &room) {
    // The day of the first opening stays, even when a failed refresh left the query closed.
    if (m_day.isEmpty())
        m_day = today;
    // Another room (the settings were read again) needs another query.
    const bool sameQuery = isOpen() && room == m_room;
    m_room = room;
    return sameQuery ? requery(conn) : open(conn, m_day, m_room);
}

Status SubmissionLog::read() {
    m_rows.clear();
    auto &rs = m_query.result();
    for (rs.first(); !rs.eof(); rs.next()) {
        QStringList cells;
        for (int c = 1; c < rs.fieldCount(); ++c)
            cells << QString::fromStdString(rs.field(c).toText());
        m_rows.push_back(cells);
    }
    return {};
}

SubmissionGridRule::Action SubmissionGridRule::apply(int resultRows) {
    if (resultRows == 0) {
        // The grid no longer shows any submission, so the next one must appear.
        m_shown = 0;
        return Action::ShowEmpty;
    }
    if (m_filled && resultRows <= m_shown)
        return Action::Keep;
    m_filled = true;
    m_shown = resultRows;
    return Action::Rebuild;
}

}  // namespace corvane::desktop::scoring
