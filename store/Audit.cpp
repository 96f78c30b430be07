// The trail of score changes: its table and triggers on a file and the SQLite functions that
// fill and seal its rows, the program, user and source each connection records (as session
// settings on a server), and the checks, snapshots and restore records over the trail on either
// engine. All of them use the row's fields and the session's names defined once at the top, so
// they stay in one unit, longer than most; the server's own functions and triggers are in
// AuditServer.cpp.
#include "store/Audit.h"

#include <openssl/evp.h>
#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "store/Clock.h"
#include "store/Connection.h"
#include "store/PgSession.h"
#include "store/Schema.h"
#include "store/Value.h"

namespace corvane::store {

namespace {

// What a connection's changes are recorded under. Set by AuditScope, read by the triggers.
struct AuditContext {
    std::string source;
    std::string address;
    // While set (an import that records its net changes at the end), every score reads as empty
    // to the triggers, which then record nothing.
    bool net = false;
};

// Guards g_contexts, g_defaultSource and the fields of every AuditContext, since the SQLite
// functions read them on whatever thread runs a connection while AuditScope and AuditNetScope
// change them.
std::mutex g_mutex;
// Maps each connection handle given to RegisterAuditFunctions to its context; dropContext removes
// the entry when SQLite destroys the context function.
std::unordered_map<sqlite3 *, AuditContext *> g_contexts;
// Source used when a connection's own source is empty; set by SetDefaultAuditSource and read by
// contextFunction, PrepareServerAudit and AuditScope.
std::string g_defaultSource;

// Takes the file name of the running executable from the Linux /proc/self/exe link; "?" when the
// link cannot be read.
std::string programName() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("?") : exe.filename().string();
}

// Looks up the effective uid with the reentrant getpwuid_r into a 4096-byte buffer; when the
// lookup fails or finds no entry, the text "uid " plus the number is returned instead.
std::string osUserName() {
    std::array<char, 4096> buffer{};
    passwd entry{};
    passwd *found = nullptr;
    const uid_t uid = geteuid();
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        return found->pw_name;
    }
    return "uid " + std::to_string(uid);
}

// Computed once, on first use, and kept for the program's life; function-local static
// initialisation runs only once even with several threads.
const std::string &cachedProgram() {
    static const std::string name = programName();
    return name;
}

const std::string &cachedUser() {
    static const std::string name = osUserName();
    return name;
}

// SQLITE_TRANSIENT makes SQLite copy the text, which is needed because callers often pass a
// temporary that dies when this returns.
void resultText(sqlite3_context *ctx, const std::string &text) {
    sqlite3_result_text(ctx, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Implements corvane_audit_context(field). The fields time, program and user need no connection
// state and return before the lock is taken; source and address are read from this connection's
// AuditContext under g_mutex. Any other name raises an SQL error, which aborts the trigger and
// with it the score change.
void contextFunction(sqlite3_context *ctx, int, sqlite3_value **argv) {
    const auto *field = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const std::string name = field ? field : "";
    if (name == "time") {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Now().time_since_epoch()).count();
        sqlite3_result_int64(ctx, ms);
        return;
    }
    if (name == "program") {
        resultText(ctx, cachedProgram());
        return;
    }
    if (name == "user") {
        resultText(ctx, cachedUser());
        return;
    }
    // The user data is the AuditContext handed over at registration, and it lives until
    // dropContext deletes it.
    const auto *own = static_cast<const AuditContext *>(sqlite3_user_data(ctx));
    std::lock_guard lock(g_mutex);
    // Source is chosen in order: the scope's own, then the default source, then a fixed label, so
    // a recorded row never has an empty source.
    if (name == "source") {
        resultText(ctx, !own->source.empty()       ? own->source
                        : !g_defaultSource.empty() ? g_defaultSource
                                                   : std::string("程序"));
    } else if (name == "address") {
        resultText(ctx, own->address);
    } else {
        sqlite3_result_error(ctx, "未知的修改记录字段", -1);
    }
}

// Destructor SQLite calls for the context function's user data. Only the pointer is given, so the
// map is searched by value; the entry is erased under the lock before the delete, so that no
// AuditScope can find a freed context.
void dropContext(void *p) {
    auto *own = static_cast<AuditContext *>(p);
    {
        std::lock_guard lock(g_mutex);
        for (auto it = g_contexts.begin(); it != g_contexts.end(); ++it) {
            if (it->second == own) {
                g_contexts.erase(it);
                break;
            }
        }
    }
    delete own;
}

// A score as the trail shows it; 0 and empty both mean "not scored" and are left out.
bool appendScore(std::string &out, const char *label, sqlite3_value *v) {
    // NULL means no score, so nothing is appended and false is returned.
    const int type = sqlite3_value_type(v);
    if (type == SQLITE_NULL) {
        return false;
    }
    std::string shown;
    // A number of 0 counts as not scored. Any other number is shown through FormatScore; if that
    // throws, "?" is shown instead, so the trigger still records a row rather than failing the
    // write.
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
        const double d = sqlite3_value_double(v);
        if (d == 0.0) {
            return false;
        }
        try {
            shown = FormatScore(d);
        } catch (const std::exception &) {
            shown = "?";
        }
    } else {
        const auto *t = reinterpret_cast<const char *>(sqlite3_value_text(v));
        shown = t ? t : "";
        if (shown.empty()) {
            return false;
        }
    }
    // The separator is put only between entries, so a row with a total and one item reads "label
    // value；label value" and has no separator in front.
    if (!out.empty()) {
        out += "；";
    }
    out += label;
    out += ' ';
    out += shown;
    return true;
}

