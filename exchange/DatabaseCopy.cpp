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

// Tables that stay each database's own: the password verifier, the running sign-in pauses and
// the signed-in judges of one server, what the rooms' screens show at the moment (the last calls
// and the countdowns), and the trail (carried over on its own, see appendTrail).
const std::set<std::string> kNotCopied = {"corvane_security",    "corvane_signin_lock",
                                          "corvane_web_session", "corvane_call",
                                          "corvane_room_clock",  "corvane_audit"};

// The columns of a trail row, after its id: the content its digest covers.
constexpr const char *kTrailFields =
    "time_ms, interview, candidate, judge, kind, action, source, program, address, os_user, "
    "before, after";

// Keys of larger sets are checked in slices, so that no statement carries thousands of values.
constexpr std::size_t kKeysPerStatement = 200;

bool onServer(const Connection &conn) {
    return conn.engine() == store::Engine::Postgres;
}

// A column holding another table's record number: the link must point at the same row after a
// copy as before it.
struct Link {
    const char *table;
    const char *column;
    const char *target;
    const char *targetColumn;
};
// Which room received a web submission: its number in 提交记录.
const Link kLinks[] = {{"corvane_room_submission", "submission", "提交记录", "自动编号"}};

bool isLink(const std::string &table, const std::string &column) {
    return std::any_of(std::begin(kLinks), std::end(kLinks),
                       [&](const Link &l) { return table == l.table && column == l.column; });
}

struct TableShape {
    std::string name;
    std::vector<std::string> columns;  // copied, in the source's order
    std::string interviewColumn;       // 面试代号 or interview, when the table has one
    std::string numbered;              // the record number the database gives, when it has one
    std::string order;                 // what orders the rows alike on both ends
};

// How far the copy moves each table's record numbers (and the links to them): 0 keeps them, as
// in a fresh or emptied destination; a destination that already numbered rows in their range
// gets them after its own, in the same order and with the same gaps.
using Shifts = std::map<std::string, std::int64_t>;

// The amount each copied column's values move by (0 for all but numbers and links).
std::vector<std::int64_t> columnShifts(const TableShape &t, const Shifts &shifts) {
    std::vector<std::int64_t> out(t.columns.size(), 0);
    for (std::size_t c = 0; c < t.columns.size(); ++c) {
        std::string target;
        if (t.columns[c] == t.numbered) {
            target = t.name;
        }
        for (const Link &l : kLinks) {
            if (t.name == l.table && t.columns[c] == l.column) {
                target = l.target;
            }
        }
        if (auto it = shifts.find(target); it != shifts.end()) {
            out[c] = it->second;
        }
    }
    return out;
}

Value shifted(const Value &v, std::int64_t by) {
    return by == 0 || !v.isNumber() ? v : Value(v.toInt() + by);
}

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

// The column whose values the database numbers itself (the record number), in a list of one or
// none. Links to other tables' numbers are not the table's own number even where the engine
// numbers them too (a file's INTEGER PRIMARY KEY).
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
        TableShape shape{name, {}, {}, {}, {}};
        for (const auto &column : *all) {
            if (std::find(numbered->begin(), numbered->end(), column) != numbered->end() &&
                !isLink(name, column)) {
                shape.numbered = column;
            }
            if (isLink(name, column)) {
                shape.order = column;  // a link that is its table's key
            }
            if (column == "面试代号" || (column == "interview" && shape.interviewColumn.empty())) {
                shape.interviewColumn = column;
            }
            shape.columns.push_back(column);
        }
        // The record number, else a link that keys the table, else the order rows came in (a
        // server numbers the rows it is given in that order; a file too, unless its key is a
        // number given, as a link is).
        shape.order = !shape.numbered.empty() ? shape.numbered
                      : shape.order.empty()   ? std::string("rowid")
                                              : shape.order;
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

