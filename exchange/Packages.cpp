#include "exchange/Packages.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "exchange/RarArchiver.h"
#include "store/Utility.h"

namespace fs = std::filesystem;
using corvane::store::Connection;
using corvane::store::Params;
using corvane::store::Recordset;
using corvane::store::Value;

namespace corvane::exchange {

namespace {

constexpr std::uintmax_t kMaxPackageFileSize = 512ull * 1024 * 1024;
const char *const kCandidate = "考生";
const char *const kJudge = "评委";

std::string quoted(const std::string &name) {
    std::string q = "\"";
    for (char c : name) {
        q += c;
        if (c == '"') {
            q += '"';
        }
    }
    return q + "\"";
}

std::string join(const std::vector<std::string> &parts, const std::string &sep) {
    std::string s;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        s += (i ? sep : "") + parts[i];
    }
    return s;
}

Status save(const Recordset &rs, const std::string &folder, const char *file) {
    return rs.saveToFile(WithBackslash(folder) + file);
}

// Inserts one package row into the table, the columns from `from` on.
Status insertRow(Connection &conn, const std::string &table, const Recordset &rs, int row,
                 int from) {
    std::vector<std::string> names, marks;
    Params values;
    for (int c = from; c < rs.fieldCount(); ++c) {
        names.push_back(quoted(rs.columns()[static_cast<std::size_t>(c)].name));
        marks.emplace_back("?");
        values.push_back(rs.valueAt(row, c));
    }
    return conn.execute("INSERT INTO " + quoted(table) + " (" + join(names, ",") + ") VALUES (" +
                            join(marks, ",") + ")",
                        values);
}

// Updates the rows matching `where` with the package row's columns from `from` on; the number of
// rows changed.
Result<int> updateRow(Connection &conn, const std::string &table, const Recordset &rs, int row,
                      int from, const std::string &where, const Params &whereValues) {
    std::vector<std::string> sets;
    Params values;
    for (int c = from; c < rs.fieldCount(); ++c) {
        sets.push_back(quoted(rs.columns()[static_cast<std::size_t>(c)].name) + "=?");
        values.push_back(rs.valueAt(row, c));
    }
    values.insert(values.end(), whereValues.begin(), whereValues.end());
    auto st = conn.execute(
        "UPDATE " + quoted(table) + " SET " + join(sets, ",") + " WHERE " + where, values);
    if (!st) {
        return Error{st.error()};
    }
    return conn.changes();
}

const std::string kStagedKeys = "SELECT 考生序号 FROM 导入导出";

}  // namespace

const std::vector<std::string> &PackageFileNames() {
    static const std::vector<std::string> names{kStagingFile, kJudgesFile,     kInterviewFile,
                                                kItemsFile,   kCandidatesFile, kJudgeScoresFile,
                                                kResultsFile, kItemTalliesFile};
    return names;
}

bool CountsAsScored(const Value &value) {
    return std::nearbyint(value.toDouble()) >= 1.0;
}

Status StageExport(Connection &conn, const std::string &interviewCode, const std::string &subject) {
    store::Transaction tx(conn);
    Status st = tx.begin();
    if (st) {
        st = conn.execute("DELETE FROM 导入导出");
    }
    if (st) {
        st = conn.execute(
            "INSERT INTO 导入导出 (面试代号, 面试名称, 考生序号, 考试科目, 序号, 姓名) "
            "SELECT DISTINCT m.面试代号, m.面试名称, p.自动编号, p.考试科目, p.序号, p.姓名 "
            "FROM 评委考生 p JOIN 面试名称 m ON m.面试代号 = p.面试代号 "
            "WHERE p.面试代号 = ? AND p.类别 = ? AND p.考试科目 = ? ORDER BY p.考试科目, p.序号",
            {interviewCode, kCandidate, subject});
    }
    if (st) {
        st = tx.commit();
    }
    return st;
}

std::string ExportRefusalText(ExportRefusal refusal) {
    switch (refusal) {
        case ExportRefusal::NothingStaged:
            return "当前没有需要导出的数据资料。";
        case ExportRefusal::NoJudges:
            return "你还没有录入评委资料，禁止导出！请录完资料后再试。";
        case ExportRefusal::NoCandidates:
            return "你还没有录入考生资料，禁止导出！请录完资料后再试。";
        case ExportRefusal::None:
            break;
    }
    return {};
}

