/*
 * Holds a snapshot of rows and lets callers browse it, edit it and save it. m_view lists the
 * indices of rows that pass the filter, in sort order, and m_pos is a position in that view, not
 * in m_rows. edit and insert copy a row into m_buffer and change the state. setField writes to the
 * buffer, post writes the buffer to the table by rowid and reads the row back, and remove deletes
 * the current row. Connection::openTable fills in the row ids, the connection and the table that
 * writing needs. toBytes and fromBytes give the snapshot a binary file form.
 */
#include "store/Recordset.h"
#include "store/Utility.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>

#include "store/Connection.h"

namespace corvane::store {

namespace {

// Reads out of range return a reference to this null, which stays valid.
const Value kNull;

// Numbers compare as numbers, texts as texts, NULL before everything.
int compareValues(const Value &a, const Value &b) {
    if (a.isNull() || b.isNull()) {
        return static_cast<int>(b.isNull()) - static_cast<int>(a.isNull());
    }
    if (a.isNumber() && b.isNumber()) {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const std::string x = a.toText(), y = b.toText();
    return x.compare(y) < 0 ? -1 : (x == y ? 0 : 1);
}

// Used by locate. Numbers match by value (1 and 1.0); otherwise the texts must match, so the
// integer 5 matches "5".
bool sameText(const Value &a, const Value &b) {
    if (a.isNumber() && b.isNumber()) {
        return a.toDouble() == b.toDouble();
    }
    return a.toText() == b.toText();
}

}  // namespace

Recordset::Recordset(std::vector<Column> columns, std::vector<std::vector<Value>> rows)
    : m_columns(std::move(columns)), m_rows(std::move(rows)) {
    rebuildView();
}

int Recordset::fieldIndex(const std::string &name) const {
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

const Value &Recordset::field(int index) const {
    if (index < 0 || index >= fieldCount()) {
        return kNull;
    }
    // While editing or inserting, reads come from the buffer, so unposted changes are visible.
    if (m_state != State::Browse) {
        return m_buffer[static_cast<std::size_t>(index)];
    }
    if (eof() || bof()) {
        return kNull;
    }
    return m_rows[static_cast<std::size_t>(m_view[static_cast<std::size_t>(m_pos)])]
                 [static_cast<std::size_t>(index)];
}

const Value &Recordset::field(const std::string &name) const {
    return field(fieldIndex(name));
}

const Value &Recordset::valueAt(int row, int column) const {
    if (row < 0 || row >= recordCount() || column < 0 || column >= fieldCount()) {
        return kNull;
    }
    return m_rows[static_cast<std::size_t>(m_view[static_cast<std::size_t>(row)])]
                 [static_cast<std::size_t>(column)];
}

// Needs a current record: m_pos must lie inside the view.
std::vector<Value> &Recordset::currentRow() {
    return m_rows[static_cast<std::size_t>(m_view[static_cast<std::size_t>(m_pos)])];
}

Status Recordset::edit() {
    if (!isEditable()) {
        return Error{"结果集只读，不能修改"};
    }
    if (eof() || bof()) {
        return Error{"没有当前记录"};
    }
    // Calling edit again, or during an insert, keeps the buffer as it is.
    if (m_state == State::Browse) {
        m_buffer = currentRow();
        m_state = State::Edit;
    }
    return {};
}

Status Recordset::insert() {
    if (!isEditable()) {
        return Error{"结果集只读，不能增加"};
    }
    // Starts from all nulls and drops any buffer that was not posted.
    m_buffer.assign(m_columns.size(), Value());
    m_state = State::Insert;
    return {};
}

Status Recordset::setField(int index, Value value) {
    if (index < 0 || index >= fieldCount()) {
        return Error{"没有这个字段"};
    }
    // Writing a field while browsing starts an edit of the current row, so it fails on a read-only
    // snapshot or when there is no current record.
    if (m_state == State::Browse) {
        if (Status st = edit(); !st) {
            return st;
        }
    }
    m_buffer[static_cast<std::size_t>(index)] = std::move(value);
    return {};
}

Status Recordset::setField(const std::string &name, Value value) {
    const int index = fieldIndex(name);
    if (index < 0) {
        return Error{"没有字段：" + name};
    }
    return setField(index, std::move(value));
}

void Recordset::cancel() {
    m_state = State::Browse;
    m_buffer.clear();
}

// On failure, the state and the buffer are kept, so the caller can post again or cancel.
Status Recordset::post() {
    if (m_state == State::Browse) {
        return {};
    }
    Status st = writeBack();
    if (st) {
        m_state = State::Browse;
        m_buffer.clear();
    }
    return st;
}

// An edit sends only the changed columns. With columns a, b and c and only b changed, it sends
// UPDATE t SET b = ? WHERE rowid = ? with (new b, rowid); with nothing changed, no statement is
// run. An insert leaves out null columns so that the table's defaults apply, and all nulls give
// DEFAULT VALUES.
Status Recordset::writeBack() {
    const std::string table = QuotedIdentifier(m_table);
    Params params;
    std::string sql;
    if (m_state == State::Edit) {
        const std::vector<Value> &old = currentRow();
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            if (!(m_buffer[i] == old[i])) {
                sql += (params.empty() ? "" : ", ") + QuotedIdentifier(m_columns[i].name) + " = ?";
                params.push_back(m_buffer[i]);
            }
        }
        if (params.empty()) {
            return {};
        }
        sql = "UPDATE " + table + " SET " + sql + " WHERE rowid = ?";
        params.emplace_back(
            m_rowIds[static_cast<std::size_t>(m_view[static_cast<std::size_t>(m_pos)])]);
    } else {
        std::string names, marks;
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            if (!m_buffer[i].isNull()) {
                names += (params.empty() ? "" : ", ") + QuotedIdentifier(m_columns[i].name);
                marks += params.empty() ? "?" : ", ?";
                params.push_back(m_buffer[i]);
            }
        }
        sql = params.empty() ? "INSERT INTO " + table + " DEFAULT VALUES"
                             : "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")";
    }
    if (Status st = m_conn->execute(sql, params); !st) {
        return st;
    }
    const std::int64_t rowId =
        m_state == State::Edit
            ? m_rowIds[static_cast<std::size_t>(m_view[static_cast<std::size_t>(m_pos)])]
            : m_conn->lastInsertRowId();
    // Read the row back, so the snapshot holds what the table stored (numbers from texts).
    auto fresh = m_conn->query("SELECT * FROM " + table + " WHERE rowid = ?", {rowId});
    if (!fresh) {
        return Error{fresh.error()};
    }
    // SELECT * gives the columns in the same order as openTable's columns without the rowid. If
    // the row cannot be found again, the buffer itself is stored.
    std::vector<Value> stored = fresh->isEmpty() ? m_buffer : fresh->m_rows.front();
    if (m_state == State::Edit) {
        currentRow() = std::move(stored);
    } else {
        // A new row goes at the end of the view, whatever the sort or filter, and becomes the
        // current record.
        m_rows.push_back(std::move(stored));
        m_rowIds.push_back(rowId);
        m_view.push_back(static_cast<int>(m_rows.size()) - 1);
        m_pos = recordCount() - 1;
    }
    return {};
}

