// Reading the files of an unpacked package and checking its scores before anything is imported.

#include "exchange/PackageContents.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "exchange/Packages.h"
#include "exchange/PrivateFolder.h"
#include "exchange/RarArchiver.h"
#include "tally/ScoreRule.h"

using corvane::store::Connection;
using corvane::store::Recordset;
using corvane::store::Value;

namespace corvane::exchange {

Result<Package> loadPackage(Connection &conn, const std::string &folder) {
    Package p;
    struct File {
        const char *name;
        const char *table;
        Recordset *into;
        bool *present;
    } files[] = {
        {kInterviewFile, "面试名称", &p.interview, nullptr},
        {kJudgesFile, "评委考生", &p.judges, nullptr},
        {kCandidatesFile, "评委考生", &p.candidates, nullptr},
        {kItemsFile, "结构字段", &p.items, &p.hasItems},
        {kJudgeScoresFile, "考官打分", &p.judgeScores, &p.hasJudgeScores},
        {kResultsFile, "考生得分", &p.results, &p.hasResults},
        {kItemTalliesFile, "结构得分", &p.itemTallies, &p.hasItemTallies},
    };
    auto dir = PrivateFolder::open(folder);
    if (!dir) {
        return Error{dir.error()};
    }
    p.madeMs = dir->modifiedMs(kCandidatesFile);
    for (const auto &f : files) {
        if (f.present != nullptr) {
            *f.present = dir->has(f.name);
            if (!*f.present) {
                continue;
            }
        }
        auto rs = LoadPackageFile(conn, *dir, f.name, f.table);
        if (!rs) {
            return Error{rs.error()};
        }
        *f.into = std::move(*rs);
    }
    return p;
}

namespace {

// A package value as the refusal names it: numbers compactly, texts quoted and shortened.
std::string shownValue(const Value &v) {
    if (v.isReal()) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.15g", v.toDouble());
        return buf;
    }
    std::string t = v.toText();
    if (t.size() > 40) {
        t = t.substr(0, 40) + "…";
    }
    return v.isText() ? "“" + t + "”" : t;
}

// Which columns of a package file hold scores. Interview scores obey the rule of a web
// submission; the written score and the combined totals have no fixed scale but must be numbers.
struct ScoreColumns {
    const char *file;
    std::vector<std::string> scores;
    std::vector<std::string> numbers;
    const char *prefix = nullptr;  // every column starting with it is a score too
};

Status checkColumns(const Recordset &rs, const ScoreColumns &layout) {
    struct Checked {
        int column;
        bool score;
    };
    std::vector<Checked> checked;
    for (int c = 0; c < rs.fieldCount(); ++c) {
        const std::string &name = rs.columns()[static_cast<std::size_t>(c)].name;
        const bool score =
            std::find(layout.scores.begin(), layout.scores.end(), name) != layout.scores.end() ||
            (layout.prefix != nullptr && name.rfind(layout.prefix, 0) == 0);
        if (score ||
            std::find(layout.numbers.begin(), layout.numbers.end(), name) != layout.numbers.end()) {
            checked.push_back({c, score});
        }
    }
    for (int r = 0; r < rs.recordCount(); ++r) {
        for (const Checked &k : checked) {
            const Value &v = rs.valueAt(r, k.column);
            if (v.isNull()) {
                continue;  // nobody has scored yet
            }
            const bool ok = v.isNumber() && (k.score ? tally::IsAcceptableScore(v.toDouble())
                                                     : std::isfinite(v.toDouble()));
            if (!ok) {
                const std::string &name = rs.columns()[static_cast<std::size_t>(k.column)].name;
                return Error{std::string("数据文件") + layout.file + "第" + std::to_string(r + 1) +
                             "行的“" + name + "”" +
                             (k.score ? "不是 -100 到 100 之间的分数：" : "不是有效的数字：") +
                             shownValue(v) + "，数据包已损坏或被改动，拒绝导入。"};
            }
        }
    }
    return {};
}

}  // namespace

// Every score of the package must be one a judge could have submitted.
Status checkScores(const Package &p) {
    const std::vector<std::string> results{"最后得分", "最高分", "最低分"};
    if (auto st = checkColumns(p.candidates, {kCandidatesFile, {"面试得分"}, {}}); !st) {
        return st;
    }
    if (auto st = checkColumns(p.judgeScores, {kJudgeScoresFile, {"面试总分"}, {}, "结构"}); !st) {
        return st;
    }
    if (auto st = checkColumns(p.results, {kResultsFile,
                                           {"最后得分", "最高分", "最低分", "结构得分", "笔试得分",
                                            "总成绩", "结构总成绩"},
                                           {}});
        !st) {
        return st;
    }
    return checkColumns(p.itemTallies, {kItemTalliesFile, results, {}, "评委"});
}

}  // namespace corvane::exchange
