// Reading an interview package into the local database: the staging list, the questions asked
// before an import, and the import itself, one table at a time in one transaction.

#include <algorithm>
#include <set>
#include <utility>

#include "exchange/PackageContents.h"
#include "exchange/PackageRows.h"
#include "exchange/Packages.h"
#include "store/Audit.h"
#include "store/Rooms.h"
#include "store/Utility.h"
#include "tally/Tally.h"

using corvane::store::Connection;
using corvane::store::Recordset;
using corvane::store::Value;

namespace corvane::exchange {

Status LoadStagingList(Connection &conn, const std::string &folder) {
    auto rs = LoadPackageFile(conn, folder, kStagingFile, "导入导出");
    if (!rs) {
        return Error{rs.error()};
    }
    store::Transaction tx(conn);
    Status st = tx.begin();
    if (st) {
        st = conn.execute("DELETE FROM 导入导出");
    }
    for (int r = 0; st && r < rs->recordCount(); ++r) {
        st = insertPackageRow(conn, "导入导出", *rs, r, 1);
    }
    if (st) {
        st = tx.commit();
    }
    return st;
}

Result<PackageHeading> ReadPackageHeading(Connection &conn, const std::string &folder) {
    auto candidates = LoadPackageFile(conn, folder, kCandidatesFile, "评委考生");
    if (!candidates) {
        return Error{candidates.error()};
    }
    auto interview = LoadPackageFile(conn, folder, kInterviewFile, "面试名称");
    if (!interview) {
        return Error{interview.error()};
    }
    PackageHeading h;
    if (!candidates->isEmpty()) {
        h.subject = candidates->text("考试科目");
    }
    if (interview->isEmpty()) {
        return h;
    }
    h.interviewName = interview->text("面试名称");
    h.interviewCode = interview->text("面试代号");
    auto known = conn.scalar("SELECT COUNT(*) FROM 面试名称 WHERE 面试代号 = ?", {h.interviewCode});
    if (!known) {
        return Error{known.error()};
    }
    h.interviewKnown = known->toInt() > 0;
    if (!h.interviewKnown) {
        auto same = conn.query(
            "SELECT 面试代号 FROM 面试名称 WHERE 面试名称 = ? ORDER BY 面试代号 DESC LIMIT 1",
            {h.interviewName});
        if (!same) {
            return Error{same.error()};
        }
        if (!same->isEmpty()) {
            h.sameNameCode = same->text("面试代号");
        }
    }
    return h;
}

Result<SubjectCount> CountSubjectCandidates(Connection &conn, const std::string &interviewCode,
                                            const std::string &subject) {
    auto rs = conn.query(
        "SELECT COUNT(*), COALESCE(SUM(EXISTS (SELECT 1 FROM 考官打分 k WHERE k.面试代号 = "
        "p.面试代号 AND k.考生序号 = p.自动编号 AND k.面试总分 > 0) OR EXISTS (SELECT 1 FROM "
        "考生得分 s WHERE s.面试代号 = p.面试代号 AND s.考生序号 = p.自动编号 AND (s.最后得分 > 0 "
        "OR s.结构得分 > 0))), 0) FROM 评委考生 p WHERE p.面试代号 = ? AND p.考试科目 = ? AND "
        "p.类别 = ?",
        {interviewCode, subject, kCandidateKind});
    if (!rs) {
        return Error{rs.error()};
    }
    return SubjectCount{rs->valueAt(0, 0).toInt(), rs->valueAt(0, 1).toInt()};
}

std::string ImportRefusalText(const ImportOutcome &outcome) {
    switch (outcome.refusal) {
        case ImportRefusal::NoInterview:
            return "没有面试资料，无法导入。";
        case ImportRefusal::Mismatch:
            return "面试名称或占分比不匹配，无法导入。";
        case ImportRefusal::TooFewJudges:
            return "导入的面试名称" + outcome.interviewName + "的评委数大于当前的评委数，请增加" +
                   std::to_string(outcome.missingJudges) + "个评委后再试！";
        case ImportRefusal::KeyConflict: {
            // Naming the persons lets the operator see whom the package would have replaced.
            std::string text =
                "数据包中有考生的编号在本机属于另一个人，导入会用他们覆盖本机人员的资料，已拒绝导入"
                "，"
                "数据库没有改动：";
            const std::size_t shown = std::min<std::size_t>(outcome.conflicts.size(), 10);
            for (std::size_t i = 0; i < shown; ++i) {
                text += "\n" + outcome.conflicts[i];
            }
            if (outcome.conflicts.size() > shown) {
                text += "\n……共 " + std::to_string(outcome.conflicts.size()) + " 人";
            }
            return text;
        }
        case ImportRefusal::None:
            break;
    }
    return {};
}

Result<std::vector<std::string>> CandidatesLostByClearing(Connection &conn, const std::string &code,
                                                          const std::string &subject) {
    auto rs = conn.query(
        "SELECT p.序号, p.姓名 FROM 评委考生 p WHERE p.面试代号 = ? AND p.考试科目 = ? AND "
        "p.类别 = ? AND p.自动编号 NOT IN (" +
            kStagedKeys +
            ") AND (EXISTS (SELECT 1 FROM 考官打分 k WHERE k.面试代号 = p.面试代号 AND k.考生序号 "
            "= "
            "p.自动编号 AND k.面试总分 > 0) OR EXISTS (SELECT 1 FROM 考生得分 s WHERE s.面试代号 = "
            "p.面试代号 AND s.考生序号 = p.自动编号 AND (s.最后得分 > 0 OR s.结构得分 > 0))) ORDER "
            "BY p.序号",
        {code, subject, kCandidateKind});
    if (!rs) {
        return Error{rs.error()};
    }
    std::vector<std::string> lost;
    for (int r = 0; r < rs->recordCount(); ++r) {
        const std::string name = rs->valueAt(r, 1).toText();
        lost.push_back(rs->valueAt(r, 0).toText() + "号 " + (name.empty() ? "（无姓名）" : name));
    }
    return lost;
}

namespace {

// Deletes the subject's candidates of the interview together with everything scored for them.
Status clearSubject(Connection &conn, const std::string &code, const std::string &subject) {
    const std::string keys =
        "(SELECT 自动编号 FROM 评委考生 WHERE 面试代号 = ? AND 考试科目 = ? AND 类别 = '考生')";
    for (const char *table : {"考官打分", "考生得分", "结构得分"}) {
        if (auto st = conn.execute(
                std::string("DELETE FROM ") + table + " WHERE 面试代号 = ? AND 考生序号 IN " + keys,
                {code, code, subject});
            !st) {
            return st;
        }
    }
    if (auto st = conn.execute("DELETE FROM 显示成绩 WHERE 面试代号 = ? AND 考生代号 IN " + keys,
                               {code, code, subject});
        !st) {
        return st;
    }
    // The rooms that entered the deleted candidates go with their scores.
    if (auto st = conn.execute(
            "DELETE FROM corvane_room_entry WHERE interview = ? AND candidate IN " + keys,
            {code, code, subject});
        !st) {
        return st;
    }
    return conn.execute(
        "DELETE FROM 评委考生 WHERE 面试代号 = ? AND 考试科目 = ? AND 类别 = '考生'",
        {code, subject});
}

Result<std::set<std::string>> stagedKeys(Connection &conn) {
    auto keys = conn.query(kStagedKeys);
    if (!keys) {
        return Error{keys.error()};
    }
    std::set<std::string> staged;
    for (int r = 0; r < keys->recordCount(); ++r) {
        staged.insert(keys->valueAt(r, 0).toText());
    }
    return staged;
}

// 面试名称 of a new interview, with its items (结构字段) and its judges (评委考生).
Status importNewInterview(Connection &conn, const Package &p) {
    if (auto st = insertPackageRow(conn, "面试名称", p.interview, 0, 0); !st) {
        return st;
    }
    for (int r = 0; r < p.items.recordCount(); ++r) {
        if (auto st = insertPackageRow(conn, "结构字段", p.items, r, 0); !st) {
            return st;
        }
    }
    for (int r = 0; r < p.judges.recordCount(); ++r) {
        if (auto st = insertPackageRow(conn, "评委考生", p.judges, r, 0); !st) {
            return st;
        }
    }
    return {};
}

// A known interview takes the package only with the same name and shares and at least as many
// judges.
Result<ImportRefusal> checkKnownInterview(Connection &conn, Package &p, const Recordset &local,
                                          const std::string &code, ImportOutcome &out) {
    for (const char *c : {"面试名称", "占分比", "笔试比"}) {
        if (local.text(c) != p.interview.text(c)) {
            return ImportRefusal::Mismatch;
        }
    }
    auto judges =
        conn.scalar("SELECT COUNT(*) FROM 评委考生 WHERE 面试代号 = ? AND 类别 = '评委'", {code});
    if (!judges) {
        return Error{judges.error()};
    }
    if (judges->toInt() < p.judges.recordCount()) {
        out.missingJudges = p.judges.recordCount() - static_cast<int>(judges->toInt());
        return ImportRefusal::TooFewJudges;
    }
    return ImportRefusal::None;
}

// The interview of the package: added when new here, otherwise checked against the local one.
Result<ImportRefusal> importInterview(Connection &conn, Package &p, const std::string &code,
                                      ImportOutcome &out) {
    auto local =
        conn.query("SELECT 面试名称, 占分比, 笔试比 FROM 面试名称 WHERE 面试代号 = ?", {code});
    if (!local) {
        return Error{local.error()};
    }
    out.newInterview = local->isEmpty();
    if (!out.newInterview) {
        return checkKnownInterview(conn, p, *local, code, out);
    }
    if (auto st = importNewInterview(conn, p); !st) {
        return Error{st.error()};
    }
    return ImportRefusal::None;
}

// The staged candidates of 评委考生: a roster row already here is updated, a new one added.
Status importCandidates(Connection &conn, Package &p, const ImportTarget &t) {
    Recordset &candidates = p.candidates;
    for (int r = 0; r < candidates.recordCount(); ++r) {
        candidates.moveTo(r);
        const std::string key = candidates.text("自动编号");
        if (!t.takes(key, candidates.field("面试得分"))) {
            continue;
        }
        auto changed = updatePackageRow(
            conn, "评委考生", candidates, r, 0,
            "自动编号 = ? AND 面试代号 = ? AND 考试科目 = ? AND 类别 = ?",
            {key, t.code, candidates.field("考试科目"), kCandidateKind}, t.codeOverride);
        if (!changed) {
            return Error{changed.error()};
        }
        if (*changed == 0) {
            if (auto st = insertPackageRow(conn, "评委考生", candidates, r, 0, t.codeOverride);
                !st) {
                return st;
            }
        }
    }
    return {};
}

// Replaces a candidate's rows of a score table with the package rows taken for it: the local rows
// go before the first package row of the candidate, once.
Status replaceScoreRows(Connection &conn, const std::string &table, Recordset &rows,
                        const std::string &scoreColumn, const ImportTarget &t) {
    if (auto st = rows.sort("自动编号"); !st) {
        return st;
    }
    std::set<std::string> cleared;
    for (int r = 0; r < rows.recordCount(); ++r) {
        rows.moveTo(r);
        const std::string key = rows.text("考生序号");
        if (!t.takes(key, rows.field(scoreColumn))) {
            continue;
        }
        if (cleared.insert(key).second) {
            if (auto st = conn.execute("DELETE FROM " + store::QuotedIdentifier(table) +
                                           " WHERE 面试代号 = ? AND 考生序号 = ?",
                                       {t.code, key});
                !st) {
                return st;
            }
        }
        if (auto st = insertPackageRow(conn, table, rows, r, 1, t.codeOverride); !st) {
            return st;
        }
    }
    return {};
}

// The judges' scores (考官打分) of the staged candidates.
Status importJudgeScores(Connection &conn, Package &p, const ImportTarget &t) {
    return p.hasJudgeScores ? replaceScoreRows(conn, "考官打分", p.judgeScores, "面试总分", t)
                            : Status{};
}

// The item tallies (结构得分) of the staged candidates.
Status importItemTallies(Connection &conn, Package &p, const ImportTarget &t) {
    return p.hasItemTallies ? replaceScoreRows(conn, "结构得分", p.itemTallies, "最后得分", t)
                            : Status{};
}

// The results (考生得分) of the staged candidates: one row per candidate, updated or added.
Status importResults(Connection &conn, Package &p, const ImportTarget &t) {
    if (!p.hasResults) {
        return {};
    }
    for (int r = 0; r < p.results.recordCount(); ++r) {
        p.results.moveTo(r);
        const std::string key = p.results.text("考生序号");
        if (!t.takes(key, p.results.field("最后得分"))) {
            continue;
        }
        auto changed =
            updatePackageRow(conn, "考生得分", p.results, r, 1, "面试代号 = ? AND 考生序号 = ?",
                             {t.code, key}, t.codeOverride);
        if (!changed) {
            return Error{changed.error()};
        }
        if (*changed == 0) {
            if (auto st = insertPackageRow(conn, "考生得分", p.results, r, 1, t.codeOverride);
                !st) {
                return st;
            }
        }
    }
    return {};
}

// The candidates taken from the package were entered by the importing room.
Status noteImportRoom(Connection &conn, Package &p, const ImportTarget &t) {
    if (t.room.empty()) {
        return {};
    }
    Recordset &candidates = p.candidates;
    for (int r = 0; r < candidates.recordCount(); ++r) {
        candidates.moveTo(r);
        const std::string key = candidates.text("自动编号");
        if (!t.takes(key, candidates.field("面试得分"))) {
            continue;
        }
        if (auto st = store::RecordRoomEntry(conn, t.room, t.code, key); !st) {
            return st;
        }
    }
    return {};
}

// The package's ranks were made among that room's candidates only: the subject is ranked again
// as a tally does, all four ranks, after the totals are computed here.
Status rankImportedSubject(Connection &conn, Package &p, const ImportTarget &t) {
    std::set<std::string> keys = WrittenKeys(p, t);
    if (auto st = RecomputeTotals(conn, keys, t); !st) {
        return st;
    }
    return tally::RankSubject(conn, t.code, t.subject);
}

// Where the package goes: its own interview, or `intoCode`, a local interview of the same name
// under another code that it is merged into; and which subject it carries.
ImportTarget targetOf(Package &p, ImportMode mode, const std::string &intoCode) {
    ImportTarget t;
    t.mode = mode;
    p.interview.first();
    const std::string own = p.interview.text("面试代号");
    const bool merged = !intoCode.empty() && intoCode != own;
    t.code = merged ? intoCode : own;
    t.codeOverride = merged ? t.code : std::string();
    p.candidates.first();
    t.subject = p.candidates.isEmpty() ? "" : p.candidates.text("考试科目");
    return t;
}

// Everything of the package for the staged candidates, inside the caller's transaction. A
// refusal leaves the transaction to be rolled back.
Result<ImportOutcome> importInTransaction(Connection &conn, Package &p, ImportMode mode,
                                          const std::string &intoCode, const std::string &room) {
    ImportOutcome out;
    if (p.interview.isEmpty()) {
        out.refusal = ImportRefusal::NoInterview;
        return out;
    }
    ImportTarget t = targetOf(p, mode, intoCode);
    out.interviewCode = t.code;
    out.interviewName = p.interview.text("面试名称");
    auto staged = stagedKeys(conn);
    if (!staged) {
        return Error{staged.error()};
    }
    t.staged = std::move(*staged);
    t.room = room;
    auto known = conn.scalar("SELECT COUNT(*) FROM 面试名称 WHERE 面试代号 = ?", {t.code});
    if (!known) {
        return Error{known.error()};
    }
    if (known->toInt() == 0) {
        // A new interview here: its persons whose keys are taken here get keys of their own.
        auto renumbered = RenumberIncomingPersons(conn, p, t);
        if (!renumbered) {
            return Error{renumbered.error()};
        }
        out.renumbered = *renumbered;
    }
    auto refusal = importInterview(conn, p, t.code, out);
    if (!refusal) {
        return Error{refusal.error()};
    }
    if (*refusal != ImportRefusal::None) {
        out.refusal = *refusal;
        return out;
    }
    if (mode == ImportMode::ClearThenImport && !out.newInterview) {
        if (auto st = clearSubject(conn, t.code, t.subject); !st) {
            return Error{st.error()};
        }
    }
    // A key that names another person here is never overwritten.
    auto conflicts = FindKeyConflicts(conn, p, t);
    if (!conflicts) {
        return Error{conflicts.error()};
    }
    if (!conflicts->empty()) {
        out.refusal = ImportRefusal::KeyConflict;
        out.conflicts = std::move(*conflicts);
        return out;
    }
    if (auto st = CheckJudgeNumbers(conn, p, t); !st) {
        return Error{st.error()};
    }
    using Step = Status (*)(Connection &, Package &, const ImportTarget &);
    for (Step step : {importCandidates, importJudgeScores, importResults, importItemTallies,
                      rankImportedSubject, noteImportRoom}) {
        if (auto st = step(conn, p, t); !st) {
            return Error{st.error()};
        }
    }
    return out;
}

}  // namespace

Result<ImportOutcome> ImportPackage(Connection &conn, const std::string &folder, ImportMode mode,
                                    const std::string &intoCode, const std::string &room) {
    auto package = loadPackage(conn, folder);
    if (!package) {
        return Error{package.error()};
    }
    if (auto st = checkScores(*package); !st) {
        return Error{st.error()};
    }
    // Rows written again unchanged record nothing: the trail takes each score's net change.
    store::AuditNetScope audit(conn, store::kAuditPackageImport);
    store::Transaction tx(conn);
    if (auto st = tx.begin(); !st) {
        return Error{st.error()};
    }
    if (auto st = audit.begin(); !st) {
        return Error{st.error()};
    }
    auto outcome = importInTransaction(conn, *package, mode, intoCode, room);
    if (!outcome || outcome->refusal != ImportRefusal::None) {
        return outcome;  // the transaction rolls back
    }
    if (auto st = audit.finish(); !st) {
        return Error{st.error()};
    }
    if (auto st = tx.commit(); !st) {
        return Error{st.error()};
    }
    return outcome;
}

}  // namespace corvane::exchange