Status Recordset::remove() {
    if (!isEditable()) {
        return Error{"结果集只读，不能删除"};
    }
    if (eof() || bof()) {
        return Error{"没有当前记录"};
    }
    const int index = m_view[static_cast<std::size_t>(m_pos)];
    if (Status st = m_conn->execute("DELETE FROM " + QuotedIdentifier(m_table) + " WHERE rowid = ?",
                                    {m_rowIds[static_cast<std::size_t>(index)]});
        !st) {
        return st;
    }
    // Every view entry above the removed row moves down by one. View [2, 0, 3] with row 2 removed
    // becomes [0, 2]. m_pos stays the same and now points at the next row, or at the end.
    m_rows.erase(m_rows.begin() + index);
    m_rowIds.erase(m_rowIds.begin() + index);
    m_view.erase(m_view.begin() + m_pos);
    for (int &v : m_view) {
        if (v > index) {
            --v;
        }
    }
    cancel();
    return {};
}

// Every name must be a column, and fewer values than names means no match. The first match in view
// order becomes the current record; without a match, the position does not change.
bool Recordset::locate(const std::vector<std::string> &names, const std::vector<Value> &values) {
    std::vector<int> idx;
    for (const auto &n : names) {
        idx.push_back(fieldIndex(n));
        if (idx.back() < 0) {
            return false;
        }
    }
    for (int r = 0; r < recordCount(); ++r) {
        bool match = true;
        for (std::size_t k = 0; k < idx.size() && match; ++k) {
            match = k < values.size() && sameText(valueAt(r, idx[k]), values[k]);
        }
        if (match) {
            m_pos = r;
            return true;
        }
    }
    return false;
}

