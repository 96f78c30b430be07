// What a package does to the people and scores already here: person keys that name someone else
// locally, new keys for the incoming persons of a new interview, judge numbers, recomputed totals,
// and what a merge would replace.

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>

#include "exchange/PackageContents.h"
#include "exchange/PackageRows.h"
#include "exchange/Packages.h"
#include "store/Audit.h"
#include "store/Utility.h"
#include "store/Value.h"

using corvane::store::Connection;
using corvane::store::Recordset;
using corvane::store::Value;

namespace corvane::exchange {

namespace {

// Who a person row is, as the refusal names it: "张三（法律 第1号）".
std::string personText(const std::string &name, const std::string &subject, const Value &number) {
    std::string shown = name.empty() ? "（无姓名）" : name;
    if (!subject.empty() || !number.isNull()) {
        shown += "（" + subject + (subject.empty() ? "" : " ") + "第" + number.toText() + "号）";
    }
    return shown;
}

// The same key with its 4-digit sequence one further, or empty past 9999.
std::string nextKey(const std::string &key) {
    if (key.size() != 12) {
        return {};
    }
    const auto seq = store::ParseNumber(key.substr(8, 4));
    if (!seq || *seq >= 9999) {
        return {};
    }
    return key.substr(0, 8) + store::ZeroPad4(static_cast<std::int64_t>(*seq) + 1);
}

// A copy of the record set with the keys of `column` replaced as `keys` says.
Recordset renamed(const Recordset &rs, const std::string &column,
                  const std::map<std::string, std::string> &keys) {
    const int c = rs.fieldIndex(column);
    std::vector<std::vector<Value>> rows;
    rows.reserve(static_cast<std::size_t>(rs.recordCount()));
    for (int r = 0; r < rs.recordCount(); ++r) {
        std::vector<Value> row;
        for (int k = 0; k < rs.fieldCount(); ++k) {
            row.push_back(rs.valueAt(r, k));
        }
        if (c >= 0) {
            const auto found = keys.find(row[static_cast<std::size_t>(c)].toText());
            if (found != keys.end()) {
                row[static_cast<std::size_t>(c)] = Value(found->second);
            }
        }
        rows.push_back(std::move(row));
    }
    return Recordset(rs.columns(), std::move(rows));
}

// "2026-12-14 10:05:03:120" (local time) in milliseconds since 1970; 0 when not such a time.
std::int64_t submissionMs(const std::string &text) {
    std::tm tm{};
    int ms = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &ms) != 7) {
        return 0;
    }
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    return t < 0 ? 0 : static_cast<std::int64_t>(t) * 1000 + ms;
}

}  // namespace

std::set<std::string> WrittenKeys(Package &p, const ImportTarget &t) {
    std::set<std::string> keys;
    struct Table {
        Recordset *rows;
        bool present;
        const char *key;
        const char *score;
    } tables[] = {
        {&p.candidates, true, "自动编号", "面试得分"},
        {&p.judgeScores, p.hasJudgeScores, "考生序号", "面试总分"},
        {&p.results, p.hasResults, "考生序号", "最后得分"},
        {&p.itemTallies, p.hasItemTallies, "考生序号", "最后得分"},
    };
    for (const auto &table : tables) {
        if (!table.present) {
            continue;
        }
        for (int r = 0; r < table.rows->recordCount(); ++r) {
            table.rows->moveTo(r);
            const std::string key = table.rows->text(table.key);
            if (t.takes(key, table.rows->field(table.score))) {
                keys.insert(key);
            }
        }
    }
    return keys;
}