std::string CompletedArchiveName(const std::string &name) {
    return store::FindTextNoCase(".RAR", name, 1) > 0 ? name : name + ".rar";
}

Result<ExportRefusal> WritePackageFiles(Connection &conn, const std::string &interviewCode,
                                        const std::string &subject, const std::string &folder) {
    auto staged = conn.query("SELECT * FROM 导入导出 ORDER BY 自动编号");
    if (!staged) {
        return Error{staged.error()};
    }
    if (staged->isEmpty()) {
        return ExportRefusal::NothingStaged;
    }
    if (auto st = save(*staged, folder, kStagingFile); !st) {
        return Error{st.error()};
    }
    // The package carries each candidate's final score in the roster row, where an import in
    // the replace-or-append mode looks for it.
    if (auto st = conn.execute(
            "UPDATE 评委考生 SET 面试得分 = (SELECT s.最后得分 FROM 考生得分 s WHERE "
            "s.面试代号 = 评委考生.面试代号 AND s.考生序号 = 评委考生.自动编号) WHERE 面试代号 = ? "
            "AND 类别 = ? AND EXISTS (SELECT 1 FROM 考生得分 s WHERE s.面试代号 = "
            "评委考生.面试代号 AND s.考生序号 = 评委考生.自动编号)",
            {interviewCode, kCandidate});
        !st) {
        return Error{st.error()};
    }
    struct Part {
        const char *file;
        std::string sql;
        Params params;
        ExportRefusal whenEmpty;
        bool optional;
    };
    const Params code{interviewCode};
    const std::vector<Part> parts{
        {kJudgesFile,
         "SELECT * FROM 评委考生 WHERE 面试代号 = ? AND 类别 = ? ORDER BY 序号",
         {interviewCode, kJudge},
         ExportRefusal::NoJudges,
         false},
        {kInterviewFile, "SELECT * FROM 面试名称 WHERE 面试代号 = ?", code, ExportRefusal::None,
         true},
        {kItemsFile, "SELECT * FROM 结构字段 WHERE 面试代号 = ? ORDER BY 序号", code,
         ExportRefusal::None, true},
        {kCandidatesFile,
         "SELECT * FROM 评委考生 WHERE 面试代号 = ? AND 考试科目 = ? AND 类别 = ? AND 自动编号 IN "
         "(" +
             kStagedKeys + ") ORDER BY 序号",
         {interviewCode, subject, kCandidate},
         ExportRefusal::NoCandidates,
         false},
        {kJudgeScoresFile,
         "SELECT * FROM 考官打分 WHERE 面试代号 = ? AND 考生序号 IN (" + kStagedKeys +
             ") ORDER BY 考生序号, 自动编号",
         code, ExportRefusal::None, true},
        {kResultsFile,
         "SELECT * FROM 考生得分 WHERE 面试代号 = ? AND 考生序号 IN (" + kStagedKeys +
             ") ORDER BY 考生序号",
         code, ExportRefusal::None, true},
        {kItemTalliesFile,
         "SELECT * FROM 结构得分 WHERE 面试代号 = ? AND 考生序号 IN (" + kStagedKeys +
             ") ORDER BY 考生序号, 自动编号",
         code, ExportRefusal::None, true},
    };
    for (const auto &part : parts) {
        auto rs = conn.query(part.sql, part.params);
        if (!rs) {
            return Error{rs.error()};
        }
        if (rs->isEmpty()) {
            if (part.optional) {
                continue;
            }
            return part.whenEmpty;
        }
        if (auto st = save(*rs, folder, part.file); !st) {
            return Error{st.error()};
        }
    }
    return ExportRefusal::None;
}