// True only while AuditNetScope::setNet(true) is in force on this connection. A function
// registered without a context reads as false.
bool recordsNetOnly(sqlite3_context *ctx) {
    const auto *own = static_cast<const AuditContext *>(sqlite3_user_data(ctx));
    std::lock_guard lock(g_mutex);
    return own && own->net;
}

// corvane_audit_values(面试总分, 结构1, …): a judge's row as text.
void judgeValuesFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    // In net mode the text is empty on both sides of the trigger, so its `b IS NOT a` test fails
    // and no row is recorded.
    std::string out;
    if (recordsNetOnly(ctx)) {
        resultText(ctx, out);
        return;
    }
    // argv[0] is the total and argv[k] is item k, in the order judgeValues builds the call, and
    // each is labelled by ItemColumnName(k).
    appendScore(out, "总分", argv[0]);
    for (int k = 1; k < argc; ++k) {
        appendScore(out, ItemColumnName(k), argv[k]);
    }
    resultText(ctx, out);
}

// corvane_audit_written(笔试得分)
void writtenValueFunction(sqlite3_context *ctx, int, sqlite3_value **argv) {
    std::string out;
    if (recordsNetOnly(ctx)) {
        resultText(ctx, out);
        return;
    }
    appendScore(out, "笔试", argv[0]);
    resultText(ctx, out);
}

// Body of the guard function: it returns NULL, so on a connection that registered it the BEFORE
// triggers pass and the write goes on.
void nothingFunction(sqlite3_context *ctx, int, sqlite3_value **) {
    sqlite3_result_null(ctx);
}

// corvane_audit_digest(previous digest, id, fields…): SHA-256 over every argument, each with its
// length, so that no two different rows read the same.
void digestFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    // Each call builds its own digest context, freed by the unique_ptr on every return path; if
    // OpenSSL cannot set one up, the SQL call fails with an error.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) {
        sqlite3_result_error(ctx, "无法计算修改记录的校验值", -1);
        return;
    }
    // A fixed prefix hashed ahead of the arguments. Changing it changes every digest, so every
    // existing row would fail VerifyAuditTrail.
    static const char kTag[] = "corvane-audit-1\n";
    EVP_DigestUpdate(md.get(), kTag, sizeof kTag - 1);
    for (int i = 0; i < argc; ++i) {
        std::string piece;
        // Each argument is written as "N;" for NULL or "T<bytes>:<text>;" otherwise: NULL differs
        // from '', and ('ab','c') differs from ('a','bc'). For example, 'ab' is hashed as
        // "T2:ab;", and numbers are hashed as their text form.
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            piece = "N;";
        } else {
            const auto *t = sqlite3_value_text(argv[i]);
            const int n = sqlite3_value_bytes(argv[i]);
            piece = "T" + std::to_string(n) + ":" +
                    std::string(reinterpret_cast<const char *>(t), static_cast<std::size_t>(n)) +
                    ";";
        }
        EVP_DigestUpdate(md.get(), piece.data(), piece.size());
    }
    // SHA-256 gives 32 bytes, so the result is 64 lowercase hex digits.
    std::array<unsigned char, EVP_MAX_MD_SIZE> hash{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(md.get(), hash.data(), &length);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[hash[i] >> 4];
        hex += kHex[hash[i] & 15];
    }
    resultText(ctx, hex);
}

// The columns a row's digest covers, after the previous digest and the id.
constexpr const char *kRowFields =
    "time_ms, interview, candidate, judge, kind, action, source, program, address, os_user, "
    "before, after";
// This must equal the count of names in kRowFields: the digest function is registered with 2 +
// this many arguments, and appendRow makes this many placeholders.
constexpr int kRowFieldCount = 12;

// Gives the newest row its digest, chained to the row before it.
std::string sealStatement() {
    // Seals only the highest-id row that still has no digest, chaining it to the digest of the
    // next lower id, or to '' for the first row. Each recording trigger runs this right after its
    // INSERT, so a row is sealed before the next one is added. The corvane_audit_keep trigger lets
    // this through because the old digest is still NULL.
    return std::string(
               "UPDATE corvane_audit SET digest = corvane_audit_digest(COALESCE((SELECT "
               "p.digest FROM corvane_audit AS p WHERE p.id < corvane_audit.id ORDER BY "
               "p.id DESC LIMIT 1), ''), id, ") +
           kRowFields + ") WHERE id = (SELECT max(id) FROM corvane_audit) AND digest IS NULL;\n";
}

// Produces corvane_audit_values(row.total, row."item 1", …, row."item N"), which is 1 +
// kItemColumnCount arguments, the count the SQLite function is registered with. The item names are
// double-quoted as identifiers.
std::string judgeValues(const char *row) {
    std::string sql = "corvane_audit_values(";
    sql += row;
    sql += ".面试总分";
    for (int k = 1; k <= kItemColumnCount; ++k) {
        sql += std::string(", ") + row + ".\"" + ItemColumnName(k) + "\"";
    }
    return sql + ")";
}

