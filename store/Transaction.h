#pragma once

#include "store/Result.h"

namespace corvane::store {

class Connection;

// Rolls a transaction back unless it was committed; for early returns on errors.
class Transaction final {
public:
    explicit Transaction(Connection &conn) : m_conn(conn) {}
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    Status begin();
    Status commit();

private:
    Connection &m_conn;
    bool m_active = false;
};

}  // namespace corvane::store
