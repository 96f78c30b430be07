#pragma once

#include <string>
#include <vector>

#include "store/Connection.h"
#include "store/Recordset.h"
#include "store/Result.h"

namespace corvane::exchange {

// Working folders under the temporary directory.
inline constexpr const char *kExportFolderName = "Vitrel导出/";
inline constexpr const char *kImportFolderName = "Vitrel导入/";
inline constexpr const char *kUndoFolderName = "Vitrel恢复/";

// The files of a package, each one table's rows with their column names and types.
inline constexpr const char *kStagingFile = "dldc.dat";
inline constexpr const char *kJudgesFile = "mspw.dat";
inline constexpr const char *kInterviewFile = "msmc.dat";
inline constexpr const char *kItemsFile = "msjg.dat";
inline constexpr const char *kCandidatesFile = "pwks.dat";
inline constexpr const char *kJudgeScoresFile = "kgdf.dat";
inline constexpr const char *kResultsFile = "ksdf.dat";
inline constexpr const char *kItemTalliesFile = "jgdf.dat";
const std::vector<std::string> &PackageFileNames();

// Fills the staging list 导入导出 with the candidates of one subject of the interview.
Status StageExport(store::Connection &conn, const std::string &interviewCode,
                   const std::string &subject);

enum class ExportRefusal { None, NothingStaged, NoJudges, NoCandidates };
// The message of a refused export; empty for None.
std::string ExportRefusalText(ExportRefusal refusal);

// The archive name with ".rar" added unless it holds ".rar" in any letter case.
std::string CompletedArchiveName(const std::string &name);

// Writes the package files of the staged candidates of the subject into `folder` (which exists).
Result<ExportRefusal> WritePackageFiles(store::Connection &conn, const std::string &interviewCode,
                                        const std::string &subject, const std::string &folder);

// The whole export after the questions: empties the working folder, writes the files, packs them
// into `archive` (replacing it only when the new one is complete) and removes the folder. The
// result is true when the archive was made, false when the archiver did not report success.
struct ExportResult {
    ExportRefusal refusal = ExportRefusal::None;
    bool packed = false;
};
Result<ExportResult> ExportPackage(store::Connection &conn, const std::string &programDir,
                                   const std::string &interviewCode, const std::string &subject,
                                   const std::string &workFolder, const std::string &archive);

// Unpacks the archive into `folder`, emptied first. Only the given plain file names (by default
// the eight package files) are kept, flat; other entries, folders and links are dropped, and a
// file over the size limit is refused.
Status UnpackPackage(const std::string &programDir, const std::string &archive,
                     const std::string &folder, const std::vector<std::string> &names = {});

// Loads a package file and checks that its columns are those of the local table.
Result<store::Recordset> LoadPackageFile(store::Connection &conn, const std::string &folder,
                                         const std::string &file, const std::string &table);

// Replaces the staging list with the staging rows of the unpacked package.
Status LoadStagingList(store::Connection &conn, const std::string &folder);

// True when the four files an import needs are in the folder.
bool RequiredFilesPresent(const std::string &folder);

// The interview name and subject the import asks about.
struct PackageHeading {
    std::string interviewName;
    std::string subject;
};
Result<PackageHeading> ReadPackageHeading(store::Connection &conn, const std::string &folder);

enum class ImportMode { ClearThenImport = 1, ReplaceOrAppend = 2 };
enum class ImportRefusal { None, NoInterview, Mismatch, TooFewJudges };

struct ImportOutcome {
    ImportRefusal refusal = ImportRefusal::None;
    std::string interviewName;
    int missingJudges = 0;
    bool newInterview = false;
    std::string interviewCode;
};
// The message of a refused import; empty for None.
std::string ImportRefusalText(const ImportOutcome &outcome);

// Imports the unpacked package for the candidates whose keys are in the staging list, in one
// transaction: all of it or nothing. An error is the reason of a failure ("导入时错误：" follows).
Result<ImportOutcome> ImportPackage(store::Connection &conn, const std::string &folder,
                                    ImportMode mode);

// A value counts as a score when, rounded to the nearest integer (halves to even), it is 1 or
// more.
bool CountsAsScored(const store::Value &value);

}  // namespace corvane::exchange