// On a server the judge's row goes to the function whole (a function there takes at most 100
// arguments).
std::string judgeValuesOn(const Connection &conn, const char *row) {
    // On Postgres the row name alone is passed, so the server's function receives the whole row.
    if (conn.engine() == Engine::Postgres) {
        return std::string("corvane_audit_values(") + row + ")";
    }
    return judgeValues(row);
}

std::string writtenValue(const char *row) {
    return std::string("corvane_audit_written(") + row + ".笔试得分)";
}

// One AFTER trigger that records a change. The name, event, row and judge fields are pasted into
// SQL unquoted, and kind is pasted inside quotes.
struct TriggerShape {
    const char *name;
    const char *event;  // "INSERT ON 考官打分", …
    const char *row;    // NEW or OLD, whose keys are recorded
    const char *judge;  // the judge column, or NULL
    const char *kind;
    const char *action;  // an expression over b (before) and a (after)
    std::string before;
    std::string after;
};

// A row updated from no score (rows are made empty first) reads as an entry.
constexpr const char *kChangeAction = "CASE WHEN b = '' THEN '新增' ELSE '修改' END";

// Builds an AFTER trigger that inserts one audit row from a one-row subquery of b and a, and then
// seals it. Because of `WHERE b IS NOT a`, an update that leaves the shown scores equal records
// nothing; the same holds while net mode makes both texts empty.
std::string trigger(const TriggerShape &t) {
    return std::string("CREATE TRIGGER IF NOT EXISTS ") + t.name + " AFTER " + t.event +
           " BEGIN\nINSERT INTO corvane_audit (" + kRowFields +
           ")\nSELECT corvane_audit_context('time'), " + t.row + ".面试代号, " + t.row +
           ".考生序号, " + t.judge + ", '" + t.kind + "', " + t.action +
           ", corvane_audit_context('source'), corvane_audit_context('program'), "
           "corvane_audit_context('address'), corvane_audit_context('user'), b, a FROM (SELECT " +
           t.before + " AS b, " + t.after + " AS a) WHERE b IS NOT a;\n" + sealStatement() +
           "END;\n";
}

// A program without the trail's functions (an SQLite browser fixing a roster) is stopped before it
// changes a score, by a function whose name is the reason: SQLite prepares the newest trigger of a
// table first, so such a program reads "no such function: 分数只能由本系统的程序修改". These come
// after the recording triggers for that reason.
std::string onlyOursTriggers() {
    // Makes six BEFORE triggers, one for each event the recording triggers cover. Each calls the
    // zero-argument guard function, which only RegisterAuditFunctions defines.
    std::string sql;
    for (const auto &[name, event] : {std::pair{"judge_insert", "INSERT ON 考官打分"},
                                      {"judge_update", "UPDATE ON 考官打分"},
                                      {"judge_delete", "DELETE ON 考官打分"},
                                      {"written_insert", "INSERT ON 考生得分"},
                                      {"written_update", "UPDATE OF 笔试得分 ON 考生得分"},
                                      {"written_delete", "DELETE ON 考生得分"}}) {
        sql += std::string("CREATE TRIGGER IF NOT EXISTS corvane_audit_ours_") + name + " BEFORE " +
               event + " BEGIN\n    SELECT 分数只能由本系统的程序修改();\nEND;\n";
    }
    return sql;
}

// Order of the script: the table, its two protection triggers, the six recording triggers, and the
// guard triggers last. Every statement uses IF NOT EXISTS, so running the script again on a file
// that already has the trail changes nothing.
std::string buildSchema() {
    std::string sql =
        R"SQL(-- Every change of a judge's scores or a written score, oldest first. Each row's digest
-- covers its content and the digest of the row before it, so that an edited or removed row
-- breaks the chain. Times are milliseconds since 1970 (UTC).
CREATE TABLE IF NOT EXISTS corvane_audit (
    id INTEGER PRIMARY KEY,
    time_ms INTEGER NOT NULL,
    interview TEXT,
    candidate TEXT,
    judge INTEGER,
    kind TEXT NOT NULL,
    action TEXT NOT NULL,
    source TEXT,
    program TEXT,
    address TEXT,
    os_user TEXT,
    before TEXT,
    after TEXT,
    digest TEXT
) STRICT;
CREATE TRIGGER IF NOT EXISTS corvane_audit_keep BEFORE UPDATE ON corvane_audit
WHEN OLD.digest IS NOT NULL BEGIN
    SELECT RAISE(ABORT, '修改记录不能更改');
END;
CREATE TRIGGER IF NOT EXISTS corvane_audit_keep_rows BEFORE DELETE ON corvane_audit BEGIN
    SELECT RAISE(ABORT, '修改记录不能删除');
END;
)SQL";
    // Built once and used on both sides of the update trigger, as well as for insert and delete.
    const std::string judgeNew = judgeValues("NEW");
    const std::string judgeOld = judgeValues("OLD");
    // An insert records '' as its before text and a delete records '' as its after text, so in
    // both cases the `b IS NOT a` test passes only when the row has some score.
    sql += trigger({"corvane_audit_judge_insert", "INSERT ON 考官打分", "NEW", "NEW.评委序号",
                    "评委打分", "'新增'", "''", judgeNew});
    sql += trigger({"corvane_audit_judge_update", "UPDATE ON 考官打分", "NEW", "NEW.评委序号",
                    "评委打分", kChangeAction, judgeOld, judgeNew});
    sql += trigger({"corvane_audit_judge_delete", "DELETE ON 考官打分", "OLD", "OLD.评委序号",
                    "评委打分", "'删除'", judgeOld, "''"});
    // Written-score rows record a NULL judge. `UPDATE OF 笔试得分` fires only when that column is in
    // the statement's SET list.
    sql += trigger({"corvane_audit_written_insert", "INSERT ON 考生得分", "NEW", "NULL", "笔试成绩",
                    "'新增'", "''", writtenValue("NEW")});
    sql += trigger({"corvane_audit_written_update", "UPDATE OF 笔试得分 ON 考生得分", "NEW", "NULL",
                    "笔试成绩", kChangeAction, writtenValue("OLD"), writtenValue("NEW")});
    sql += trigger({"corvane_audit_written_delete", "DELETE ON 考生得分", "OLD", "NULL", "笔试成绩",
                    "'删除'", writtenValue("OLD"), "''"});
    return sql + onlyOursTriggers();
}

