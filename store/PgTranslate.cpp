// This system's SQL (SQLite's dialect) as the database server takes it: numbered parameters,
// its types, identity columns and the hidden row number.
#include <cctype>
#include <regex>
#include <string>
#include <vector>

#include "store/PgSession.h"

namespace corvane::store {

namespace {

// Lowers each byte on its own, through unsigned char so that the bytes of a multi-byte character
// never reach tolower as negative values.
std::string lower(std::string s) {
    for (char &c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// Any byte of 0x80 or above counts as part of a name, so that a UTF-8 name such as 评委IP is read as
// one word; wordChar below does not count these bytes and only marks word edges.
bool identChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool wordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// True only when `word` stands whole: each hit needs a non-word character, or the text's edge, on
// both sides. For example, "rowid" is found in "select rowid, a" but not in "select rowid_x". The
// search is case-sensitive, so callers pass lowered text.
bool hasWord(const std::string &text, const std::string &word) {
    for (std::size_t p = text.find(word); p != std::string::npos; p = text.find(word, p + 1)) {
        const bool before = p == 0 || !wordChar(text[p - 1]);
        const bool after = p + word.size() >= text.size() || !wordChar(text[p + word.size()]);
        if (before && after) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The first word of a statement, in lower case, after blanks and comments.
std::string FirstSqlWord(const std::string &sql) {
    // Blanks and "--" comments are skipped again and again until a word starts. A comment with no
    // newline after it ends the text and gives "". A statement that starts with a non-word
    // character such as "(" also gives "".
    std::size_t i = 0;
    for (;;) {
        while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) {
            ++i;
        }
        if (sql.compare(i, 2, "--") == 0) {
            i = sql.find('\n', i);
            if (i == std::string::npos) {
                return {};
            }
            continue;
        }
        break;
    }
    std::size_t j = i;
    while (j < sql.size() && wordChar(sql[j])) {
        ++j;
    }
    return lower(sql.substr(i, j - i));
}

// Copies the statement in one pass. Quoted texts, quoted names and comments are copied untouched,
// so a "?" inside them is never turned into a parameter.
PgSql TranslateForServer(const std::string &sql) {
    PgSql out;
    int numbered = 0;
    out.text.reserve(sql.size() + 24);
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        // The quoted part is copied up to its closing quote. A doubled quote ('it''s') closes the
        // part and opens it again, which copies the same bytes. With no closing quote, the rest of
        // the text is copied.
        if (c == '\'' || c == '"') {
            const std::size_t end = sql.find(c, i + 1);
            const std::size_t stop = end == std::string::npos ? sql.size() : end + 1;
            out.text.append(sql, i, stop - i);
            i = stop - 1;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            // Copied up to the newline but not including it; the newline then goes through the
            // last branch.
            const std::size_t end = sql.find('\n', i);
            const std::size_t stop = end == std::string::npos ? sql.size() : end;
            out.text.append(sql, i, stop - i);
            i = stop - 1;
        } else if (identChar(c)) {
            // A name is read whole: one mixing Chinese and capital letters (评委IP) is quoted, so
            // that the server keeps its capitals as SQLite does.
            std::size_t j = i;
            bool wide = false, capital = false;
            while (j < sql.size() && identChar(sql[j])) {
                wide = wide || static_cast<unsigned char>(sql[j]) >= 0x80;
                capital = capital || (sql[j] >= 'A' && sql[j] <= 'Z');
                ++j;
            }
            // A name right after '$' is never quoted. A name with capitals but no wide byte, or
            // wide bytes but no capitals, is copied as it is.
            const bool afterDollar = i > 0 && sql[i - 1] == '$';
            if (wide && capital && !afterDollar) {
                out.text += '"' + sql.substr(i, j - i) + '"';
            } else {
                out.text.append(sql, i, j - i);
            }
            i = j - 1;
        } else if (c == '?') {
            // "?" is the next value, "?N" the N-th (SQLite's numbered form).
            std::size_t j = i + 1;
            while (j < sql.size() && std::isdigit(static_cast<unsigned char>(sql[j]))) {
                ++j;
            }
            // "?3" becomes "$3" and raises `numbered`, while a bare "?" counts on from its own
            // count. For example, "a = ? AND b = ?3" becomes "a = $1 AND b = $3" with paramCount
            // max(1, 3) = 3.
            if (j > i + 1) {
                const int n = std::stoi(sql.substr(i + 1, j - i - 1));
                out.text += '$' + std::to_string(n);
                numbered = std::max(numbered, n);
                i = j - 1;
            } else {
                out.text += '$' + std::to_string(++out.paramCount);
            }
        } else {
            out.text += c;
        }
    }
    out.paramCount = std::max(out.paramCount, numbered);
    const std::string word = FirstSqlWord(sql);
    out.firstWord = word;
    const std::string low = lower(sql);
    // The added RETURNING clause lets the caller get the new rowid. An INSERT that already has its
    // own RETURNING is left alone, and its rows are the caller's.
    if (word == "insert" && !hasWord(low, "returning")) {
        out.text += " RETURNING rowid";
        out.isInsert = true;
    }
    if (word == "select" || word == "with") {
        out.startsWithSelect = true;
        // Only the text before the first " from " is searched. "select rowid, name from t" names
        // the rowid, while "select name from t where rowid = ?" does not. With no " from ", the
        // whole statement is searched.
        const std::size_t from = low.find(" from ");
        out.namesRowid = hasWord(low.substr(0, from), "rowid");
    }
    return out;
}

namespace {

// A table script cut into its statements: a trigger ends at its END, everything else at a ';'
// that ends a line.
std::vector<std::string> schemaStatements(const std::string &script) {
    std::vector<std::string> statements;
    std::string current;
    std::size_t pos = 0;
    while (pos < script.size()) {
        std::size_t nl = script.find('\n', pos);
        if (nl == std::string::npos) {
            nl = script.size();
        }
        const std::string line = script.substr(pos, nl - pos);
        pos = nl + 1;
        current += line + "\n";
        std::string trimmed = line;
        while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) {
            trimmed.pop_back();
        }
        const bool trigger = FirstSqlWord(current) == "create" &&
                             lower(current).find("create trigger") != std::string::npos;
        if (trigger
                ? lower(trimmed) == "end;"
                : (!trimmed.empty() && trimmed.back() == ';' && trimmed.compare(0, 2, "--") != 0)) {
            statements.push_back(std::move(current));
            current.clear();
        }
    }
    return statements;
}

}  // namespace

std::string TranslateSchemaForServer(const std::string &script) {
    const std::vector<std::string> statements = schemaStatements(script);
    static const std::regex kIdentity(R"(([^\s,(]+)\s+INTEGER\s+PRIMARY\s+KEY(\s+AUTOINCREMENT)?)");
    static const std::regex kInteger(R"(\bINTEGER\b)");
    static const std::regex kReal(R"(\bREAL\b)");
    static const std::regex kStrict(R"(\)\s*STRICT\s*;)");
    std::string out;
    for (std::string st : statements) {
        const std::string low = lower(st);
        if (low.find("create trigger") != std::string::npos || FirstSqlWord(st) == "pragma" ||
            FirstSqlWord(st) == "begin" || FirstSqlWord(st) == "commit" ||
            FirstSqlWord(st).empty()) {
            continue;
        }
        st = TranslateForServer(st).text;  // names with capitals quoted; no marks in DDL
        if (low.find("create table") == std::string::npos) {
            out += st;
            continue;
        }
        std::smatch m;
        std::string identity;
        // Only the first INTEGER PRIMARY KEY is rewritten, and before INTEGER is mapped. Its new
        // text says "bigint" in lower case, so kInteger leaves it alone. For example, "id INTEGER
        // PRIMARY KEY AUTOINCREMENT" becomes "id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY
        // KEY".
        if (std::regex_search(st, m, kIdentity)) {
            identity = m[1].str();
            st = m.prefix().str() + identity +
                 " bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY" + m.suffix().str();
        }
        st = std::regex_replace(st, kInteger, "bigint");
        st = std::regex_replace(st, kReal, "double precision");
        st = std::regex_replace(st, kStrict, ");");
        // After ") STRICT;" has become ");", the last ')' closes the column list. The rowid column
        // goes just before it, with the blanks before it removed so the comma follows the last
        // column: "(\n  a TEXT\n);" becomes "(\n  a TEXT,\n    rowid … UNIQUE\n);".
        const std::size_t close = st.rfind(')');
        if (close == std::string::npos) {
            out += st;
            continue;
        }
        // SQLite's rowid: the automatic number where the table has one, else a number of its own.
        const std::string rowid =
            identity.empty()
                ? ",\n    rowid bigint GENERATED BY DEFAULT AS IDENTITY UNIQUE\n"
                : ",\n    rowid bigint GENERATED ALWAYS AS (" + identity + ") STORED UNIQUE\n";
        std::size_t end = close;
        while (end > 0 && std::isspace(static_cast<unsigned char>(st[end - 1]))) {
            --end;
        }
        st = st.substr(0, end) + rowid + st.substr(close);
        out += st;
    }
    return out;
}

}  // namespace corvane::store
