// Refresh of the results page for a large interview, against the floor of reading the same rows
// and values with one raw SQLite statement into memory.
#include <sqlite3.h>

#include <QApplication>
#include <QComboBox>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "desktop/results/ResultsPage.h"
#include "desktop/shell/AppState.h"
#include "gridkit/ResultsGrid.h"
#include "store/Connection.h"
#include "store/Database.h"
#include "store/Settings.h"
#include "ui/MessageBoxPrompter.h"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

// kCode is written into every inserted row and bound as the one parameter of each raw statement.
constexpr const char *kCode = "20240101080000";
// Each candidate adds 1 + 1 + 9 + 6 = 17 rows, so 5,000 candidates give 85,000 rows plus the
// interview, judge and item rows.
constexpr int kCandidates = 5000;
constexpr int kJudges = 9;
constexpr int kItems = 6;
// With 7 runs, the median is times[3] after sorting.
constexpr int kRuns = 7;
// The timed refresh may take up to 3 times the raw floor and still count as met.
constexpr double kLimit = 3.0;

[[noreturn]] void fail(const std::string &message) {
    std::fprintf(stderr, "bench_results: %s\n", message.c_str());
    std::exit(1);
}

void check(const Status &st, const char *what) {
    if (!st) {
        fail(std::string(what) + ": " + st.error());
    }
}

// The number is zero-padded to four digits after "20240101": i = 7 gives "202401010007" and i =
// 5000 gives "202401015000". That is 12 characters plus the terminator, inside the 16-byte buffer.
std::string key(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "20240101%04d", i);
    return text;
}

void fill(store::Connection &conn) {
    check(conn.beginTrans(), "开始事务");
    check(conn.execute("INSERT INTO 面试名称 VALUES (?, '测试', 60, 40, '否', '平均分')", {kCode}),
          "面试");
    for (int j = 1; j <= kJudges; ++j) {
        check(conn.execute("INSERT INTO 评委考生 VALUES (?, ?, '评委', '', ?, ?, 0)",
                           {"J" + std::to_string(j), kCode, j, "评委甲" + std::to_string(j)}),
              "评委");
    }
    for (int k = 1; k <= kItems; ++k) {
        check(conn.execute("INSERT INTO 结构字段 VALUES (?, ?, ?, 10)",
                           {kCode, k, "要素" + std::to_string(k)}),
              "结构");
    }
    for (int i = 1; i <= kCandidates; ++i) {
        // i % 12 spreads the candidates over twelve subjects, 科目0 to 科目11.
        const std::string subject = "科目" + std::to_string(i % 12);
        check(conn.execute("INSERT INTO 评委考生 VALUES (?, ?, '考生', ?, ?, ?, 0)",
                           {key(i), kCode, subject, i, "考生" + std::to_string(i)}),
              "考生");
        // The score ranges over 60.0 to 99.9. For i = 1, 37 % 400 = 37 gives 63.7; for i = 11, 407
        // % 400 = 7 gives 60.7. Ranks come from i % 400, so they repeat.
        const double score = 60 + (i * 37 % 400) / 10.0;
        check(conn.execute(
                  "INSERT INTO 考生得分 (面试代号, 考生序号, 笔试得分, 最后得分, 最高分, "
                  "最低分, 排名, 总成绩, 总排名, 结构得分, 结构总成绩, 结构排名, 结构总排名) "
                  "VALUES (?, ?, 75.5, ?, 99, 61, ?, ?, ?, ?, ?, ?, ?)",
                  {kCode, key(i), score, i % 400, score, i % 400, score, score, i % 400, i % 400}),
              "得分");
        for (int j = 1; j <= kJudges; ++j) {
            // Judge j adds j / 10 to the score: candidate 1, judge 9 gets 64.6.
            check(conn.execute("INSERT INTO 考官打分 (面试代号, 考生序号, 评委序号, 面试总分) "
                               "VALUES (?, ?, ?, ?)",
                               {kCode, key(i), j, score + j / 10.0}),
                  "打分");
        }
        // Item k gets score / 6 + k / 10.
        for (int k = 1; k <= kItems; ++k) {
            check(
                conn.execute("INSERT INTO 结构得分 (面试代号, 考生序号, 最后得分) VALUES (?, ?, ?)",
                             {kCode, key(i), score / kItems + k / 10.0}),
                "结构得分");
        }
    }
    check(conn.commitTrans(), "提交");
}