// Takes text such as "name DESC, id". Any bad part fails the whole call and keeps the old order.
// An empty order clears the keys and brings back row order.
Status Recordset::sort(const std::string &order) {
    std::vector<std::pair<int, bool>> keys;  // column, descending
    std::stringstream in(order);
    std::string part;
    while (std::getline(in, part, ',')) {
        std::stringstream words(part);
        std::string name, dir, extra;
        words >> name >> dir >> extra;
        if (name.empty()) {
            continue;
        }
        for (auto &c : dir) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        const int col = fieldIndex(name);
        if (col < 0 || !extra.empty() || !(dir.empty() || dir == "ASC" || dir == "DESC")) {
            return Error{"排序字段错误：" + part};
        }
        keys.emplace_back(col, dir == "DESC");
    }
    m_sortOrder = order;
    m_sortKeys = std::move(keys);
    rebuildView();
    return {};
}

void Recordset::setFilter(RowPredicate predicate) {
    m_filter = std::move(predicate);
    rebuildView();
}

// Filters first, then sorts stably, so rows with equal keys keep their order. The position always
// goes back to the first record.
void Recordset::rebuildView() {
    m_view.clear();
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (!m_filter || m_filter(m_rows[i])) {
            m_view.push_back(static_cast<int>(i));
        }
    }
    if (!m_sortKeys.empty()) {
        std::stable_sort(m_view.begin(), m_view.end(), [this](int a, int b) {
            for (const auto &[col, desc] : m_sortKeys) {
                const int c = compareValues(
                    m_rows[static_cast<std::size_t>(a)][static_cast<std::size_t>(col)],
                    m_rows[static_cast<std::size_t>(b)][static_cast<std::size_t>(col)]);
                if (c != 0) {
                    return desc ? c > 0 : c < 0;
                }
            }
            return false;
        });
    }
    m_pos = 0;
}

// ---- file form: a small self-describing binary format ----