Result<std::vector<std::string>> FindKeyConflicts(Connection &conn, Package &p,
                                                  const ImportTarget &t) {
    std::map<std::string, int> packageRow;
    for (int r = 0; r < p.candidates.recordCount(); ++r) {
        packageRow[p.candidates.valueAt(r, p.candidates.fieldIndex("自动编号")).toText()] = r;
    }
    std::vector<std::string> conflicts;
    for (const std::string &key : WrittenKeys(p, t)) {
        auto local = conn.query(
            "SELECT 面试代号, 类别, 考试科目, 序号, 姓名 FROM 评委考生 WHERE 自动编号 = ?", {key});
        if (!local) {
            return Error{local.error()};
        }
        if (local->isEmpty()) {
            continue;
        }
        const auto row = packageRow.find(key);
        std::string incoming = "（数据包中的成绩）";
        bool same = local->text("面试代号") == t.code && local->text("类别") == kCandidateKind &&
                    local->text("考试科目") == t.subject;
        if (row != packageRow.end()) {
            p.candidates.moveTo(row->second);
            const std::string name = p.candidates.text("姓名");
            const std::string localName = local->text("姓名");
            same = same && local->field("序号").toText() == p.candidates.field("序号").toText() &&
                   (name.empty() || localName.empty() || name == localName);
            incoming = personText(name, p.candidates.text("考试科目"), p.candidates.field("序号"));
        }
        if (!same) {
            conflicts.push_back(
                "编号" + key + "：数据包中的" + incoming + "，本机是" +
                (local->text("类别") == kJudgeKind ? "评委" : "") +
                personText(local->text("姓名"), local->text("考试科目"), local->field("序号")) +
                (local->text("面试代号") == t.code ? "" : "（另一面试）"));
        }
    }
    return conflicts;
}

Result<int> RenumberIncomingPersons(Connection &conn, Package &p, ImportTarget &t) {
    // Every key of the package, judges included: a new key must not meet any of them either.
    std::set<std::string> packageKeys;
    for (const Recordset *rs : {&p.candidates, &p.judges}) {
        for (int r = 0; r < rs->recordCount(); ++r) {
            packageKeys.insert(rs->valueAt(r, rs->fieldIndex("自动编号")).toText());
        }
    }
    std::map<std::string, std::string> keys;
    std::string next;
    for (const std::string &key : packageKeys) {
        auto known = conn.scalar("SELECT COUNT(*) FROM 评委考生 WHERE 自动编号 = ?", {key});
        if (!known) {
            return Error{known.error()};
        }
        if (known->toInt() == 0) {
            continue;
        }
        if (next.empty()) {
            // The sequence goes on from the largest key here; keys of another form start today's.
            auto made = store::NewPersonKey(conn);
            next = made && made->size() == 12 &&
                           made->find_first_not_of("0123456789") == std::string::npos
                       ? *made
                       : store::TodayKeyDate() + "0001";
        }
        // The next free key of the sequence: neither here nor in the package.
        for (;;) {
            if (next.empty()) {
                return Error{"当日人员编号已用完，无法给数据包中的人员新的编号。"};
            }
            auto taken = conn.scalar("SELECT COUNT(*) FROM 评委考生 WHERE 自动编号 = ?", {next});
            if (!taken) {
                return Error{taken.error()};
            }
            if (taken->toInt() == 0 && packageKeys.count(next) == 0) {
                break;
            }
            next = nextKey(next);
        }
        keys[key] = next;
        next = nextKey(next);
    }
    if (keys.empty()) {
        return 0;
    }
    // The new keys go through every table of the package and the staging list's choice.
    p.candidates = renamed(p.candidates, "自动编号", keys);
    p.judges = renamed(p.judges, "自动编号", keys);
    p.judgeScores = renamed(p.judgeScores, "考生序号", keys);
    p.results = renamed(p.results, "考生序号", keys);
    p.itemTallies = renamed(p.itemTallies, "考生序号", keys);
    std::set<std::string> staged;
    for (const std::string &key : t.staged) {
        const auto found = keys.find(key);
        staged.insert(found == keys.end() ? key : found->second);
    }
    t.staged = std::move(staged);
    return static_cast<int>(keys.size());
}