using ScoreKey = std::tuple<std::string, std::string, std::int64_t>;
// The judge part of a written score's key.
constexpr std::int64_t kWrittenKey = -1;
// Names, in corvane_security, that the scores a file held before its trail are recorded.
constexpr const char *kBaselineMark = "audit_baseline";

// Reads every judge row and every written score into a map keyed by interview, candidate and
// judge, with -1 as the judge of a written score. The text is built by the same functions the
// triggers use, so it compares equal to the trail's after column. Rows with no score are left out.
// On SQLite this reads empty while net mode is on.
Status readScores(Connection &conn, std::map<ScoreKey, std::string> &scores) {
    const std::string sql = "SELECT 面试代号, 考生序号, 评委序号, " +
                            judgeValuesOn(conn, "考官打分") +
                            " FROM 考官打分 UNION ALL SELECT 面试代号, 考生序号, -1, " +
                            writtenValue("考生得分") + " FROM 考生得分";
    auto rs = conn.query(sql);
    if (!rs) {
        return Error{rs.error()};
    }
    for (int r = 0; r < rs->recordCount(); ++r) {
        const std::string values = rs->valueAt(r, 3).toText();
        if (!values.empty()) {
            scores[{rs->valueAt(r, 0).toText(), rs->valueAt(r, 1).toText(),
                    rs->valueAt(r, 2).toInt()}] = values;
        }
    }
    return {};
}

// `fields` holds the kRowFieldCount values in kRowFields order. The row is inserted and then
// sealed in the caller's transaction. Writing to corvane_audit fires no score trigger, so nothing
// is recorded twice.
Status appendRow(Connection &conn, const Params &fields) {
    std::string marks;
    for (int i = 0; i < kRowFieldCount; ++i) {
        marks += i ? ", ?" : "?";
    }
    // On a server, the lock its triggers take to append, until the transaction ends: the chain
    // stays one line.
    if (conn.engine() == Engine::Postgres) {
        // The lock is held until the transaction ends, so a concurrent appender on the server
        // waits, and the max(id) row this call seals is its own row.
        if (Status st = conn.execute("SELECT pg_advisory_xact_lock(1129727553, 1096107084)"); !st) {
            return st;
        }
    }
    if (Status st = conn.execute(
            std::string("INSERT INTO corvane_audit (") + kRowFields + ") VALUES (" + marks + ")",
            fields);
        !st) {
        return st;
    }
    // The same UPDATE as sealStatement, run as a single statement without the trailing semicolon.
    if (conn.engine() == Engine::Postgres) {
        return conn.execute(
            "UPDATE corvane_audit SET digest = corvane_audit_digest(COALESCE((SELECT p.digest FROM "
            "corvane_audit AS p WHERE p.id < corvane_audit.id ORDER BY p.id DESC LIMIT 1), ''), "
            "id, " +
            std::string(kRowFields) +
            ") WHERE id = (SELECT max(id) FROM corvane_audit) AND digest IS NULL");
    }
    return conn.execute(sealStatement());
}

}  // namespace

// Sets the four session settings a server's triggers read. The address is empty, and the source is
// the default source (or the fixed label) as it stands at the time of this call.
Status PrepareServerAudit(Connection &conn) {
    std::string source;
    {
        std::lock_guard lock(g_mutex);
        source = g_defaultSource.empty() ? std::string("程序") : g_defaultSource;
    }
    // Session settings of the connection, made again whenever it connects again.
    for (const auto &[name, value] :
         {std::pair<const char *, std::string>{"corvane.program", cachedProgram()},
          {"corvane.user", cachedUser()},
          {"corvane.source", source},
          {"corvane.address", ""}}) {
        if (Status st = conn.setServerSetting(name, value); !st) {
            return st;
        }
    }
    return {};
}

// Built on the first call and kept for the program's life, so the returned pointer stays valid.
const char *AuditSchemaScript() {
    static const std::string script = buildSchema();
    return script.c_str();
}