namespace {

// Layout: magic line, version, column count, then a name and a type for each column, row count,
// and a kind byte for each value followed by its length-prefixed text (except for nulls). Counts
// are four bytes, least significant first.
constexpr char kMagic[] = "CORVANE-RECORDSET\n";
constexpr std::uint32_t kVersion = 1;
constexpr std::uintmax_t kMaxFileSize = 512ull * 1024 * 1024;

// 258 is written as the bytes 02 01 00 00.
void putU32(std::string &out, std::uint32_t v) {
    for (int s = 0; s < 32; s += 8) {
        out += static_cast<char>((v >> s) & 0xff);
    }
}

void putText(std::string &out, const std::string &text) {
    putU32(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

// Each read fails rather than going past the end of the bytes.
class Reader {
public:
    explicit Reader(std::string data) : m_data(std::move(data)) {}
    bool u32(std::uint32_t &v) {
        if (m_pos + 4 > m_data.size()) {
            return false;
        }
        v = 0;
        for (int s = 0; s < 32; s += 8) {
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(m_data[m_pos++])) << s;
        }
        return true;
    }
    bool text(std::string &t) {
        std::uint32_t n = 0;
        if (!u32(n) || m_pos + n > m_data.size()) {
            return false;
        }
        t = m_data.substr(m_pos, n);
        m_pos += n;
        return true;
    }
    bool byte(char &c) {
        if (m_pos >= m_data.size()) {
            return false;
        }
        c = m_data[m_pos++];
        return true;
    }
    bool skip(std::string_view expected) {
        if (m_data.compare(m_pos, expected.size(), expected) != 0) {
            return false;
        }
        m_pos += expected.size();
        return true;
    }
    bool atEnd() const { return m_pos == m_data.size(); }
    std::size_t remaining() const { return m_data.size() - m_pos; }

private:
    std::string m_data;
    std::size_t m_pos = 0;
};

// One value of a saved record set, added to `row`: its kind (N null, I integer, R real, T text),
// then its text unless it is a null. False when the bytes are not such a value.
bool readValue(Reader &in, std::vector<Value> &row, std::string &text) {
    char kind = 0;
    if (!in.byte(kind) || (kind != 'N' && !in.text(text))) {
        return false;
    }
    if (kind == 'N') {
        row.emplace_back();
    } else if (kind == 'I') {
        std::int64_t n = 0;
        const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), n);
        if (err != std::errc() || end != text.data() + text.size()) {
            return false;
        }
        row.emplace_back(n);
    } else if (kind == 'R') {
        const auto number = ParseNumber(text);
        if (!number || !std::isfinite(*number)) {
            return false;
        }
        row.emplace_back(*number);
    } else if (kind == 'T') {
        row.emplace_back(std::move(text));
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Writes the rows in view order, so the filter and the sort are kept, but the row ids are not. A
// real that CheckedScore refuses fails the whole save.
Result<std::string> Recordset::toBytes() const {
    std::string out = kMagic;
    putU32(out, kVersion);
    putU32(out, static_cast<std::uint32_t>(m_columns.size()));
    for (const auto &c : m_columns) {
        putText(out, c.name);
        putText(out, c.type);
    }
    putU32(out, static_cast<std::uint32_t>(recordCount()));
    for (int r = 0; r < recordCount(); ++r) {
        for (int c = 0; c < fieldCount(); ++c) {
            const Value &v = valueAt(r, c);
            if (v.isNull()) {
                out += 'N';
            } else if (v.isInteger()) {
                out += 'I';
                putText(out, v.toText());
            } else if (v.isReal()) {
                auto text = CheckedScore(v.toDouble());  // only to refuse infinity and NaN
                if (!text) {
                    return Error{text.error()};
                }
                out += 'R';
                putText(out, NumberText(v.toDouble()));
            } else {
                out += 'T';
                putText(out, v.toText());
            }
        }
    }
    return out;
}

Status Recordset::saveToFile(const std::string &path) const {
    auto out = toBytes();
    if (!out) {
        return Error{out.error()};
    }
    // Failures are checked only once, after close.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(out->data(), static_cast<std::streamsize>(out->size()));
    file.close();
    if (!file) {
        return Error{"无法写入文件：" + path};
    }
    return {};
}

Result<Recordset> Recordset::loadFromFile(const std::string &path) {
    std::error_code ec;
    // The size is checked before anything is read, so a file larger than 512 MiB is never loaded.
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        return Error{"无法读取文件：" + path};
    }
    if (size > kMaxFileSize) {
        return Error{"文件太大，不是有效的数据集：" + path};
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return Error{"无法读取文件：" + path};
    }
    std::stringstream buf;
    buf << file.rdbuf();
    return fromBytes(buf.str(), path);
}

Result<Recordset> Recordset::fromBytes(std::string bytes, const std::string &name) {
    Reader in(std::move(bytes));
    const Error bad{"文件不是有效的数据集：" + name};
    std::uint32_t version = 0, ncols = 0, nrows = 0;
    // Counts must fit the bytes that follow (a column takes at least 8, a value at least 1), so
    // a damaged file cannot make the reader reserve memory it does not hold.
    if (!in.skip(kMagic) || !in.u32(version) || version != kVersion || !in.u32(ncols) ||
        ncols > in.remaining() / 8) {
        return bad;
    }
    std::vector<Column> columns(ncols);
    for (auto &c : columns) {
        if (!in.text(c.name) || !in.text(c.type)) {
            return bad;
        }
    }
    // A value takes at least one byte, so with 100 bytes left and 10 columns, at most 10 rows fit.
    // With no columns, there must be no rows.
    if (!in.u32(nrows) || (ncols == 0 ? nrows != 0 : nrows > in.remaining() / ncols)) {
        return bad;
    }
    std::vector<std::vector<Value>> rows;
    for (std::uint32_t r = 0; r < nrows; ++r) {
        std::vector<Value> row;
        for (std::uint32_t c = 0; c < ncols; ++c) {
            std::string raw;
            if (!readValue(in, row, raw)) {
                // The operator learns where the file is damaged: row, column and what stood there.
                std::string shown = raw.size() > 40 ? raw.substr(0, 40) + "…" : raw;
                return Error{bad.message + "（第" + std::to_string(r + 1) + "行“" +
                             columns[c].name + "”列" +
                             (raw.empty() ? std::string("的值无法读取")
                                          : "的值“" + shown + "”不是有效的值") +
                             "）"};
            }
        }
        rows.push_back(std::move(row));
    }
    // Bytes left after the last row also make the file invalid.
    if (!in.atEnd()) {
        return bad;
    }
    return Recordset(std::move(columns), std::move(rows));
}

// ---- editable snapshots of one table ----

Result<Recordset> Connection::openTable(const std::string &table, const std::string &where,
                                        const Params &params, const std::string &orderBy) {
    // The rowid comes first, so it can be split off into m_rowIds below. `where` and `orderBy` are
    // added as given, and `params` fill the marks of `where`.
    std::string sql = "SELECT rowid, * FROM " + QuotedIdentifier(table);
    if (!where.empty()) {
        sql += " WHERE " + where;
    }
    if (!orderBy.empty()) {
        sql += " ORDER BY " + orderBy;
    }
    auto rs = query(sql, params);
    if (!rs) {
        return rs;
    }
    Recordset out;
    out.m_columns.assign(rs->m_columns.begin() + 1, rs->m_columns.end());
    for (auto &row : rs->m_rows) {
        out.m_rowIds.push_back(row.front().toInt());
        row.erase(row.begin());
        out.m_rows.push_back(std::move(row));
    }
    // Giving the snapshot its connection, table and row ids is what lets writeBack and remove work
    // on it.
    out.m_conn = this;
    out.m_table = table;
    out.rebuildView();
    return out;
}

}  // namespace corvane::store