Status CheckJudgeNumbers(Connection &conn, Package &p, const ImportTarget &t) {
    if (!p.hasJudgeScores) {
        return {};
    }
    auto judges = conn.query("SELECT 序号 FROM 评委考生 WHERE 面试代号 = ? AND 类别 = ?",
                             {t.code, kJudgeKind});
    if (!judges) {
        return Error{judges.error()};
    }
    std::set<std::string> numbers;
    for (int r = 0; r < judges->recordCount(); ++r) {
        numbers.insert(judges->valueAt(r, 0).toText());
    }
    const int c = p.judgeScores.fieldIndex("评委序号");
    for (int r = 0; r < p.judgeScores.recordCount(); ++r) {
        const Value &number = p.judgeScores.valueAt(r, c);
        if (numbers.count(number.toText()) == 0) {
            return Error{std::string("数据文件") + kJudgeScoresFile + "第" + std::to_string(r + 1) +
                         "行的“评委序号”" + number.toText() +
                         "不是本面试的评委，数据包已损坏或被改动，拒绝导入。"};
        }
    }
    return {};
}

Status RecomputeTotals(Connection &conn, const std::set<std::string> &keys, const ImportTarget &t) {
    auto interview = conn.query("SELECT 占分比, 笔试比 FROM 面试名称 WHERE 面试代号 = ?", {t.code});
    if (!interview) {
        return Error{interview.error()};
    }
    if (interview->isEmpty()) {
        return {};
    }
    const double interviewPercent = interview->valueAt(0, 0).toDouble();
    const double writtenPercent = interview->valueAt(0, 1).toDouble();
    for (const std::string &key : keys) {
        auto row = conn.query(
            "SELECT 笔试得分, 最后得分, 结构得分 FROM 考生得分 WHERE 面试代号 = ? AND 考生序号 = ?",
            {t.code, key});
        if (!row) {
            return Error{row.error()};
        }
        if (row->isEmpty()) {
            continue;
        }
        const auto written = static_cast<float>(row->valueAt(0, 0).toDouble());
        // As the tally computes it, in single precision. Without an interview score a total is
        // nothing: an empty one stays empty, any other becomes 0 and loses its ranks (x * 0).
        auto total = [&](const Value &score) -> Value {
            const auto s = static_cast<float>(score.toDouble());
            const float value = (s * static_cast<float>(interviewPercent) +
                                 written * static_cast<float>(writtenPercent)) /
                                100.0f;
            return Value(store::ParseNumber(store::FormatScore(value)).value_or(0.0));
        };
        const Value finalScore = row->valueAt(0, 1), structureScore = row->valueAt(0, 2);
        std::string sql = "UPDATE 考生得分 SET ";
        store::Params params;
        if (finalScore.toDouble() > 0) {
            sql += "总成绩 = ?, ";
            params.push_back(total(finalScore));
        } else {
            sql += "总成绩 = 总成绩 * 0, 排名 = 排名 * 0, 总排名 = 总排名 * 0, ";
        }
        if (structureScore.toDouble() > 0) {
            sql += "结构总成绩 = ?";
            params.push_back(total(structureScore));
        } else {
            sql +=
                "结构总成绩 = 结构总成绩 * 0, 结构排名 = 结构排名 * 0, 结构总排名 = 结构总排名 * 0";
        }
        params.push_back(t.code);
        params.push_back(key);
        if (auto st = conn.execute(sql + " WHERE 面试代号 = ? AND 考生序号 = ?", params); !st) {
            return st;
        }
    }
    return {};
}

