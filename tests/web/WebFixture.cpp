/*
 * Builds throwaway databases for the web submission tests. A WebDatabase is either a file in a
 * temporary folder or a database on the test server, and it is made with the password from the
 * built program's settings. Its insert helpers fill interviews, scoring items, judges, candidates
 * and written scores. Tests read results back as single values, row counts, or a text dump of
 * every table, and ChangedTables compares two dumps to show which tables a call wrote to.
 * submission() and MakeShowAll aim the web code at this same database and settings file.
 */
#include "tests/web/WebFixture.h"

#include <stdexcept>

#include "store/Database.h"
#include "store/Settings.h"
#include "tests/support/Check.h"

namespace corvane::test {

std::string ProgramSettingsPath() {
    // The settings file sits directly in the directory given by the CORVANE_PROGRAM_DIR macro.
    return std::string(CORVANE_PROGRAM_DIR) + "/" + store::kSettingsFileName;
}

std::string ProgramDatabasePassword() {
    auto settings = store::LoadSettings(ProgramSettingsPath());
    // A settings file that cannot be loaded stops the fixture with the loader's own message,
    // rather than letting it go on with an empty password.
    if (!settings) {
        throw std::runtime_error(settings.error());
    }
    return settings->databasePassword;
}

// The first loop catches tables that were dropped or whose rows changed, and the second catches
// tables that exist only in `after`. Names come out in the map's sorted order. For example, before
// {a:[x], b:[y]} and after {a:[x], b:[z], c:[]} give "b, c".
std::string ChangedTables(const TableDump &before, const TableDump &after) {
    std::string changed;
    const auto note = [&changed](const std::string &table) {
        // The ", " separator goes only between names, so a single change reads just "b".
        changed += (changed.empty() ? "" : ", ") + table;
    };
    for (const auto &[table, rows] : before) {
        const auto it = after.find(table);
        if (it == after.end() || it->second != rows) {
            note(table);
        }
    }
    for (const auto &[table, rows] : after) {
        if (!before.count(table)) {
            note(table);
        }
    }
    return changed;
}

// Members are built in declaration order: m_dir, m_server, m_path, m_password, m_conn. So m_path
// can already use the server or the temporary folder, and the connection is opened last.
WebDatabase::WebDatabase(bool onServer)
    : m_server(onServer ? std::make_unique<ServerDatabase>() : nullptr),
      m_path(m_server ? m_server->url() : m_dir.file(store::kDatabaseFileName)),
      m_password(ProgramDatabasePassword()) {
    // The database is created with the settings' password before any connection to it is opened.
    check(store::CreateDatabase(m_path, m_password));
    auto conn = store::Connection::open(m_path, m_password);
    if (!conn) {
        throw std::runtime_error(conn.error());
    }
    m_conn = std::move(conn).value();
}

void WebDatabase::addInterview(const std::string &code, const std::string &allowWeb, int percent,
                               int writtenPercent, const std::string &name) {
    check(m_conn->execute(
        "INSERT INTO 面试名称 (面试代号, 面试名称, 占分比, 笔试比, 允许网页, 成绩类型) "
        "VALUES (?, ?, ?, ?, ?, '平均分')",
        {code, name, percent, writtenPercent,
         allowWeb.empty() ? store::Value() : store::Value(allowWeb)}));
}

void WebDatabase::addItems(const std::string &code, const std::vector<double> &percents) {
    // Items are numbered from 1, and each gets a display name built from its number. For example,
    // percents {60, 40} insert rows 1 and 2 with shares 60 and 40.
    for (std::size_t k = 0; k < percents.size(); ++k) {
        check(m_conn->execute(
            "INSERT INTO 结构字段 (面试代号, 序号, 显示名称, 占分比) VALUES (?, ?, ?, ?)",
            {code, static_cast<int>(k) + 1, "项目" + std::to_string(k + 1), percents[k]}));
    }
}

void WebDatabase::addJudges(const std::string &code, int count) {
    for (int j = 1; j <= count; ++j) {
        // Judges get keys of their own, apart from the candidates' keys.
        const std::string key = code.substr(0, 8) + "9" + std::to_string(100 + j);
        check(
            m_conn->execute("INSERT INTO 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号, 姓名) "
                            "VALUES (?, ?, '评委', '', ?, ?)",
                            {key, code, j, "评委" + std::to_string(j)}));
    }
}

void WebDatabase::addCandidate(const std::string &code, const std::string &key,
                               const std::string &subject, int number) {
    check(
        m_conn->execute("INSERT INTO 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号, 姓名) "
                        "VALUES (?, ?, '考生', ?, ?, ?)",
                        {key, code, subject, number, "考生" + std::to_string(number)}));
}

void WebDatabase::setWrittenScore(const std::string &code, const std::string &key, double score) {
    check(m_conn->execute("INSERT INTO 考生得分 (面试代号, 考生序号, 笔试得分) VALUES (?, ?, ?)",
                          {code, key, score}));
}

std::string WebDatabase::text(const std::string &sql, const store::Params &params) {
    auto v = m_conn->scalar(sql, params);
    // A failing query throws with the connection's error text instead of returning "".
    if (!v) {
        throw std::runtime_error(v.error());
    }
    return v->toText();
}

long long WebDatabase::count(const std::string &table) {
    // The table name is quoted, so names with non-ASCII characters work. std::stoll throws if the
    // result is not a number.
    return std::stoll(text("SELECT count(*) FROM \"" + table + "\""));
}

TableDump WebDatabase::dump() {
    TableDump out;
    auto tables = store::TableNames(*m_conn);
    if (!tables) {
        throw std::runtime_error(tables.error());
    }
    for (const std::string &name : *tables) {
        // Rows are read in rowid order, so two dumps of the same data list their lines
        // identically.
        auto rows = m_conn->query("SELECT * FROM \"" + name + "\" ORDER BY rowid");
        if (!rows) {
            throw std::runtime_error(rows.error());
        }
        // out[name] adds the table even when it has no rows, so an empty table still takes part in
        // ChangedTables.
        auto &lines = out[name];
        // Submission keys are random: two runs of the same submissions differ only in them.
        const int firstShown = name == "corvane_submission_key" ? 1 : 0;
        for (rows->first(); !rows->eof(); rows->next()) {
            std::string line;
            for (int c = firstShown; c < rows->fieldCount(); ++c) {
                // Each field ends with "|", and NULL is written "<null>" so that it differs from
                // empty text. For example, a row ("a", NULL) becomes "a|<null>|".
                line +=
                    (rows->field(c).isNull() ? std::string("<null>") : rows->field(c).toText()) +
                    "|";
            }
            lines.push_back(line);
        }
    }
    return out;
}

web::Submission WebDatabase::submission(const std::string &msNo, const std::string &ksXh,
                                        const std::string &pwXh, const std::string &pwFs) const {
    // The submission carries this database's path and password together with a fixed client IP.
    return {m_path, m_password, msNo, ksXh, pwXh, pwFs, "192.168.1.20"};
}

web::ShowAllObject MakeShowAll() {
    return web::ShowAllObject(ProgramSettingsPath());
}

}  // namespace corvane::test
