#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/Recordset.h"
#include "store/Result.h"

namespace corvane::store {
class Connection;
}

namespace corvane::gridkit {

// Which list of the group statistics dialog a column belongs to: texts, integers and dates are
// grouped by, decimal numbers are summed.
enum class GroupFieldKind { Grouping, Summary };

GroupFieldKind GroupKindOf(const std::string &declaredType);

// A column of the grid as the dialog lists it.
struct GroupColumn {
    std::string fieldName;
    std::string caption;
};

// The temporary database of the group statistics, in the program directory. It is a plain
// SQLite file without a password; the program's own database is never touched.
std::string TempDatabasePath(const std::string &programDir);

// An SQL identifier in double quotes with inner quotes doubled, so that any field name or title
// works as a column name and no text ever becomes part of a statement.
std::string QuoteIdentifier(const std::string &name);

// Called during the copy with the number of records copied and the number to copy.
using CopyProgress = std::function<void(int done, int total)>;

// The grouping of one run: the temporary database and the result read from it. The table `grp`
// stays until dropGroupTable() (the result window closes) or the next run.
class GroupStatistics final {
public:
    ~GroupStatistics();

    // Opens the temporary database, creating the file when it is missing.
    static Result<std::unique_ptr<GroupStatistics>> open(const std::string &path);

    // Copies the visible records of the dataset (under its filter, in its order) into table
    // `grp`: every field, with its name as column name and a column type by its kind. An earlier
    // `grp` (of a failed run) is dropped first.
    Status copyToTempTable(const store::Recordset &source, const CopyProgress &progress = {});

    // The group-by statement: the ticked grouping columns and the sums of the ticked summary
    // columns, named by their titles, grouped by the grouping columns in column order.
    static std::string buildGroupQuery(const std::vector<GroupColumn> &grouping,
                                       const std::vector<GroupColumn> &sums);

    // Runs the statement on `grp`.
    Result<store::Recordset> run(const std::string &statement);

    // Drops `grp`; fails when it is gone.
    Status dropGroupTable();

private:
    explicit GroupStatistics(std::unique_ptr<store::Connection> conn);
    std::unique_ptr<store::Connection> m_conn;
};

}  // namespace corvane::gridkit
