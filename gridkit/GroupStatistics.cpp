/*
 * Holds the SQL side of the group statistics: it maps declared field types to SQLite column types,
 * quotes identifiers and drives one run over a connection to the temporary file. The calls go in
 * order: open, copyToTempTable, buildGroupQuery with run, then dropGroupTable. Each run rebuilds
 * table grp from the grid's recordset, so the group-by query reads only that copy. Record values
 * enter through bound parameters, and field names and captions enter through QuoteIdentifier.
 */
#include "gridkit/GroupStatistics.h"

#include <algorithm>
#include <cctype>

#include "store/Connection.h"

namespace corvane::gridkit {

namespace {

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// The column type of `grp` for a field of the grid's dataset.
std::string columnTypeOf(const std::string &declaredType) {
    const std::string type = upper(declaredType);
    // Substrings of the upper-cased type are matched in order, INT first: BIGINT and INTEGER give
    // INTEGER, while NUMERIC(10,2), DECIMAL, DOUBLE and FLOAT give REAL. DATE and VARCHAR(20) fall
    // through to TEXT.
    if (type.find("INT") != std::string::npos)
        return "INTEGER";
    if (type.find("REAL") != std::string::npos || type.find("FLOA") != std::string::npos ||
        type.find("DOUB") != std::string::npos || type.find("NUM") != std::string::npos ||
        type.find("DEC") != std::string::npos)
        return "REAL";
    if (type.empty())
        return "";  // an expression column keeps whatever each value is
    return "TEXT";
}

}  // namespace

GroupFieldKind GroupKindOf(const std::string &declaredType) {
    // An INTEGER column is therefore grouped by, not summed.
    return columnTypeOf(declaredType) == "REAL" ? GroupFieldKind::Summary
                                                : GroupFieldKind::Grouping;
}

std::string TempDatabasePath(const std::string &programDir) {
    // An empty directory gives a bare file name, and a trailing slash is not doubled: /opt/app/
    // and /opt/app both give /opt/app/tmpgrp.mdb.
    if (programDir.empty())
        return "tmpgrp.mdb";
    return programDir.back() == '/' ? programDir + "tmpgrp.mdb" : programDir + "/tmpgrp.mdb";
}

// For example, my"col becomes "my""col".
std::string QuoteIdentifier(const std::string &name) {
    std::string out = "\"";
    for (const char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

GroupStatistics::GroupStatistics(std::unique_ptr<store::Connection> conn)
    : m_conn(std::move(conn)) {}

GroupStatistics::~GroupStatistics() = default;

Result<std::unique_ptr<GroupStatistics>> GroupStatistics::open(const std::string &path) {
    auto conn = store::Connection::openUnchecked(path, true);
    if (!conn)
        return Error{conn.error()};
    return std::unique_ptr<GroupStatistics>(new GroupStatistics(std::move(*conn)));
}

Status GroupStatistics::copyToTempTable(const store::Recordset &source,
                                        const CopyProgress &progress) {
    store::Connection &db = *m_conn;
    // The table name is bound as a parameter. Any earlier grp is dropped so that the CREATE TABLE
    // below does not fail.
    auto exists =
        db.scalar("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?", {"grp"});
    if (!exists)
        return Error{exists.error()};
    if (exists->toInt() > 0) {
        if (Status st = db.execute("DROP TABLE grp"); !st)
            return st;
    }

    const auto &columns = source.columns();
    // With no columns the CREATE TABLE would have an empty column list, so the copy stops here.
    if (columns.empty())
        return Error{"没有可复制的列"};
    // Both statements are built in one pass, giving the insert one placeholder per column in the
    // same order. Columns name (VARCHAR) and amt (DECIMAL) give CREATE TABLE grp ("name" TEXT,
    // "amt" REAL) and INSERT INTO grp VALUES (?, ?).
    std::string create = "CREATE TABLE grp (";
    std::string insert = "INSERT INTO grp VALUES (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) {
            create += ", ";
            insert += ", ";
        }
        create += QuoteIdentifier(columns[i].name);
        const std::string type = columnTypeOf(columns[i].type);
        if (!type.empty())
            create += " " + type;
        insert += "?";
    }
    create += ")";
    insert += ")";

    // The create and every insert share one transaction, which is committed only after the last
    // row.
    store::Transaction transaction(db);
    if (Status st = transaction.begin(); !st)
        return st;
    if (Status st = db.execute(create); !st)
        return st;
    const int total = source.recordCount();
    store::Params row(columns.size());
    for (int r = 0; r < total; ++r) {
        for (std::size_t c = 0; c < columns.size(); ++c)
            row[c] = source.valueAt(r, static_cast<int>(c));
        if (Status st = db.execute(insert, row); !st)
            return st;
        // Reports every 64 rows and on the last one: 130 records report 64, 128 and 130, while 0
        // records report nothing.
        if (progress && ((r + 1) % 64 == 0 || r + 1 == total))
            progress(r + 1, total);
    }
    return transaction.commit();
}

std::string GroupStatistics::buildGroupQuery(const std::vector<GroupColumn> &grouping,
                                             const std::vector<GroupColumn> &sums) {
    std::string select;
    for (const auto &column : grouping) {
        select +=
            QuoteIdentifier(column.fieldName) + " AS " + QuoteIdentifier(column.caption) + ",";
    }
    for (const auto &column : sums) {
        // For grouping {dept, 部门} and sums {amt, 金额} this gives select "dept" AS "部门",sum("amt")
        // AS "金额" from grp group by "dept".
        select += "sum(" + QuoteIdentifier(column.fieldName) + ") AS " +
                  QuoteIdentifier(column.caption) + ",";
    }
    // Removes the trailing comma left by the loops.
    if (!select.empty())
        select.pop_back();
    std::string groupBy;
    for (const auto &column : grouping)
        groupBy += QuoteIdentifier(column.fieldName) + ",";
    if (!groupBy.empty())
        groupBy.pop_back();
    return " select " + select + "\n from grp \n group by " + groupBy;
}

Result<store::Recordset> GroupStatistics::run(const std::string &statement) {
    return m_conn->query(statement);
}

Status GroupStatistics::dropGroupTable() {
    return m_conn->execute("DROP TABLE grp");
}

}  // namespace corvane::gridkit
