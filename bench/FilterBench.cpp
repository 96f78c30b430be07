// bench_filter: the record filter of the results grid against a hand-written loop.
//
//   bench_filter [--rows N] [--rounds R]
//
// Filters N result rows (5,000) by a three-condition text of the kind the filter dialog builds,
// through the grid's own filter language (parse, bind to the snapshot's fields, rebuild the
// visible rows), and, side by side in the same run, by a C++ loop that tests the same three
// conditions on the same rows and collects the same row numbers. Prints the medians and the
// ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "gridkit/FilterExpression.h"
#include "store/Recordset.h"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

constexpr double kLimit = 3.0;

// The filter as the dialog writes it: one condition per line.
const char *const kFilterText = "考试科目 = '综合管理'\nand 笔试得分 >= '60'\nor 姓名 like '%王%'";

// Result rows built in code, as the results page builds them: no declared column types.
store::Recordset resultRows(int count) {
    std::vector<store::Column> columns = {{"序号", ""},     {"考生编号", ""},  {"姓名", ""},
                                          {"考试科目", ""}, {"笔试得分", ""},  {"最后得分", ""},
                                          {"总成绩", ""},   {"总成绩排名", ""}};
    const char *subjects[] = {"综合管理", "财务会计", "文秘", "计算机"};
    const char *family[] = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄"};
    const char *given[] = {"小明", "建国", "丽", "伟", "芳", "静", "海涛", "王"};
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> score(40.0, 100.0);
    std::vector<std::vector<store::Value>> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double written = std::round(score(rng) * 2) / 2;
        const double interview = std::round(score(rng) * 100) / 100;
        rows.push_back({i + 1, "2024" + std::to_string(100000 + i),
                        std::string(family[rng() % 8]) + given[rng() % 8], subjects[rng() % 4],
                        written, interview, (written + interview) / 2,
                        1 + static_cast<int>(rng() % 50)});
    }
    return store::Recordset(std::move(columns), std::move(rows));
}

std::vector<int> byFilterText(store::Recordset &rs) {
    auto expr = gridkit::FilterExpression::compile(kFilterText, rs);
    if (!expr) {
        std::fprintf(stderr, "bench_filter: %s\n", expr.error().c_str());
        std::exit(1);
    }
    rs.setFilter([e = std::move(expr).value()](const std::vector<store::Value> &row) {
        return e.matches(row);
    });
    std::vector<int> out;
    out.reserve(static_cast<std::size_t>(rs.recordCount()));
    for (int r = 0; r < rs.recordCount(); ++r) {
        out.push_back(static_cast<int>(rs.valueAt(r, 0).toInt()));
    }
    return out;
}

std::vector<int> byHand(const std::vector<std::vector<store::Value>> &rows) {
    std::vector<int> out;
    for (const auto &row : rows) {
        const bool pass = (row[3].toText() == "综合管理" && row[4].toDouble() >= 60.0) ||
                          row[2].toText().find("王") != std::string::npos;
        if (pass) {
            out.push_back(static_cast<int>(row[0].toInt()));
        }
    }
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    int rowCount = 5000;
    int rounds = 200;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--rows") {
            rowCount = std::max(1, std::atoi(argv[i + 1]));
        } else if (arg == "--rounds") {
            rounds = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    store::Recordset rs = resultRows(rowCount);
    std::vector<std::vector<store::Value>> rows;
    for (int r = 0; r < rs.recordCount(); ++r) {
        std::vector<store::Value> row;
        for (int c = 0; c < rs.fieldCount(); ++c) {
            row.push_back(rs.valueAt(r, c));
        }
        rows.push_back(std::move(row));
    }
    if (byFilterText(rs) != byHand(rows)) {
        std::fprintf(stderr, "bench_filter: the filter text and the loop disagree\n");
        return 1;
    }

    std::vector<double> filterTimes, handTimes;
    std::size_t sink = 0;
    for (int round = 0; round < rounds; ++round) {
        rs.setFilter(nullptr);
        auto t0 = Clock::now();
        sink += byFilterText(rs).size();
        auto t1 = Clock::now();
        sink += byHand(rows).size();
        auto t2 = Clock::now();
        filterTimes.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        handTimes.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    const double filter = median(filterTimes), hand = median(handTimes);
    const double ratio = filter / hand;
    std::printf("rows %d, rounds %d, passing %zu\n", rowCount, rounds,
                sink / (2u * static_cast<std::size_t>(rounds)));
    std::printf("filter text (parse, bind, rebuild view)  median %.1f us\n", filter);
    std::printf("hand-written loop (floor)                 median %.1f us\n", hand);
    std::printf("goal results-filter ratio %.2f limit %.0f %s\n", ratio, kLimit,
                ratio <= kLimit ? "met" : "missed");
    return 0;
}