Result<ExportResult> ExportPackage(Connection &conn, const std::string &programDir,
                                   const std::string &interviewCode, const std::string &subject,
                                   const std::string &workFolder, const std::string &archive) {
    const std::string folder = WithBackslash(workFolder);
    ClearOrCopyFolder(folder, {}, 0);
    std::error_code ec;
    fs::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    struct Cleanup {
        std::string folder;
        ~Cleanup() { ClearOrCopyFolder(folder, {}, 0); }
    } cleanup{folder};

    auto written = WritePackageFiles(conn, interviewCode, subject, folder);
    if (!written) {
        return Error{written.error()};
    }
    if (*written != ExportRefusal::None) {
        return ExportResult{*written, false};
    }
    // The archive is made under a temporary name and takes the chosen name only when complete.
    const std::string partial = archive + ".partial.rar";
    fs::remove(partial, ec);
    auto packed = ArchivePackage(programDir, true, folder + "*", partial);
    if (!packed || !*packed) {
        fs::remove(partial, ec);
        if (!packed) {
            return Error{packed.error()};
        }
        return ExportResult{};
    }
    ::chmod(partial.c_str(), 0600);
    fs::rename(partial, archive, ec);
    if (ec) {
        fs::remove(partial, ec);
        return Error{"无法写入文件：" + archive};
    }
    return ExportResult{ExportRefusal::None, true};
}

Status UnpackPackage(const std::string &programDir, const std::string &archive,
                     const std::string &folder, const std::vector<std::string> &names) {
    const std::string target = WithBackslash(folder);
    ClearOrCopyFolder(target, {}, 0);
    std::error_code ec;
    fs::create_directories(target, ec);
    // Everything lands in a private folder first; only the known plain files are taken from it.
    const std::string scratch = target + ".unpack/";
    fs::create_directories(scratch, ec);
    ::chmod(scratch.c_str(), 0700);
    auto unpacked = ArchivePackage(programDir, false, scratch, archive);
    Status result;
    if (!unpacked) {
        result = Error{unpacked.error()};
    } else {
        for (const auto &name : names.empty() ? PackageFileNames() : names) {
            const fs::path from = fs::path(scratch) / name;
            const auto status = fs::symlink_status(from, ec);
            if (ec || !fs::is_regular_file(status)) {
                continue;
            }
            if (fs::file_size(from, ec) > kMaxPackageFileSize) {
                result = Error{"数据文件太大：" + name};
                break;
            }
            fs::rename(from, fs::path(target) / name, ec);
        }
    }
    ClearOrCopyFolder(scratch, {}, 0);
    return result;
}

Result<Recordset> LoadPackageFile(Connection &conn, const std::string &folder,
                                  const std::string &file, const std::string &table) {
    auto rs = Recordset::loadFromFile(WithBackslash(folder) + file);
    if (!rs) {
        return Error{rs.error()};
    }
    auto local = conn.query("SELECT * FROM " + quoted(table) + " LIMIT 0");
    if (!local) {
        return Error{local.error()};
    }
    const auto &a = rs->columns();
    const auto &b = local->columns();
    const bool same = a.size() == b.size() &&
                      std::equal(a.begin(), a.end(), b.begin(), [](const auto &x, const auto &y) {
                          return x.name == y.name && x.type == y.type;
                      });
    if (!same) {
        return Error{"数据文件" + file + "的数据列与本机数据库的" + table +
                     "表不一致（版本不同或文件已损坏），无法导入。"};
    }
    return rs;
}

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
        st = insertRow(conn, "导入导出", *rs, r, 1);
    }
    if (st) {
        st = tx.commit();
    }
    return st;
}

bool RequiredFilesPresent(const std::string &folder) {
    std::error_code ec;
    for (const char *f : {kStagingFile, kCandidatesFile, kInterviewFile, kJudgesFile}) {
        if (!fs::is_regular_file(WithBackslash(folder) + f, ec)) {
            return false;
        }
    }
    return true;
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
    if (!interview->isEmpty()) {
        h.interviewName = interview->text("面试名称");
    }
    return h;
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
        case ImportRefusal::None:
            break;
    }
    return {};
}

