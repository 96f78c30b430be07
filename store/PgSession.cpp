#include "store/PgSession.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include "store/Errors.h"
#include "store/Location.h"

namespace corvane::store {

namespace {

// Type numbers of the server's built-in types.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700,
              kFloat8 = 701, kNumeric = 1700;

std::string oneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    for (char &c : text) {
        if (c == '\n') {
            c = ' ';
        }
    }
    return text;
}

// The first "quoted" name of a server message.
std::string quoted(const std::string &message) {
    const auto open = message.find('"');
    const auto close = open == std::string::npos ? open : message.find('"', open + 1);
    return close == std::string::npos ? std::string() : message.substr(open + 1, close - open - 1);
}

std::string typeWord(const std::string &message) {
    for (const char *t : {"bigint", "integer", "smallint"}) {
        if (message.find(std::string("type ") + t) != std::string::npos) {
            return "整数";
        }
    }
    for (const char *t : {"double precision", "real", "numeric"}) {
        if (message.find(std::string("type ") + t) != std::string::npos) {
            return "数值";
        }
    }
    return "该类型的值";
}

bool contains(const std::string &text, const char *part) {
    return text.find(part) != std::string::npos;
}

// libpq's reason for a failed or lost connection in the operator's words; libpq's own words go
// to the log, where an administrator looks for them.
std::string connectReason(const std::string &original) {
    struct Known {
        const char *part;
        const char *reason;
    };
    static const Known kKnown[] = {
        {"password authentication failed",
         "数据库角色的口令不对（[database] password 或口令文件 ~/.pgpass）"},
        {"no password supplied",
         "没有数据库角色的口令（请在 [database] password 或口令文件 ~/.pgpass 中给出）"},
        {"no pg_hba.conf entry",
         "服务器不允许这台计算机以该角色连接（服务器的 pg_hba.conf "
         "中没有相应的行，或要求加密连接）"},
        {"does not support SSL",
         "服务器不接受加密连接（请检查服务器的 ssl 设置或地址中的 sslmode）"},
        {"root certificate file", "找不到校验服务器证书所需的 CA 证书（sslrootcert）"},
        {"does not match host name", "服务器证书与地址中的主机名不符"},
        {"certificate verify failed", "服务器证书校验失败"},
        {"SSL", "加密连接失败"},
        {"Connection refused", "服务器拒绝连接（数据库服务器没有运行，或地址、端口不对）"},
        {"could not translate host name", "找不到服务器的主机名"},
        {"No route to host", "网络不通，无法到达服务器"},
        {"Network is unreachable", "网络不通，无法到达服务器"},
        {"timeout expired", "连接服务器超时"},
        {"timed out", "连接服务器超时"},
        {"No such file or directory", "服务器没有运行（找不到服务器的本地套接字）"},
        {"role", "数据库角色不存在"},
        {"database", "数据库不存在"},
        {"starting up", "数据库服务器正在启动，请稍后再试"},
        {"shutting down", "数据库服务器正在停止"},
        {"in recovery mode", "数据库服务器正在恢复，请稍后再试"},
        {"too many clients", "数据库服务器的连接数已满"},
        {"too many connections", "数据库服务器或这个数据库的连接数已满"},
        {"remaining connection slots", "数据库服务器的连接数已满"},
        {"administrator command", "连接被数据库服务器的管理员终止"},
        {"closed the connection", "服务器意外关闭了连接"},
        {"server closed", "服务器意外关闭了连接"},
        {"no connection to the server", "与服务器没有连接"},
        {"permission denied", "该角色没有连接这个数据库的权限"},
        {"out of memory", "内存不足"},
    };
    if (original.empty()) {
        return {};
    }
    LogDetail("数据库服务器：" + original);
    for (const Known &k : kKnown) {
        const bool whole = std::strcmp(k.part, "role") == 0 || std::strcmp(k.part, "database") == 0;
        // "role "x" does not exist", "database "x" does not exist"
        if (whole ? contains(original, (std::string(k.part) + " \"").c_str()) &&
                        contains(original, "does not exist")
                  : contains(original, k.part)) {
            return k.reason;
        }
    }
    return "原因见日志";
}

// A lost connection: what was being written is not saved; a read only failed.
std::string connectionLost(const char *detail, bool writing) {
    std::string text = std::string(kServerConnectError) + "与数据库服务器的连接已中断";
    const std::string more = connectReason(detail ? oneLine(detail) : std::string());
    if (!more.empty()) {
        text += "（" + more + "）";
    }
    return writing ? text + "，本次操作没有保存" : text;
}

// "Key (面试代号, 考生序号)=(x, 1) already exists." -> "考生得分.面试代号, 考生得分.考生序号", as a
// file names them.
std::string keyColumns(const std::string &table, const std::string &detail) {
    const auto open = detail.find("Key (");
    const auto close = open == std::string::npos ? open : detail.find(")=", open);
    if (close == std::string::npos || table.empty()) {
        return {};
    }
    std::string out;
    const std::string names = detail.substr(open + 5, close - open - 5);
    for (std::size_t from = 0; from <= names.size();) {
        std::size_t comma = names.find(", ", from);
        comma = comma == std::string::npos ? names.size() : comma;
        std::string name = names.substr(from, comma - from);
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
            name = name.substr(1, name.size() - 2);  // the server quotes names it would fold
        }
        out += (out.empty() ? "" : ", ") + table + "." + name;
        from = comma + 2;
    }
    return out;
}

