/*
 * Builds throwaway interview-room databases for the exchange tests and reads them back as text.
 * Each Room links the program's archiver library and settings file into its own temporary
 * directory, then either creates a database and opens it or opens one that already exists; every
 * helper afterwards goes through that one connection. The fill helpers insert interviews, items,
 * judges and candidates, and score writes the judges' marks inside a transaction, running the
 * tally and ranking before the commit. rows and dump render tables as sorted text for before/after
 * comparisons, and SetPackageValue rewrites one cell of a saved recordset file.
 */
#include "tests/exchange/ExchangeFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "store/Database.h"
#include "store/Recordset.h"
#include "store/Schema.h"
#include "store/Settings.h"
#include "tally/Tally.h"
#include "tests/support/Check.h"

namespace fs = std::filesystem;

namespace corvane::test {

// Read afresh from the program directory's Corvane.ini on each call; a failed load throws with the
// loader's error text.
std::string Room::password() {
    auto s = store::LoadSettings(std::string(CORVANE_PROGRAM_DIR) + "/Corvane.ini");
    if (!s) {
        throw std::runtime_error(s.error());
    }
    return s->databasePassword;
}

Room::Room() : Room(std::string()) {}

Room::Room(const std::string &location)
    : m_dbPath(location.empty() ? m_dir.file("Data.mdb") : location) {
    linkProgramFiles();
    check(store::CreateDatabase(m_dbPath, password()));
    openDatabase();
}

// No CreateDatabase here: the file at location must already be a database, or openDatabase throws.
Room::Room(const std::string &location, OpenExisting) : m_dbPath(location) {
    linkProgramFiles();
    openDatabase();
}

void Room::linkProgramFiles() {
    for (const char *f : {"ZLib.DLL", "Corvane.ini"}) {
        // create_symlink throws if the link already exists, so this runs once per room.
        fs::create_symlink(std::string(CORVANE_PROGRAM_DIR) + "/" + f, m_dir.path() / f);
    }
}

void Room::openDatabase() {
    auto conn = store::Connection::open(m_dbPath, password());
    if (!conn) {
        throw std::runtime_error(conn.error());
    }
    m_conn = std::move(conn).value();
}

void Room::addInterview(const std::string &code, const std::string &name, int percent,
                        int written) {
    check(m_conn->execute("INSERT INTO 面试名称 VALUES (?, ?, ?, ?, '是', '平均分')",
                          {code, name, percent, written}));
}

void Room::addItems(const std::string &code, int count) {
    for (int k = 1; k <= count; ++k) {
        check(m_conn->execute("INSERT INTO 结构字段 VALUES (?, ?, ?, ?)",
                              {code, k, "项目" + std::to_string(k), 100.0 / count}));
    }
}

void Room::addJudges(const std::string &code, int count) {
    for (int j = 1; j <= count; ++j) {
        // Judge j gets key "J" + code + j and 12345670 + j in the last column, e.g. j = 2 gives
        // 12345672.0.
        check(m_conn->execute(
            "INSERT INTO 评委考生 VALUES (?, ?, '评委', NULL, ?, ?, ?)",
            {"J" + code + std::to_string(j), code, j, "评委" + std::to_string(j), 12345670.0 + j}));
    }
}

std::string Room::addCandidate(const std::string &code, const std::string &subject, int number,
                               const std::string &name, double written, const std::string &key) {
    // Default key, e.g. code "X" and number 3 gives "KX-3".
    const std::string k = key.empty() ? "K" + code + "-" + std::to_string(number) : key;
    check(m_conn->execute("INSERT INTO 评委考生 VALUES (?, ?, '考生', ?, ?, ?, NULL)",
                          {k, code, subject, number, name}));
    check(m_conn->execute("INSERT INTO 考生得分 (面试代号, 考生序号, 笔试得分) VALUES (?, ?, ?)",
                          {code, k, written}));
    return k;
}

void Room::score(const std::string &code, const std::string &key, const std::vector<double> &totals,
                 int items) {
    // The tally needs the candidate's subject and number, so both are read from the candidate's
    // row before the transaction begins.
    const std::string subject = text("SELECT 考试科目 FROM 评委考生 WHERE 自动编号 = ?", {key});
    const int number =
        static_cast<int>(count("SELECT 序号 FROM 评委考生 WHERE 自动编号 = ?", {key}));
    check(m_conn->beginTrans());
    // Existing marks are deleted first, so scoring the same candidate again replaces the rows
    // rather than adding to them.
    check(m_conn->execute("DELETE FROM 考官打分 WHERE 面试代号 = ? AND 考生序号 = ?", {code, key}));
    for (std::size_t j = 0; j < totals.size(); ++j) {
        std::string cols = "面试代号, 考生序号, 评委序号, 面试总分";
        std::string marks = "?, ?, ?, ?";
        store::Params values{code, key, static_cast<int>(j) + 1, totals[j]};
        for (int k = 1; k <= items; ++k) {
            cols += std::string(", ") + store::ItemColumnName(k);
            marks += ", ?";
            // Each item column gets an equal part of the judge's total: 90 over 2 items is 45
            // each. With items 0, only the total column is written.
            values.emplace_back(totals[j] / items);
        }
        check(
            m_conn->execute("INSERT INTO 考官打分 (" + cols + ") VALUES (" + marks + ")", values));
    }
    // Tallying and ranking run inside the transaction, so the commit stores them together with the
    // marks.
    check(tally::TallyStoredScores(*m_conn, code, key, subject, number));
    check(tally::RankSubject(*m_conn, code, subject));
    check(m_conn->commitTrans());
}

std::string Room::text(const std::string &sql, const store::Params &params) {
    auto v = m_conn->scalar(sql, params);
    if (!v) {
        throw std::runtime_error(v.error());
    }
    return v->toText();
}

long long Room::count(const std::string &sql, const store::Params &params) {
    auto v = m_conn->scalar(sql, params);
    if (!v) {
        throw std::runtime_error(v.error());
    }
    return v->toInt();
}

std::vector<std::string> Room::rows(const std::string &table, const std::string &where,
                                    const std::vector<std::string> &skip) {
    auto rs =
        m_conn->query("SELECT * FROM \"" + table + "\"" + (where.empty() ? "" : " WHERE " + where));
    if (!rs) {
        throw std::runtime_error(rs.error());
    }
    std::vector<std::string> out;
    for (int r = 0; r < rs->recordCount(); ++r) {
        std::string line;
        for (int c = 0; c < rs->fieldCount(); ++c) {
            const auto &name = rs->columns()[static_cast<std::size_t>(c)].name;
            if (std::find(skip.begin(), skip.end(), name) == skip.end()) {
                // Each kept value is followed by "|"; skipped columns leave no separator.
                line += rs->valueAt(r, c).toText() + "|";
            }
        }
        out.push_back(line);
    }
    // Sorting makes the result independent of the order the query returns rows in.
    std::sort(out.begin(), out.end());
    return out;
}

std::map<std::string, std::vector<std::string>> Room::dump() {
    std::map<std::string, std::vector<std::string>> all;
    for (const char *t : {"面试名称", "结构字段", "评委考生", "考生得分", "考官打分", "结构得分",
                          "提交记录", "显示成绩", "导入导出"}) {
        all[t] = rows(t);
    }
    return all;
}

void SetPackageValue(const std::string &path, int row, const std::string &column,
                     store::Value value) {
    // Every value is copied, one is replaced and the whole file is written back with the same
    // columns. A row out of range throws from at(), and the ASSERT macros return from this
    // function when they fail.
    auto rs = store::Recordset::loadFromFile(path);
    ASSERT_TRUE(rs.ok()) << rs.error();
    std::vector<std::vector<store::Value>> rows;
    for (int r = 0; r < rs->recordCount(); ++r) {
        std::vector<store::Value> values;
        for (int c = 0; c < rs->fieldCount(); ++c) {
            values.push_back(rs->valueAt(r, c));
        }
        rows.push_back(values);
    }
    const int c = rs->fieldIndex(column);
    ASSERT_GE(c, 0) << column;
    rows.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(c)) = std::move(value);
    ASSERT_TRUE(store::Recordset(rs->columns(), rows).saveToFile(path).ok());
}

}  // namespace corvane::test
