// What only a connection to a database server does: opening it (the role and the password
// checked), measuring fresh tables, and the session's settings.
#include <libpq-fe.h>

#include "store/Audit.h"
#include "store/Connection.h"
#include "store/FileChecks.h"
#include "store/PgSession.h"
#include "store/Recordset.h"
#include "store/Utility.h"

namespace corvane::store {

Result<std::unique_ptr<Connection>> Connection::openServer(const std::string &location,
                                                           const std::string *password,
                                                           bool readOnly) {
    auto session = PgSession::connect(location, readOnly);
    if (!session) {
        return Error{session.error()};
    }
    std::unique_ptr<Connection> conn(new Connection(std::move(session).value(), location));
    conn->m_readOnly = readOnly;
    if (Status st = PrepareServerAudit(*conn); !st) {
        return Error{st.error()};
    }
    if (password == nullptr) {
        return conn;
    }
    // The programs work with a role that has only the rights they need: a superuser could switch
    // off the trail's guards or read any other database of the server.
    if (const char *super = PQparameterStatus(conn->m_pg->raw(), "is_superuser");
        super != nullptr && std::string(super) == "on") {
        return Error{std::string(kServerConnectError) + "数据库角色是超级用户，不能用于本系统：" +
                     "请在 [database] url 中改用只有本系统所需权限的角色：" +
                     conn->displayLocation()};
    }
    auto exists = conn->scalar("SELECT to_regclass('corvane_security') IS NOT NULL");
    if (!exists) {
        return Error{exists.error()};
    }
    if (exists->toInt() == 0) {
        return Error{"数据库中没有本系统的表（请先用 vitrel-db create 建立）：" +
                     conn->displayLocation()};
    }
    std::string reason;
    const Verdict v = checkPasswordOn(*conn, *password, reason);
    if (v == Verdict::Matches) {
        if (!readOnly) {
            conn->freshenServerStatistics();
        }
        return conn;
    }
    // The role's password was right (the server let us in): what does not match is the
    // database password every room's settings hold.
    return Error{v == Verdict::WrongPassword
                     ? reason + "：设置文件 Corvane.ini 中 [security] database_password 与数据库 " +
                           conn->displayLocation() +
                           " 保存的校验值不符（各考场须使用同一个值；这不是数据库角色的口令）"
                     : "数据库缺少口令校验信息（" + reason + "）：" + conn->displayLocation()};
}

void Connection::freshenServerStatistics() {
    // A table filled since the database was made has no statistics until the server's own
    // maintenance gets to it (a minute or more later). Until then the server guesses that a
    // subject has one candidate, and reads a subject's rows by comparing every candidate with
    // every other: a tally of 100 candidates then costs milliseconds of server time. Tables that
    // hold rows and were never measured are measured now (others waiting on the same table skip
    // it). A failure only leaves the guesses as they were. Only the tables' owner may measure
    // them: a programs' role that owns nothing leaves it to the server's maintenance.
    auto tables = query(
        "SELECT c.relname FROM pg_catalog.pg_class c WHERE c.relkind = 'r' AND c.reltuples < 0 "
        "AND c.relnamespace = current_schema()::regnamespace AND c.relpages = 0 "
        "AND pg_catalog.pg_relation_size(c.oid) > 0 "
        "AND pg_catalog.pg_has_role(c.relowner, 'USAGE')");
    if (!tables || tables->isEmpty()) {
        return;
    }
    std::string names;
    for (tables->first(); !tables->eof(); tables->next()) {
        names += (names.empty() ? "" : ", ") + QuotedIdentifier(tables->field(0).toText());
    }
    (void)m_pg->run("ANALYZE (SKIP_LOCKED) " + names);
}

Status Connection::setServerSetting(const std::string &name, const std::string &value) {
    return m_pg ? m_pg->setSetting(name, value) : Status();
}

std::string Connection::serverSetting(const std::string &name) const {
    return m_pg ? m_pg->setting(name) : std::string();
}

}  // namespace corvane::store