namespace {

// The judges' totals of one candidate, by judge number, as "%.2f" texts (0 and empty left out).
using Totals = std::map<std::string, std::string>;

Totals packageTotals(Recordset &rows, const std::string &key, const ImportTarget &t) {
    Totals totals;
    for (int r = 0; r < rows.recordCount(); ++r) {
        rows.moveTo(r);
        if (rows.text("考生序号") == key && t.takes(key, rows.field("面试总分"))) {
            totals[rows.field("评委序号").toText()] =
                store::FormatScore(rows.field("面试总分").toDouble());
        }
    }
    return totals;
}

Result<Totals> localTotals(Connection &conn, const std::string &code, const std::string &key) {
    auto rs = conn.query(
        "SELECT 评委序号, 面试总分 FROM 考官打分 WHERE 面试代号 = ? AND 考生序号 = ? AND 面试总分 "
        "> 0",
        {code, key});
    if (!rs) {
        return Error{rs.error()};
    }
    Totals totals;
    for (int r = 0; r < rs->recordCount(); ++r) {
        totals[rs->valueAt(r, 0).toText()] = store::FormatScore(rs->valueAt(r, 1).toDouble());
    }
    return totals;
}

// True when this room's score history shows the package's total of the judge as a value it
// replaced itself (a copy of this room's scores that went out and came back older).
bool heldHereBefore(Connection &conn, const std::string &code, const std::string &key,
                    const std::string &judge, const std::string &total) {
    auto found = conn.scalar(
        "SELECT COUNT(*) FROM corvane_audit WHERE interview = ? AND candidate = ? AND judge = ? "
        "AND coalesce(source, '') <> ? AND (before = ? OR before LIKE ?)",
        {code, key, static_cast<std::int64_t>(store::ParseNumber(judge).value_or(0)),
         store::kAuditPackageImport, "总分 " + total, "总分 " + total + "；%"});
    return found && found->toInt() > 0;
}

// The newest change of the candidate's scores made here: a web submission, or a change of the
// score history that did not come from a package; 0 when none is known.
std::int64_t newestLocalChange(Connection &conn, const std::string &code, const std::string &key) {
    std::int64_t newest = 0;
    auto submitted = conn.scalar(
        "SELECT MAX(提交时间) FROM 提交记录 WHERE 面试代号 = ? AND 考生序号 = ?", {code, key});
    if (submitted && !submitted->isNull()) {
        newest = submissionMs(submitted->toText());
    }
    auto changed = conn.scalar(
        "SELECT MAX(time_ms) FROM corvane_audit WHERE interview = ? AND candidate = ? AND "
        "coalesce(source, '') <> ?",
        {code, key, store::kAuditPackageImport});
    if (changed && !changed->isNull()) {
        newest = std::max(newest, changed->toInt());
    }
    return newest;
}

}  // namespace

Result<MergeCount> CountMergeReplacements(Connection &conn, const std::string &folder,
                                          const std::string &code) {
    auto package = loadPackage(conn, folder);
    if (!package) {
        return Error{package.error()};
    }
    ImportTarget t;
    t.code = code;
    t.mode = ImportMode::ReplaceOrAppend;
    auto staged = conn.query(kStagedKeys);
    if (!staged) {
        return Error{staged.error()};
    }
    for (int r = 0; r < staged->recordCount(); ++r) {
        t.staged.insert(staged->valueAt(r, 0).toText());
    }
    MergeCount count;
    for (const std::string &key : WrittenKeys(*package, t)) {
        auto local = localTotals(conn, code, key);
        if (!local) {
            return Error{local.error()};
        }
        if (local->empty()) {
            continue;
        }
        ++count.replaced;
        const Totals incoming =
            package->hasJudgeScores ? packageTotals(package->judgeScores, key, t) : Totals{};
        if (incoming.empty() || incoming == *local) {
            continue;  // nothing of the judges' scores changes
        }
        // Older than here: the package holds a total this room replaced later, or the room
        // changed the candidate after the package's files were written.
        bool older = package->madeMs > 0 && newestLocalChange(conn, code, key) > package->madeMs;
        for (const auto &[judge, total] : incoming) {
            const auto here = local->find(judge);
            if (!older && (here == local->end() || here->second != total)) {
                older = heldHereBefore(conn, code, key, judge, total);
            }
        }
        if (older) {
            ++count.changedLater;
        }
    }
    return count;
}

}  // namespace corvane::exchange
