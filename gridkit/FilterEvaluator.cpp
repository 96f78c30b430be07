// The filter language's evaluator: whether a row passes a compiled filter.
#include <optional>

#include "gridkit/FilterNode.h"

namespace corvane::gridkit {

namespace {

using Node = FilterExpression::Node;
using Op = FilterOp;

// Folds only Latin letters to upper case, so other bytes compare by value; when one text is a
// prefix of the other, the shorter sorts first, e.g. "ab" against "AB c" gives -1.
int compareFold(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(upper(a[i]));
        const auto y = static_cast<unsigned char>(upper(b[i]));
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Without Latin letters in the needle, folding changes nothing, so a plain find serves; otherwise
// every window of the needle's length is compared with folding.
bool containsFold(std::string_view text, std::string_view needle, bool needleHasLetters) {
    if (!needleHasLetters) {
        return text.find(needle) != std::string_view::npos;
    }
    if (needle.size() > text.size()) {
        return false;
    }
    for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
        if (equalFold(text.substr(i, needle.size()), needle)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool LikeMatches(std::string_view text, std::string_view pattern) {
    // Greedy matching that returns to the last "%" on a mismatch: linear in practice, never
    // recursive.
    std::size_t t = 0, p = 0;
    std::size_t starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        // On "%", remembers the pattern position after it and where in the text it began, so a
        // later mismatch can retry with the "%" taking one more character.
        if (p < pattern.size() && pattern[p] == '%') {
            starP = ++p;
            starT = t;
        } else if (p < pattern.size() && pattern[p] == '_') {
            // "_" takes one whole UTF-8 character, so it matches a three-byte Chinese character as
            // one.
            t += charLength(text, t);
            ++p;
        } else if (p < pattern.size() && upper(pattern[p]) == upper(text[t])) {
            ++t;
            ++p;
        } else if (starP != std::string_view::npos) {
            starT += charLength(text, starT);
            t = starT;
            p = starP;
        } else {
            return false;
        }
    }
    // The text is used up, so only trailing "%" may be left in the pattern for a match.
    while (p < pattern.size() && pattern[p] == '%') {
        ++p;
    }
    return p == pattern.size();
}

namespace {

// The form setPattern chose lets the common shapes skip the general matcher; literal is the
// pattern without its outer "%".
bool likeTest(const Node &n, std::string_view text) {
    switch (n.form) {
        case LikeForm::Exact:
            return equalFold(text, n.literal);
        case LikeForm::Contains:
            return containsFold(text, n.literal, n.letters);
        case LikeForm::Prefix:
            return text.size() >= n.literal.size() &&
                   equalFold(text.substr(0, n.literal.size()), n.literal);
        case LikeForm::Suffix:
            return text.size() >= n.literal.size() &&
                   equalFold(text.substr(text.size() - n.literal.size()), n.literal);
        case LikeForm::General:
            return LikeMatches(text, n.pattern);
    }
    return false;
}

// A number value as it is, a text only when store::ParseNumber accepts it; any other value gives
// no number.
std::optional<double> numberOf(const store::Value &v) {
    if (v.isNumber()) {
        return v.toDouble();
    }
    if (v.isText()) {
        return store::ParseNumber(v.toText());
    }
    return std::nullopt;
}

bool compareTest(const Node &n, const store::Value &v) {
    if (n.op == Op::Like || n.op == Op::NotLike) {
        const bool hit = likeTest(n, v.toText());
        return n.op == Op::Like ? hit : !hit;
    }
    int c = 0;
    if (n.numeric) {
        // A '' on a numeric field: = passes exactly the null values, <> exactly the non-null ones.
        if (n.nullTest) {
            return (n.op == Op::Equal) == v.isNull();
        }
        const auto x = numberOf(v);
        if (!x) {
            return n.op == Op::NotEqual;  // no value equals no number
        }
        c = *x < n.number ? -1 : (*x > n.number ? 1 : 0);
    } else {
        // Non-numeric fields compare as folded text, so "9" is greater than "80" here.
        c = compareFold(v.toText(), n.literal);
    }
    switch (n.op) {
        case Op::Equal:
            return c == 0;
        case Op::NotEqual:
            return c != 0;
        case Op::Greater:
            return c > 0;
        case Op::Less:
            return c < 0;
        case Op::GreaterEqual:
            return c >= 0;
        case Op::LessEqual:
            return c <= 0;
        default:
            return false;
    }
}

}  // namespace

// And stops at its first failing child, Or at its first passing one; a Compare node breaks out to
// the field test below.
bool EvaluateFilter(const std::vector<Node> &nodes, int index,
                    const std::vector<store::Value> &row) {
    const Node &n = nodes[static_cast<std::size_t>(index)];
    switch (n.kind) {
        case Node::Kind::And:
            for (int child : n.children) {
                if (!EvaluateFilter(nodes, child, row)) {
                    return false;
                }
            }
            return true;
        case Node::Kind::Or:
            for (int child : n.children) {
                if (EvaluateFilter(nodes, child, row)) {
                    return true;
                }
            }
            return false;
        case Node::Kind::Compare:
            break;
    }
    // A column past the end of a short row reads as a null value instead of going out of range.
    const auto col = static_cast<std::size_t>(n.column);
    static const store::Value kNull;
    return compareTest(n, col < row.size() ? row[col] : kNull);
}

bool FilterExpression::isEmpty() const {
    return !m_nodes || m_nodes->empty();
}

bool FilterExpression::matches(const std::vector<store::Value> &row) const {
    if (isEmpty()) {
        return true;
    }
    // The root is the last node, because the parser adds each node only after its children.
    return EvaluateFilter(*m_nodes, static_cast<int>(m_nodes->size()) - 1, row);
}

}  // namespace corvane::gridkit
