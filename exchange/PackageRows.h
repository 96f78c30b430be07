#pragma once

#include <string>

#include "store/Connection.h"
#include "store/Recordset.h"
#include "store/Result.h"

// Helpers shared by the package export and import: package rows written into local tables.
namespace corvane::exchange {

inline constexpr const char *kCandidateKind = "考生";
inline constexpr const char *kJudgeKind = "评委";
// The candidates of the staging list, as a subquery.
inline const std::string kStagedKeys = "SELECT 考生序号 FROM 导入导出";

// Inserts one package row into the table, the columns from `from` on. A non-empty `code` replaces
// the row's 面试代号 (an import merged into a local interview of the same name).
Status insertPackageRow(store::Connection &conn, const std::string &table,
                        const store::Recordset &rs, int row, int from,
                        const std::string &code = {});

// Updates the rows matching `where` with the package row's columns from `from` on; the number of
// rows changed.
Result<int> updatePackageRow(store::Connection &conn, const std::string &table,
                             const store::Recordset &rs, int row, int from,
                             const std::string &where, const store::Params &whereValues,
                             const std::string &code);

}  // namespace corvane::exchange