namespace {

struct Package {
    Recordset interview, items, judges, candidates, judgeScores, results, itemTallies;
    bool hasItems = false, hasJudgeScores = false, hasResults = false, hasItemTallies = false;
};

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
    std::error_code ec;
    for (const auto &f : files) {
        if (f.present != nullptr) {
            *f.present = fs::is_regular_file(WithBackslash(folder) + f.name, ec);
            if (!*f.present) {
                continue;
            }
        }
        auto rs = LoadPackageFile(conn, folder, f.name, f.table);
        if (!rs) {
            return Error{rs.error()};
        }
        *f.into = std::move(*rs);
    }
    return p;
}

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
    return conn.execute(
        "DELETE FROM 评委考生 WHERE 面试代号 = ? AND 考试科目 = ? AND 类别 = '考生'",
        {code, subject});
}

// Replaces a candidate's rows of a score table with the package rows taken for it: the local rows
// go before the first package row of the candidate, once.
Status replaceScoreRows(Connection &conn, const std::string &table, Recordset &rows,
                        const std::string &scoreColumn, const std::set<std::string> &staged,
                        ImportMode mode, const std::string &code) {
    if (auto st = rows.sort("自动编号"); !st) {
        return st;
    }
    std::set<std::string> cleared;
    for (int r = 0; r < rows.recordCount(); ++r) {
        rows.moveTo(r);
        const std::string key = rows.text("考生序号");
        if (staged.count(key) == 0 ||
            (mode == ImportMode::ReplaceOrAppend && !CountsAsScored(rows.field(scoreColumn)))) {
            continue;
        }
        if (cleared.insert(key).second) {
            if (auto st = conn.execute(
                    "DELETE FROM " + quoted(table) + " WHERE 面试代号 = ? AND 考生序号 = ?",
                    {code, key});
                !st) {
                return st;
            }
        }
        if (auto st = insertRow(conn, table, rows, r, 1); !st) {
            return st;
        }
    }
    return {};
}

// Competition ranking of the subject's positive values: equal values share a rank.
Status rankColumn(Connection &conn, const std::string &code, const std::string &subject,
                  const std::string &value, const std::string &rank) {
    auto rs = conn.query("SELECT s.自动编号, s." + value +
                             " FROM 考生得分 s JOIN 评委考生 p ON p.自动编号 = s.考生序号 AND "
                             "p.面试代号 = s.面试代号 WHERE s.面试代号 = ? AND p.考试科目 = ? AND "
                             "p.类别 = '考生' AND s." +
                             value + " > 0 ORDER BY s." + value + " DESC",
                         {code, subject});
    if (!rs) {
        return Error{rs.error()};
    }
    int n = 0, shared = 0;
    std::string previous;
    for (int r = 0; r < rs->recordCount(); ++r) {
        const std::string text = rs->valueAt(r, 1).toText();
        ++n;
        if (r == 0 || text != previous) {
            shared = n;
        }
        previous = text;
        if (auto st = conn.execute("UPDATE 考生得分 SET " + rank + " = ? WHERE 自动编号 = ?",
                                   {shared, rs->valueAt(r, 0)});
            !st) {
            return st;
        }
    }
    return {};
}