// Makes a new context for every call. Registering the same handle again points the map at the new
// context; SQLite then destroys the function it replaces, and dropContext frees the old context
// without finding it in the map.
void RegisterAuditFunctions(sqlite3 *db) {
    auto *own = new AuditContext;
    {
        std::lock_guard lock(g_mutex);
        g_contexts[db] = own;
    }
    constexpr int kText = SQLITE_UTF8;
    // Only the functions whose result depends on nothing but their arguments are marked
    // deterministic; the context and value functions depend on the clock or on connection state.
    constexpr int kPure = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function_v2(db, "corvane_audit_context", 1, kText, own, &contextFunction,
                               nullptr, nullptr, &dropContext);
    // The scores read as empty while an import records its net changes only: not deterministic.
    sqlite3_create_function_v2(db, "corvane_audit_values", 1 + kItemColumnCount, kText, own,
                               &judgeValuesFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "corvane_audit_written", 1, kText, own, &writtenValueFunction,
                               nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "分数只能由本系统的程序修改", 0, kPure, nullptr,
                               &nothingFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "corvane_audit_digest", 2 + kRowFieldCount, kPure, nullptr,
                               &digestFunction, nullptr, nullptr, nullptr);
}

void SetDefaultAuditSource(const std::string &source) {
    std::lock_guard lock(g_mutex);
    g_defaultSource = source;
}

AuditScope::AuditScope(Connection &conn, const std::string &source, const std::string &address)
    : m_conn(conn), m_db(conn.handle()) {
    // On a server the current session values are saved for the destructor. An empty source is
    // replaced by the default source or the fixed label, because the server refuses a session
    // without a source.
    if (conn.engine() == Engine::Postgres) {
        std::string shown = source;
        if (shown.empty()) {
            std::lock_guard lock(g_mutex);
            shown = g_defaultSource.empty() ? std::string("程序") : g_defaultSource;
        }
        m_source = conn.serverSetting("corvane.source");
        m_address = conn.serverSetting("corvane.address");
        // A failure shows at the next write: the trigger refuses a session without a source.
        (void)conn.setServerSetting("corvane.source", shown);
        (void)conn.setServerSetting("corvane.address", address);
        return;
    }
    // On SQLite the new values are swapped into the context, and the old ones are kept. An empty
    // source stays empty, and contextFunction applies the fallback when it reads it. An
    // unregistered handle changes nothing.
    std::lock_guard lock(g_mutex);
    auto it = g_contexts.find(m_db);
    if (it != g_contexts.end()) {
        m_source = std::exchange(it->second->source, source);
        m_address = std::exchange(it->second->address, address);
    }
}

// Puts back what the constructor found, so nested scopes must end in the reverse order of their
// start.
AuditScope::~AuditScope() {
    if (m_conn.engine() == Engine::Postgres) {
        (void)m_conn.setServerSetting("corvane.source", m_source);
        (void)m_conn.setServerSetting("corvane.address", m_address);
        return;
    }
    std::lock_guard lock(g_mutex);
    auto it = g_contexts.find(m_db);
    if (it != g_contexts.end()) {
        it->second->source = m_source;
        it->second->address = m_address;
    }
}

namespace {

// The latest recorded value of every score the trail names, against the scores stored now: a
// score changed past the trail, or a record cut off its end, leaves the two apart.
Status compareScores(Connection &conn, const std::map<ScoreKey, std::string> &recorded,
                     AuditCheck &check) {
    // Compares over the union of keys, with a score absent now counting as ''. A key is a mismatch
    // when the trail never named it, or when its latest after text differs. For example, a trail
    // ending in '' for a deleted score matches its absence, while a score typed in past the trail
    // shows as never recorded.
    std::map<ScoreKey, std::string> now;
    if (Status st = readScores(conn, now); !st) {
        return st;
    }
    std::set<ScoreKey> keys;
    for (const auto &[k, v] : recorded) {
        keys.insert(k);
    }
    for (const auto &[k, v] : now) {
        keys.insert(k);
    }
    for (const auto &key : keys) {
        const auto was = recorded.find(key);
        const auto is = now.find(key);
        const std::string current = is == now.end() ? std::string() : is->second;
        if (was != recorded.end() && was->second == current) {
            continue;
        }
        const auto &[interview, candidate, judge] = key;
        check.mismatches.push_back(
            {interview, candidate, judge,
             was == recorded.end() ? std::nullopt : std::optional(was->second), current});
    }
    return {};
}

}  // namespace

