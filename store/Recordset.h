#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/Result.h"
#include "store/Value.h"

namespace corvane::store {

class Connection;

struct Column {
    std::string name;
    std::string type;  // declared type: INTEGER, REAL, TEXT or empty for expressions
};

// A snapshot of rows read at open. Navigation follows the current sort and filter. When the
// snapshot holds all columns of one table, the current row can be edited, inserted or deleted and
// written back with post(); otherwise it is read only.
class Recordset final {
public:
    Recordset() = default;
    Recordset(std::vector<Column> columns, std::vector<std::vector<Value>> rows);

    int fieldCount() const { return static_cast<int>(m_columns.size()); }
    const std::vector<Column> &columns() const { return m_columns; }
    int fieldIndex(const std::string &name) const;  // -1 when there is no such column
    int recordCount() const { return static_cast<int>(m_view.size()); }
    bool isEmpty() const { return m_view.empty(); }
    bool isEditable() const { return m_conn != nullptr; }
    const std::string &table() const { return m_table; }

    // Navigation over the visible rows.
    void first() { m_pos = 0; }
    void last() { m_pos = recordCount() - 1; }
    void next() {
        if (m_pos < recordCount())
            ++m_pos;
    }
    void prior() {
        if (m_pos >= 0)
            --m_pos;
    }
    bool eof() const { return m_pos >= recordCount() || recordCount() == 0; }
    bool bof() const { return m_pos < 0 || recordCount() == 0; }
    int recNo() const { return m_pos; }  // 0-based position among the visible rows
    void moveTo(int index) { m_pos = index; }

    // Fields of the current row (or of the row being inserted).
    const Value &field(int index) const;
    const Value &field(const std::string &name) const;
    std::string text(const std::string &name) const { return field(name).toText(); }
    double number(const std::string &name) const { return field(name).toDouble(); }
    std::int64_t integer(const std::string &name) const { return field(name).toInt(); }
    // Any row by visible index, for grid models.
    const Value &valueAt(int row, int column) const;

    // Changing rows: edit() or insert() starts, setField() changes, post() writes to the table.
    Status edit();
    Status insert();
    Status setField(int index, Value value);
    Status setField(const std::string &name, Value value);
    Status post();
    void cancel();
    Status remove();  // deletes the current row from the table and the snapshot
    bool isEditing() const { return m_state != State::Browse; }

    // Moves to the first visible row whose columns equal the values (text forms compared).
    bool locate(const std::vector<std::string> &names, const std::vector<Value> &values);
    bool locate(const std::string &name, const Value &value) {
        return locate(std::vector<std::string>{name}, std::vector<Value>{value});
    }

    // Client-side sort: "考试科目,姓名 DESC". Empty text restores the order as read.
    Status sort(const std::string &order);
    // Client-side filter: only rows for which the predicate holds are visible. Empty = all rows.
    using RowPredicate = std::function<bool(const std::vector<Value> &row)>;
    void setFilter(RowPredicate predicate);

    // Saves the snapshot (column names, types and values) to a file, and loads one back.
    Status saveToFile(const std::string &path) const;
    static Result<Recordset> loadFromFile(const std::string &path);
    // The same as bytes, for files written and read through descriptors. `name` stands for the
    // file in the error, which names the row and column of a value that cannot be read.
    Result<std::string> toBytes() const;
    static Result<Recordset> fromBytes(std::string bytes, const std::string &name);

private:
    friend class Connection;
    enum class State { Browse, Edit, Insert };

    void rebuildView();
    std::vector<Value> &currentRow();
    Status writeBack();

    std::vector<Column> m_columns;
    std::vector<std::vector<Value>> m_rows;  // all rows as read (plus inserted ones)
    std::vector<std::int64_t> m_rowIds;      // rowid of each row for write-back
    std::vector<int> m_view;                 // visible row indexes in sort order
    int m_pos = 0;

    Connection *m_conn = nullptr;  // set for editable snapshots of one table
    std::string m_table;
    State m_state = State::Browse;
    std::vector<Value> m_buffer;  // the row being edited or inserted
    std::string m_sortOrder;
    std::vector<std::pair<int, bool>> m_sortKeys;  // column, descending
    RowPredicate m_filter;
};

}  // namespace corvane::store
