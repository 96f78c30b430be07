// Writing an interview package: the staging list, the package files and the archive.

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "exchange/PackageRows.h"
#include "exchange/Packages.h"
#include "exchange/PrivateFolder.h"
#include "exchange/RarArchiver.h"
#include "store/Utility.h"

namespace fs = std::filesystem;
using corvane::store::Connection;
using corvane::store::Params;
using corvane::store::Recordset;

namespace corvane::exchange {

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
            {interviewCode, kCandidateKind, subject});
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

namespace {

// A package file is a new file of the private folder, readable by this user only.
Status saveTable(const Recordset &rs, const PrivateFolder &folder, const char *file) {
    auto bytes = rs.toBytes();
    if (!bytes) {
        return Error{bytes.error()};
    }
    return folder.write(file, *bytes);
}

// The package carries each candidate's final score in the roster row, where an import in the
// replace-or-append mode looks for it.
Status carryFinalScores(Connection &conn, const std::string &interviewCode) {
    return conn.execute(
        "UPDATE 评委考生 SET 面试得分 = (SELECT s.最后得分 FROM 考生得分 s WHERE "
        "s.面试代号 = 评委考生.面试代号 AND s.考生序号 = 评委考生.自动编号) WHERE 面试代号 = ? "
        "AND 类别 = ? AND EXISTS (SELECT 1 FROM 考生得分 s WHERE s.面试代号 = "
        "评委考生.面试代号 AND s.考生序号 = 评委考生.自动编号)",
        {interviewCode, kCandidateKind});
}

// One package file: the rows of one table. An empty required one refuses the export.
struct ExportedTable {
    const char *file;
    std::string sql;
    Params params;
    ExportRefusal whenEmpty;
    bool optional;
};

// The tables of a package after the staging list, in the order they are written.
std::vector<ExportedTable> exportedTables(const std::string &interviewCode,
                                          const std::string &subject) {
    const Params code{interviewCode};
    return {
        {kJudgesFile,
         "SELECT * FROM 评委考生 WHERE 面试代号 = ? AND 类别 = ? ORDER BY 序号",
         {interviewCode, kJudgeKind},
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
         {interviewCode, subject, kCandidateKind},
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
}

}  // namespace

namespace {

Result<ExportRefusal> writeFiles(Connection &conn, const std::string &interviewCode,
                                 const std::string &subject, const PrivateFolder &folder) {
    auto staged = conn.query("SELECT * FROM 导入导出 ORDER BY 自动编号");
    if (!staged) {
        return Error{staged.error()};
    }
    if (staged->isEmpty()) {
        return ExportRefusal::NothingStaged;
    }
    if (auto st = saveTable(*staged, folder, kStagingFile); !st) {
        return Error{st.error()};
    }
    if (auto st = carryFinalScores(conn, interviewCode); !st) {
        return Error{st.error()};
    }
    for (const auto &table : exportedTables(interviewCode, subject)) {
        auto rs = conn.query(table.sql, table.params);
        if (!rs) {
            return Error{rs.error()};
        }
        if (rs->isEmpty()) {
            if (table.optional) {
                continue;
            }
            return table.whenEmpty;
        }
        if (auto st = saveTable(*rs, folder, table.file); !st) {
            return Error{st.error()};
        }
    }
    return ExportRefusal::None;
}

}  // namespace

Result<ExportRefusal> WritePackageFiles(Connection &conn, const std::string &interviewCode,
                                        const std::string &subject, const std::string &folderPath) {
    auto folder = PrivateFolder::open(folderPath);
    if (!folder) {
        return Error{folder.error()};
    }
    return writeFiles(conn, interviewCode, subject, *folder);
}

namespace {

// Packs the folder's files into `archive`. The archive is made in a private folder beside it
// (others cannot read it while it grows, and what a stopped program leaves there goes at the next
// export) and takes the chosen name only when complete.
Result<bool> packInto(const std::string &programDir, const PrivateFolder &folder,
                      const std::string &archive) {
    const fs::path target(archive);
    const std::string parent =
        target.has_parent_path() ? target.parent_path().string() : std::string(".");
    RemoveLeftoverFolders(parent, kPartialFolderPrefix);
    auto beside = MakePrivateFolder(parent, kPartialFolderPrefix);
    if (!beside) {
        return Error{beside.error()};
    }
    struct Cleanup {
        std::string folder;
        ~Cleanup() { RemovePrivateFolder(folder); }
    } cleanup{*beside};
    auto partialFolder = PrivateFolder::open(*beside);
    if (!partialFolder) {
        return Error{partialFolder.error()};
    }
    const std::string name = target.filename().string();
    auto packed =
        ArchivePackage(programDir, true, folder.path() + "*", partialFolder->path() + name);
    if (!packed || !*packed) {
        return packed;
    }
    if (!folder.stillAtPath() || !partialFolder->stillAtPath()) {
        return Error{"临时文件夹在压缩时被替换，导出已取消。"};
    }
    ::fchmodat(partialFolder->fd(), name.c_str(), 0600, 0);
    if (::renameat(partialFolder->fd(), name.c_str(), AT_FDCWD, archive.c_str()) != 0) {
        return Error{"无法写入文件：" + archive};
    }
    return true;
}

}  // namespace

Result<ExportResult> ExportPackage(Connection &conn, const std::string &programDir,
                                   const std::string &interviewCode, const std::string &subject,
                                   const std::string &workFolder, const std::string &archive) {
    // The folder MakePrivateFolder made is used as it is, emptied but never deleted and made
    // again under its name, and removed at the end.
    auto folder = PrivateFolder::open(workFolder);
    if (!folder) {
        return Error{folder.error()};
    }
    struct Cleanup {
        std::string folder;
        ~Cleanup() { RemovePrivateFolder(folder); }
    } cleanup{folder->path()};
    folder->clear();

    auto written = writeFiles(conn, interviewCode, subject, *folder);
    if (!written) {
        return Error{written.error()};
    }
    if (*written != ExportRefusal::None) {
        return ExportResult{*written, false};
    }
    auto packed = packInto(programDir, *folder, archive);
    if (!packed) {
        return Error{packed.error()};
    }
    return ExportResult{ExportRefusal::None, *packed};
}

}  // namespace corvane::exchange
