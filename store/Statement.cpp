#include "store/Statement.h"

#include <sqlite3.h>

#include "store/Errors.h"

namespace corvane::store {

namespace {

Error sqliteError(sqlite3 *db) {
    return Error{
        DatabaseReason(sqlite3_extended_errcode(db), sqlite3_errmsg(db), sqlite3_system_errno(db))};
}

}  // namespace

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

bool Statement::busy() const {
    return sqlite3_stmt_busy(m_stmt) != 0;
}

Status Statement::bind(const Params &params) {
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(m_stmt)) {
        return Error{"参数个数与语句不符"};
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int idx = static_cast<int>(i) + 1;
        const Value &v = params[i];
        int rc = SQLITE_OK;
        if (v.isNull()) {
            rc = sqlite3_bind_null(m_stmt, idx);
        } else if (v.isInteger()) {
            rc = sqlite3_bind_int64(m_stmt, idx, v.toInt());
        } else if (v.isReal()) {
            rc = sqlite3_bind_double(m_stmt, idx, v.toDouble());
        } else {
            const std::string text = v.toText();
            rc = sqlite3_bind_text(m_stmt, idx, text.data(), static_cast<int>(text.size()),
                                   SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) {
            return sqliteError(m_db);
        }
    }
    return {};
}

Result<bool> Statement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    Error err = sqliteError(m_db);
    sqlite3_reset(m_stmt);
    return err;
}

void Statement::reset() {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int Statement::columnCount() const {
    return sqlite3_column_count(m_stmt);
}

std::string Statement::columnName(int i) const {
    const char *name = sqlite3_column_name(m_stmt, i);
    return name ? name : "";
}

std::string Statement::columnDeclType(int i) const {
    const char *type = sqlite3_column_decltype(m_stmt, i);
    return type ? type : "";
}

Value Statement::column(int i) const {
    switch (sqlite3_column_type(m_stmt, i)) {
        case SQLITE_INTEGER:
            return Value(static_cast<std::int64_t>(sqlite3_column_int64(m_stmt, i)));
        case SQLITE_FLOAT:
            return Value(sqlite3_column_double(m_stmt, i));
        case SQLITE_NULL:
            return Value();
        default: {
            const auto *p = static_cast<const char *>(sqlite3_column_blob(m_stmt, i));
            const int n = sqlite3_column_bytes(m_stmt, i);
            return Value(std::string(p ? p : "", static_cast<std::size_t>(n)));
        }
    }
}

double Statement::columnDouble(int i) const {
    const int type = sqlite3_column_type(m_stmt, i);
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
        return sqlite3_column_double(m_stmt, i);
    }
    return type == SQLITE_NULL ? 0.0 : column(i).toDouble();
}

std::optional<std::int64_t> Statement::columnInteger(int i) const {
    if (sqlite3_column_type(m_stmt, i) != SQLITE_INTEGER) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(sqlite3_column_int64(m_stmt, i));
}

}  // namespace corvane::store