// Needs corvane_audit_digest on the connection, which RegisterAuditFunctions provides on SQLite. A
// missing table gives an empty check rather than an error.
Result<AuditCheck> VerifyAuditTrail(Connection &conn) {
    // A file no program of this version has opened for writing has no trail yet.
    auto exists = conn.scalar(
        conn.engine() == Engine::Postgres
            ? "SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema() AND "
              "tablename = 'corvane_audit'"
            : "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'corvane_audit'");
    if (!exists) {
        return Error{exists.error()};
    }
    if (exists->toInt() == 0) {
        return AuditCheck{};
    }
    // Each row's digest is recomputed from the previous row's stored digest ('' for the first
    // row), and column 2 is 1 only for a sealed row that matches. Editing a row's content flags
    // that row; deleting a row or rewriting a digest flags the row after it.
    auto rs = conn.query(std::string("SELECT id, time_ms, digest IS NOT NULL AND digest = "
                                     "corvane_audit_digest(LAG(digest, 1, '') OVER (ORDER BY id), "
                                     "id, ") +
                         kRowFields +
                         "), digest, interview, candidate, coalesce(judge, -1), after FROM "
                         "corvane_audit ORDER BY id");
    if (!rs) {
        return Error{rs.error()};
    }
    AuditCheck check;
    check.rows = rs->recordCount();
    std::map<ScoreKey, std::string> recorded;
    for (int r = 0; r < rs->recordCount(); ++r) {
        // Only the first broken row is reported, but every row still counts towards rows and the
        // score map.
        if (!check.brokenId && rs->valueAt(r, 2).toInt() != 1) {
            check.brokenId = rs->valueAt(r, 0).toInt();
            check.brokenTimeMs = rs->valueAt(r, 1).toInt();
        }
        // Rows come in id order, so later rows overwrite earlier ones and each key ends with its
        // latest after text. A NULL judge reads as -1, the written-score key.
        recorded[{rs->valueAt(r, 4).toText(), rs->valueAt(r, 5).toText(),
                  rs->valueAt(r, 6).toInt()}] = rs->valueAt(r, 7).toText();
    }
    // The head is the last row's id and digest; an empty trail keeps the AuditCheck defaults.
    if (check.rows > 0) {
        check.headId = rs->valueAt(static_cast<int>(check.rows - 1), 0).toInt();
        check.headDigest = rs->valueAt(static_cast<int>(check.rows - 1), 3).toText();
    }
    if (Status st = compareScores(conn, recorded, check); !st) {
        return Error{st.error()};
    }
    return check;
}

namespace {

constexpr int kHeadHexDigits = 12;

}  // namespace

// Takes the digest's first 12 hex digits, padded with '0' when shorter, uppercases them and groups
// them in fours. For example, id 636 with a digest starting "3fa9c1d2e4b7" gives
// "636-3FA9-C1D2-E4B7".
std::string AuditHeadCode(std::int64_t headId, const std::string &headDigest) {
    std::string hex = headDigest.substr(0, kHeadHexDigits);
    hex.resize(kHeadHexDigits, '0');
    std::string code = std::to_string(headId) + '-';
    for (std::size_t i = 0; i < hex.size(); ++i) {
        if (i > 0 && i % 4 == 0) {
            code += '-';
        }
        code += static_cast<char>(std::toupper(static_cast<unsigned char>(hex[i])));
    }
    return code;
}

std::string AuditHeadCode(const AuditCheck &check) {
    return AuditHeadCode(check.headId, check.headDigest);
}

