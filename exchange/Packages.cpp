/*
 * Moves one interview subject between rooms as an archive of record-set files. Export stages the
 * subject's candidates in the 导入导出 table, saves each table's rows for them into an owner-only work
 * folder, and archives that folder under a temporary name. Import unpacks into a scratch folder
 * and keeps only known regular files. It checks their columns against the local tables and their
 * scores against the scoring rule, then writes everything in one transaction that is rolled back
 * on refusal. The staging table is shared state: it decides what export writes and, once
 * LoadStagingList has filled it, which candidates an import takes.
 */
#include "exchange/Packages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "exchange/RarArchiver.h"
#include "store/Audit.h"
#include "store/Utility.h"
#include "tally/ScoreRule.h"

namespace fs = std::filesystem;
using corvane::store::Connection;
using corvane::store::Params;
using corvane::store::Recordset;
using corvane::store::Value;

namespace corvane::exchange {

namespace {

// Any single unpacked file above 512 MiB (536,870,912 bytes) ends the unpack with an error.
constexpr std::uintmax_t kMaxPackageFileSize = 512ull * 1024 * 1024;
const char *const kCandidate = "考生";
const char *const kJudge = "评委";

// Double-quotes an SQL identifier and doubles each embedded quote, so a"b becomes "a""b" and the
// quote stays part of the name.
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

// The package row's value of column c; the interview code is `code` when one is given (an
// import merged into a local interview of the same name).
Value cell(const Recordset &rs, int row, int c, const std::string &code) {
    if (!code.empty() && rs.columns()[static_cast<std::size_t>(c)].name == "面试代号") {
        return Value(code);
    }
    return rs.valueAt(row, c);
}

// Inserts one package row into the table, the columns from `from` on.
Status insertRow(Connection &conn, const std::string &table, const Recordset &rs, int row, int from,
                 const std::string &code = {}) {
    std::vector<std::string> names, marks;
    Params values;
    for (int c = from; c < rs.fieldCount(); ++c) {
        names.push_back(quoted(rs.columns()[static_cast<std::size_t>(c)].name));
        marks.emplace_back("?");
        values.push_back(cell(rs, row, c, code));
    }
    // Only the quoted names enter the SQL text; every value goes in as a bound parameter.
    return conn.execute("INSERT INTO " + quoted(table) + " (" + join(names, ",") + ") VALUES (" +
                            join(marks, ",") + ")",
                        values);
}

// Updates the rows matching `where` with the package row's columns from `from` on; the number of
// rows changed.
Result<int> updateRow(Connection &conn, const std::string &table, const Recordset &rs, int row,
                      int from, const std::string &where, const Params &whereValues,
                      const std::string &code) {
    std::vector<std::string> sets;
    Params values;
    for (int c = from; c < rs.fieldCount(); ++c) {
        sets.push_back(quoted(rs.columns()[static_cast<std::size_t>(c)].name) + "=?");
        values.push_back(cell(rs, row, c, code));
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

// mkdtemp replaces the six X's with a unique suffix and creates the folder with mode 0700. The
// process id placed before the dash is what RemoveLeftoverFolders later reads to tell whether the
// creator still runs.
Result<std::string> MakePrivateFolder(const std::string &parent, const std::string &prefix) {
    std::string pattern = WithBackslash(parent) + prefix + std::to_string(::getpid()) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        return Error{"无法建立临时文件夹：" + pattern};
    }
    return WithBackslash(pattern);
}

// Removes folders left by MakePrivateFolder whose creating process has ended. Errors are
// swallowed: an unreadable or missing parent gives an empty loop, and a failed removal is ignored.
void RemoveLeftoverFolders(const std::string &parent, const std::string &prefix) {
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(parent, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) != 0) {
            continue;
        }
        // lstat does not follow links, so a symbolic link named like a leftover is skipped. So is
        // any folder owned by another user.
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::getuid()) {
            continue;
        }
        const std::string rest = name.substr(prefix.size());
        const auto dash = rest.find('-');
        // The text between the prefix and the first dash is read as the pid. With prefix "imp-",
        // "imp-4321-Ab3xYz" gives 4321; a name without a dash, or with no number there, gives 0
        // and the folder is kept.
        const long pid = dash == std::string::npos ? 0 : std::atol(rest.substr(0, dash).c_str());
        // Signal 0 only probes. Success, or EPERM (the process exists but belongs to someone
        // else), keeps the folder; any other failure means no such process, and the folder is
        // removed.
        if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) {
            continue;  // not ours, or its program still runs
        }
        std::error_code removeEc;
        fs::remove_all(e.path(), removeEc);
    }
}