using Cell = std::variant<std::monostate, std::int64_t, double, std::string>;

// Reads every row of a statement into memory, as plain values.
std::size_t rawRead(sqlite3 *db, const char *sql) {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        fail(sqlite3_errmsg(db));
    }
    // Every statement passed here has exactly one '?', for the interview code. SQLITE_STATIC is
    // fine because kCode is a literal that lives for the whole program.
    sqlite3_bind_text(stmt, 1, kCode, -1, SQLITE_STATIC);
    std::vector<std::vector<Cell>> rows;
    // The column count is read once because it is the same for every row of the statement.
    const int n = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<Cell> row;
        row.reserve(static_cast<std::size_t>(n));
        for (int c = 0; c < n; ++c) {
            // The type is checked per cell, since an SQLite column can hold different types from
            // row to row.
            switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER:
                    row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, c)));
                    break;
                case SQLITE_FLOAT:
                    row.emplace_back(sqlite3_column_double(stmt, c));
                    break;
                case SQLITE_NULL:
                    row.emplace_back();
                    break;
                // Text and any other type are copied as bytes, using the sqlite3_column_bytes
                // length read after the text pointer, so the copy keeps any zero bytes inside the
                // value.
                default:
                    row.emplace_back(
                        std::string(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)),
                                    static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
            }
        }
        // All rows stay in memory until return, so the timing includes building every value, not
        // just stepping.
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return rows.size();
}

// One statement that reads every candidate with its results once per score row.
std::size_t joinedSelect(sqlite3 *db, bool items) {
    // Each candidate row repeats once per score row: 5,000 × 9 = 45,000 rows for judges, or 5,000
    // × 6 = 30,000 for items. The LEFT JOIN keeps a candidate with no score rows as one row.
    return rawRead(
        db, items
                ? "SELECT p.考试科目, p.序号, p.姓名, s.笔试得分, s.结构得分, s.结构排名, "
                  "s.结构总成绩, s.结构总排名, p.自动编号, t.最后得分 FROM 评委考生 p "
                  "JOIN 考生得分 s ON s.考生序号 = p.自动编号 LEFT JOIN 结构得分 t ON "
                  "t.考生序号 = p.自动编号 AND t.面试代号 = p.面试代号 WHERE p.面试代号 = ?"
                : "SELECT p.考试科目, p.序号, p.姓名, s.笔试得分, s.最高分, s.最低分, "
                  "s.最后得分, s.排名, s.总成绩, s.总排名, p.自动编号, k.评委序号, k.面试总分 "
                  "FROM 评委考生 p JOIN 考生得分 s ON s.考生序号 = p.自动编号 LEFT JOIN 考官打分 k "
                  "ON k.考生序号 = p.自动编号 AND k.面试代号 = p.面试代号 WHERE p.面试代号 = ?");
}

// The floor: the same values with no repetition, the candidates' rows and the score rows each
// read once by a plain statement.
std::size_t plainSelects(sqlite3 *db, bool items) {
    // The floor returns 5,000 candidate rows plus 45,000 or 30,000 score rows, so 50,000 or 35,000
    // in all, with no candidate column repeated.
    const std::size_t candidates = rawRead(
        db,
        "SELECT p.考试科目, p.序号, p.姓名, s.笔试得分, s.最高分, s.最低分, s.最后得分, s.排名, "
        "s.总成绩, s.总排名, p.自动编号 FROM 评委考生 p JOIN 考生得分 s ON "
        "s.考生序号 = p.自动编号 WHERE p.面试代号 = ?");
    return candidates +
           rawRead(db, items ? "SELECT 考生序号, 最后得分 FROM 结构得分 WHERE 面试代号 = ?"
                             : "SELECT 考生序号, 评委序号, 面试总分 FROM 考官打分 "
                               "WHERE 面试代号 = ?");
}

