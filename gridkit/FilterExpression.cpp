/*
 * Compiles filter texts into FilterExpressions and builds the field lists they are compiled
 * against. Both compile overloads go through compileWith, which checks the length limit before
 * handing the text to ParseFilter. The snapshot overload passes the recordset, so an untyped field
 * is judged by its values only when a condition names it. FilterFieldsOf instead judges every
 * untyped column up front.
 */
#include "gridkit/FilterExpression.h"

#include "gridkit/FilterNode.h"

namespace corvane::gridkit {

namespace {

// Counts UTF-8 characters, not bytes, by skipping continuation bytes, so kMaxLength limits
// characters; e.g. "王a" is 4 bytes but 2 characters.
int countChars(std::string_view s) {
    int n = 0;
    for (char c : s) {
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return n;
}

Result<FilterExpression> compileWith(std::string_view text, const std::vector<FilterField> &fields,
                                     const store::Recordset *rs) {
    if (countChars(text) > FilterExpression::kMaxLength) {
        return Error{"筛选条件太长：不能超过 " + std::to_string(FilterExpression::kMaxLength) +
                     " 个字符。"};
    }
    auto nodes = ParseFilter(text, fields, rs);
    if (!nodes) {
        return Error{nodes.error()};
    }
    return FilterExpression(std::move(nodes).value());
}

}  // namespace

std::vector<FilterField> FilterFieldsOf(const store::Recordset &rs) {
    auto fields = DeclaredFilterFields(rs);
    for (auto &f : fields) {
        // Only untyped columns are judged by their contents, and HoldsOnlyNumbers scans every
        // record for each of them; typed columns keep the verdict DeclaredFilterFields gave.
        if (rs.columns()[static_cast<std::size_t>(f.column)].type.empty()) {
            f.numeric = HoldsOnlyNumbers(rs, f.column);
        }
    }
    return fields;
}

FilterExpression::FilterExpression(std::vector<Node> nodes) {
    // An empty node list leaves m_nodes null, so isEmpty is true and matches lets every row pass.
    if (!nodes.empty()) {
        m_nodes = std::make_shared<const std::vector<Node>>(std::move(nodes));
    }
}

Result<FilterExpression> FilterExpression::compile(std::string_view text,
                                                   const std::vector<FilterField> &fields) {
    return compileWith(text, fields, nullptr);
}

Result<FilterExpression> FilterExpression::compile(std::string_view text,
                                                   const store::Recordset &rs) {
    return compileWith(text, DeclaredFilterFields(rs), &rs);
}

}  // namespace corvane::gridkit