// This computer's time zone by name: $TZ, else the zone /etc/localtime links to.
std::string localZone() {
    if (const char *tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
        return tz[0] == ':' ? std::string(tz + 1) : std::string(tz);
    }
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink("/etc/localtime", ec).string();
    const auto at = target.find("zoneinfo/");
    return ec || at == std::string::npos ? std::string() : target.substr(at + 9);
}

struct TextParams {
    std::vector<std::string> texts;
    std::vector<const char *> pointers;
    explicit TextParams(const Params &params) {
        texts.reserve(params.size());
        for (const Value &v : params) {
            texts.push_back(v.isNull() ? std::string() : v.toText());
        }
        for (std::size_t i = 0; i < params.size(); ++i) {
            pointers.push_back(params[i].isNull() ? nullptr : texts[i].c_str());
        }
    }
};

const char *field(const pg_result *r, int code) {
    const char *v = PQresultErrorField(r, code);
    return v ? v : "";
}

}  // namespace

void PgResultDeleter::operator()(pg_result *r) const {
    PQclear(r);
}

PgSession::PgSession(pg_conn *conn, std::string location, bool readOnly)
    : m_conn(conn), m_location(std::move(location)), m_readOnly(readOnly) {}

PgSession::~PgSession() {
    PQfinish(m_conn);
}