template <class F>
double medianMs(F &&run) {
    // Each run is timed on its own in milliseconds; the sorted middle of 7 is the 4th fastest.
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    // The offscreen platform must be set before QApplication is built so the page can be shown
    // with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string folder = std::string(CORVANE_BENCH_DIR) + "/results";
    // The folder is removed so CreateDatabase always starts from a new file.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    auto settings =
        store::LoadSettings(std::string(CORVANE_PROGRAM_DIR) + "/" + store::kSettingsFileName);
    if (!settings) {
        fail(settings.error());
    }
    const std::string path = folder + "/" + store::kDatabaseFileName;
    check(store::CreateDatabase(path, settings->databasePassword), "建立数据库");
    auto conn = store::Connection::open(path, settings->databasePassword);
    if (!conn) {
        fail(conn.error());
    }
    // The rows are inserted through the connection before it is handed to state.
    fill(**conn);

    ui::MessageBoxPrompter prompter;  // nothing is shown: every refresh succeeds
    desktop::shell::AppState state(prompter, QString::fromStdString(folder) + "/",
                                   QString::fromStdString(folder) + "/");
    sqlite3 *raw = (*conn)->handle();
    state.setConnection(std::move(conn).value());
    // These values mirror the 面试名称 row inserted by fill, with '否' given as false.
    state.setCurrent(desktop::shell::InterviewInfo{QString::fromLatin1(kCode),
                                                   QStringLiteral("测试"), 60, 40, false,
                                                   QStringLiteral("平均分")});
    desktop::results::ResultsPage page(state);
    page.resize(1200, 700);
    page.show();

    std::printf("%d 名考生，%d 位评委，%d 个结构要素；每项取 %d 次的中位数\n", kCandidates, kJudges,
                kItems, kRuns);
    struct Goal {
        const char *name;
        int type;
    };
    std::vector<std::string> lines;
    // type is the displayType combo index: 0 for the judges view, 1 for the items view.
    for (const Goal goal : {Goal{"results-refresh-judges", 0}, Goal{"results-refresh-items", 1}}) {
        {
            // Signals are blocked while the index changes, so any slot on the combo stays out of
            // it. The blocker's scope ends before RefreshResults, so signals are on again.
            const QSignalBlocker blocker(page.displayType());
            page.displayType()->setCurrentIndex(goal.type);
        }
        // This first refresh is not timed, so the timed runs measure a page whose layout is
        // already saved.
        page.RefreshResults();  // first showing: computes and saves the layout
        std::size_t rows = 0;
        // The joined query's time and row count are printed only for comparison; the ratio uses
        // the plain floor.
        const double joined = medianMs([&] { rows = joinedSelect(raw, goal.type == 1); });
        const double floor = medianMs([&] { plainSelects(raw, goal.type == 1); });
        const double refresh = medianMs([&] {
            // Processing events inside the timed call counts the grid's repaint as part of the
            // refresh.
            page.RefreshResults();
            QApplication::processEvents();  // the grid repaints
        });
        // A 120 ms refresh against a 50 ms floor gives 2.4, which meets the limit of 3.
        const double ratio = refresh / floor;
        std::printf(
            "%-24s 刷新 %8.2f ms   原始读取 %8.2f ms   （对照：一条连接查询 %8.2f ms，%zu 行）\n",
            goal.name, refresh, floor, joined, rows);
        // After the timed refreshes the grid must hold exactly one row per candidate, 5,000;
        // otherwise the bench exits with status 1.
        if (page.grid()->recordset().recordCount() != kCandidates) {
            fail("结果行数不对");
        }
        // The goal lines are collected and printed after both views, so they appear together at
        // the end.
        char line[160];
        std::snprintf(line, sizeof line, "goal %s ratio %.2f limit %.0f %s", goal.name, ratio,
                      kLimit, ratio <= kLimit ? "met" : "missed");
        lines.emplace_back(line);
    }
    for (const std::string &line : lines) {
        std::printf("%s\n", line.c_str());
    }
    return 0;
}
