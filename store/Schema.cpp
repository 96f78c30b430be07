/*
 * Holds the SQL text of the database's tables and joins it into the scripts the rest of the store
 * runs. kSchema makes the data tables of a new SQLite file. kOwnAdditions, followed by the rooms',
 * draws', screens' and audit pieces, adds this system's own tables and can run again on a file
 * that has them. The server scripts pass the same table text through TranslateSchemaForServer and
 * then append PL/pgSQL trigger text as it stands. ItemColumnName and JudgeColumnName map 1-based
 * numbers onto the fixed column names.
 */
#include "store/Schema.h"

#include <string>

#include "store/Audit.h"
#include "store/Draws.h"
#include "store/PgSession.h"
#include "store/RoomScreens.h"
#include "store/Rooms.h"

namespace corvane::store {

namespace {

// This system's own tables and indexes that files made by earlier versions may lack; every
// statement may run again on a file that has them.
const char *const kOwnAdditions =
    R"SQL(CREATE INDEX IF NOT EXISTS 提交记录_评委 ON 提交记录 (面试代号, 评委序号, 考生序号);
-- Wrong sign-in tries on the judges' pages, shared by the web server and the desktop program:
-- judge > 0 counts one judge's tries from one address, judge 0 (interview '') all tries from
-- the address. Times are milliseconds since 1970 (UTC).
CREATE TABLE IF NOT EXISTS corvane_signin_lock (
    interview TEXT NOT NULL,
    judge INTEGER NOT NULL,
    address TEXT NOT NULL,
    failures INTEGER NOT NULL,
    last_ms INTEGER NOT NULL,
    until_ms INTEGER NOT NULL,
    PRIMARY KEY (interview, judge, address)
) STRICT;
-- Judge-divergence review: the largest distance, in points, a judge's total may lie from the mean
-- of the other judges' totals. An interview without a row has the review off. Kept beside
-- 面试名称 so that table keeps the columns other rooms' packages copy by position.
CREATE TABLE IF NOT EXISTS corvane_review_setting (
    interview TEXT NOT NULL PRIMARY KEY,
    max_distance REAL NOT NULL
) STRICT;
CREATE TRIGGER IF NOT EXISTS corvane_review_setting_删除 AFTER DELETE ON 面试名称 BEGIN
    DELETE FROM corvane_review_setting WHERE interview = OLD.面试代号;
END;
-- The key of every web submission, made when the judge's form was served (or by the web
-- component for a page that sends none), and the 提交记录 row it was stored as: a form sent again
-- (a lost answer, a commit whose outcome was unknown) is found here and stored only once.
CREATE TABLE IF NOT EXISTS corvane_submission_key (
    submission_key TEXT NOT NULL PRIMARY KEY,
    interview TEXT NOT NULL,
    submission INTEGER NOT NULL
) STRICT;
CREATE TRIGGER IF NOT EXISTS corvane_submission_key_删除 AFTER DELETE ON 面试名称 BEGIN
    DELETE FROM corvane_submission_key WHERE interview = OLD.面试代号;
END;
-- Signed-in judges of the web server, kept across its restarts: the session token only as its
-- SHA-256 digest, so that the table lets nobody sign in; last_ms (milliseconds since 1970, UTC) is
-- the last use as last written, at most a minute behind the real one.
CREATE TABLE IF NOT EXISTS corvane_web_session (
    token_digest TEXT NOT NULL PRIMARY KEY,
    interview TEXT NOT NULL,
    judge INTEGER NOT NULL,
    judge_key TEXT NOT NULL,
    last_ms INTEGER NOT NULL
) STRICT;
CREATE TRIGGER IF NOT EXISTS corvane_web_session_删除 AFTER DELETE ON 面试名称 BEGIN
    DELETE FROM corvane_web_session WHERE interview = OLD.面试代号;
END;
)SQL";

