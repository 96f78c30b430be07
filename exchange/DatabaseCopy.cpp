#include "exchange/DatabaseCopy.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "store/Audit.h"
#include "store/Database.h"
#include "store/Transaction.h"
#include "store/Value.h"

namespace corvane::exchange {

namespace {

using store::Connection;
using store::Params;
using store::Value;

// Tables that stay each database's own: the password verifier, the running sign-in pauses of
// one server's judges, what the rooms' screens show at the moment (the last calls and the
// countdowns), and the trail (carried over on its own, see appendTrail).
const std::set<std::string> kNotCopied = {"corvane_security", "corvane_signin_lock", "corvane_call",
                                          "corvane_room_clock", "corvane_audit"};

// The columns of a trail row, after its id: the content its digest covers.
constexpr const char *kTrailFields =
    "time_ms, interview, candidate, judge, kind, action, source, program, address, os_user, "
    "before, after";

// Keys of larger sets are checked in slices, so that no statement carries thousands of values.
constexpr std::size_t kKeysPerStatement = 200;

bool onServer(const Connection &conn) {
    return conn.engine() == store::Engine::Postgres;
}

struct TableShape {
    std::string name;
    std::vector<std::string> columns;  // copied, in the source's order
    std::string interviewColumn;       // 面试代号 or interview, when the table has one
};

std::string joined(const std::vector<std::string> &items, const char *separator = ", ") {
    std::string out;
    for (const auto &item : items) {
        out += (out.empty() ? "" : separator) + item;
    }
    return out;
}

std::string marks(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += i ? ", ?" : "?";
    }
    return out;
}

Result<std::vector<std::string>> firstColumn(Connection &conn, const std::string &sql,
                                             const Params &params = {}) {
    auto rs = conn.query(sql, params);
    if (!rs) {
        return Error{rs.error()};
    }
    std::vector<std::string> out;
    for (int r = 0; r < rs->recordCount(); ++r) {
        out.push_back(rs->valueAt(r, 0).toText());
    }
    return out;
}

Result<std::vector<std::string>> tableNames(Connection &conn) {
    if (onServer(conn)) {
        return firstColumn(conn,
                           "SELECT table_name::text FROM information_schema.tables WHERE "
                           "table_schema = current_schema() AND table_type = 'BASE TABLE' ORDER "
                           "BY table_name");
    }
    return firstColumn(conn,
                       "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                       "'sqlite_%' ORDER BY name");
}

// Columns whose values each database numbers itself (record numbers): never copied, so that a
// destination that already holds rows numbers the new ones after its own, in the source's order.
Result<std::vector<std::string>> numberedColumns(Connection &conn, const std::string &table) {
    if (onServer(conn)) {
        return firstColumn(
            conn,
            "SELECT column_name::text FROM information_schema.columns WHERE table_schema "
            "= current_schema() AND table_name = ? AND column_name <> 'rowid' AND "
            "(is_identity = 'YES' OR column_default LIKE 'nextval(%')",
            {table});
    }
    // An INTEGER PRIMARY KEY of its own is the row's number.
    return firstColumn(conn,
                       "SELECT name FROM pragma_table_info(?) WHERE pk = 1 AND upper(type) = "
                       "'INTEGER' AND (SELECT count(*) FROM pragma_table_info(?) WHERE pk > 0) = 1",
                       {table, table});
}

Result<std::vector<std::string>> columnNames(Connection &conn, const std::string &table) {
    auto rs = conn.query("SELECT * FROM " + table + " LIMIT 0");
    if (!rs) {
        return Error{rs.error()};
    }
    std::vector<std::string> out;
    for (const auto &column : rs->columns()) {
        out.push_back(column.name);
    }
    return out;
}

// The tables of the source to copy, with the columns that carry data; 面试名称 first, so that
// a reader of a half-made copy (there is none: one transaction) would find the interview first.
Result<std::vector<TableShape>> copiedTables(Connection &from) {
    auto names = tableNames(from);
    if (!names) {
        return Error{names.error()};
    }
    std::stable_partition(names->begin(), names->end(),
                          [](const std::string &n) { return n == "面试名称"; });
    std::vector<TableShape> shapes;
    for (const auto &name : *names) {
        if (kNotCopied.count(name) != 0) {
            continue;
        }
        auto all = columnNames(from, name);
        auto numbered = numberedColumns(from, name);
        if (!all || !numbered) {
            return Error{all ? numbered.error() : all.error()};
        }
        TableShape shape{name, {}, {}};
        for (const auto &column : *all) {
            if (std::find(numbered->begin(), numbered->end(), column) != numbered->end()) {
                continue;
            }
            if (column == "面试代号" || (column == "interview" && shape.interviewColumn.empty())) {
                shape.interviewColumn = column;
            }
            shape.columns.push_back(column);
        }
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

// Two stored values are the same when both are empty, both the same number (an integer and a
// real of equal value alike: engines differ in how they hand back whole numbers) or the same text.
bool sameValue(const Value &a, const Value &b) {
    if (a.isNull() || b.isNull()) {
        return a.isNull() && b.isNull();
    }
    if (a.isNumber() && b.isNumber()) {
        return a.toDouble() == b.toDouble();
    }
    return a.isText() && b.isText() && a.textView() == b.textView();
}

std::string shown(const Value &v) {
    return v.isNull() ? std::string("(空)") : "“" + v.toText() + "”";
}

// Compares rows read back from the destination with the source's, in the same order. `firstRow`
// numbers the rows in the message (1 = the table's first copied row).
Status compareRows(const std::string &table, const std::vector<std::string> &columns,
                   const store::Recordset &source, const store::Recordset &copy) {
    if (source.recordCount() != copy.recordCount()) {
        return Error{"复制后核对不符：表 " + table + " 源有 " +
                     std::to_string(source.recordCount()) + " 行，目标读回 " +
                     std::to_string(copy.recordCount()) + " 行"};
    }
    for (int r = 0; r < source.recordCount(); ++r) {
        for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
            if (!sameValue(source.valueAt(r, c), copy.valueAt(r, c))) {
                return Error{"复制后核对不符：表 " + table + " 第 " + std::to_string(r + 1) +
                             " 行，列 " + columns[static_cast<std::size_t>(c)] + "：源为 " +
                             shown(source.valueAt(r, c)) + "，目标为 " + shown(copy.valueAt(r, c))};
            }
        }
    }
    return {};
}

Result<std::int64_t> maxRowId(Connection &conn, const std::string &table,
                              const char *column = "rowid") {
    auto v = conn.scalar(std::string("SELECT max(") + column + ") FROM " + table);
    if (!v) {
        return Error{v.error()};
    }
    return v->isNull() ? std::int64_t{0} : v->toInt();
}

// Refuses rows the destination already holds: any row of an interview being copied, and any
// person key (unique over the whole database) already taken.
Status checkClashes(Connection &from, Connection &to, const std::vector<TableShape> &tables,
                    const std::vector<std::string> &interviews) {
    std::vector<std::string> clashes;
    for (const auto &t : tables) {
        if (t.interviewColumn.empty() || interviews.empty()) {
            continue;
        }
        Params params(interviews.begin(), interviews.end());
        auto rs = to.query("SELECT " + t.interviewColumn + ", count(*) FROM " + t.name + " WHERE " +
                               t.interviewColumn + " IN (" + marks(interviews.size()) +
                               ") GROUP BY " + t.interviewColumn + " ORDER BY " + t.interviewColumn,
                           params);
        if (!rs) {
            return Error{rs.error()};
        }
        for (int r = 0; r < rs->recordCount(); ++r) {
            clashes.push_back("面试代号 " + rs->valueAt(r, 0).toText() + " 在表 " + t.name +
                              " 已有 " + rs->valueAt(r, 1).toText() + " 行");
        }
    }
    auto keys = firstColumn(from, "SELECT 自动编号 FROM 评委考生 ORDER BY 自动编号");
    if (!keys) {
        return Error{keys.error()};
    }
    for (std::size_t at = 0; at < keys->size(); at += kKeysPerStatement) {
        const auto end = std::min(keys->size(), at + kKeysPerStatement);
        Params params(keys->begin() + static_cast<std::ptrdiff_t>(at),
                      keys->begin() + static_cast<std::ptrdiff_t>(end));
        auto rs = to.query("SELECT 自动编号, 面试代号 FROM 评委考生 WHERE 自动编号 IN (" +
                               marks(end - at) + ") ORDER BY 自动编号",
                           params);
        if (!rs) {
            return Error{rs.error()};
        }
        for (int r = 0; r < rs->recordCount(); ++r) {
            clashes.push_back("人员编号 " + rs->valueAt(r, 0).toText() + " 已属于面试代号 " +
                              rs->valueAt(r, 1).toText());
        }
    }
    if (clashes.empty()) {
        return {};
    }
    constexpr std::size_t kShown = 10;
    std::string text = "目标数据库已有要复制的数据，未复制任何行：";
    for (std::size_t i = 0; i < std::min(kShown, clashes.size()); ++i) {
        text += (i ? "；" : "") + clashes[i];
    }
    if (clashes.size() > kShown) {
        text += "；等共 " + std::to_string(clashes.size()) + " 处";
    }
    text += "。同一面试其他考场的成绩请用数据包导入合并。";
    return Error{text};
}

// Copies one table's rows and reads them back for the comparison.
Result<std::int64_t> copyTable(Connection &from, Connection &to, const TableShape &t) {
    const std::string list = joined(t.columns);
    auto rows = from.query("SELECT " + list + " FROM " + t.name + " ORDER BY rowid");
    if (!rows) {
        return Error{rows.error()};
    }
    auto before = maxRowId(to, t.name);
    if (!before) {
        return Error{before.error()};
    }
    const std::string insert =
        "INSERT INTO " + t.name + " (" + list + ") VALUES (" + marks(t.columns.size()) + ")";
    Params values(t.columns.size());
    for (int r = 0; r < rows->recordCount(); ++r) {
        for (std::size_t c = 0; c < t.columns.size(); ++c) {
            values[c] = rows->valueAt(r, static_cast<int>(c));
        }
        if (Status st = to.execute(insert, values); !st) {
            return Error{"表 " + t.name + " 第 " + std::to_string(r + 1) +
                         " 行无法写入目标数据库：" + st.error()};
        }
    }
    auto copy = to.query("SELECT " + list + " FROM " + t.name + " WHERE rowid > ? ORDER BY rowid",
                         {Value(*before)});
    if (!copy) {
        return Error{copy.error()};
    }
    if (Status st = compareRows(t.name, t.columns, *rows, *copy); !st) {
        return Error{st.error()};
    }
    return static_cast<std::int64_t>(rows->recordCount());
}

// Carries the source's trail over: the same rows, in the same order, chained on in the
// destination (a fresh destination gets the very same ids and digests), then checked.
Result<std::int64_t> appendTrail(Connection &from, Connection &to) {
    auto check = store::VerifyAuditTrail(from);
    if (!check) {
        return Error{"无法读取源数据库的分数修改记录：" + check.error()};
    }
    if (check->brokenId) {
        return Error{"源数据库的分数修改记录已被改动（第 " + std::to_string(*check->brokenId) +
                     " 条校验不符），不复制：请先用 vitrel-db verify-audit 核查"};
    }
    if (check->rows == 0) {
        return std::int64_t{0};
    }
    auto snapshot = store::TakeAuditSnapshot(from);
    if (!snapshot) {
        return Error{snapshot.error()};
    }
    auto before = maxRowId(to, "corvane_audit", "id");
    if (!before) {
        return Error{before.error()};
    }
    if (Status st = store::AppendAuditRows(to, snapshot->rows); !st) {
        return Error{"无法写入分数修改记录：" + st.error()};
    }
    const std::string select = std::string("SELECT ") + kTrailFields + " FROM corvane_audit";
    auto source = from.query(select + " ORDER BY id");
    auto copy = to.query(select + " WHERE id > ? ORDER BY id", {Value(*before)});
    if (!source || !copy) {
        return Error{source ? copy.error() : source.error()};
    }
    std::vector<std::string> fields;
    for (const auto &c : source->columns()) {
        fields.push_back(c.name);
    }
    if (Status st = compareRows("corvane_audit", fields, *source, *copy); !st) {
        return Error{st.error()};
    }
    return static_cast<std::int64_t>(source->recordCount());
}

// Reads the source in one consistent state while others may write to it.
class ReadSnapshot final {
public:
    explicit ReadSnapshot(Connection &conn) : m_conn(conn) {}
    ~ReadSnapshot() {
        if (m_open) {
            (void)m_conn.execute("COMMIT");
        }
    }
    ReadSnapshot(const ReadSnapshot &) = delete;
    ReadSnapshot &operator=(const ReadSnapshot &) = delete;
    Status begin() {
        Status st =
            m_conn.execute(onServer(m_conn) ? "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY"
                                            : "BEGIN DEFERRED");
        m_open = st.ok();
        return st;
    }

private:
    Connection &m_conn;
    bool m_open = false;
};

Result<CopyReport> copyInTransaction(Connection &from, Connection &to, CopyMode mode) {
    auto tables = copiedTables(from);
    if (!tables) {
        return Error{tables.error()};
    }
    auto interviews = firstColumn(from, "SELECT 面试代号 FROM 面试名称 ORDER BY 面试代号");
    if (!interviews) {
        return Error{interviews.error()};
    }
    auto present = tableNames(to);
    if (!present) {
        return Error{present.error()};
    }
    for (const auto &t : *tables) {
        if (std::find(present->begin(), present->end(), t.name) == present->end()) {
            return Error{"目标数据库没有表 " + t.name + "（请用本版本的 vitrel-db create 建立）"};
        }
    }
    store::Transaction tx(to);
    if (Status st = tx.begin(); !st) {
        return Error{st.error()};
    }
    CopyReport report;
    report.interviews = *interviews;
    if (mode == CopyMode::Replace) {
        for (const auto &t : *tables) {
            if (Status st = to.execute("DELETE FROM " + t.name); !st) {
                return Error{st.error()};
            }
        }
    } else {
        if (Status st = checkClashes(from, to, *tables, *interviews); !st) {
            return Error{st.error()};
        }
        auto trail = appendTrail(from, to);
        if (!trail) {
            return Error{trail.error()};
        }
        report.auditRows = *trail;
    }
    for (const auto &t : *tables) {
        auto rows = copyTable(from, to, t);
        if (!rows) {
            return Error{rows.error()};
        }
        report.tables.push_back({t.name, *rows});
    }
    auto whole = store::VerifyAuditTrail(to);
    if (!whole || whole->brokenId) {
        return Error{"复制后目标数据库的分数修改记录校验不符" +
                     (whole ? std::string() : "：" + whole.error())};
    }
    if (Status st = tx.commit(); !st) {
        return Error{st.error()};
    }
    return report;
}

void removeDatabaseFile(const std::string &path) {
    std::error_code ec;
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::remove(path + suffix, ec);
    }
}

}  // namespace

Result<CopyReport> CopyRowsChecked(Connection &from, Connection &to, CopyMode mode) {
    ReadSnapshot snapshot(from);
    if (Status st = snapshot.begin(); !st) {
        return Error{"无法读取源数据库：" + st.error()};
    }
    std::optional<store::AuditScope> scope;
    if (mode == CopyMode::AddRefusingClashes) {
        scope.emplace(to, kAuditDatabaseCopy);
    }
    return copyInTransaction(from, to, mode);
}

bool OnServer(const Connection &conn) {
    return onServer(conn);
}

Status CopyToNewFile(Connection &from, const std::string &destination,
                     const std::string &password) {
    if (std::filesystem::exists(destination)) {
        return Error{"文件已存在，不会覆盖：" + destination};
    }
    if (Status st = store::CreateDatabase(destination, password); !st) {
        return st;
    }
    Status result;
    {
        auto dest = store::OpenDatabase(destination, password);
        if (!dest) {
            result = Error{dest.error()};
        } else if (auto copied = CopyRowsChecked(from, **dest); !copied) {
            result = Error{copied.error()};
        }
    }
    if (!result) {
        removeDatabaseFile(destination);
    }
    return result;
}

Result<CopyReport> CopyDatabaseLocation(const std::string &from, const std::string &to,
                                        const std::string &password) {
    if (from == to) {
        return Error{"源与目标是同一个数据库"};
    }
    auto source = Connection::openReadOnly(from, password);
    if (!source) {
        return Error{"无法打开源数据库：" + source.error()};
    }
    const bool makeFile = !store::IsServerLocation(to) && !std::filesystem::exists(to);
    if (makeFile) {
        if (Status st = store::CreateDatabase(to, password); !st) {
            return Error{st.error()};
        }
    }
    Result<CopyReport> report = Error{""};
    {
        auto dest = store::OpenDatabase(to, password);
        if (!dest) {
            report = Error{"无法打开目标数据库：" + dest.error()};
        } else {
            report = CopyRowsChecked(**source, **dest);
        }
    }
    if (!report && makeFile) {
        removeDatabaseFile(to);
    }
    return report;
}

}  // namespace corvane::exchange
