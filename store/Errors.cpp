/*
 * Turns SQLite result codes and errno values into reasons an operator reads. DatabaseReason
 * switches on the primary code and sends constraint failures to constraintReason, which uses the
 * extended code and takes table and column names from the engine's message through after(). Open
 * and I/O failures get the system reason appended by withSystem. Codes with no case fall back to
 * matching message text, then to a generic reason with the numeric code.
 */
#include "store/Errors.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace corvane::store {

namespace {

// The text after `prefix` in the message, or "" when the message does not start with it.
std::string after(std::string_view message, std::string_view prefix) {
    // substr clamps to the message's length, so a message shorter than the prefix simply fails to
    // match.
    if (message.substr(0, prefix.size()) != prefix) {
        return {};
    }
    return std::string(message.substr(prefix.size()));
}

// Any other declared type, such as NUMERIC, gets the generic wording.
std::string typeName(std::string_view type) {
    if (type == "TEXT") {
        return "文本";
    }
    if (type == "INTEGER" || type == "INT") {
        return "整数";
    }
    if (type == "REAL") {
        return "数值";
    }
    if (type == "BLOB") {
        return "二进制数据";
    }
    return "该类型的值";
}

// "cannot store TEXT value in INTEGER column 提交记录.评委序号"
std::string datatypeReason(std::string_view message) {
    // 10 and 8 are the lengths of " value in " and " column ". For "cannot store TEXT value in
    // INTEGER column 提交记录.评委序号", given is TEXT, wanted is INTEGER and column is 提交记录.评委序号. A
    // message without the expected prefix leaves rest empty, so both finds fail and the general
    // wording is used.
    const std::string rest = after(message, "cannot store ");
    const auto valueEnd = rest.find(" value in ");
    const auto columnAt = rest.find(" column ");
    if (valueEnd == std::string::npos || columnAt == std::string::npos || columnAt < valueEnd) {
        return "数据类型与列不符";
    }
    const std::string given = rest.substr(0, valueEnd);
    const std::string wanted = rest.substr(valueEnd + 10, columnAt - valueEnd - 10);
    const std::string column = rest.substr(columnAt + 8);
    return "列 " + column + " 只能存放" + typeName(wanted) + "，不能存放" + typeName(given);
}

std::string constraintReason(int code, std::string_view message) {
    switch (code) {
        case SQLITE_CONSTRAINT_DATATYPE:
            return datatypeReason(message);
        // If the message lacks the "UNIQUE constraint failed: " prefix, the column part is empty
        // and only the wording remains.
        case SQLITE_CONSTRAINT_UNIQUE:
        case SQLITE_CONSTRAINT_PRIMARYKEY:
            return "数据重复：" + after(message, "UNIQUE constraint failed: ") + " 已有相同的值";
        case SQLITE_CONSTRAINT_NOTNULL:
            return "缺少必须填写的值：" + after(message, "NOT NULL constraint failed: ");
        case SQLITE_CONSTRAINT_FOREIGNKEY:
            return "数据与其他表的记录不对应";
        case SQLITE_CONSTRAINT_TRIGGER:
            // A trigger's RAISE message is shown verbatim.
            return std::string(message);  // a trigger's own words
        default:
            return "数据不符合表的约束";
    }
}

// 0 means no system error, so nothing is added. Otherwise the reason goes in full-width
// parentheses.
std::string withSystem(std::string reason, int systemErrno) {
    if (systemErrno != 0) {
        reason += "（" + SystemReason(systemErrno) + "）";
    }
    return reason;
}

}  // namespace

// Flushed at once, so the line reaches the log even if the process ends soon after.
void LogDetail(const std::string &line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// EACCES and EPERM share one reason, and an unlisted number is shown with its value.
std::string SystemReason(int errnoValue) {
    switch (errnoValue) {
        case ENOENT:
            return "文件或文件夹不存在";
        case EACCES:
        case EPERM:
            return "没有访问权限";
        case EROFS:
            return "文件系统只读";
        case ENOSPC:
            return "磁盘空间不足";
        case EDQUOT:
            return "超出磁盘配额";
        case ENOTDIR:
            return "路径中有一项不是文件夹";
        case EISDIR:
            return "这是文件夹，不是文件";
        case ELOOP:
            return "符号链接层次太多";
        case ENAMETOOLONG:
            return "文件名太长";
        case EIO:
            return "磁盘读写出错";
        case EMFILE:
        case ENFILE:
            return "打开的文件太多";
        case EEXIST:
            return "文件已存在";
        case EBUSY:
            return "文件正被占用";
        case ENOMEM:
            return "内存不足";
        default:
            return "系统错误 " + std::to_string(errnoValue);
    }
}

std::string DatabaseReason(int extendedCode, std::string_view message, int systemErrno) {
    // The low byte of an extended code is its primary code. For example, SQLITE_CONSTRAINT_UNIQUE
    // (2067) & 0xff is 19, SQLITE_CONSTRAINT, while the extended code still goes on to
    // constraintReason.
    switch (extendedCode & 0xff) {
        case SQLITE_CONSTRAINT:
            return constraintReason(extendedCode, message);
        case SQLITE_CORRUPT:
            return "数据库文件已损坏";
        case SQLITE_NOTADB:
            return "不是数据库文件，或文件已损坏";
        case SQLITE_READONLY:
            return "数据库文件或其所在的文件夹是只读的，无法写入";
        case SQLITE_CANTOPEN:
            return withSystem("无法打开数据库文件", systemErrno);
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return "数据库正被其他程序写入，等待超时，请稍后再试";
        case SQLITE_FULL:
            return "磁盘空间不足，无法写入数据库";
        case SQLITE_IOERR:
            return withSystem("读写数据库文件时出错", systemErrno);
        case SQLITE_NOMEM:
            return "内存不足";
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return "没有访问数据库的权限";
        case SQLITE_TOOBIG:
            return "数据太长";
        case SQLITE_MISMATCH:
            return "数据类型不符";
        case SQLITE_INTERRUPT:
            return "操作被中断";
        case SQLITE_SCHEMA:
            return "数据库结构已改变，请重试";
        case SQLITE_PROTOCOL:
            return "数据库加锁出错，请重试";
        case SQLITE_RANGE:
            return "语句参数超出范围";
        default:
            break;
    }
    // Reached for primary codes with no case above. An empty name after the prefix counts as no
    // match.
    if (std::string table = after(message, "no such table: "); !table.empty()) {
        return "数据库缺少表：" + table;
    }
    if (std::string column = after(message, "no such column: "); !column.empty()) {
        return "数据库缺少列：" + column;
    }
    if (message.find("has no column named") != std::string_view::npos) {
        return "数据库的表缺少语句中的列";
    }
    if (message.find("too many SQL variables") != std::string_view::npos ||
        message.find("too many columns") != std::string_view::npos) {
        return "语句的列或参数太多";
    }
    // The last resort shows the full extended code, not just its low byte.
    return "数据库语句出错（错误码 " + std::to_string(extendedCode) + "）";
}

}  // namespace corvane::store
