#pragma once

// The compiled form of a filter text, shared by its parser and its evaluator: a flat list of
// nodes, each condition a comparison of one field, and/or nodes naming their children.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "gridkit/FilterExpression.h"

namespace corvane::gridkit {

enum class FilterOp { Equal, NotEqual, Greater, Less, GreaterEqual, LessEqual, Like, NotLike };

// How a "like" pattern is tested: most patterns the dialog builds are "%text%".
enum class LikeForm { Exact, Contains, Prefix, Suffix, General };

struct FilterExpression::Node {
    enum class Kind { And, Or, Compare };
    Kind kind = Kind::Compare;
    std::vector<int> children;

    int column = -1;
    FilterOp op = FilterOp::Equal;
    bool numeric = false;
    bool nullTest = false;  // '' on a numeric field: "has no value" for = and <>
    double number = 0.0;
    std::string literal;  // the value's text; for "like", the fixed part the form tests
    std::string pattern;  // the whole "like" pattern
    LikeForm form = LikeForm::Exact;
    bool letters = false;  // the literal holds Latin letters, so case folding matters
};

// Latin letters compare in either case alike; other bytes as they are.
inline char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool hasLatinLetter(std::string_view s) {
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

inline bool equalFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) {
            return false;
        }
    }
    return true;
}

// Bytes of the UTF-8 character that starts at s[i] (1 for a stray byte).
inline std::size_t charLength(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0xC0 ? 1 : (c < 0xE0 ? 2 : (c < 0xF0 ? 3 : 4));
    n = std::min(n, s.size() - i);
    for (std::size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
            return k;
        }
    }
    return n;
}

// The fields of a snapshot by their declared types (FilterFieldsOf also judges untyped ones).
std::vector<FilterField> DeclaredFilterFields(const store::Recordset &rs);
// A computed column without a declared type is numeric when it holds numbers and nothing else.
bool HoldsOnlyNumbers(const store::Recordset &rs, int column);

// The nodes of a filter text, root last (none for a text without conditions); an error names what
// is wrong in Chinese. With a snapshot, untyped fields are judged numeric or not by their values.
Result<std::vector<FilterExpression::Node>> ParseFilter(std::string_view text,
                                                        const std::vector<FilterField> &fields,
                                                        const store::Recordset *rs);

// Whether a row passes the node at `index` and those below it.
bool EvaluateFilter(const std::vector<FilterExpression::Node> &nodes, int index,
                    const std::vector<store::Value> &row);

}  // namespace corvane::gridkit