Result<ImportOutcome> importInTransaction(Connection &conn, Package &p, ImportMode mode) {
    ImportOutcome out;
    if (p.interview.isEmpty()) {
        out.refusal = ImportRefusal::NoInterview;
        return out;
    }
    p.interview.first();
    const std::string code = p.interview.text("面试代号");
    out.interviewCode = code;
    out.interviewName = p.interview.text("面试名称");
    auto local =
        conn.query("SELECT 面试名称, 占分比, 笔试比 FROM 面试名称 WHERE 面试代号 = ?", {code});
    if (!local) {
        return Error{local.error()};
    }
    out.newInterview = local->isEmpty();
    if (out.newInterview) {
        if (auto st = insertRow(conn, "面试名称", p.interview, 0, 0); !st) {
            return Error{st.error()};
        }
        for (int r = 0; r < p.items.recordCount(); ++r) {
            if (auto st = insertRow(conn, "结构字段", p.items, r, 0); !st) {
                return Error{st.error()};
            }
        }
        for (int r = 0; r < p.judges.recordCount(); ++r) {
            if (auto st = insertRow(conn, "评委考生", p.judges, r, 0); !st) {
                return Error{st.error()};
            }
        }
    } else {
        for (const char *c : {"面试名称", "占分比", "笔试比"}) {
            if (local->text(c) != p.interview.text(c)) {
                out.refusal = ImportRefusal::Mismatch;
                return out;
            }
        }
        auto judges = conn.scalar(
            "SELECT COUNT(*) FROM 评委考生 WHERE 面试代号 = ? AND 类别 = '评委'", {code});
        if (!judges) {
            return Error{judges.error()};
        }
        if (judges->toInt() < p.judges.recordCount()) {
            out.refusal = ImportRefusal::TooFewJudges;
            out.missingJudges = p.judges.recordCount() - static_cast<int>(judges->toInt());
            return out;
        }
    }
    p.candidates.first();
    const std::string subject = p.candidates.isEmpty() ? "" : p.candidates.text("考试科目");
    if (mode == ImportMode::ClearThenImport && !out.newInterview) {
        if (auto st = clearSubject(conn, code, subject); !st) {
            return Error{st.error()};
        }
    }
    std::set<std::string> staged;
    auto keys = conn.query(kStagedKeys);
    if (!keys) {
        return Error{keys.error()};
    }
    for (int r = 0; r < keys->recordCount(); ++r) {
        staged.insert(keys->valueAt(r, 0).toText());
    }
    for (int r = 0; r < p.candidates.recordCount(); ++r) {
        p.candidates.moveTo(r);
        const std::string key = p.candidates.text("自动编号");
        if (staged.count(key) == 0 || (mode == ImportMode::ReplaceOrAppend &&
                                       !CountsAsScored(p.candidates.field("面试得分")))) {
            continue;
        }
        auto changed = updateRow(conn, "评委考生", p.candidates, r, 0,
                                 "自动编号 = ? AND 面试代号 = ? AND 考试科目 = ? AND 类别 = ?",
                                 {key, code, p.candidates.field("考试科目"), kCandidate});
        if (!changed) {
            return Error{changed.error()};
        }
        if (*changed == 0) {
            if (auto st = insertRow(conn, "评委考生", p.candidates, r, 0); !st) {
                return Error{st.error()};
            }
        }
    }
    if (p.hasJudgeScores) {
        if (auto st =
                replaceScoreRows(conn, "考官打分", p.judgeScores, "面试总分", staged, mode, code);
            !st) {
            return Error{st.error()};
        }
    }
    if (p.hasResults) {
        for (int r = 0; r < p.results.recordCount(); ++r) {
            p.results.moveTo(r);
            const std::string key = p.results.text("考生序号");
            if (staged.count(key) == 0 || (mode == ImportMode::ReplaceOrAppend &&
                                           !CountsAsScored(p.results.field("最后得分")))) {
                continue;
            }
            auto changed = updateRow(conn, "考生得分", p.results, r, 1,
                                     "面试代号 = ? AND 考生序号 = ?", {code, key});
            if (!changed) {
                return Error{changed.error()};
            }
            if (*changed == 0) {
                if (auto st = insertRow(conn, "考生得分", p.results, r, 1); !st) {
                    return Error{st.error()};
                }
            }
        }
    }
    if (p.hasItemTallies) {
        if (auto st =
                replaceScoreRows(conn, "结构得分", p.itemTallies, "最后得分", staged, mode, code);
            !st) {
            return Error{st.error()};
        }
    }
    if (mode == ImportMode::ReplaceOrAppend) {
        for (const auto &[value, rank] :
             {std::pair{"总成绩", "总排名"}, std::pair{"结构总成绩", "结构总排名"}}) {
            if (auto st = rankColumn(conn, code, subject, value, rank); !st) {
                return Error{st.error()};
            }
        }
    }
    return out;
}

}  // namespace

Result<ImportOutcome> ImportPackage(Connection &conn, const std::string &folder, ImportMode mode) {
    auto package = loadPackage(conn, folder);
    if (!package) {
        return Error{package.error()};
    }
    store::Transaction tx(conn);
    if (auto st = tx.begin(); !st) {
        return Error{st.error()};
    }
    auto outcome = importInTransaction(conn, *package, mode);
    if (!outcome || outcome->refusal != ImportRefusal::None) {
        return outcome;  // the transaction rolls back
    }
    if (auto st = tx.commit(); !st) {
        return Error{st.error()};
    }
    return outcome;
}

}  // namespace corvane::exchange
