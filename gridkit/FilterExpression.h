#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/Recordset.h"
#include "store/Result.h"
#include "store/Value.h"

namespace corvane::gridkit {

// One field a filter text may name: its name, its place in a row and whether it holds numbers.
struct FilterField {
    std::string name;
    int column = -1;
    bool numeric = false;
};

// The fields of a snapshot. A column is numeric when its declared type is a number type, or, for a
// computed column without a type, when it holds numbers and nothing else.
std::vector<FilterField> FilterFieldsOf(const store::Recordset &rs);

// The record filter of a grid's dataset: conditions such as
//     笔试得分 > '80'
//     or 姓名 like '%王%'
// A condition compares a field with a quoted value ('' inside for a quote; a plain number is
// accepted too) by =, <>, >, <, >=, <=, like or not like ("%" any text, "_" one character).
// Conditions join with "and" and "or" ("and" binds tighter) and group with parentheses; line
// breaks count as blanks. On a numeric field the value is compared as a number and must be one;
// texts compare with Latin letters in either case alike. The text is parsed and evaluated here,
// never handed to the database.
class FilterExpression final {
public:
    static constexpr int kMaxLength = 100000;  // characters
    static constexpr int kMaxDepth = 32;       // nested parentheses

    // Parses a filter text against the fields; an error names what is wrong in Chinese.
    static Result<FilterExpression> compile(std::string_view text,
                                            const std::vector<FilterField> &fields);
    // The same against the fields of a snapshot (as FilterFieldsOf gives them).
    static Result<FilterExpression> compile(std::string_view text, const store::Recordset &rs);

    FilterExpression() = default;

    // True when the text had no condition at all (every row passes).
    bool isEmpty() const;
    bool matches(const std::vector<store::Value> &row) const;

    struct Node;
    explicit FilterExpression(std::vector<Node> nodes);

private:
    std::shared_ptr<const std::vector<Node>> m_nodes;  // immutable once compiled; root last
};

// Whether the text matches a "like" pattern: "%" any text, "_" exactly one character, Latin
// letters in either case alike.
bool LikeMatches(std::string_view text, std::string_view pattern);

}  // namespace corvane::gridkit
