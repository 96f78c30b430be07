// bench_package: export and import of an interview data package of one subject (1,000
// candidates, 9 judges, 6 items) against the floor of the archiver alone packing or unpacking
// the same files plus one transaction inserting the same rows.
//
//   bench_package [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "exchange/Packages.h"
#include "exchange/RarArchiver.h"
#include "store/Connection.h"
#include "store/Database.h"
#include "store/Recordset.h"
#include "store/Schema.h"
#include "store/Settings.h"

namespace fs = std::filesystem;
using namespace corvane;
using Clock = std::chrono::steady_clock;

namespace {

// kCode is the interview code written into every row fill inserts and passed to staging, export
// and the floor rows. kSubject is the subject every candidate gets and is passed to staging and
// export.
constexpr const char *kCode = "20240619090000";
constexpr const char *kSubject = "综合管理";
// fill inserts 1 interview row, 6 item rows and 9 judge rows. Each candidate then adds 1 + 1 + 9 +
// 6 = 17 rows, so 1,000 candidates give 17,016 rows in all.
constexpr int kCandidates = 1000, kJudges = 9, kItems = 6;

// Any failed step ends the whole bench with status 1 after printing its label and error, so no
// later step runs on a half-built database and no failed run is timed.
void check(const Status &st, const char *what) {
    if (!st) {
        std::fprintf(stderr, "%s: %s\n", what, st.error().c_str());
        std::exit(1);
    }
}

// The settings file name is appended directly to dir, so dir must end with a separator; main
// passes ".../package/". A settings load failure ends the bench.
std::string password(const std::string &dir) {
    auto s = store::LoadSettings(dir + store::kSettingsFileName);
    if (!s) {
        std::fprintf(stderr, "%s\n", s.error().c_str());
        std::exit(1);
    }
    return s->databasePassword;
}

// The database file and its SQLite "-wal" and "-shm" companions are removed, with errors collected
// in ec so a missing file is not a failure. Each call therefore starts from an empty database, not
// one holding a previous run's rows.
std::unique_ptr<store::Connection> freshDatabase(const std::string &path, const std::string &pw) {
    std::error_code ec;
    for (const char *suffix : {"", "-wal", "-shm"}) {
        fs::remove(path + suffix, ec);
    }
    check(store::CreateDatabase(path, pw), "create");
    auto conn = store::Connection::open(path, pw);
    // The open's error is wrapped into a Status so check can report it. After check passes, the
    // connection is moved out of the result.
    check(conn ? Status() : Status(Error{conn.error()}), "open");
    return std::move(conn).value();
}

void fill(store::Connection &c) {
    // All 17,016 inserts share one transaction and are committed once at the end.
    check(c.beginTrans(), "begin");
    // The VALUES list is positional, so it follows the column order of 面试名称.
    check(c.execute("INSERT INTO 面试名称 VALUES (?, '基准面试', 60, 40, '是', '平均分')", {kCode}),
          "interview");
    for (int k = 1; k <= kItems; ++k) {
        check(c.execute("INSERT INTO 结构字段 VALUES (?, ?, ?, ?)",
                        {kCode, k, "项目" + std::to_string(k), 100.0 / kItems}),
              "item");
    }
    for (int j = 1; j <= kJudges; ++j) {
        check(c.execute("INSERT INTO 评委考生 VALUES (?, ?, '评委', NULL, ?, ?, 12345678)",
                        {"J" + std::to_string(j), kCode, j, "评委" + std::to_string(j)}),
              "judge");
    }
    // The column and placeholder lists are built once and reused for every candidate. With kItems
    // = 6, itemMarks is ", ?, ?, ?, ?, ?, ?", matching the six names from store::ItemColumnName.
    std::string itemCols, itemMarks, judgeCols, judgeMarks;
    for (int k = 1; k <= kItems; ++k) {
        itemCols += std::string(", ") + store::ItemColumnName(k);
        itemMarks += ", ?";
    }
    for (int j = 1; j <= kJudges; ++j) {
        judgeCols += std::string(", ") + store::JudgeColumnName(j);
        judgeMarks += ", ?";
    }
    for (int n = 1; n <= kCandidates; ++n) {
        // Adding 10000 keeps every key 12 characters long and distinct: n = 1 gives "202406110001"
        // and n = 1000 gives "202406111000".
        const std::string key = "2024061" + std::to_string(10000 + n);
        check(c.execute("INSERT INTO 评委考生 VALUES (?, ?, '考生', ?, ?, ?, NULL)",
                        {key, kCode, kSubject, n, "考生" + std::to_string(n)}),
              "candidate");
        check(c.execute(
                  "INSERT INTO 考生得分 (面试代号, 考生序号, 笔试得分, 最后得分, 最高分, 最低分, "
                  "排名, 总成绩, 总排名, 结构得分, 结构总成绩, 结构排名, 结构总排名) VALUES "
                  "(?, ?, 70, 85.5, 90, 80, 1, 80.1, 1, 85, 80, 1, 1)",
                  {kCode, key}),
              "result");
        for (int j = 1; j <= kJudges; ++j) {
            // Four fixed values come first, then six item values of 85 / 6 each, so the items add
            // up to the 85.0 total.
            store::Params p{kCode, key, j, 85.0};
            for (int k = 1; k <= kItems; ++k) {
                p.emplace_back(85.0 / kItems);
            }
            check(c.execute("INSERT INTO 考官打分 (面试代号, 考生序号, 评委序号, 面试总分" +
                                itemCols + ") VALUES (?, ?, ?, ?" + itemMarks + ")",
                            p),
                  "score");
        }
        for (int k = 1; k <= kItems; ++k) {
            // 最后得分, 最高分 and 最低分 come first, then nine judge values of 14.0. That makes 5 + 9 = 14
            // parameters, matching the placeholders.
            store::Params p{kCode, key, 14.0, 15.0, 13.0};
            for (int j = 1; j <= kJudges; ++j) {
                p.emplace_back(14.0);
            }
            check(c.execute("INSERT INTO 结构得分 (面试代号, 考生序号, 最后得分, 最高分, 最低分" +
                                judgeCols + ") VALUES (?, ?, ?, ?, ?" + judgeMarks + ")",
                            p),
                  "tally");
        }
    }
    check(c.commitTrans(), "commit");
}

// One transaction inserting every row of the package files as they are.
void insertFloor(store::Connection &c, const std::string &folder) {
    // Each unpacked file is inserted into the table paired with it; mspw.dat and pwks.dat both go
    // into 评委考生. The VALUES list is positional, so each file's fields must match its table's
    // columns in number and order.
    const std::pair<const char *, const char *> files[] = {
        {"dldc.dat", "导入导出"}, {"mspw.dat", "评委考生"}, {"msmc.dat", "面试名称"},
        {"msjg.dat", "结构字段"}, {"pwks.dat", "评委考生"}, {"kgdf.dat", "考官打分"},
        {"ksdf.dat", "考生得分"}, {"jgdf.dat", "结构得分"}};
    check(c.beginTrans(), "begin");
    for (const auto &[file, table] : files) {
        auto rs = store::Recordset::loadFromFile(folder + file);
        check(rs ? Status() : Status(Error{rs.error()}), file);
        std::string marks;
        // One placeholder per field, comma-separated: three fields give "?,?,?".
        for (int i = 0; i < rs->fieldCount(); ++i) {
            marks += i ? ",?" : "?";
        }
        const std::string sql = std::string("INSERT INTO ") + table + " VALUES (" + marks + ")";
        // Each record's values are bound in field order and inserted with the same statement text.
        for (int r = 0; r < rs->recordCount(); ++r) {
            store::Params p;
            for (int i = 0; i < rs->fieldCount(); ++i) {
                p.push_back(rs->valueAt(r, i));
            }
            check(c.execute(sql, p), table);
        }
    }
    check(c.commitTrans(), "commit");
}

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// v is taken by value so sorting leaves the caller's vector alone. The middle index picks the
// upper of two middles for an even count: 4 times gives index 2. runs is at least 1, so v always
// holds an entry.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    int runs = 3;
    // Stopping at argc - 1 means "--runs" is only read when a value follows it, and a later
    // "--runs" wins. Non-numeric text makes atoi return 0, which max lifts to 1.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--runs") {
            runs = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    // The trailing '/' is required because every path below is built by appending names directly
    // to dir.
    const std::string dir = std::string(CORVANE_BENCH_DIR) + "/package/";
    fs::create_directories(dir);
    // Any old entry is removed first because create_symlink throws when the path already exists.
    // Both files in dir then point at the copies in CORVANE_PROGRAM_DIR.
    for (const char *f : {"ZLib.DLL", "Corvane.ini"}) {
        std::error_code ec;
        fs::remove(dir + f, ec);
        fs::create_symlink(std::string(CORVANE_PROGRAM_DIR) + "/" + f, dir + f);
    }
    const std::string pw = password(dir);
    // Database A is filled once and exported again on every run.
    auto a = freshDatabase(dir + "A.mdb", pw);
    fill(*a);

