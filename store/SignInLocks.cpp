/*
 * Keeps counters of wrong sign-in tries in corvane_signin_lock, one row per interview, judge and
 * address; a row with an empty interview and judge 0 counts every try of an address. Failed adds a
 * try to the judge's row, when a judge is known, and to the address's row inside one transaction,
 * setting each row's until_ms. WaitMs reads the later of the two pauses. Succeeded and Lift delete
 * rows so that counts start again, and Current lists the rows whose pause is still running. The
 * caller passes every time in as nowMs.
 */
#include "store/SignInLocks.h"

#include <algorithm>

namespace corvane::store::signin {

// Tries below kFreeTries cost nothing, and from there each try doubles the wait: 3 tries give 15
// s, 4 give 30 s, 5 give 60 s, and 9 would give 960 s, which is cut to the 900 s of kMaxDelayMs.
std::int64_t DelayAfter(int failures) {
    if (failures < kFreeTries) {
        return 0;
    }
    // Capping the doublings at 16 keeps the shift within int64 for any count.
    const int doublings = std::min(failures - kFreeTries, 16);
    return std::min(kFirstDelayMs << doublings, kMaxDelayMs);
}

Result<std::int64_t> WaitMs(Connection &conn, const std::string &interview, int judge,
                            const std::string &address, std::int64_t nowMs) {
    // One query covers the judge's own row and the address's row, and max picks whichever pause
    // ends later.
    auto until = conn.scalar(
        "SELECT max(until_ms) FROM corvane_signin_lock WHERE address = ? AND "
        "((interview = ? AND judge = ?) OR (interview = '' AND judge = 0))",
        {Value(address), Value(interview), Value(static_cast<std::int64_t>(judge))});
    if (!until) {
        return Error{until.error()};
    }
    // No matching row makes max NULL, read as no wait; a pause already over gives a negative
    // difference, clamped to 0.
    return until->isNull() ? 0 : std::max<std::int64_t>(0, until->toInt() - nowMs);
}

namespace {

// Adds a wrong try to one counter; a counter idle for long starts again.
Status count(Connection &conn, const std::string &interview, int judge, const std::string &address,
             std::int64_t nowMs) {
    auto row = conn.query(
        "SELECT failures, last_ms, until_ms FROM corvane_signin_lock WHERE interview = ? AND "
        "judge = ? AND address = ?",
        {Value(interview), Value(static_cast<std::int64_t>(judge)), Value(address)});
    if (!row) {
        return Error{row.error()};
    }
    int failures = 0;
    row->first();
    // A counter whose last try is at least kForgetMs old and whose pause has ended counts as new,
    // so this try becomes its first.
    const bool forgotten =
        !row->eof() && nowMs - row->field(1).toInt() >= kForgetMs && row->field(2).toInt() <= nowMs;
    // An address's pause that has run out starts a fresh count: judges sharing a device (or a
    // network's one address) are not paused again by the next single mistake.
    const bool pauseOver =
        !row->eof() && judge == 0 && row->field(2).toInt() > 0 && row->field(2).toInt() <= nowMs;
    if (!row->eof() && !forgotten && !pauseOver) {
        failures = static_cast<int>(row->field(0).toInt());
    }
    ++failures;
    std::int64_t until = 0;
    // A judge's row always gets an end time, which is now itself during the free tries. An
    // address's row gets one only from its kAddressLimit-th try on: the 20th try pauses the
    // address for five minutes.
    if (judge > 0) {
        until = nowMs + DelayAfter(failures);
    } else if (failures >= kAddressLimit) {
        until = nowMs + kAddressLockMs;
    }
    return conn.execute(
        "INSERT INTO corvane_signin_lock (interview, judge, address, failures, last_ms, until_ms) "
        "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (interview, judge, address) DO UPDATE SET "
        "failures = excluded.failures, last_ms = excluded.last_ms, until_ms = excluded.until_ms",
        {Value(interview), Value(static_cast<std::int64_t>(judge)), Value(address),
         Value(static_cast<std::int64_t>(failures)), Value(nowMs), Value(until)});
}

}  // namespace

Status Failed(Connection &conn, const std::string &interview, int judge, const std::string &address,
              std::int64_t nowMs) {
    // Joins a caller's open transaction; only a transaction begun here is committed or rolled back
    // here.
    const bool own = !conn.inTransaction();
    if (own) {
        if (Status st = conn.beginTrans(); !st) {
            return st;
        }
    }
    // Counters idle for a day are dropped, so the table stays small whatever is tried.
    Status st = conn.execute("DELETE FROM corvane_signin_lock WHERE last_ms < ? AND until_ms < ?",
                             {Value(nowMs - 24 * kForgetMs), Value(nowMs)});
    // The judge's counter is touched only for a known judge, while the address's counter is
    // counted for every wrong try. Once a step fails, the later steps are skipped.
    if (st && judge > 0) {
        st = count(conn, interview, judge, address, nowMs);
    }
    if (st) {
        st = count(conn, "", 0, address, nowMs);
    }
    if (own) {
        if (st) {
            st = conn.commitTrans();
        } else {
            (void)conn.rollbackTrans();
        }
    }
    return st;
}

Status Succeeded(Connection &conn, const std::string &interview, int judge,
                 const std::string &address) {
    // The judge's own count and the address's count both start again.
    return conn.execute(
        "DELETE FROM corvane_signin_lock WHERE address = ? AND ((interview = ? AND judge = ?) OR "
        "(interview = '' AND judge = 0))",
        {Value(address), Value(interview), Value(static_cast<std::int64_t>(judge))});
}

// Lists the rows whose pause ends after nowMs, looking up the interview's name for each row; when
// no name matches, interviewName stays empty.
Result<std::vector<Lock>> Current(Connection &conn, std::int64_t nowMs) {
    auto rs = conn.query(
        "SELECT l.interview, (SELECT 面试名称 FROM 面试名称 m WHERE m.面试代号 = l.interview LIMIT "
        "1), l.judge, l.address, l.failures, l.until_ms FROM corvane_signin_lock l WHERE "
        "l.until_ms > ? ORDER BY l.until_ms, l.address, l.interview, l.judge",
        {Value(nowMs)});
    if (!rs) {
        return Error{rs.error()};
    }
    std::vector<Lock> out;
    for (rs->first(); !rs->eof(); rs->next()) {
        out.push_back({rs->field(0).toText(),
                       rs->field(1).isNull() ? std::string() : rs->field(1).toText(),
                       static_cast<int>(rs->field(2).toInt()), rs->field(3).toText(),
                       static_cast<int>(rs->field(4).toInt()), rs->field(5).toInt()});
    }
    return out;
}

// Deletes only the one row named by the lock, leaving the paired judge or address row as it is.
Status Lift(Connection &conn, const Lock &lock) {
    return conn.execute(
        "DELETE FROM corvane_signin_lock WHERE interview = ? AND judge = ? AND address = ?",
        {Value(lock.interview), Value(static_cast<std::int64_t>(lock.judge)), Value(lock.address)});
}

}  // namespace corvane::store::signin
