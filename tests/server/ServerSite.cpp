/*
 * Builds the server fixture for the tests. The constructor fills a test database with two
 * interviews and their judges and candidates, sets the server options and starts the server on its
 * own thread. JudgeClient plays a browser: get and post send the cookies it holds and take back
 * every Set-Cookie, and signIn, csrf and submit build on those two. DumpTables and ElementText
 * read the database and the pages for the tests' checks.
 */
#include "tests/server/ServerSite.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

#include "store/Database.h"
#include "tests/support/Check.h"

namespace corvane::test {

// Throws on any failing query instead of returning partial output. Rows keep rowid order and every
// field ends with "|", so a null ("<null>") differs from an empty text.
std::map<std::string, std::vector<std::string>> DumpTables(store::Connection &conn) {
    std::map<std::string, std::vector<std::string>> out;
    auto tables = store::TableNames(conn);
    if (!tables) {
        throw std::runtime_error(tables.error());
    }
    for (const std::string &name : *tables) {
        auto rows = conn.query("SELECT * FROM \"" + name + "\" ORDER BY rowid");
        if (!rows) {
            throw std::runtime_error(rows.error());
        }
        for (rows->first(); !rows->eof(); rows->next()) {
            std::string line;
            for (int c = 0; c < rows->fieldCount(); ++c) {
                line += (rows->field(c).isNull() ? "<null>" : rows->field(c).toText()) + "|";
            }
            out[name].push_back(line);
        }
    }
    return out;
}

std::string ServerSite::candidate(int n) {
    char key[32];
    // The number is zero-padded to four digits, so candidate 3 ends in "0003".
    std::snprintf(key, sizeof key, "20240619%04d", n);
    return key;
}

ServerSite::ServerSite(bool withItems, int judges, int candidates, bool display,
                       std::chrono::seconds deadline) {
    auto &c = db.conn();
    // Every interview shares the same percentages and score type; only the code, name and web flag
    // differ.
    const auto interview = [&](const char *code, const char *name, const char *open) {
        check(c.execute(
            "INSERT INTO 面试名称 (面试代号, 面试名称, 占分比, 笔试比, 允许网页, 成绩类型) "
            "VALUES (?, ?, 60, 40, ?, '平均分')",
            {code, name, open}));
    };
    // The name carries markup so that the pages' escaping can be checked.
    interview(kOpen, "公务员面试<script>", "是");
    interview(kClosed, "已结束的面试", "否");
    if (withItems) {
        check(
            c.execute("INSERT INTO 结构字段 (面试代号, 序号, 显示名称, 占分比) VALUES "
                      "(?, 1, '综合分析', 40), (?, 2, '言语表达', 60)",
                      {kOpen, kOpen}));
    }
    const auto person = [&](const std::string &key, const char *code, const char *kind,
                            const char *subject, int number, store::Value pw) {
        check(c.execute(
            "INSERT INTO 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号, 姓名, 面试得分) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)",
            {key, code, kind, subject, number, std::string(kind) + std::to_string(number), pw}));
    };
    // Judge keys use 9000 + j after the candidates' prefix, so they differ from the keys of
    // candidates 1 to 9000. Each judge sits on both interviews with the same password.
    for (int j = 1; j <= judges; ++j) {
        char key[32];
        std::snprintf(key, sizeof key, "20240619%04d", 9000 + j);
        // The password is stored as a number in 面试得分, so judge 2's "12345672" becomes 12345672.0.
        person(key, kOpen, "评委", "", j, store::Value(std::stod(password(j))));
        std::snprintf(key, sizeof key, "20240618%04d", 9000 + j);
        person(key, kClosed, "评委", "", j, store::Value(std::stod(password(j))));
    }
    for (int n = 1; n <= candidates; ++n) {
        // Candidates get no 面试得分, and each gets a 笔试得分 of 80 in 考生得分.
        person(candidate(n), kOpen, "考生", "综合管理", n, store::Value());
        check(c.execute("INSERT INTO 考生得分 (面试代号, 考生序号, 笔试得分) VALUES (?, ?, 80)",
                        {kOpen, candidate(n)}));
    }
    person(kOtherCandidate, kClosed, "考生", "综合管理", 1, store::Value());

    webserver::ServerOptions &o = m_options;
    o.databasePath = db.path;
    o.databasePassword = DatabasePassword();
    o.listen = "127.0.0.1";
    // Port 0 lets the system pick a free port, and port() reads back the bound one.
    o.port = 0;
    o.display = display;
    o.displayKey = display ? kDisplayKey : "";
    o.callKey = kCallKey;
    o.timerKey = kTimerKey;
    o.room = kRoom;
    // The clock is real time moved forward by advance(). m_offset is atomic because server threads
    // read it while the test writes it.
    o.clock = [this] { return std::chrono::steady_clock::now() + std::chrono::seconds(m_offset); };
    // Server threads may log at the same time, so lines are appended under the lock.
    o.log = [this](const std::string &line) {
        std::lock_guard lock(m_logMutex);
        m_log.push_back(line);
    };
    // Enough threads to serve eight concurrent judges at once.
    o.threads = 16;
    o.readTimeout = deadline;
    o.keepAlive = std::chrono::seconds(1);
    start();
}

void ServerSite::start() {
    m_server = std::make_unique<webserver::JudgeServer>(m_options);
    // Binding before the thread starts makes port() valid as soon as the constructor returns.
    check(m_server->bind());
    m_thread = std::thread([this] { m_server->run(); });
    // Ready once it serves: the bound is reached only by a hang.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // Polls every millisecond, and start returns either way once the bound passes.
    while (!m_server->running() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

ServerSite::~ServerSite() {
    // The server is told to stop before the thread that runs it is joined.
    m_server->stop();
    m_thread.join();
}

void ServerSite::restart() {
    m_server->stop();
    m_thread.join();
    // The old server is destroyed before a new one binds. The new one gets another port, so
    // clients must be built from port() again.
    m_server.reset();
    start();
}

std::vector<std::string> ServerSite::log() {
    std::lock_guard lock(m_logMutex);
    // Returns a copy taken under the lock.
    return m_log;
}

JudgeClient::JudgeClient(int port) : http("127.0.0.1", port) {
    http.set_keep_alive(true);
    http.set_tcp_nodelay(true);
    http.set_read_timeout(30, 0);
}

httplib::Headers JudgeClient::headers() const {
    std::string jar;
    for (const auto &[name, value] : cookies) {
        // Joins the cookies as "a=1; b=2". With no cookies, no Cookie header is sent.
        jar += (jar.empty() ? "" : "; ") + name + "=" + value;
    }
    return jar.empty() ? httplib::Headers{} : httplib::Headers{{"Cookie", jar}};
}

void JudgeClient::keepCookies(const httplib::Result &r) {
    if (!r) {
        return;
    }
    // Only a received answer replaces lastBody; a failed request keeps the previous one.
    lastBody = r->body;
    static const std::regex cookie("^([a-z_]+)=([^;]*)");
    const auto range = r->headers.equal_range("Set-Cookie");
    for (auto it = range.first; it != range.second; ++it) {
        std::smatch m;
        // Reads only the name=value before the first ';', and only for names made of lowercase
        // letters and underscores. An empty value removes the cookie.
        if (std::regex_search(it->second, m, cookie)) {
            if (m[2].str().empty()) {
                cookies.erase(m[1].str());
            } else {
                cookies[m[1].str()] = m[2].str();
            }
        }
    }
}

httplib::Result JudgeClient::get(const std::string &path) {
    auto r = http.Get(path.c_str(), headers());
    keepCookies(r);
    return r;
}

httplib::Result JudgeClient::post(const std::string &path, const httplib::Params &form) {
    auto r = http.Post(path.c_str(), headers(), form);
    keepCookies(r);
    return r;
}

int JudgeClient::signIn(const std::string &interview, int judge, const std::string &password) {
    // The form's token comes from the parlowen_signin cookie that the login page sets. Returns 0
    // when the page or the cookie is missing.
    auto page = get("/login");
    if (!page || !cookies.count("parlowen_signin")) {
        return 0;
    }
    auto r = post("/login", {{"token", cookies["parlowen_signin"]},
                             {"interview", interview},
                             {"judge", std::to_string(judge)},
                             {"password", password}});
    return r ? r->status : 0;
}

std::string JudgeClient::csrf() {
    auto r = get("/score");
    // The token is the 64-hex-digit csrf field of the scoring page.
    static const std::regex token("name=\"csrf\" value=\"([0-9a-f]{64})\"");
    std::smatch m;
    if (r && r->status == 200 && std::regex_search(r->body, m, token)) {
        return m[1].str();
    }
    return {};
}

httplib::Result JudgeClient::submit(const std::string &candidate, httplib::Params values,
                                    bool confirm) {
    // Every submit first fetches the scoring page to get a current token.
    values.emplace("csrf", csrf());
    values.emplace("candidate", candidate);
    if (confirm) {
        values.emplace("confirm", "1");
    }
    return post("/submit", values);
}

std::string ElementText(const std::string &html, const std::string &id) {
    // Captures the text up to the first '<' after the element's opening tag, so an element with
    // children gives "".
    const std::regex element("id=\"" + id + "\"[^>]*>([^<]*)<");
    std::smatch m;
    return std::regex_search(html, m, element) ? m[1].str() : std::string();
}

}  // namespace corvane::test