    std::vector<double> exportTimes, exportFloors, importTimes, importFloors;
    const std::string archive = dir + "subject.rar";
    for (int run = 0; run < runs; ++run) {
        // Export: staging, files and packing.
        std::error_code ec;
        // The old archive is removed so each run's export starts without the previous run's
        // archive.
        fs::remove(archive, ec);
        // Export time covers both StageExport and ExportPackage.
        auto t = Clock::now();
        check(exchange::StageExport(*a, kCode, kSubject), "stage");
        auto exported = exchange::ExportPackage(*a, dir, kCode, kSubject, dir + "out/", archive);
        // A failed export, or one that reports it did not pack, ends the bench with status 1
        // before any time is recorded.
        if (!exported || !exported->packed) {
            std::fprintf(stderr, "export failed\n");
            return 1;
        }
        exportTimes.push_back(seconds(t));

        // Import into an empty database: unpacking, staging list and the import itself.
        auto b = freshDatabase(dir + "B.mdb", pw);
        t = Clock::now();
        check(exchange::UnpackPackage(dir, archive, dir + "in/"), "unpack");
        check(exchange::LoadStagingList(*b, dir + "in/"), "staging");
        auto imported =
            exchange::ImportPackage(*b, dir + "in/", exchange::ImportMode::ClearThenImport);
        // Any refusal other than None counts as a failure. The message says "refused" when the
        // call succeeded but refused the import.
        if (!imported || imported->refusal != exchange::ImportRefusal::None) {
            std::fprintf(stderr, "import failed: %s\n",
                         imported ? "refused" : imported.error().c_str());
            return 1;
        }
        importTimes.push_back(seconds(t));

        // Floors: the archiver alone on the same files, and one transaction of the same rows.
        auto c = freshDatabase(dir + "C.mdb", pw);
        fs::remove(dir + "floor.rar", ec);
        t = Clock::now();
        // The files just unpacked into in/ are packed into floor.rar, and the second call unpacks
        // them into floor-in/, so the floor uses the same files as the import.
        auto packed = exchange::ArchivePackage(dir, true, dir + "in/*", dir + "floor.rar");
        const double pack = seconds(t);
        t = Clock::now();
        auto unpacked = exchange::ArchivePackage(dir, false, dir + "floor-in/", dir + "floor.rar");
        const double unpack = seconds(t);
        // Each result fails in two ways: the call's own error, or a false value from the archiver.
        if (!packed || !*packed || !unpacked || !*unpacked) {
            std::fprintf(stderr, "archiver failed\n");
            return 1;
        }
        t = Clock::now();
        // The single insert time goes into both floors. Pack 0.2 s, unpack 0.1 s and insert 0.5 s
        // give an export floor of 0.7 s and an import floor of 0.6 s.
        insertFloor(*c, dir + "floor-in/");
        const double insert = seconds(t);
        exportFloors.push_back(pack + insert);
        importFloors.push_back(unpack + insert);
    }
    // Each series has its own median, so a ratio compares medians rather than pairing times from
    // the same run.
    const double ex = median(exportTimes), exFloor = median(exportFloors);
    const double im = median(importTimes), imFloor = median(importFloors);
    std::printf("package export %.3f s, floor %.3f s\n", ex, exFloor);
    std::printf("package import %.3f s, floor %.3f s\n", im, imFloor);
    // An export of 1.3 s against a 0.7 s floor gives 1.86, which meets the limit of 2.
    const double re = ex / exFloor, ri = im / imFloor;
    std::printf("goal package-export ratio %.2f limit 2 %s\n", re, re <= 2 ? "met" : "missed");
    std::printf("goal package-import ratio %.2f limit 2 %s\n", ri, ri <= 2 ? "met" : "missed");
    return 0;
}