namespace {

// SQLSTATE of a server that has no connection slot left (for everyone, or for the role or the
// database).
constexpr const char *kTooManyConnections = "53300";

std::atomic<long long> g_fullPatienceMs{0};
std::mutex g_fullListenerMutex;
std::function<void()> g_fullListener;

std::chrono::milliseconds fullPatience() {
    const long long ms = g_fullPatienceMs.load();
    return ms > 0 ? std::chrono::milliseconds(ms) : kServerFullPatience;
}

void reportServerFull() {
    std::function<void()> listener;
    {
        std::lock_guard lock(g_fullListenerMutex);
        listener = g_fullListener;
    }
    if (listener) {
        listener();
    }
}

// The server's message as it would read without the SQLSTATE and the source location that the
// verbose form adds (asked for only to learn the SQLSTATE, whatever the server's language).
std::string withoutCodeAndLocation(const std::string &verbose, std::string &sqlstate) {
    static const std::regex code(R"(:  ([0-9A-Z]{5}): )");
    static const std::regex location(R"([^\n]*:  [^\n]*, [A-Za-z0-9_.-]+\.c:[0-9]+\n?)");
    std::smatch m;
    if (std::regex_search(verbose, m, code)) {
        sqlstate = m[1].str();
    }
    return std::regex_replace(std::regex_replace(verbose, location, ""), code, ":  ",
                              std::regex_constants::format_first_only);
}

// One attempt: the connection, or null with the reason and the server's SQLSTATE (when it sent
// one). Waits at most 10 s for the server, like libpq's connect_timeout.
pg_conn *connectTo(const std::string &location, std::string &reason, std::string &sqlstate) {
    const std::string password = ServerPassword(location);
    std::error_code ec;
    const std::string program =
        std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
    std::vector<const char *> keys{"dbname", "client_encoding", "fallback_application_name"};
    std::vector<const char *> values{location.c_str(), "UTF8",
                                     program.empty() ? "corvane" : program.c_str()};
    if (!password.empty()) {
        keys.push_back("password");
        values.push_back(password.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    pg_conn *conn = PQconnectStartParams(keys.data(), values.data(), 1);
    if (conn == nullptr) {
        reason = "内存不足";
        return nullptr;
    }
    // The verbose form carries the SQLSTATE of a refusal.
    PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (PQstatus(conn) != CONNECTION_BAD && state != PGRES_POLLING_OK &&
           state != PGRES_POLLING_FAILED) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            reason = "数据库服务器在 10 秒内没有应答";
            PQfinish(conn);
            return nullptr;
        }
        pollfd fd{PQsocket(conn),
                  static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            reason = std::strerror(errno);
            PQfinish(conn);
            return nullptr;
        }
        state = PQconnectPoll(conn);
    }
    if (PQstatus(conn) != CONNECTION_OK) {
        reason = connectReason(oneLine(withoutCodeAndLocation(PQerrorMessage(conn), sqlstate)));
        PQfinish(conn);
        return nullptr;
    }
    PQsetErrorVerbosity(conn, PQERRORS_DEFAULT);
    // The server's notices ("already exists, skipping") are no news for an operator.
    PQsetNoticeProcessor(
        conn, [](void *, const char *) {}, nullptr);
    return conn;
}

// Connects, waiting for a free slot while the server is at its connection limit. `what` names
// the attempt in the message ("无法连接数据库服务器", "无法重新连接数据库服务器").
Result<pg_conn *> connectWaiting(const std::string &location, const char *what) {
    const auto started = std::chrono::steady_clock::now();
    const auto patience = fullPatience();
    auto pause = std::chrono::milliseconds(50);
    for (;;) {
        std::string reason, sqlstate;
        if (pg_conn *conn = connectTo(location, reason, sqlstate)) {
            return conn;
        }
        if (sqlstate != kTooManyConnections) {
            return Error{std::string(kServerConnectError) + what + " " + RedactLocation(location) +
                         "（" + reason + "）"};
        }
        reportServerFull();
        const auto waited = std::chrono::steady_clock::now() - started;
        if (waited + pause > patience) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(patience).count();
            return Error{std::string(kServerConnectError) + "数据库服务器 " +
                         RedactLocation(location) + " 的连接数已满，等了 " +
                         std::to_string(std::max<long long>(seconds, 1)) + " 秒仍没有空出的连接（" +
                         reason + "），请稍后重试"};
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(1000));
    }
}

}  // namespace

void SetServerFullPatienceForTests(std::chrono::milliseconds patience) {
    g_fullPatienceMs = patience.count();
}

void SetServerFullListenerForTests(std::function<void()> listener) {
    std::lock_guard lock(g_fullListenerMutex);
    g_fullListener = std::move(listener);
}

Result<std::unique_ptr<PgSession>> PgSession::connect(const std::string &location, bool readOnly) {
    auto conn = connectWaiting(location, "无法连接数据库服务器");
    if (!conn) {
        return Error{conn.error()};
    }
    std::unique_ptr<PgSession> session(new PgSession(*conn, location, readOnly));
    if (Status st = session->applySettings(); !st) {
        return Error{st.error()};
    }
    return session;
}

Status PgSession::applySettings() {
    // Numbers as the shortest text that reads back the same; waits for locks bounded like the
    // file's busy wait, only longer (a centre has many writers).
    std::string script =
        "SET extra_float_digits = 1; SET lock_timeout = '30s'; SET DateStyle = 'ISO, YMD';";
    if (m_readOnly) {
        script += "SET default_transaction_read_only = on;";
    }
    if (Status st = runScript(script); !st) {
        return st;
    }
    // Times the server formats (the score history) read in this computer's time zone, as on a
    // file; a zone the server does not know leaves the server's own.
    if (const std::string zone = localZone(); !zone.empty()) {
        (void)run("SELECT set_config('TimeZone', $1, false)", {zone});
    }
    // The session is new: every setting of the connection goes with its first write.
    m_applied.clear();
    m_appliedInTransaction = false;
    return {};
}

