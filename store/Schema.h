#pragma once

#include <string>

namespace corvane::store {

// Item-score columns of 考官打分 (positions 5 and up) and judge columns of 结构得分 (6 and up).
inline constexpr int kItemColumnCount = 100;
inline constexpr int kJudgeColumnCount = 30;

// Column positions reached by position.
inline constexpr int kJudgeScoreJudgeNoPos = 3;  // 考官打分.评委序号
inline constexpr int kJudgeScoreTotalPos = 4;    // 考官打分.面试总分
inline constexpr int kJudgeScoreFirstItemPos = 5;
inline constexpr int kItemTallyFinalPos = 3;  // 结构得分.最后得分
inline constexpr int kItemTallyHighPos = 4;
inline constexpr int kItemTallyLowPos = 5;
inline constexpr int kItemTallyJudgeBasePos = 5;  // judge n at 5 + n

// Marks a file as one of this program's databases (PRAGMA application_id).
inline constexpr int kApplicationId = 0x43525631;  // "CRV1"

// The statements that make every table of a new database.
const char *SchemaScript();
// The statements that add this system's own tables and indexes to a file that lacks them (files
// made by earlier versions); harmless on a file that has them.
const char *OwnAdditionsScript();

// The same tables on a database server (PostgreSQL): every table of SchemaScript() and
// OwnAdditionsScript() with the server's types and a last column `rowid`, and the server's own
// triggers (deleting an interview, the audit trail).
std::string ServerSchemaScript();
// What a server database made by an earlier version lacks; harmless on one that has it.
std::string ServerOwnAdditionsScript();

// Name of the item column k (1-based) of 考官打分 and of the judge column n of 结构得分.
const char *ItemColumnName(int k);
const char *JudgeColumnName(int n);

}  // namespace corvane::store
