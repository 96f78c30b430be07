// The filter language's parser: a filter text into the nodes its evaluator runs.
#include <map>
#include <optional>

#include "gridkit/FilterNode.h"

namespace corvane::gridkit {

namespace {

using Node = FilterExpression::Node;
using Op = FilterOp;

// At most `count` characters of s from its start, with "…" when cut.
std::string excerpt(std::string_view s, int count = 16) {
    // Steps over whole UTF-8 characters so the cut never splits one.
    std::size_t i = 0;
    for (int k = 0; k < count && i < s.size(); ++k) {
        i += charLength(s, i);
    }
    std::string out(s.substr(0, i));
    for (char &c : out) {
        // Line breaks and tabs become blanks so that the quoted excerpt keeps an error message on
        // one line.
        if (c == '\n' || c == '\r' || c == '\t') {
            c = ' ';
        }
    }
    return i < s.size() ? out + "…" : out;
}

const char *opText(Op op) {
    switch (op) {
        case Op::Equal:
            return "=";
        case Op::NotEqual:
            return "<>";
        case Op::Greater:
            return ">";
        case Op::Less:
            return "<";
        case Op::GreaterEqual:
            return ">=";
        case Op::LessEqual:
            return "<=";
        case Op::Like:
            return "like";
        case Op::NotLike:
            return "not like";
    }
    return "";
}

// Takes the type by value to fold a copy; any type containing "INT" counts, such as "bigint", and
// "DECIMAL(10,2)" counts by its prefix.
bool numericType(std::string type) {
    for (char &c : type) {
        c = upper(c);
    }
    return type.find("INT") != std::string::npos || type == "REAL" || type == "NUMERIC" ||
           type == "FLOAT" || type == "DOUBLE" || type.starts_with("DECIMAL");
}

}  // namespace

// Nulls are skipped, and any other non-number makes the answer false at once; a column of only
// nulls or with no records is not numeric, since at least one number is needed.
bool HoldsOnlyNumbers(const store::Recordset &rs, int column) {
    bool any = false;
    for (int r = 0; r < rs.recordCount(); ++r) {
        const auto &v = rs.valueAt(r, column);
        if (!v.isNull() && !v.isNumber()) {
            return false;
        }
        any = any || v.isNumber();
    }
    return any;
}

std::vector<FilterField> DeclaredFilterFields(const store::Recordset &rs) {
    std::vector<FilterField> fields;
    const auto &columns = rs.columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        fields.push_back({columns[i].name, static_cast<int>(i), numericType(columns[i].type)});
    }
    return fields;
}

namespace {

// Recursive descent over the text; nesting is bounded, and/or chains are loops.
class Parser {
public:
    // With a snapshot, untyped fields are judged numeric or not by their values, only when
    // a condition names them.
    Parser(std::string_view text, const std::vector<FilterField> &fields,
           const store::Recordset *rs = nullptr)
        : m_text(text), m_fields(fields), m_rs(rs) {
        // Longest names first, so a field name is tried before a shorter name that is its prefix;
        // the stable sort keeps column order among equal lengths.
        std::stable_sort(m_fields.begin(), m_fields.end(), [](const auto &a, const auto &b) {
            return a.name.size() > b.name.size();
        });
    }

    // A text of only blanks gives no nodes; otherwise one or-chain must cover the whole text, and
    // a leftover ")" is reported as an unmatched bracket, anything else as a missing and/or.
    Result<std::vector<Node>> run() {
        skipBlanks();
        if (m_pos < m_text.size()) {
            const auto root = parseOr(0);
            if (!root) {
                return Error{m_error};
            }
            skipBlanks();
            if (m_pos < m_text.size()) {
                if (m_text[m_pos] == ')') {
                    return Error{"筛选条件有误：括号不成对，“" + excerpt(rest()) +
                                 "”处多了右括号。"};
                }
                return Error{"筛选条件有误：“" + excerpt(rest()) + "”之前缺少 and 或 or。"};
            }
        }
        return std::move(m_nodes);
    }

private:
    std::string_view rest() const { return m_text.substr(m_pos); }