Status PgSession::flushSettings(const std::string &word) {
    // A statement outside a transaction that only reads loses nothing with the connection.
    const PGTransactionStatusType status = PQtransactionStatus(m_conn);
    m_writing = status != PQTRANS_IDLE ||
                (word != "select" && word != "show" && word != "set" && word != "deallocate");
    // Only writes need the settings (the trail's triggers read them); reads, transaction control
    // and the session's own SET go without them. A transaction that already failed can only be
    // rolled back.
    static const char *const kWithout[] = {"select",    "begin",      "rollback", "release",
                                           "savepoint", "deallocate", "set",      "show"};
    if (std::find(std::begin(kWithout), std::end(kWithout), word) != std::end(kWithout)) {
        return {};
    }
    if (status != PQTRANS_IDLE && status != PQTRANS_INTRANS) {
        return {};
    }
    std::string sql;
    Params params;
    for (const auto &[name, value] : m_settings) {
        const auto known = std::find_if(m_applied.begin(), m_applied.end(),
                                        [&name = name](const auto &a) { return a.first == name; });
        if (known != m_applied.end() && known->second == value) {
            continue;
        }
        sql += sql.empty() ? "SELECT " : ", ";
        sql += "set_config($" + std::to_string(params.size() + 1) + ", $" +
               std::to_string(params.size() + 2) + ", false)";
        params.emplace_back(name);
        params.emplace_back(value);
    }
    if (sql.empty()) {
        return {};
    }
    TextParams values(params);
    auto r = check(PQexecParams(m_conn, sql.c_str(), static_cast<int>(params.size()), nullptr,
                                values.pointers.data(), nullptr, nullptr, 0));
    if (!r) {
        return Error{r.error()};
    }
    m_applied = m_settings;
    m_appliedInTransaction = m_appliedInTransaction || status == PQTRANS_INTRANS;
    return {};
}

void PgSession::afterRollback() {
    // The server undoes a set_config of the rolled-back part: what it holds is no longer known.
    if (m_appliedInTransaction) {
        m_applied.clear();
        m_appliedInTransaction = false;
    }
}

bool PgSession::idle() const {
    return PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) == PQTRANS_IDLE;
}

bool PgSession::broken() const {
    return PQstatus(m_conn) != CONNECTION_OK;
}

Status PgSession::reconnect() {
    auto conn = connectWaiting(m_location, "无法重新连接数据库服务器");
    if (!conn) {
        return Error{conn.error()};
    }
    PQfinish(m_conn);
    m_conn = *conn;
    ++m_generation;
    return applySettings();
}