// These are plain CREATE statements without IF NOT EXISTS, so they run only on an empty file.
// Column order is relied on by position. In 考官打分, 自动编号, 面试代号, 考生序号, 评委序号 and 面试总分 sit at positions
// 0 to 4, so 结构1 lands at kJudgeScoreFirstItemPos 5. In 结构得分, 最后得分 is at 3, 最高分 at 4, 最低分 at 5,
// and 评委n at 5 + n, e.g. 评委1 at 6. A column inserted ahead of these shifts every such position.
// The closing trigger clears eight tables; the own tables get their triggers in kOwnAdditions.
const char *const kSchema = R"SQL(CREATE TABLE 面试名称 (
    面试代号 TEXT NOT NULL PRIMARY KEY,
    面试名称 TEXT,
    占分比 INTEGER,
    笔试比 INTEGER,
    允许网页 TEXT,
    成绩类型 TEXT
) STRICT;
CREATE TABLE 结构字段 (
    面试代号 TEXT NOT NULL,
    序号 INTEGER,
    显示名称 TEXT,
    占分比 REAL
) STRICT;
CREATE INDEX 结构字段_面试 ON 结构字段 (面试代号, 序号);
CREATE TABLE 评委考生 (
    自动编号 TEXT NOT NULL UNIQUE,
    面试代号 TEXT NOT NULL,
    类别 TEXT,
    考试科目 TEXT,
    序号 INTEGER,
    姓名 TEXT,
    面试得分 REAL
) STRICT;
CREATE INDEX 评委考生_面试 ON 评委考生 (面试代号, 类别, 考试科目, 序号, 自动编号);
CREATE TABLE 考生得分 (
    自动编号 INTEGER PRIMARY KEY AUTOINCREMENT,
    面试代号 TEXT NOT NULL,
    考生序号 TEXT NOT NULL,
    笔试得分 REAL,
    最后得分 REAL,
    最高分 REAL,
    最低分 REAL,
    排名 INTEGER,
    总成绩 REAL,
    总排名 INTEGER,
    结构得分 REAL,
    结构总成绩 REAL,
    结构排名 INTEGER,
    结构总排名 INTEGER
) STRICT;
CREATE UNIQUE INDEX 考生得分_考生 ON 考生得分 (面试代号, 考生序号);
CREATE TABLE 考官打分 (
    自动编号 INTEGER PRIMARY KEY AUTOINCREMENT,
    面试代号 TEXT NOT NULL,
    考生序号 TEXT NOT NULL,
    评委序号 INTEGER,
    面试总分 REAL,
    结构1 REAL,
    结构2 REAL,
    结构3 REAL,
    结构4 REAL,
    结构5 REAL,
    结构6 REAL,
    结构7 REAL,
    结构8 REAL,
    结构9 REAL,
    结构10 REAL,
    结构11 REAL,
    结构12 REAL,
    结构13 REAL,
    结构14 REAL,
    结构15 REAL,
    结构16 REAL,
    结构17 REAL,
    结构18 REAL,
    结构19 REAL,
    结构20 REAL,
    结构21 REAL,
    结构22 REAL,
    结构23 REAL,
    结构24 REAL,
    结构25 REAL,
    结构26 REAL,
    结构27 REAL,
    结构28 REAL,
    结构29 REAL,
    结构30 REAL,
    结构31 REAL,
    结构32 REAL,
    结构33 REAL,
    结构34 REAL,
    结构35 REAL,
    结构36 REAL,
    结构37 REAL,
    结构38 REAL,
    结构39 REAL,
    结构40 REAL,
    结构41 REAL,
    结构42 REAL,
    结构43 REAL,
    结构44 REAL,
    结构45 REAL,
    结构46 REAL,
    结构47 REAL,
    结构48 REAL,
    结构49 REAL,
    结构50 REAL,
    结构51 REAL,
    结构52 REAL,
    结构53 REAL,
    结构54 REAL,
    结构55 REAL,
    结构56 REAL,
    结构57 REAL,
    结构58 REAL,
    结构59 REAL,
    结构60 REAL,
    结构61 REAL,
    结构62 REAL,
    结构63 REAL,
    结构64 REAL,
    结构65 REAL,
    结构66 REAL,
    结构67 REAL,
    结构68 REAL,
    结构69 REAL,
    结构70 REAL,
    结构71 REAL,
    结构72 REAL,
    结构73 REAL,
    结构74 REAL,
    结构75 REAL,
    结构76 REAL,
    结构77 REAL,
    结构78 REAL,
    结构79 REAL,
    结构80 REAL,
    结构81 REAL,
    结构82 REAL,
    结构83 REAL,
    结构84 REAL,
    结构85 REAL,
    结构86 REAL,
    结构87 REAL,
    结构88 REAL,
    结构89 REAL,
    结构90 REAL,
    结构91 REAL,
    结构92 REAL,
    结构93 REAL,
    结构94 REAL,
    结构95 REAL,
    结构96 REAL,
    结构97 REAL,
    结构98 REAL,
    结构99 REAL,
    结构100 REAL
) STRICT;
CREATE INDEX 考官打分_考生 ON 考官打分 (面试代号, 考生序号, 评委序号);
CREATE TABLE 结构得分 (
    自动编号 INTEGER PRIMARY KEY AUTOINCREMENT,
    面试代号 TEXT NOT NULL,
    考生序号 TEXT NOT NULL,
    最后得分 REAL,
    最高分 REAL,
    最低分 REAL,
    评委1 REAL,
    评委2 REAL,
    评委3 REAL,
    评委4 REAL,
    评委5 REAL,
    评委6 REAL,
    评委7 REAL,
    评委8 REAL,
    评委9 REAL,
    评委10 REAL,
    评委11 REAL,
    评委12 REAL,
    评委13 REAL,
    评委14 REAL,
    评委15 REAL,
    评委16 REAL,
    评委17 REAL,
    评委18 REAL,
    评委19 REAL,
    评委20 REAL,
    评委21 REAL,
    评委22 REAL,
    评委23 REAL,
    评委24 REAL,
    评委25 REAL,
    评委26 REAL,
    评委27 REAL,
    评委28 REAL,
    评委29 REAL,
    评委30 REAL
) STRICT;
CREATE INDEX 结构得分_考生 ON 结构得分 (面试代号, 考生序号);
CREATE TABLE 提交记录 (
    自动编号 INTEGER PRIMARY KEY AUTOINCREMENT,
    面试代号 TEXT NOT NULL,
    考生序号 TEXT,
    评委序号 INTEGER,
    提交时间 TEXT,
    提交分数 TEXT,
    评委IP TEXT
) STRICT;
CREATE INDEX 提交记录_时间 ON 提交记录 (面试代号, 提交时间);
CREATE INDEX 提交记录_评委 ON 提交记录 (面试代号, 评委序号, 考生序号);
CREATE TABLE 显示成绩 (
    面试日期 TEXT,
    面试代号 TEXT NOT NULL,
    考生代号 TEXT NOT NULL,
    面试名称 TEXT,
    面试科目 TEXT,
    考生序号 INTEGER,
    平均分 REAL,
    结构分 REAL,
    是否显示 TEXT
) STRICT;
CREATE INDEX 显示成绩_考生 ON 显示成绩 (面试代号, 考生代号);
CREATE TABLE 导入导出 (
    自动编号 INTEGER PRIMARY KEY AUTOINCREMENT,
    面试代号 TEXT,
    面试名称 TEXT,
    考生序号 TEXT,
    考试科目 TEXT,
    序号 INTEGER,
    姓名 TEXT
) STRICT;
-- Deleting an interview deletes every row of it in every table.
CREATE TRIGGER 面试名称_删除 AFTER DELETE ON 面试名称 BEGIN
    DELETE FROM 结构字段 WHERE 面试代号 = OLD.面试代号;
    DELETE FROM 评委考生 WHERE 面试代号 = OLD.面试代号;
    DELETE FROM 考生得分 WHERE 面试代号 = OLD.面试代号;
    DELETE FROM 考官打分 WHERE 面试代号 = OLD.面试代号;
    DELETE FROM 结构得分 WHERE 面试代号 = OLD.面试代号;
    DELETE FROM 提交记录 WHERE 面试代号 = OLD.面试代号;
    DELETE FROM 显示成绩 WHERE 面试代号 = OLD.面试代号;
    DELETE FROM 导入导出 WHERE 面试代号 = OLD.面试代号;