    void skipBlanks() {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++m_pos;
            } else if (rest().starts_with("\xE3\x80\x80")) {  // an ideographic blank
                // The ideographic blank is three bytes in UTF-8.
                m_pos += 3;
            } else {
                break;
            }
        }
    }

    // End of text, blanks, parentheses and a quote end a word, so takeWord("or") does not take the
    // start of "order".
    static bool isBoundary(std::string_view s, std::size_t i) {
        if (i >= s.size()) {
            return true;
        }
        const char c = s[i];
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '(' || c == ')' ||
               c == '\'' || s.substr(i).starts_with("\xE3\x80\x80");
    }

    // Takes the keyword (any case) when it stands alone at the position.
    bool takeWord(std::string_view word) {
        const auto r = rest();
        if (r.size() >= word.size() && equalFold(r.substr(0, word.size()), word) &&
            isBoundary(r, word.size())) {
            m_pos += word.size();
            return true;
        }
        return false;
    }

    std::optional<int> fail(std::string message) {
        m_error = std::move(message);
        return std::nullopt;
    }

    int add(Node node) {
        m_nodes.push_back(std::move(node));
        return static_cast<int>(m_nodes.size()) - 1;
    }

    // A chain of `Sub` joined by `word`, as one node.
    template <class Sub>
    std::optional<int> parseChain(int depth, std::string_view word, Node::Kind kind, Sub sub) {
        Node chain;
        chain.kind = kind;
        while (true) {
            // Parses a child, then continues only while the keyword follows it.
            const auto child = (this->*sub)(depth);
            if (!child) {
                return std::nullopt;
            }
            chain.children.push_back(*child);
            skipBlanks();
            if (!takeWord(word)) {
                break;
            }
            skipBlanks();
        }
        // A chain of one child is that child, so a single condition makes one node, not an Or
        // holding an And holding it.
        if (chain.children.size() == 1) {
            return chain.children.front();
        }
        // Added after its children, so children always have lower indices than their chain and the
        // last node added is the root.
        return add(std::move(chain));
    }

    std::optional<int> parseOr(int depth) {
        // Or chains of and-chains make "and" bind tighter: "a or b and c" becomes Or(a, And(b,
        // c)).
        return parseChain(depth, "or", Node::Kind::Or, &Parser::parseAnd);
    }
    std::optional<int> parseAnd(int depth) {
        return parseChain(depth, "and", Node::Kind::And, &Parser::parsePrimary);
    }

    std::optional<int> parsePrimary(int depth) {
        skipBlanks();
        if (m_pos < m_text.size() && m_text[m_pos] == '(') {
            // depth counts the open parentheses; the one past kMaxDepth fails before recursing,
            // which bounds the stack.
            if (depth >= FilterExpression::kMaxDepth) {
                return fail("筛选条件有误：括号嵌套太深，最多 " +
                            std::to_string(FilterExpression::kMaxDepth) + " 层。");
            }
            ++m_pos;
            const auto inner = parseOr(depth + 1);
            if (!inner) {
                return std::nullopt;
            }
            skipBlanks();
            if (m_pos >= m_text.size() || m_text[m_pos] != ')') {
                return fail("筛选条件有误：括号不成对，缺少右括号“)”。");
            }
            ++m_pos;
            return inner;
        }
        return parseCondition();
    }

    // Whether a comparison word starts at the position (after blanks), without taking it.
    bool operatorFollows(std::size_t at) const {
        // Skips only ASCII blanks; "not" alone already counts as a comparison word here.
        while (at < m_text.size() && (m_text[at] == ' ' || m_text[at] == '\t' ||
                                      m_text[at] == '\r' || m_text[at] == '\n')) {
            ++at;
        }
        const auto r = m_text.substr(at);
        if (!r.empty() && (r[0] == '=' || r[0] == '<' || r[0] == '>')) {
            return true;
        }
        return (r.size() >= 4 && equalFold(r.substr(0, 4), "like")) ||
               (r.size() >= 3 && equalFold(r.substr(0, 3), "not"));
    }

    // The field at the position: the longest known name there that a comparison follows, else
    // the longest known name there at all; "[name]" also works.
    std::optional<FilterField> parseField() {
        const auto r = rest();
        // A ")" or a quote where a field belongs, or the end of the text, means the field name is
        // missing.
        if (r.empty() || r.front() == ')' || r.front() == '\'') {
            return failField(r.empty() ? std::string("筛选条件有误：结尾缺少条件。")
                                       : "筛选条件有误：“" + excerpt(r) + "”之前缺少字段名。");
        }
        const FilterField *fallback = nullptr;
        for (const auto &f : m_fields) {
            if (f.name.empty() || r.size() < f.name.size() ||
                !equalFold(r.substr(0, f.name.size()), f.name)) {
                continue;
            }
            // A name counts only where it ends at a boundary or an operator sign follows directly,
            // so "a='1'" works without blanks.
            const bool boundary = f.name.size() == r.size() || isBoundary(r, f.name.size()) ||
                                  r[f.name.size()] == '=' || r[f.name.size()] == '<' ||
                                  r[f.name.size()] == '>';
            if (!boundary) {
                continue;
            }
            // A name followed by a comparison is taken at once; otherwise the first, and so
            // longest, boundary match is kept as the fallback.
            if (operatorFollows(m_pos + f.name.size())) {
                m_pos += f.name.size();
                return f;
            }
            if (!fallback) {
                fallback = &f;
            }
        }
        if (fallback) {
            m_pos += fallback->name.size();
            return *fallback;
        }
        if (r.front() == '[') {
            const auto close = r.find(']');
            if (close == std::string_view::npos) {
                return failField("筛选条件有误：“" + excerpt(r) + "”缺少右方括号“]”。");
            }
            // The name between brackets must equal a whole field name, Latin letters in either
            // case alike.
            const auto name = r.substr(1, close - 1);
            for (const auto &f : m_fields) {
                if (equalFold(f.name, name)) {
                    m_pos += close + 1;
                    return f;
                }
            }
            return failField("筛选条件有误：表格中没有名为“" + excerpt(name, 40) + "”的字段。");
        }
        // Only for the error message: the unknown name runs to a boundary or an operator sign.
        std::size_t end = 0;
        while (end < r.size() && !isBoundary(r, end) && r[end] != '=' && r[end] != '<' &&
               r[end] != '>') {
            end += charLength(r, end);
        }
        if (end == 0) {
            return failField("筛选条件有误：“" + excerpt(r) + "”之前缺少字段名。");
        }
        return failField("筛选条件有误：表格中没有名为“" + excerpt(r.substr(0, end), 40) +
                         "”的字段。");
    }

    std::optional<FilterField> failField(std::string message) {
        m_error = std::move(message);
        return std::nullopt;
    }

    std::optional<Op> parseOperator() {
        const auto r = rest();
        // Two-character signs come before their one-character prefixes, so "<=" is never read as
        // "<" followed by "=".
        const std::pair<std::string_view, Op> symbols[] = {
            {"<>", Op::NotEqual}, {">=", Op::GreaterEqual}, {"<=", Op::LessEqual},
            {"=", Op::Equal},     {">", Op::Greater},       {"<", Op::Less}};
        for (const auto &[symbol, op] : symbols) {
            if (r.starts_with(symbol)) {
                m_pos += symbol.size();
                return op;
            }
        }
        if (takeWord("like")) {
            return Op::Like;
        }
        const auto before = m_pos;
        if (takeWord("not")) {
            skipBlanks();
            if (takeWord("like")) {
                return Op::NotLike;
            }
            // A "not" without "like" after it is given back and counts as no operator.
            m_pos = before;
        }
        return std::nullopt;
    }

    // A quoted value ('' for a quote inside) or a plain number.
    std::optional<std::string> parseValue(const std::string &what) {
        const auto r = rest();
        if (!r.empty() && r.front() == '\'') {
            std::string value;
            // Copies up to the first unpaired quote; a doubled quote yields one, so 'O''Neil'
            // gives O'Neil.
            for (std::size_t i = 1; i < r.size(); ++i) {
                if (r[i] != '\'') {
                    value += r[i];
                } else if (i + 1 < r.size() && r[i + 1] == '\'') {
                    value += '\'';
                    ++i;
                } else {
                    m_pos += i + 1;
                    return value;
                }
            }
            m_error = "筛选条件有误：引号不成对，“" + what + "”后面的值“" + excerpt(r) +
                      "”缺少结尾的单引号。";
            return std::nullopt;
        }
        std::size_t end = 0;
        // An unquoted value runs to a boundary and is accepted only when the whole run is a
        // number, so 80 works but 王 does not.
        while (end < r.size() && !isBoundary(r, end)) {
            ++end;
        }
        if (end > 0 && store::ParseNumber(r.substr(0, end))) {
            m_pos += end;
            return std::string(r.substr(0, end));
        }
        m_error = "筛选条件有误：“" + what + "”后面缺少用单引号括起来的值" +
                  (r.empty() ? std::string("。") : "，却是“" + excerpt(r) + "”。");
        return std::nullopt;
    }

    std::optional<int> parseCondition() {
        auto field = parseField();
        if (!field) {
            return std::nullopt;
        }
        skipBlanks();
        const auto op = parseOperator();
        if (!op) {
            return fail("筛选条件有误：字段“" + field->name +
                        "”后面缺少比较符号（=、<>、>、<、>=、<=、like 或 not like）。");
        }
        skipBlanks();
        const auto value = parseValue(field->name + " " + opText(*op));
        if (!value) {
            return std::nullopt;
        }
        // With a snapshot, an untyped column is judged at its first condition and cached in
        // m_judged, so more conditions on it scan the records only once.
        if (m_rs && m_rs->columns()[static_cast<std::size_t>(field->column)].type.empty()) {
            auto judged = m_judged.find(field->column);
            if (judged == m_judged.end()) {
                judged =
                    m_judged.emplace(field->column, HoldsOnlyNumbers(*m_rs, field->column)).first;
            }
            field->numeric = judged->second;
        }
        Node n;
        n.column = field->column;
        n.op = *op;
        n.numeric = field->numeric;
        if (*op == Op::Like || *op == Op::NotLike) {
            // "like" keeps its value as a pattern even on a numeric field; evaluation then tests
            // the value's text.
            setPattern(n, *value);
        } else if (field->numeric) {
            const auto number = store::ParseNumber(*value);
            if (number) {
                n.number = *number;
            } else if (store::TrimBlanks(*value).empty() &&
                       (*op == Op::Equal || *op == Op::NotEqual)) {
                n.nullTest = true;
            } else {
                return fail("筛选条件有误：字段“" + field->name + "”是数值，“" +
                            excerpt(*value, 40) + "”不是有效的数值。");
            }
        } else {
            n.literal = *value;
        }
        return add(std::move(n));
    }

    static void setPattern(Node &n, const std::string &pattern) {
        n.pattern = pattern;
        // E.g. "%王%" becomes Contains with literal "王", "王%" Prefix, "%王" Suffix; any "_", or a
        // "%" left inside after stripping the outer ones, as in "%a%b%", makes it General.
        const bool underscore = pattern.find('_') != std::string::npos;
        const auto firstPct = pattern.find('%');
        std::string_view inner = pattern;
        const bool lead = inner.starts_with('%');
        // A lone "%" counts only as a leading one, so it is not stripped twice; it then becomes
        // Suffix with an empty literal, which every text passes.
        const bool trail = inner.size() > (lead ? 1u : 0u) && inner.ends_with('%');
        if (lead) {
            inner.remove_prefix(1);
        }
        if (trail) {
            inner.remove_suffix(1);
        }
        if (underscore || inner.find('%') != std::string_view::npos) {
            n.form = LikeForm::General;
        } else if (firstPct == std::string::npos) {
            n.form = LikeForm::Exact;
        } else {
            n.form =
                lead && trail ? LikeForm::Contains : (lead ? LikeForm::Suffix : LikeForm::Prefix);
        }
        n.literal = std::string(inner);
        // letters lets containsFold use a plain search when case folding cannot matter.
        n.letters = hasLatinLetter(n.literal);
    }

    std::string_view m_text;
    std::vector<FilterField> m_fields;
    const store::Recordset *m_rs;
    std::map<int, bool> m_judged;  // untyped columns already judged numeric or not
    std::size_t m_pos = 0;
    std::vector<Node> m_nodes;
    std::string m_error;
};

}  // namespace

Result<std::vector<Node>> ParseFilter(std::string_view text, const std::vector<FilterField> &fields,
                                      const store::Recordset *rs) {
    return Parser(text, fields, rs).run();
}

}  // namespace corvane::gridkit