// One case per class of server error, each with its message: a table more than a procedure, so
// it is kept whole.
Error PgSession::errorOf(const pg_result *r) const {
    if (broken()) {
        return Error{
            connectionLost(r ? PQresultErrorMessage(r) : PQerrorMessage(m_conn), m_writing)};
    }
    if (r == nullptr) {
        return Error{"数据库语句出错（" + oneLine(PQerrorMessage(m_conn)) + "）"};
    }
    const std::string state = field(r, PG_DIAG_SQLSTATE);
    const std::string primary = field(r, PG_DIAG_MESSAGE_PRIMARY);
    const std::string table = field(r, PG_DIAG_TABLE_NAME);
    const std::string column = field(r, PG_DIAG_COLUMN_NAME);
    const std::string where = table.empty()    ? column
                              : column.empty() ? table
                                               : table + "." + column;
    if (state == "23505") {
        // The server names the key's columns only in its detail.
        const std::string key = keyColumns(table, field(r, PG_DIAG_MESSAGE_DETAIL));
        const std::string named = key.empty() ? where : key;
        return Error{"数据重复：" +
                     (named.empty() ? std::string(field(r, PG_DIAG_CONSTRAINT_NAME)) : named) +
                     " 已有相同的值"};
    }
    if (state == "23502") {
        return Error{"缺少必须填写的值：" + where};
    }
    if (state == "23503") {
        return Error{"数据与其他表的记录不对应"};
    }
    if (state.rfind("23", 0) == 0) {
        return Error{"数据不符合表的约束"};
    }
    if (state == "22P02") {
        // invalid input syntax for type bigint: "x"
        const auto colon = primary.find(": ");
        return Error{
            "数据类型与列不符：只能存放" + typeWord(primary) + "，不能存放" +
            (colon == std::string::npos ? std::string("该值") : primary.substr(colon + 2))};
    }
    if (state == "42804" || state == "22007" || state == "22008") {
        return Error{"数据类型与列不符"};
    }
    if (state == "22003") {
        return Error{"数值超出范围"};
    }
    if (state == "P0001") {
        return Error{primary};  // a trigger's own words
    }
    if (state == "40P01" || state == "40001" || state == "55P03" || state == "57014") {
        return Error{"数据库正被其他程序写入，等待超时，请稍后再试"};
    }
    if (state == "42P01") {
        return Error{"数据库缺少表：" + quoted(primary)};
    }
    if (state == "42703") {
        return Error{"数据库缺少列：" + quoted(primary)};
    }
    if (state == "42501") {
        return Error{"没有访问数据库的权限（" + primary + "）"};
    }
    if (state == "25006") {
        return Error{"数据库以只读方式打开，无法写入"};
    }
    if (state == "54000") {
        return Error{"数据太长（超出数据库的长度限制）"};
    }
    if (state == "53100") {
        return Error{"数据库服务器磁盘空间不足，无法写入数据库"};
    }
    if (state == "25P02") {
        return Error{"事务中先前的语句已出错，本事务只能撤消"};
    }
    if (state.rfind("08", 0) == 0 || state.rfind("57P", 0) == 0) {
        return Error{connectionLost(primary.c_str(), m_writing)};
    }
    return Error{"数据库语句出错（" + state + "：" + primary + "）"};
}

Result<PgResult> PgSession::check(pg_result *raw) {
    PgResult r(raw);
    const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        const char *n = PQcmdTuples(r.get());
        changes = (n && *n) ? std::atoi(n) : 0;
        return r;
    }
    return errorOf(r.get());
}

Status PgSession::prepare(const std::string &name, const PgSql &sql) {
    auto r = check(PQprepare(m_conn, name.c_str(), sql.text.c_str(), sql.paramCount, nullptr));
    if (!r) {
        return Error{r.error()};
    }
    return {};
}

Result<PgResult> PgSession::runPrepared(const std::string &name, const PgSql &sql,
                                        const Params &params) {
    if (static_cast<int>(params.size()) != sql.paramCount) {
        return Error{"参数个数与语句不符"};
    }
    if (Status st = flushSettings(sql.firstWord); !st) {
        return Error{st.error()};
    }
    TextParams values(params);
    auto r = check(PQexecPrepared(m_conn, name.c_str(), sql.paramCount, values.pointers.data(),
                                  nullptr, nullptr, 0));
    if (r && sql.isInsert) {
        const int rows = PQntuples(r->get());
        if (rows > 0 && !PQgetisnull(r->get(), rows - 1, 0)) {
            lastInsertRowId = std::strtoll(PQgetvalue(r->get(), rows - 1, 0), nullptr, 10);
        }
    }
    return r;
}

Status PgSession::runPreparedMany(const std::string &name, const PgSql &sql,
                                  const std::vector<Params> &rows) {
    for (const Params &params : rows) {
        if (static_cast<int>(params.size()) != sql.paramCount) {
            return Error{"参数个数与语句不符"};
        }
    }
    if (Status st = flushSettings(sql.firstWord); !st) {
        return st;
    }
    int total = 0;
    for (std::size_t from = 0; from < rows.size(); from += kPipelineChunk) {
        const std::size_t to = std::min(rows.size(), from + kPipelineChunk);
        if (PQenterPipelineMode(m_conn) != 1) {
            return errorOf(nullptr);
        }
        std::optional<Error> failure;
        std::size_t sent = 0;
        for (std::size_t i = from; i < to; ++i) {
            TextParams values(rows[i]);
            if (PQsendQueryPrepared(m_conn, name.c_str(), sql.paramCount, values.pointers.data(),
                                    nullptr, nullptr, 0) != 1) {
                failure = errorOf(nullptr);
                break;
            }
            ++sent;
        }
        const bool synced = PQpipelineSync(m_conn) == 1;
        if (!synced && !failure) {
            failure = errorOf(nullptr);
        }
        // Each statement's answer ends with an empty one; the sync point ends the lot. A statement
        // after a failed one is not run (PIPELINE_ABORTED).
        std::size_t ended = 0;
        for (;;) {
            pg_result *raw = PQgetResult(m_conn);
            if (raw == nullptr) {
                ++ended;
                if (broken() || (!synced && ended >= sent)) {
                    break;
                }
                continue;
            }
            const ExecStatusType status = PQresultStatus(raw);
            if (status == PGRES_PIPELINE_SYNC) {
                PQclear(raw);
                break;
            }
            if (status == PGRES_PIPELINE_ABORTED) {
                PQclear(raw);
                continue;
            }
            auto r = check(raw);
            if (r) {
                total += changes;
            } else if (!failure) {
                failure = Error{r.error()};
            }
        }
        (void)PQexitPipelineMode(m_conn);
        if (failure) {
            changes = total;
            return *failure;
        }
    }
    changes = total;
    return {};
}