// Every file a package can hold; UnpackPackage takes this list when the caller names no files.
const std::vector<std::string> &PackageFileNames() {
    static const std::vector<std::string> names{kStagingFile, kJudgesFile,     kInterviewFile,
                                                kItemsFile,   kCandidatesFile, kJudgeScoresFile,
                                                kResultsFile, kItemTalliesFile};
    return names;
}

// Rounds under the current rounding mode, normally to nearest with ties to even. So 0.5 becomes 0
// and does not count, 0.51 and 1.4 count, and 0 or any negative never counts.
bool CountsAsScored(const Value &value) {
    return std::nearbyint(value.toDouble()) >= 1.0;
}

// Refills the staging table with the subject's candidates. The delete and the insert are committed
// together, and only when both succeed.
Status StageExport(Connection &conn, const std::string &interviewCode, const std::string &subject) {
    store::Transaction tx(conn);
    Status st = tx.begin();
    if (st) {
        st = conn.execute("DELETE FROM 导入导出");
    }
    if (st) {
        // The interview name comes from the join with 面试名称, so a candidate whose interview code
        // has no row there is not staged.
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

// A name in which FindTextNoCase reports ".RAR" at a position above 0 is kept as it is; any other
// name gets ".rar" appended.
std::string CompletedArchiveName(const std::string &name) {
    return store::FindTextNoCase(".RAR", name, 1) > 0 ? name : name + ".rar";
}

// Saves the staging list, then one file per part. The first required part that selects no rows
// ends the export with that part's refusal, while database and file failures come back as errors.
// Files saved before a refusal stay in the folder until ExportPackage's cleanup clears it.
Result<ExportRefusal> WritePackageFiles(Connection &conn, const std::string &interviewCode,
                                        const std::string &subject, const std::string &folder) {
    // An empty staging table refuses the export before the roster is touched or any file is
    // written.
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
    // A required part (optional false) that selects no rows refuses the export. An empty optional
    // part simply leaves its file out, which loadPackage then reads as absent.
    struct Part {
        const char *file;
        std::string sql;
        Params params;
        ExportRefusal whenEmpty;
        bool optional;
    };
    const Params code{interviewCode};
    // Parts run in this order, so the judges' refusal wins when judges and candidates are both
    // missing. Candidates must be staged, of the subject and of kind 考生, while the score tables
    // follow only the interview code and the staging list.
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

// Builds the package in an owner-only work folder that is cleared before use and cleared again by
// the Cleanup guard on every return. The plain files therefore do not stay on disk after the call.
Result<ExportResult> ExportPackage(Connection &conn, const std::string &programDir,
                                   const std::string &interviewCode, const std::string &subject,
                                   const std::string &workFolder, const std::string &archive) {
    const std::string folder = WithBackslash(workFolder);
    // Clearing first matters because the archiver takes everything in the folder ("*"), so files
    // left from an earlier export would otherwise go into this package.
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
        // A refusal is reported with its reason and false, and no archive file is made.
        return ExportResult{*written, false};
    }
    // The archive is made under a temporary name and takes the chosen name only when complete.
    const std::string partial = archive + ".partial.rar";
    // A stale partial file from an earlier attempt is removed so the new archive does not build on
    // it.
    fs::remove(partial, ec);
    auto packed = ArchivePackage(programDir, true, folder + "*", partial);
    if (!packed || !*packed) {
        fs::remove(partial, ec);
        if (!packed) {
            return Error{packed.error()};
        }
        // The archiver returned no error but did not succeed. The partial file is removed, and the
        // default ExportResult is returned.
        return ExportResult{};
    }
    ::chmod(partial.c_str(), 0600);
    // On POSIX the rename replaces an existing file of the chosen name in one step, so an older
    // archive stays whole until the new one is complete. A failed rename leaves neither file
    // behind.
    fs::rename(partial, archive, ec);
    if (ec) {
        fs::remove(partial, ec);
        return Error{"无法写入文件：" + archive};
    }
    return ExportResult{ExportRefusal::None, true};
}

// Unpacks an archive into a scratch folder and moves the named regular files into an owner-only
// target folder; when no names are given, every package file name is used. The target is cleared
// first so files of an earlier package cannot mix with the new ones.
Status UnpackPackage(const std::string &programDir, const std::string &archive,
                     const std::string &folder, const std::vector<std::string> &names) {
    const std::string target = WithBackslash(folder);
    ClearOrCopyFolder(target, {}, 0);
    std::error_code ec;
    // The package holds the judges' login passwords: the folder and its files are the user's own.
    fs::create_directories(fs::path(target).parent_path().parent_path(), ec);
    ::mkdir(target.c_str(), 0700);
    ::chmod(target.c_str(), 0700);
    // Everything lands in a scratch folder first; only the known plain files are taken from it.
    const std::string scratch = target + ".unpack/";
    fs::create_directories(scratch, ec);
    ::chmod(scratch.c_str(), 0700);
    auto unpacked = ArchivePackage(programDir, false, scratch, archive);
    Status result;
    if (!unpacked) {
        result = Error{unpacked.error()};
    } else {
        // A name missing from the archive is skipped without error; RequiredFilesPresent is what
        // later notices a missing required file.
        for (const auto &name : names.empty() ? PackageFileNames() : names) {
            const fs::path from = fs::path(scratch) / name;
            // symlink_status does not follow links, so a link or folder named like a package file
            // stays in scratch and is deleted with it.
            const auto status = fs::symlink_status(from, ec);
            if (ec || !fs::is_regular_file(status)) {
                continue;
            }
            // The first oversized file stops the loop. Files moved before it stay in the target,
            // and the error is returned after scratch is cleared.
            if (fs::file_size(from, ec) > kMaxPackageFileSize) {
                result = Error{"数据文件太大：" + name};
                break;
            }
            ::chmod(from.c_str(), 0600);
            fs::rename(from, fs::path(target) / name, ec);
        }
    }
    // Scratch is cleared whether unpacking worked or not, taking every file that was not moved out
    // with it.
    ClearOrCopyFolder(scratch, {}, 0);
    return result;
}

// Accepts a file only if its columns match the local table's exactly, by name and type and in the
// same order. LIMIT 0 fetches the table's columns without any rows. A file from another layout, or
// a damaged one, is refused with a message naming both the file and the table.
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

// Replaces the staging table with the package's list in one transaction. Rows are inserted from
// column 1 on, so the first column is left to the local table rather than copied.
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

// Only the four required files are tested, and only for being regular files; their contents are
// checked later, when LoadPackageFile reads them.
bool RequiredFilesPresent(const std::string &folder) {
    std::error_code ec;
    for (const char *f : {kStagingFile, kCandidatesFile, kInterviewFile, kJudgesFile}) {
        if (!fs::is_regular_file(WithBackslash(folder) + f, ec)) {
            return false;
        }
    }
    return true;
}

// Reads the package's subject and interview and finds how they relate to the local interviews,
// without changing the database.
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
        // Without an interview row only the subject is filled in; code, name and both lookups are
        // left at their defaults.
        return h;
    }
    h.interviewName = interview->text("面试名称");
    h.interviewCode = interview->text("面试代号");
    auto known = conn.scalar("SELECT COUNT(*) FROM 面试名称 WHERE 面试代号 = ?", {h.interviewCode});
    if (!known) {
        return Error{known.error()};
    }
    h.interviewKnown = known->toInt() > 0;
    // When the package's code is unknown here, the local interview of the same name with the
    // highest-sorting code goes into sameNameCode. The caller can then pass it as intoCode to
    // merge into that interview.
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

// Counts the subject's candidates and how many already have a score: a judge's total above 0, or a
// final or structure score above 0. Each EXISTS and the OR yield 0 or 1, so SUM counts candidates
// rather than score rows. COALESCE turns the NULL sum of an empty subject into 0.
Result<SubjectCount> CountSubjectCandidates(Connection &conn, const std::string &interviewCode,
                                            const std::string &subject) {
    auto rs = conn.query(
        "SELECT COUNT(*), COALESCE(SUM(EXISTS (SELECT 1 FROM 考官打分 k WHERE k.面试代号 = "
        "p.面试代号 AND k.考生序号 = p.自动编号 AND k.面试总分 > 0) OR EXISTS (SELECT 1 FROM "
        "考生得分 s WHERE s.面试代号 = p.面试代号 AND s.考生序号 = p.自动编号 AND (s.最后得分 > 0 "
        "OR s.结构得分 > 0))), 0) FROM 评委考生 p WHERE p.面试代号 = ? AND p.考试科目 = ? AND "
        "p.类别 = ?",
        {interviewCode, subject, kCandidate});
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
            // For example, 7 judges in the package and 5 here give missingJudges 2, and the
            // message asks for 2 more judges.
            return "导入的面试名称" + outcome.interviewName + "的评委数大于当前的评委数，请增加" +
                   std::to_string(outcome.missingJudges) + "个评委后再试！";
        case ImportRefusal::None:
            break;
    }
    return {};
}