END;
-- The password verifier of the file; not one of the data tables.
CREATE TABLE corvane_security (
    name TEXT NOT NULL PRIMARY KEY,
    value TEXT NOT NULL
) STRICT;
)SQL";

// Index k - 1 holds 结构k; the list must keep the 100 names and the order of 考官打分 in kSchema.
const char *const kItemNames[kItemColumnCount] = {
    "结构1",  "结构2",  "结构3",  "结构4",  "结构5",  "结构6",  "结构7",  "结构8",  "结构9",
    "结构10", "结构11", "结构12", "结构13", "结构14", "结构15", "结构16", "结构17", "结构18",
    "结构19", "结构20", "结构21", "结构22", "结构23", "结构24", "结构25", "结构26", "结构27",
    "结构28", "结构29", "结构30", "结构31", "结构32", "结构33", "结构34", "结构35", "结构36",
    "结构37", "结构38", "结构39", "结构40", "结构41", "结构42", "结构43", "结构44", "结构45",
    "结构46", "结构47", "结构48", "结构49", "结构50", "结构51", "结构52", "结构53", "结构54",
    "结构55", "结构56", "结构57", "结构58", "结构59", "结构60", "结构61", "结构62", "结构63",
    "结构64", "结构65", "结构66", "结构67", "结构68", "结构69", "结构70", "结构71", "结构72",
    "结构73", "结构74", "结构75", "结构76", "结构77", "结构78", "结构79", "结构80", "结构81",
    "结构82", "结构83", "结构84", "结构85", "结构86", "结构87", "结构88", "结构89", "结构90",
    "结构91", "结构92", "结构93", "结构94", "结构95", "结构96", "结构97", "结构98", "结构99",
    "结构100"};