Result<PgResult> PgSession::run(const std::string &text, const Params &params) {
    const std::string word = FirstSqlWord(text);
    if (Status st = flushSettings(word); !st) {
        return Error{st.error()};
    }
    TextParams values(params);
    auto r = check(PQexecParams(m_conn, text.c_str(), static_cast<int>(params.size()), nullptr,
                                values.pointers.data(), nullptr, nullptr, 0));
    if (word == "rollback") {
        afterRollback();
    } else if (word == "commit") {
        // The server answers a COMMIT of a failed transaction by rolling it back.
        if (r && std::string(PQcmdStatus(r->get())) == "COMMIT") {
            m_appliedInTransaction = false;
        } else {
            afterRollback();
        }
    }
    return r;
}

Status PgSession::runScript(const std::string &script) {
    if (Status st = flushSettings(FirstSqlWord(script)); !st) {
        return st;
    }
    // A script's results come one after another; the first failure is the reason.
    if (PQsendQuery(m_conn, script.c_str()) != 1) {
        return errorOf(nullptr);
    }
    std::optional<Error> failure;
    while (pg_result *raw = PQgetResult(m_conn)) {
        auto r = check(raw);
        if (!r && !failure) {
            failure = Error{r.error()};
        }
    }
    if (failure) {
        return *failure;
    }
    return {};
}

Status PgSession::setSetting(const std::string &name, const std::string &value) {
    bool known = false;
    for (auto &[n, v] : m_settings) {
        if (n == name) {
            v = value;
            known = true;
        }
    }
    if (!known) {
        m_settings.emplace_back(name, value);
    }
    return {};  // sent before the next write
}

std::string PgSession::setting(const std::string &name) const {
    for (const auto &[n, v] : m_settings) {
        if (n == name) {
            return v;
        }
    }
    return {};
}

Value PgValue(const pg_result *r, int row, int column) {
    if (PQgetisnull(r, row, column)) {
        return Value();
    }
    const char *text = PQgetvalue(r, row, column);
    const int length = PQgetlength(r, row, column);
    switch (PQftype(r, column)) {
        case kBool:
            return Value(static_cast<std::int64_t>(text[0] == 't' ? 1 : 0));
        case kInt2:
        case kInt4:
        case kInt8:
        case kOid:
            return Value(static_cast<std::int64_t>(std::strtoll(text, nullptr, 10)));
        case kFloat4:
        case kFloat8:
        case kNumeric:
            return Value(std::strtod(text, nullptr));
        case kBytea: {
            std::size_t n = 0;
            unsigned char *bytes =
                PQunescapeBytea(reinterpret_cast<const unsigned char *>(text), &n);
            std::string out(reinterpret_cast<const char *>(bytes), n);
            PQfreemem(bytes);
            return Value(std::move(out));
        }
        default:
            return Value(std::string(text, static_cast<std::size_t>(length)));
    }
}

std::string PgTypeName(const pg_result *r, int column) {
    switch (PQftype(r, column)) {
        case kBool:
        case kInt2:
        case kInt4:
        case kInt8:
        case kOid:
            return "INTEGER";
        case kFloat4:
        case kFloat8:
        case kNumeric:
            return "REAL";
        case kBytea:
            return "BLOB";
        default:
            return "TEXT";
    }
}

}  // namespace corvane::store
