/*
 * Builds parameterised INSERT and UPDATE statements from one row of a package record set. Column
 * names are quoted and spliced into the SQL, while each value is bound as a parameter. Both start
 * at column `from`, so callers can leave out leading columns. Both take their values through cell,
 * so a given interview code replaces the row's 面试代号.
 */
#include "exchange/PackageRows.h"

#include <vector>

#include "store/Utility.h"

using corvane::store::Connection;
using corvane::store::Params;
using corvane::store::Recordset;
using corvane::store::Value;

namespace corvane::exchange {

namespace {

std::string join(const std::vector<std::string> &parts, const std::string &sep) {
    std::string s;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        s += (i ? sep : "") + parts[i];
    }
    return s;
}

// The package row's value of column c; the interview code is `code` when one is given.
Value cell(const Recordset &rs, int row, int c, const std::string &code) {
    // The column is found by name, so the override applies wherever 面试代号 sits. An empty code keeps
    // the package's own value.
    if (!code.empty() && rs.columns()[static_cast<std::size_t>(c)].name == "面试代号") {
        return Value(code);
    }
    return rs.valueAt(row, c);
}

}  // namespace

Status insertPackageRow(Connection &conn, const std::string &table, const Recordset &rs, int row,
                        int from, const std::string &code) {
    std::vector<std::string> names, marks;
    Params values;
    for (int c = from; c < rs.fieldCount(); ++c) {
        names.push_back(store::QuotedIdentifier(rs.columns()[static_cast<std::size_t>(c)].name));
        marks.emplace_back("?");
        values.push_back(cell(rs, row, c, code));
    }
    return conn.execute("INSERT INTO " + store::QuotedIdentifier(table) + " (" + join(names, ",") +
                            ") VALUES (" + join(marks, ",") + ")",
                        values);
}

Result<int> updatePackageRow(Connection &conn, const std::string &table, const Recordset &rs,
                             int row, int from, const std::string &where, const Params &whereValues,
                             const std::string &code) {
    std::vector<std::string> sets;
    Params values;
    for (int c = from; c < rs.fieldCount(); ++c) {
        sets.push_back(store::QuotedIdentifier(rs.columns()[static_cast<std::size_t>(c)].name) +
                       "=?");
        values.push_back(cell(rs, row, c, code));
    }
    // The SET values are bound first and the WHERE values after them, matching the order of the ?
    // marks in the finished statement; whereValues must supply exactly the marks in `where`.
    values.insert(values.end(), whereValues.begin(), whereValues.end());
    auto st = conn.execute(
        "UPDATE " + store::QuotedIdentifier(table) + " SET " + join(sets, ",") + " WHERE " + where,
        values);
    if (!st) {
        return Error{st.error()};
    }
    // The change count is read right after the update, so 0 tells the caller that no row matched
    // and it may insert instead.
    return conn.changes();
}

}  // namespace corvane::exchange