// Reverses AuditHeadCode leniently: the text before the first dash is the number; after it, dashes
// and spaces are dropped and the letters lowercased. The number is at most 18 digits, so stoll
// cannot overflow.
Result<HeadCheck> CheckAuditHead(Connection &conn, const std::string &code) {
    // "<record number>-<12 hex digits>", dashes and spaces between the digits as printed or not.
    const std::size_t dash = code.find('-');
    std::string number = code.substr(0, dash);
    std::string hex;
    if (dash != std::string::npos) {
        for (char c : code.substr(dash + 1)) {
            if (c != '-' && c != ' ') {
                hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
        }
    }
    const bool wellFormed = !number.empty() && number.size() <= 18 &&
                            number.find_first_not_of("0123456789") == std::string::npos &&
                            hex.size() == kHeadHexDigits &&
                            hex.find_first_not_of("0123456789abcdef") == std::string::npos;
    if (!wellFormed) {
        return Error{"校验码格式不对：应为“记录号-十二位十六进制数”，如 636-3FA9-C1D2-E4B7"};
    }
    // The whole trail is checked as well and returned with the result, so a head that matches
    // still shows any break or mismatch.
    auto check = VerifyAuditTrail(conn);
    if (!check) {
        return Error{check.error()};
    }
    HeadCheck result;
    result.id = std::stoll(number);
    result.trail = *check;
    // Record number 0 names no row, so it is found only with twelve zero digits, the digits
    // AuditHeadCode pads an empty digest to.
    if (result.id == 0) {
        result.found = hex == std::string(kHeadHexDigits, '0');
        return result;
    }
    auto digest = conn.scalar("SELECT digest FROM corvane_audit WHERE id = ?", {result.id});
    if (!digest) {
        return Error{digest.error()};
    }
    // A match needs a stored digest whose first twelve digits equal the parsed ones.
    result.found = !digest->isNull() && digest->toText().substr(0, kHeadHexDigits) == hex;
    return result;
}

Result<Recordset> CandidateAuditHistory(Connection &conn, const std::string &interviewCode,
                                        const std::string &personKey) {
    // SQLite shows local time and Postgres shows the session's time zone, both with three-digit
    // milliseconds taken from time_ms.
    const std::string time =
        conn.engine() == Engine::Postgres
            ? "to_char(to_timestamp(time_ms / 1000.0), 'YYYY-MM-DD HH24:MI:SS.MS') AS 时间"
            : "strftime('%Y-%m-%d %H:%M:%S', time_ms / 1000, 'unixepoch', 'localtime') || '.' || "
              "printf('%03d', time_ms % 1000) AS 时间";
    return conn.query(
        "SELECT " + time +
            ", kind AS 分数, judge AS 评委序号, action AS 操作, "
            "before AS 修改前, after AS 修改后, source AS 来源, address AS 地址, program AS 程序, "
            "os_user AS 系统用户, id AS 记录号 FROM corvane_audit WHERE interview = ? AND "
            "candidate = "
            "? ORDER BY id",
        {interviewCode, personKey});
}

// Copies the trail as text, with NULLs kept as nullopt and fields in kRowFields order, together
// with the current scores. RecordRestore expects a snapshot taken from the live database before
// that database is replaced.
Result<AuditSnapshot> TakeAuditSnapshot(Connection &conn) {
    AuditSnapshot snap;
    auto rs = conn.query(std::string("SELECT id, digest, ") + kRowFields +
                         " FROM corvane_audit ORDER BY id");
    if (!rs) {
        return Error{rs.error()};
    }
    for (int r = 0; r < rs->recordCount(); ++r) {
        AuditSnapshot::Row row;
        row.id = rs->valueAt(r, 0).toInt();
        row.digest = rs->valueAt(r, 1).toText();
        for (int f = 0; f < kRowFieldCount; ++f) {
            const Value &v = rs->valueAt(r, 2 + f);
            row.fields.push_back(v.isNull() ? std::nullopt : std::optional(v.toText()));
        }
        snap.rows.push_back(std::move(row));
    }
    if (Status st = readScores(conn, snap.scores); !st) {
        return Error{st.error()};
    }
    return snap;
}

namespace {

// The live trail's rows that the restored database lacks are appended to it again: the trail
// loses nothing by a restore.
Status keepLiveTrail(Connection &conn, const AuditSnapshot &before) {
    // Finds the longest common start, where the ids and digests agree row by row. For example, if
    // the live trail has rows 1 to 10 and the restored one has the same rows 1 to 6, then live
    // rows 7 to 10 are appended with fresh ids and digests chained to the restored end.
    auto restored = conn.query("SELECT id, digest FROM corvane_audit ORDER BY id");
    if (!restored) {
        return Error{restored.error()};
    }
    // The restored trail normally is the start of the live one: what came after it is kept.
    std::size_t common = 0;
    while (common < before.rows.size() && static_cast<int>(common) < restored->recordCount() &&
           restored->valueAt(static_cast<int>(common), 0).toInt() == before.rows[common].id &&
           restored->valueAt(static_cast<int>(common), 1).toText() == before.rows[common].digest) {
        ++common;
    }
    for (std::size_t i = common; i < before.rows.size(); ++i) {
        Params fields;
        for (const auto &f : before.rows[i].fields) {
            fields.push_back(f ? Value(*f) : Value());
        }
        // The snapshot holds text, so time_ms (field 0) and a non-null judge (field 3) are turned
        // back into integers; field 0 must therefore be present and numeric.
        fields[0] = Value(static_cast<std::int64_t>(std::stoll(*before.rows[i].fields[0])));
        if (before.rows[i].fields[3]) {
            fields[3] = Value(static_cast<std::int64_t>(std::stoll(*before.rows[i].fields[3])));
        }
        if (Status st = appendRow(conn, fields); !st) {
            return st;
        }
    }
    return {};
}

// Every score that differs between `before` and `now`, recorded as one change: under `action`,
// or (without one) as a save names it.
Status recordChanges(Connection &conn, const std::map<ScoreKey, std::string> &before,
                     const std::map<ScoreKey, std::string> &now, const std::string &source,
                     const char *action) {
    // All rows of one call share one timestamp. Without an action, each row's label comes from its
    // texts: empty before means an entry, empty after a deletion, and anything else a change. The
    // address is empty.
    std::set<ScoreKey> keys;
    for (const auto &[k, v] : before) {
        keys.insert(k);
    }
    for (const auto &[k, v] : now) {
        keys.insert(k);
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Now().time_since_epoch()).count();
    for (const auto &key : keys) {
        const auto was = before.find(key);
        const auto is = now.find(key);
        const std::string b = was == before.end() ? std::string() : was->second;
        const std::string a = is == now.end() ? std::string() : is->second;
        if (a == b) {
            continue;
        }
        const auto &[interview, candidate, judge] = key;
        const bool written = judge == kWrittenKey;
        const char *shown = action ? action : b.empty() ? "新增" : a.empty() ? "删除" : "修改";
        Params fields{Value(static_cast<std::int64_t>(ms)),
                      Value(interview),
                      Value(candidate),
                      written ? Value() : Value(judge),
                      Value(written ? "笔试成绩" : "评委打分"),
                      Value(shown),
                      Value(source),
                      Value(cachedProgram()),
                      Value(""),
                      Value(cachedUser()),
                      Value(b),
                      Value(a)};
        if (Status st = appendRow(conn, fields); !st) {
            return st;
        }
    }
    return {};
}

// Every score that differs now from `before`.
Status recordScoreChanges(Connection &conn, const std::map<ScoreKey, std::string> &before,
                          const std::string &source, const char *action) {
    // On SQLite, net mode must already be off here, or every score would read as empty.
    std::map<ScoreKey, std::string> now;
    if (Status st = readScores(conn, now); !st) {
        return st;
    }
    return recordChanges(conn, before, now, source, action);
}

}  // namespace

// Works in one transaction: it makes the schema if the restored file lacks it, puts back the live
// rows the restored trail lacks, and then records every score that differs from the snapshot's
// scores under the restore label. Any failure returns before the commit.
Status RecordRestore(Connection &conn, const AuditSnapshot &before, const std::string &source) {
    Transaction tx(conn);
    if (Status st = tx.begin(); !st) {
        return st;
    }
    // A file of an earlier version has no trail yet.
    if (Status st = conn.engine() == Engine::Postgres ? RunServerScript(conn, AuditServerScript())
                                                      : conn.executeScript(AuditSchemaScript());
        !st) {
        return st;
    }
    if (Status st = keepLiveTrail(conn, before); !st) {
        return st;
    }
    if (Status st = recordScoreChanges(conn, before.scores, source, "恢复"); !st) {
        return st;
    }
    return tx.commit();
}

// Each row must carry kRowFieldCount fields with a numeric time first. They are converted back to
// integers as in keepLiveTrail and chained onto the end of this trail.
Status AppendAuditRows(Connection &conn, const std::vector<AuditSnapshot::Row> &rows) {
    for (const auto &row : rows) {
        Params fields;
        for (const auto &f : row.fields) {
            fields.push_back(f ? Value(*f) : Value());
        }
        fields[0] = Value(static_cast<std::int64_t>(std::stoll(*row.fields[0])));
        if (row.fields[3]) {
            fields[3] = Value(static_cast<std::int64_t>(std::stoll(*row.fields[3])));
        }
        if (Status st = appendRow(conn, fields); !st) {
            return st;
        }
    }
    return {};
}

}  // namespace corvane::store