namespace {

// One package in memory, one record set per file. Interview, judges and candidates are always
// loaded. Each has-flag says whether its optional file exists; when it does not, the record set
// stays default-constructed.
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
        // An optional file that is absent sets its flag false and is skipped. One that exists is
        // checked against its table like the required files, and the first failure ends the load.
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

// A package value as the refusal names it: numbers compactly, texts quoted and shortened.
std::string shownValue(const Value &v) {
    // %.15g prints a real without trailing zeros, for example 87.5 as 87.5 and 1e300 as 1e+300.
    if (v.isReal()) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.15g", v.toDouble());
        return buf;
    }
    std::string t = v.toText();
    // Longer texts are cut after 40 bytes and marked with an ellipsis; only text values get the
    // quotation marks.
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

// Finds the columns to check once, then checks every row in order. The first bad value ends the
// check with a message giving the file, the 1-based row, the column and the value.
Status checkColumns(const Recordset &rs, const ScoreColumns &layout) {
    struct Checked {
        int column;
        bool score;
    };
    std::vector<Checked> checked;
    for (int c = 0; c < rs.fieldCount(); ++c) {
        const std::string &name = rs.columns()[static_cast<std::size_t>(c)].name;
        // A column is a score when its name is listed in `scores` or starts with the prefix. With
        // prefix 结构, for example, every column of the judges' file whose name begins with 结构 is
        // checked by the scoring rule.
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
            // A score must be a number that IsAcceptableScore accepts. A plain number only has to
            // be finite, so NaN and infinities are refused in either kind of column.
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

// Every score of the package must be one a judge could have submitted.
Status checkScores(const Package &p) {
    // The item tallies reuse these three result columns, and the prefix adds every column starting
    // with 评委.
    const std::vector<std::string> results{"最后得分", "最高分", "最低分"};
    // Files are checked in this order, and the first failure is the one reported.
    if (auto st = checkColumns(p.candidates, {kCandidatesFile, {"面试得分"}, {}}); !st) {
        return st;
    }
    if (auto st = checkColumns(p.judgeScores, {kJudgeScoresFile, {"面试总分"}, {}, "结构"}); !st) {
        return st;
    }
    if (auto st = checkColumns(p.results, {kResultsFile,
                                           {"最后得分", "最高分", "最低分", "结构得分"},
                                           {"笔试得分", "总成绩", "结构总成绩"}});
        !st) {
        return st;
    }
    return checkColumns(p.itemTallies, {kItemTalliesFile, results, {}, "评委"});
}

// Deletes the subject's candidates of the interview together with everything scored for them.
Status clearSubject(Connection &conn, const std::string &code, const std::string &subject) {
    // The key subquery is repeated in every statement, so each binds code, code, subject: the
    // first for the table's own 面试代号, the other two for the subquery. The score rows and 显示成绩 are
    // deleted before the candidates because the subquery finds the keys through those very
    // candidate rows.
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
    // 显示成绩 names its candidate column 考生代号, not 考生序号.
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
                        ImportMode mode, const std::string &code, const std::string &codeOverride) {
    // Sorting by 自动编号 inserts each candidate's rows in package key order.
    if (auto st = rows.sort("自动编号"); !st) {
        return st;
    }
    std::set<std::string> cleared;
    for (int r = 0; r < rows.recordCount(); ++r) {
        rows.moveTo(r);
        const std::string key = rows.text("考生序号");
        // In ReplaceOrAppend a row counts only when its score column counts as scored. A candidate
        // with no such row keeps all its local rows untouched.
        if (staged.count(key) == 0 ||
            (mode == ImportMode::ReplaceOrAppend && !CountsAsScored(rows.field(scoreColumn)))) {
            continue;
        }
        // insert().second is true only the first time a key is seen. The local rows are therefore
        // deleted once per candidate, and package rows inserted just before are not deleted with
        // them.
        if (cleared.insert(key).second) {
            if (auto st = conn.execute(
                    "DELETE FROM " + quoted(table) + " WHERE 面试代号 = ? AND 考生序号 = ?",
                    {code, key});
                !st) {
                return st;
            }
        }
        // Column 0 is not copied, so each inserted row gets its key from the local table.
        if (auto st = insertRow(conn, table, rows, r, 1, codeOverride); !st) {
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
    // n counts rows and shared holds the rank of the current run of equal values. Values 90, 88,
    // 88 and 80 get ranks 1, 2, 2 and 4. Equality is judged on the value's text.
    int n = 0, shared = 0;
    std::string previous;
    for (int r = 0; r < rs->recordCount(); ++r) {
        const std::string text = rs->valueAt(r, 1).toText();
        ++n;
        if (r == 0 || text != previous) {
            shared = n;
        }
        previous = text;
        // Ranks are written by the score row's own 自动编号. Rows whose value is 0 or below are not
        // selected and keep whatever rank they had.
        if (auto st = conn.execute("UPDATE 考生得分 SET " + rank + " = ? WHERE 自动编号 = ?",
                                   {shared, rs->valueAt(r, 0)});
            !st) {
            return st;
        }
    }
    return {};
}

// Runs inside the caller's transaction. Every refusal is decided before the first write, and
// ImportPackage rolls back on any refusal or error in any case.
Result<ImportOutcome> importInTransaction(Connection &conn, Package &p, ImportMode mode,
                                          const std::string &intoCode) {
    ImportOutcome out;
    if (p.interview.isEmpty()) {
        out.refusal = ImportRefusal::NoInterview;
        return out;
    }
    p.interview.first();
    // Merged into a local interview of the same name, every row takes the local code.
    const bool merged = !intoCode.empty() && intoCode != p.interview.text("面试代号");
    const std::string code = merged ? intoCode : p.interview.text("面试代号");
    const std::string codeOverride = merged ? code : std::string();
    out.interviewCode = code;
    out.interviewName = p.interview.text("面试名称");
    auto local =
        conn.query("SELECT 面试名称, 占分比, 笔试比 FROM 面试名称 WHERE 面试代号 = ?", {code});
    if (!local) {
        return Error{local.error()};
    }
    out.newInterview = local->isEmpty();
    // An interview unknown here is created from the package together with its items and judges,
    // every column copied as it stands.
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
        // An existing interview must agree on its name and both percentages, each compared by its
        // text.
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
        // The local interview needs at least as many judges as the package brings; 5 here against
        // 7 in the package refuses with 2 missing.
        if (judges->toInt() < p.judges.recordCount()) {
            out.refusal = ImportRefusal::TooFewJudges;
            out.missingJudges = p.judges.recordCount() - static_cast<int>(judges->toInt());
            return out;
        }
    }
    p.candidates.first();
    // The subject is the first candidate row's. An empty candidates file gives an empty subject,
    // which clearing and ranking then use.
    const std::string subject = p.candidates.isEmpty() ? "" : p.candidates.text("考试科目");
    // ClearThenImport first removes the subject's candidates and all their scores; a new interview
    // has nothing to clear.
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
        // A candidate is taken only when staged and, in ReplaceOrAppend, only when its roster 面试得分
        // counts as scored. That is the value WritePackageFiles copies in from 考生得分.
        if (staged.count(key) == 0 || (mode == ImportMode::ReplaceOrAppend &&
                                       !CountsAsScored(p.candidates.field("面试得分")))) {
            continue;
        }
        // The matching roster row is updated first, and a new row is inserted only when the update
        // changed nothing. Importing the same candidate again therefore updates rather than adds.
        auto changed =
            updateRow(conn, "评委考生", p.candidates, r, 0,
                      "自动编号 = ? AND 面试代号 = ? AND 考试科目 = ? AND 类别 = ?",
                      {key, code, p.candidates.field("考试科目"), kCandidate}, codeOverride);
        if (!changed) {
            return Error{changed.error()};
        }
        if (*changed == 0) {
            if (auto st = insertRow(conn, "评委考生", p.candidates, r, 0, codeOverride); !st) {
                return Error{st.error()};
            }
        }
    }
    if (p.hasJudgeScores) {
        if (auto st = replaceScoreRows(conn, "考官打分", p.judgeScores, "面试总分", staged, mode,
                                       code, codeOverride);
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
            // Results are matched by interview and candidate key, from column 1 on; an insert
            // follows only when no row matched.
            auto changed = updateRow(conn, "考生得分", p.results, r, 1,
                                     "面试代号 = ? AND 考生序号 = ?", {code, key}, codeOverride);
            if (!changed) {
                return Error{changed.error()};
            }
            if (*changed == 0) {
                if (auto st = insertRow(conn, "考生得分", p.results, r, 1, codeOverride); !st) {
                    return Error{st.error()};
                }
            }
        }
    }
    if (p.hasItemTallies) {
        if (auto st = replaceScoreRows(conn, "结构得分", p.itemTallies, "最后得分", staged, mode,
                                       code, codeOverride);
            !st) {
            return Error{st.error()};
        }
    }
    // Only ReplaceOrAppend recomputes 总排名 and 结构总排名 for the whole subject here; ClearThenImport
    // keeps the ranks carried by the package rows.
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

// Loads the package and checks every score before anything is written. The import then runs in one
// transaction, committed only when nothing refused or failed.
Result<ImportOutcome> ImportPackage(Connection &conn, const std::string &folder, ImportMode mode,
                                    const std::string &intoCode) {
    auto package = loadPackage(conn, folder);
    if (!package) {
        return Error{package.error()};
    }
    if (auto st = checkScores(*package); !st) {
        return Error{st.error()};
    }
    // The audit scope marks the import's changes with the package-import source, which the merge
    // code leaves out when it looks for local changes. Declared before the transaction, it is
    // destroyed after the commit or rollback.
    const store::AuditScope audit(conn, store::kAuditPackageImport);
    store::Transaction tx(conn);
    if (auto st = tx.begin(); !st) {
        return Error{st.error()};
    }
    auto outcome = importInTransaction(conn, *package, mode, intoCode);
    if (!outcome || outcome->refusal != ImportRefusal::None) {
        return outcome;  // the transaction rolls back
    }
    if (auto st = tx.commit(); !st) {
        return Error{st.error()};
    }
    return outcome;
}

}  // namespace corvane::exchange