// Compares rows read back from the destination with the source's, in the same order, the source's
// numbers moved by `shifts` (one per column; none: all kept). Rows are counted from 1.
Status compareRows(const std::string &table, const std::vector<std::string> &columns,
                   const store::Recordset &source, const store::Recordset &copy,
                   const std::vector<std::int64_t> &shifts = {}) {
    if (source.recordCount() != copy.recordCount()) {
        return Error{"复制后核对不符：表 " + table + " 源有 " +
                     std::to_string(source.recordCount()) + " 行，目标读回 " +
                     std::to_string(copy.recordCount()) + " 行"};
    }
    for (int r = 0; r < source.recordCount(); ++r) {
        for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
            const auto at = static_cast<std::size_t>(c);
            const Value expected =
                shifted(source.valueAt(r, c), at < shifts.size() ? shifts[at] : 0);
            if (!sameValue(expected, copy.valueAt(r, c))) {
                return Error{"复制后核对不符：表 " + table + " 第 " + std::to_string(r + 1) +
                             " 行，列 " + columns[at] + "：源为 " + shown(expected) + "，目标为 " +
                             shown(copy.valueAt(r, c))};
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

// The smallest and largest of the values (NULL when there are none).
Result<std::pair<Value, Value>> range(Connection &conn, const std::string &table,
                                      const std::string &column) {
    auto rs = conn.query("SELECT min(" + column + "), max(" + column + ") FROM " + table);
    if (!rs) {
        return Error{rs.error()};
    }
    return std::pair<Value, Value>{rs->valueAt(0, 0), rs->valueAt(0, 1)};
}

// The numbers of `t` and of every link to them, over all the rows of the database.
Result<std::pair<Value, Value>> numbersInUse(Connection &conn, const TableShape &t) {
    auto whole = range(conn, t.name, t.numbered);
    for (const Link &l : kLinks) {
        if (!whole || t.name != l.target) {
            continue;
        }
        auto linked = range(conn, l.table, l.column);
        if (!linked) {
            return Error{linked.error()};
        }
        auto &[low, high] = *whole;
        if (!linked->first.isNull() && (low.isNull() || linked->first.toInt() < low.toInt())) {
            low = linked->first;
        }
        if (!linked->second.isNull() && (high.isNull() || linked->second.toInt() > high.toInt())) {
            high = linked->second;
        }
    }
    return whole;
}

// Keeps each table's record numbers where the destination has none from the lowest copied one
// up, and otherwise moves them, and every link to them, past the destination's largest.
Result<Shifts> planShifts(Connection &from, Connection &to, const std::vector<TableShape> &tables) {
    Shifts shifts;
    for (const auto &t : tables) {
        if (t.numbered.empty()) {
            continue;
        }
        auto source = numbersInUse(from, t);
        auto present = numbersInUse(to, t);
        if (!source || !present) {
            return Error{source ? present.error() : source.error()};
        }
        const Value &lowest = source->first;
        const Value &largest = present->second;
        shifts[t.name] = lowest.isNull() || largest.isNull() || largest.toInt() < lowest.toInt()
                             ? 0
                             : largest.toInt() - lowest.toInt() + 1;
    }
    return shifts;
}

// Copies one table's rows (its numbers moved by the plan) and reads them back for the comparison.
// `before` receives the destination's largest row number before the copy.
Result<std::int64_t> copyTable(Connection &from, Connection &to, const TableShape &t,
                               const Shifts &plan, std::int64_t &before) {
    const std::string list = joined(t.columns);
    auto rows = from.query("SELECT " + list + " FROM " + t.name + " ORDER BY " + t.order);
    if (!rows) {
        return Error{rows.error()};
    }
    auto largest = maxRowId(to, t.name);
    if (!largest) {
        return Error{largest.error()};
    }
    before = *largest;
    const auto shifts = columnShifts(t, plan);
    const std::string insert =
        "INSERT INTO " + t.name + " (" + list + ") VALUES (" + marks(t.columns.size()) + ")";
    std::vector<Params> values(static_cast<std::size_t>(rows->recordCount()),
                               Params(t.columns.size()));
    for (int r = 0; r < rows->recordCount(); ++r) {
        for (std::size_t c = 0; c < t.columns.size(); ++c) {
            values[static_cast<std::size_t>(r)][c] =
                shifted(rows->valueAt(r, static_cast<int>(c)), shifts[c]);
        }
    }
    if (Status st = to.executeMany(insert, values); !st) {
        return Error{"表 " + t.name + " 的行无法写入目标数据库：" + st.error()};
    }
    auto copy =
        to.query("SELECT " + list + " FROM " + t.name + " WHERE rowid > ? ORDER BY " + t.order,
                 {Value(before)});
    if (!copy) {
        return Error{copy.error()};
    }
    if (Status st = compareRows(t.name, t.columns, *rows, *copy, shifts); !st) {
        return Error{st.error()};
    }
    return static_cast<std::int64_t>(rows->recordCount());
}

// Every link of the copied rows leads to a row with the same content as in the source (or, as
// in the source, to none).
Status compareLinks(Connection &from, Connection &to, const std::vector<TableShape> &tables,
                    const Shifts &plan, const std::map<std::string, std::int64_t> &before) {
    for (const Link &l : kLinks) {
        const auto target = std::find_if(tables.begin(), tables.end(),
                                         [&](const TableShape &t) { return t.name == l.target; });
        const auto linking = std::find_if(tables.begin(), tables.end(),
                                          [&](const TableShape &t) { return t.name == l.table; });
        if (target == tables.end() || linking == tables.end()) {
            continue;
        }
        std::vector<std::string> fields;
        for (const auto &c : target->columns) {
            if (c != target->numbered) {
                fields.push_back("t." + c);
            }
        }
        const std::string select = "SELECT r." + std::string(l.column) + ", " + joined(fields) +
                                   " FROM " + l.table + " r LEFT JOIN " + l.target + " t ON t." +
                                   l.targetColumn + " = r." + l.column;
        const std::string order = " ORDER BY r." + linking->order;
        auto source = from.query(select + order);
        auto copy = to.query(select + " WHERE r.rowid > ?" + order, {Value(before.at(l.table))});
        if (!source || !copy) {
            return Error{source ? copy.error() : source.error()};
        }
        std::vector<std::string> names{l.column};
        for (const auto &f : fields) {
            names.push_back(std::string(l.target) + "." + f.substr(2));
        }
        std::vector<std::int64_t> shifts(names.size(), 0);
        shifts[0] = plan.count(l.target) ? plan.at(l.target) : 0;
        if (Status st = compareRows(l.table, names, *source, *copy, shifts); !st) {
            return Error{st.error()};
        }
    }
    return {};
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
    auto plan = planShifts(from, to, *tables);
    if (!plan) {
        return Error{plan.error()};
    }
    std::map<std::string, std::int64_t> before;
    for (const auto &t : *tables) {
        auto rows = copyTable(from, to, t, *plan, before[t.name]);
        if (!rows) {
            return Error{rows.error()};
        }
        report.tables.push_back({t.name, *rows});
    }
    if (Status st = compareLinks(from, to, *tables, *plan, before); !st) {
        return Error{st.error()};
    }
    // New rows (the next web submission) are numbered after the copied ones.
    if (Status st = store::ResyncRowNumbers(to); !st) {
        return Error{st.error()};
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