namespace corvane::store {

// Runs once per file. The marker is checked first without a transaction, then again inside one.
// Scores that no trail row ever named are recorded as entries from '' under kAuditBeforeTrail; the
// marker is written in the same transaction, so a failure leaves neither the rows nor the marker.
Status RecordScoresBeforeTrail(Connection &conn) {
    const std::string marked =
        std::string("SELECT count(*) FROM corvane_security WHERE name = '") + kBaselineMark + "'";
    auto done = conn.scalar(marked);
    if (!done) {
        return Error{done.error()};
    }
    if (done->toInt() > 0) {
        return {};
    }
    Transaction tx(conn);
    if (Status st = tx.begin(); !st) {
        return st;
    }
    done = conn.scalar(marked);  // another program may have been first
    if (!done) {
        return Error{done.error()};
    }
    if (done->toInt() > 0) {
        return {};
    }
    auto named =
        conn.query("SELECT DISTINCT interview, candidate, coalesce(judge, -1) FROM corvane_audit");
    if (!named) {
        return Error{named.error()};
    }
    // Every score the trail names nowhere was there before it: recorded as found, under a source
    // of its own, so that the trail starts from it.
    std::map<ScoreKey, std::string> unrecorded;
    if (Status st = readScores(conn, unrecorded); !st) {
        return st;
    }
    for (int r = 0; r < named->recordCount(); ++r) {
        unrecorded.erase({named->valueAt(r, 0).toText(), named->valueAt(r, 1).toText(),
                          named->valueAt(r, 2).toInt()});
    }
    if (Status st = recordChanges(conn, {}, unrecorded, kAuditBeforeTrail, "补记"); !st) {
        return st;
    }
    if (Status st = conn.execute("INSERT INTO corvane_security (name, value) VALUES (?, '1')",
                                 {std::string(kBaselineMark)});
        !st) {
        return st;
    }
    return tx.commit();
}

// The AuditScope member sets the source for the life of this object, and m_source names the net
// rows that finish writes.
AuditNetScope::AuditNetScope(Connection &conn, const std::string &source)
    : m_conn(conn), m_scope(conn, source), m_source(source) {}

// Turns net mode off even when finish was never called; in that case no net changes are recorded.
AuditNetScope::~AuditNetScope() {
    setNet(false);
}

// On a server the setting is "on" or empty. On SQLite the flag lives in the connection's context,
// and an unregistered handle changes nothing.
void AuditNetScope::setNet(bool on) {
    if (m_conn.engine() == Engine::Postgres) {
        // The server checks at commit that every row changed meanwhile has its record.
        (void)m_conn.setServerSetting("corvane.net", on ? "on" : "");
        return;
    }
    std::lock_guard lock(g_mutex);
    auto it = g_contexts.find(m_conn.handle());
    if (it != g_contexts.end()) {
        it->second->net = on;
    }
}

// The scores are read before net mode goes on, because on SQLite readScores reads every score as
// empty while it is on.
Status AuditNetScope::begin() {
    m_before.clear();
    if (Status st = readScores(m_conn, m_before); !st) {
        return st;
    }
    setNet(true);
    m_started = true;
    return {};
}

// Net mode goes off first for the same reason. Without a begin, or on a second call, nothing is
// recorded; otherwise each score that differs from begin's is recorded with a label derived from
// its texts.
Status AuditNetScope::finish() {
    setNet(false);
    if (!m_started) {
        return {};
    }
    m_started = false;
    return recordScoreChanges(m_conn, m_before, m_source, nullptr);
}

}  // namespace corvane::store
