/*
 * Builds a miniature interview centre for tests and drives it end to end. Judges and FillCentre
 * derive the same keys, judge numbers and passwords from one CentreShape, so the judges a test
 * signs in with are the rows it stored. ItemScores gives repeatable scores for those judges.
 * ServerProcess runs parlowen-server on loopback. Construct it, call waitReady, and only then read
 * port() and open JudgeBrowser sessions against it. SubmitThroughLibrary is the other way in,
 * through the ShowAll calls. FinalTables and SubmissionLog read back what either path stored, as
 * text that two runs can compare.
 */
#include "tests/centre/CentreSite.h"

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "store/Database.h"
#include "store/Settings.h"
#include "store/Transaction.h"
#include "web/parlowen.h"

// The process environment, handed unchanged to posix_spawn so the server inherits the test's
// variables.
extern char **environ;

namespace corvane::centre {

namespace {

// Every candidate of every room gets this one subject, so all rooms of an interview share it.
constexpr const char *kSubject = "综合管理";

// Appends n to day as four zero-padded digits: key("20240620", 12) gives "202406200012". An n
// above 9999 keeps only its last four digits, so 10012 and 12 give the same key.
std::string key(const char *day, int n) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%04d", day, n % 10000);
    return text;
}

// Room-major numbering: room 2, candidate 3 gives 2*10+3+1 = 24, so "202406200024". Keys stay
// distinct while candidatesPerRoom is at most 10.
std::string candidateKey(int room, int c) {
    return key("20240620", room * 10 + c + 1);
}

// A file that cannot be opened yields an empty string. waitReady relies on this while polling a
// log the server has not yet written.
std::string readAll(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// Only interview % 100 is used, as two digits: interview 3 gives "20240620090300", 14 characters.
// Interviews 3 and 103 would share a code.
std::string InterviewCode(int interview) {
    char code[32];
    std::snprintf(code, sizeof code, "2024062009%02d00", interview % 100);
    return code;
}

// Judges are numbered across all rooms of an interview. With 3 rooms and 7 judges per room, room 4
// is the second room of interview 1, and its judge j=2 gets number 1*7+2+1 = 10. Its password is
// 30000000+4*100+10 = "30000410".
std::vector<Judge> Judges(const CentreShape &shape) {
    std::vector<Judge> judges;
    for (int room = 0; room < shape.rooms(); ++room) {
        const int inInterview = room % shape.roomsPerInterview;
        for (int j = 0; j < shape.judgesPerRoom; ++j) {
            Judge judge;
            judge.interview = InterviewCode(room / shape.roomsPerInterview);
            judge.room = room;
            judge.number = inInterview * shape.judgesPerRoom + j + 1;
            judge.password = std::to_string(30000000 + room * 100 + judge.number);
            // Each judge starts with another candidate, so the room's tallies overlap.
            for (int c = 0; c < shape.candidatesPerRoom; ++c) {
                // With 6 candidates, judge j=1 scores candidates 1,2,3,4,5,0. A seventh judge
                // (j=6) wraps round to the same order as j=0.
                judge.candidates.push_back(candidateKey(room, (c + j) % shape.candidatesPerRoom));
            }
            judges.push_back(std::move(judge));
        }
    }
    return judges;
}

// All inserts run in one transaction. The first statement that fails returns its Status at once,
// and commit is never reached.
Status FillCentre(store::Connection &conn, const CentreShape &shape) {
    store::Transaction tx(conn);
    if (Status st = tx.begin(); !st) {
        return st;
    }
    auto run = [&conn](const std::string &sql, const store::Params &params) {
        return conn.execute(sql, params);
    };
    // One 面试名称 row per interview, plus two 结构字段 items weighted 40 and 60.
    for (int i = 0; i < shape.interviews; ++i) {
        const std::string code = InterviewCode(i);
        if (Status st = run("INSERT INTO 面试名称 (面试代号, 面试名称, 占分比, 笔试比, 允许网页, "
                            "成绩类型) VALUES (?, ?, 60, 40, '是', '平均分')",
                            {code, "中心面试" + std::to_string(i + 1)});
            !st) {
            return st;
        }
        if (Status st = run("INSERT INTO 结构字段 (面试代号, 序号, 显示名称, 占分比) VALUES (?, 1, "
                            "'综合分析', 40), (?, 2, '语言表达', 60)",
                            {code, code});
            !st) {
            return st;
        }
    }
    // Judge rows use day prefix "20240621", so they never share a key with candidates. Room 4,
    // judge 10 gives "202406210410". The password is stored as a number in the 面试得分 column.
    for (const Judge &j : Judges(shape)) {
        if (Status st = run("INSERT INTO 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号, 姓名, "
                            "面试得分) VALUES (?, ?, '评委', '', ?, ?, ?)",
                            {key("20240621", j.room * 100 + j.number), j.interview, j.number,
                             "评委" + std::to_string(j.number), std::stod(j.password)});
            !st) {
            return st;
        }
    }
    for (int room = 0; room < shape.rooms(); ++room) {
        const std::string code = InterviewCode(room / shape.roomsPerInterview);
        for (int c = 0; c < shape.candidatesPerRoom; ++c) {
            const std::string k = candidateKey(room, c);
            // The 序号 counts within the interview, not over the whole centre. Room 4 (second room
            // of interview 1), candidate 0 gets 1*10+0+1 = 11, while its key uses the global room:
            // "202406200041".
            const int number = (room % shape.roomsPerInterview) * 10 + c + 1;
            if (Status st = run("INSERT INTO 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号, "
                                "姓名) VALUES (?, ?, '考生', ?, ?, ?)",
                                {k, code, kSubject, number, "考生" + std::to_string(number)});
                !st) {
                return st;
            }
            // Written scores run 60, 61, … by candidate position, the same in every room.
            if (Status st = run("INSERT INTO 考生得分 (面试代号, 考生序号, 笔试得分) VALUES (?, ?, "
                                "?)",
                                {code, k, 60 + c});
                !st) {
                return st;
            }
        }
    }
    // Nothing is visible to other connections until this commit succeeds.
    return tx.commit();
}

// Adds up the key's bytes and mixes in the judge number and n, so a rerun gives the same pair.
// Each value is taken mod 10 plus 1, so it lies in 1..10. Key "202406200024" sums to 598. For
// judge 1 and n 0 this gives (598+3)%10+1 = 2 and (598*7+1)%10+1 = 8.
std::pair<int, int> ItemScores(const Judge &judge, const std::string &candidate, int n) {
    int sum = 0;
    for (unsigned char ch : candidate) {
        sum += ch;
    }
    return {(sum + judge.number * 3 + n * 5) % 10 + 1, (sum * 7 + judge.number + n * 3) % 10 + 1};
}

// rfind with start 0 only matches the prefix, so a scheme appearing later in the text does not
// count.
bool IsServer(const std::string &location) {
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

// The path comes from the CORVANE_PROGRAM_DIR macro, not from the current directory.
std::string ProgramDir() {
    return CORVANE_PROGRAM_DIR;
}

// Throws with the loader's error text when the settings cannot be read.
std::string DatabasePassword() {
    auto s = store::LoadSettings(ProgramDir() + "/" + store::kSettingsFileName);
    if (!s) {
        throw std::runtime_error(s.error());
    }
    return s->databasePassword;
}

// A failed spawn leaves m_pid at -1. waitReady then returns false at once and the destructor sends
// no signal.
ServerProcess::ServerProcess(const std::string &folder, const std::string &location, int port)
    : m_port(port) {
    std::filesystem::create_directories(folder);
    // The program's settings, served on loopback only; a server database is named in them, a
    // database file is the Data.mdb of the folder itself.
    std::string ini = readAll(ProgramDir() + "/" + store::kSettingsFileName);
    // The regex matches a line beginning with "listen" and replaces the whole line; "$1" keeps the
    // newline before it. A file without such a line is left unchanged here.
    ini = std::regex_replace(ini, std::regex("(^|\n)listen *=[^\n]*"), "$1listen=127.0.0.1");
    if (IsServer(location)) {
        // The leading newline keeps the new section from joining the file's last line.
        ini += "\n[database]\nurl=" + location + "\n";
    }
    const std::string iniPath = folder + "/" + store::kSettingsFileName;
    {
        std::ofstream out(iniPath);
        out << ini;
    }
    // Owner-only, because the copy carries the database password that DatabasePassword reads from
    // the same settings.
    std::filesystem::permissions(
        iniPath, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string program = ProgramDir() + "/parlowen-server";
    const std::string portText = std::to_string(port);
    // The counter is shared by every ServerProcess in the process, so servers started in one
    // folder write server-1.log, server-2.log and so on, instead of truncating one another's log.
    static std::atomic<int> started{0};
    m_log = folder + "/server-" + std::to_string(++started) + ".log";
    const std::string &log = m_log;
    std::vector<const char *> argv{program.c_str(), "--dir",          folder.c_str(),
                                   "--port",        portText.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The log is opened as descriptor 1 first, then duplicated onto 2. Reversing the two steps
    // would leave stderr pointing at the test's own stderr.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // posix_spawn reports failure by its return value, not through errno, and it takes the program
    // path as given without a PATH search.
    if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr,
                    const_cast<char *const *>(argv.data()), environ) != 0) {
        m_pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

// waitpid blocks without a limit until the server exits after SIGTERM, which reaps the child.
ServerProcess::~ServerProcess() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
}

// Only the last 1500 bytes of the log are kept, enough for a failure message.
std::string ServerProcess::logTail() const {
    const std::string text = readAll(m_log);
    return text.size() > 1500 ? text.substr(text.size() - 1500) : text;
}

// Ready once the server says it has started and on which address: a port that another process
// (another test run on the machine) holds makes this server fail instead, and a connection to
// that other server must not pass for this one. With port 0 the address names the port it got.
bool ServerProcess::waitReady() {
    // Polls the log every 50 ms, for at most two minutes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // [\s\S]* crosses newlines, so the started message and the address may be on different lines.
    const std::regex address("已启动[\\s\\S]*http://127\\.0\\.0\\.1:([0-9]+)/");
    while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // With WNOHANG, a return equal to m_pid means the server has already exited and been
        // reaped. Clearing m_pid stops the destructor from signalling a reused pid.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        std::smatch m;
        const std::string text = readAll(m_log);
        if (std::regex_search(text, m, address)) {
            // Replaces the constructor's port, so port() gives the real one when 0 was asked for.
            m_port = std::stoi(m[1].str());
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Holds one client per judge, along with the session cookie and CSRF token that signIn fills and
// submit reuses.
struct JudgeBrowser::Impl {
    explicit Impl(int port) : client("127.0.0.1", port) {
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);
        // Keep-alive keeps one connection for all of the judge's requests, and replies may take up
        // to 60 s.
        client.set_read_timeout(60, 0);
    }
    httplib::Client client;
    httplib::Headers cookie;
    std::string csrf;
};

// m_judge is a reference, so the Judge passed in must outlive the browser.
JudgeBrowser::JudgeBrowser(int port, const Judge &judge)
    : m_impl(std::make_unique<Impl>(port)), m_judge(judge) {}

JudgeBrowser::~JudgeBrowser() = default;

// Signs in in three steps. A GET /login yields a signin token from its Set-Cookie. That token is
// POSTed both as a cookie and as a form field with the judge's credentials. The session cookie
// from that reply is then used on GET /score to read the form's csrf value. Each failed step
// returns its own message.
std::string JudgeBrowser::signIn() {
    auto &c = m_impl->client;
    auto page = c.Get("/login");
    std::smatch m;
    // httplib's get_header_value returns only the first Set-Cookie header, so the token must be in
    // that one.
    const std::string cookie = page ? page->get_header_value("Set-Cookie") : std::string();
    if (!std::regex_search(cookie, m, std::regex("parlowen_signin=([0-9a-f]+)"))) {
        return "没有登录页";
    }
    const std::string token = m[1].str();
    auto r = c.Post("/login", {{"Cookie", "parlowen_signin=" + token}},
                    httplib::Params{{"token", token},
                                    {"interview", m_judge.interview},
                                    {"judge", std::to_string(m_judge.number)},
                                    {"password", m_judge.password}});
    const std::string session = r ? r->get_header_value("Set-Cookie") : std::string();
    if (!std::regex_search(session, m, std::regex("parlowen_session=([0-9a-f]+)"))) {
        // Up to 300 bytes of the refusing page go into the message, or "无应答" when no reply came at
        // all.
        return "登录被拒：" + (r ? r->body.substr(0, 300) : std::string("无应答"));
    }
    m_impl->cookie = {{"Cookie", "parlowen_session=" + m[1].str()}};
    auto score = c.Get("/score", m_impl->cookie);
    if (!score ||
        !std::regex_search(score->body, m, std::regex("name=\"csrf\" value=\"([0-9a-f]+)\""))) {
        return "没有评分页";
    }
    m_impl->csrf = m[1].str();
    return {};
}

// Needs a successful signIn first, for the cookie and csrf it sends. confirm=1 answers a repeat
// submission's confirmation in the same request.
std::string JudgeBrowser::submit(const std::string &candidate, int item1, int item2) {
    auto r = m_impl->client.Post("/submit", m_impl->cookie,
                                 httplib::Params{{"csrf", m_impl->csrf},
                                                 {"candidate", candidate},
                                                 {"item1", std::to_string(item1)},
                                                 {"item2", std::to_string(item2)},
                                                 {"confirm", "1"}});
    if (!r) {
        return "无应答";
    }
    // A 200 reply alone is not enough: the body must also carry a receipt-total element.
    if (r->status != 200 || r->body.find("receipt-total") == std::string::npos) {
        return "状态 " + std::to_string(r->status) + "：" + r->body.substr(0, 400);
    }
    return {};
}

std::string SubmitThroughLibrary(const std::string &location, const Judge &judge,
                                 const std::string &candidate, int item1, int item2) {
    // Read once per process. The static's first call throws if the settings cannot be loaded.
    static const std::string password = DatabasePassword();
    ShowAll *page = ShowAll_Create();
    // Items 4 and 7 give "0/4/7".
    const std::string scores = "0/" + std::to_string(item1) + "/" + std::to_string(item2);
    ShowAll_CountPf(page, location.c_str(), password.c_str(), judge.interview.c_str(),
                    candidate.c_str(), std::to_string(judge.number).c_str(), scores.c_str(),
                    "127.0.0.2");
    const char *error = nullptr;
    ShowAll_ErrorStr(page, &error);
    // The error text is copied into out before ShowAll_Release, the last use of page. "无结果" stands
    // for no error text at all.
    std::string out = error ? error : "无结果";
    ShowAll_Release(page);
    return out;
}

std::map<std::string, std::vector<std::string>> FinalTables(store::Connection &conn) {
    std::map<std::string, std::vector<std::string>> all;
    // Each table is ordered by its key columns, so rows line up between runs whatever order they
    // were inserted in.
    const std::pair<const char *, const char *> tables[] = {
        {"考官打分", "面试代号, 考生序号, 评委序号"},
        {"考生得分", "面试代号, 考生序号"},
        {"结构得分", "面试代号, 考生序号, 自动编号"},
    };
    for (const auto &[table, order] : tables) {
        auto rs = conn.query(std::string("SELECT * FROM ") + table + " ORDER BY " + order);
        if (!rs) {
            throw std::runtime_error(rs.error());
        }
        auto &rows = all[table];
        for (int r = 0; r < rs->recordCount(); ++r) {
            std::string line;
            for (int c = 1; c < rs->fieldCount(); ++c) {  // column 0 is the record number
                // Each field is followed by "|", so a row with values a and b reads "a|b|".
                line += rs->valueAt(r, c).toText() + "|";
            }
            rows.push_back(std::move(line));
        }
    }
    return all;
}

// Throws with the query's error text. The five columns are read in the struct's member order.
std::vector<LoggedSubmission> SubmissionLog(store::Connection &conn) {
    auto rs = conn.query(
        "SELECT 面试代号, 考生序号, 评委序号, 提交分数, 评委IP FROM 提交记录 ORDER BY 自动编号");
    if (!rs) {
        throw std::runtime_error(rs.error());
    }
    std::vector<LoggedSubmission> log;
    for (int r = 0; r < rs->recordCount(); ++r) {
        log.push_back({rs->valueAt(r, 0).toText(), rs->valueAt(r, 1).toText(),
                       rs->valueAt(r, 2).toText(), rs->valueAt(r, 3).toText(),
                       rs->valueAt(r, 4).toText()});
    }
    return log;
}

}  // namespace corvane::centre