// Index n - 1 holds 评委n; the list must match the 30 judge columns of 结构得分 in kSchema.
const char *const kJudgeNames[kJudgeColumnCount] = {
    "评委1",  "评委2",  "评委3",  "评委4",  "评委5",  "评委6",  "评委7",  "评委8",
    "评委9",  "评委10", "评委11", "评委12", "评委13", "评委14", "评委15", "评委16",
    "评委17", "评委18", "评委19", "评委20", "评委21", "评委22", "评委23", "评委24",
    "评委25", "评委26", "评委27", "评委28", "评委29", "评委30"};

// Deleting an interview deletes every row of it in every table (the server's form of the
// triggers 面试名称_删除 and corvane_review_setting_删除).
const char *const kServerTriggers = R"SQL(
CREATE OR REPLACE FUNCTION corvane_interview_deleted() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    DELETE FROM 结构字段 WHERE 面试代号 = OLD.面试代号;
    DELETE FROM 评委考生 WHERE 面试代号 = OLD.面试代号;
    DELETE FROM 考生得分 WHERE 面试代号 = OLD.面试代号;
    DELETE FROM 考官打分 WHERE 面试代号 = OLD.面试代号;
    DELETE FROM 结构得分 WHERE 面试代号 = OLD.面试代号;
    DELETE FROM 提交记录 WHERE 面试代号 = OLD.面试代号;
    DELETE FROM 显示成绩 WHERE 面试代号 = OLD.面试代号;
    DELETE FROM 导入导出 WHERE 面试代号 = OLD.面试代号;
    DELETE FROM corvane_review_setting WHERE interview = OLD.面试代号;
    DELETE FROM corvane_submission_key WHERE interview = OLD.面试代号;
    DELETE FROM corvane_web_session WHERE interview = OLD.面试代号;
    RETURN NULL;
END $$;
CREATE OR REPLACE TRIGGER 面试名称_删除 AFTER DELETE ON 面试名称
    FOR EACH ROW EXECUTE FUNCTION corvane_interview_deleted();
)SQL";

}  // namespace

// Builds a whole new server database. The data tables come first, then everything
// ServerOwnAdditionsScript adds, so the later trigger text follows the tables it deletes from.
std::string ServerSchemaScript() {
    return TranslateSchemaForServer(kSchema) + ServerOwnAdditionsScript();
}

// Table text (own additions, rooms, draws, screens) is translated together. The trigger pieces are
// appended untranslated after it, since they are already written for the server. kServerTriggers
// uses CREATE OR REPLACE, so running it again redefines the function and trigger instead of
// failing. Its one function clears the eight data tables plus corvane_review_setting,
// corvane_submission_key and corvane_web_session. The SQLite text spreads that work over four
// triggers. Its RETURN NULL is ignored, as for any AFTER row trigger.
std::string ServerOwnAdditionsScript() {
    return TranslateSchemaForServer(std::string(kOwnAdditions) + RoomTablesScript() +
                                    draw::DrawTablesScript() + screens::ScreenTablesScript()) +
           kServerTriggers + ServerRoomCleanupTriggerScript() +
           draw::ServerDrawCleanupTriggerScript() + AuditServerScript();
}

// Only kSchema. Of the corvane_ tables it makes just corvane_security; the others come from
// OwnAdditionsScript.
const char *SchemaScript() {
    return kSchema;
}

// The script is built on the first call and kept in a function-local static, so the returned
// pointer stays valid for the rest of the process; C++ runs that initialisation once even when
// calls race. Unlike the server path, it takes RoomCleanupTriggerScript and
// DrawCleanupTriggerScript rather than their server forms.
const char *OwnAdditionsScript() {
    static const std::string script = std::string(kOwnAdditions) + RoomTablesScript() +
                                      RoomCleanupTriggerScript() + draw::DrawTablesScript() +
                                      draw::DrawCleanupTriggerScript() +
                                      screens::ScreenTablesScript() + AuditSchemaScript();
    return script.c_str();
}

// k is 1-based and the caller keeps it in 1..kItemColumnCount. ItemColumnName(1) reads index 0 and
// gives 结构1.
const char *ItemColumnName(int k) {
    return kItemNames[k - 1];
}

// n is likewise kept in 1..kJudgeColumnCount. JudgeColumnName(3) gives 评委3, which sits at position
// kItemTallyJudgeBasePos + 3 = 8 of 结构得分.
const char *JudgeColumnName(int n) {
    return kJudgeNames[n - 1];
}

}  // namespace corvane::store
