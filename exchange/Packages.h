#pragma once

#include <cstdint>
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
// The private folder beside an archive being made ("<prefix><pid>-XXXXXX").
inline constexpr const char *kPartialFolderPrefix = ".Vitrel导出中-";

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

// A new folder under `parent` named `prefix`, the process id and random letters, readable by this
// user only (0700): the working folders of an export, an import and an undo, which hold the
// judges' passwords while they exist.
Result<std::string> MakePrivateFolder(const std::string &parent, const std::string &prefix);

// Removes the folders under `parent` that MakePrivateFolder made with `prefix` for processes that
// have ended (what a program stopped in the middle left behind). Only real folders of this user
// are taken; links are never followed.
void RemoveLeftoverFolders(const std::string &parent, const std::string &prefix);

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

// The interview name and subject the import asks about, and how the package's interview meets
// the local ones.
struct PackageHeading {
    std::string interviewName;
    std::string subject;
    std::string interviewCode;  // the package's 面试代号
    bool interviewKnown = false;
    // A local interview of the same name under another code (made separately in another room);
    // empty when there is none or the package's code is known here.
    std::string sameNameCode;
};
Result<PackageHeading> ReadPackageHeading(store::Connection &conn, const std::string &folder);

// The candidates of the subject in the interview that a clear-then-import deletes, and how many
// of them already have scores.
struct SubjectCount {
    std::int64_t candidates = 0;
    std::int64_t scored = 0;
};
Result<SubjectCount> CountSubjectCandidates(store::Connection &conn,
                                            const std::string &interviewCode,
                                            const std::string &subject);

enum class ImportMode { ClearThenImport = 1, ReplaceOrAppend = 2 };
enum class ImportRefusal { None, NoInterview, Mismatch, TooFewJudges, KeyConflict };

struct ImportOutcome {
    ImportRefusal refusal = ImportRefusal::None;
    std::string interviewName;
    int missingJudges = 0;
    bool newInterview = false;
    std::string interviewCode;
    // Persons of the package whose keys name someone else here (KeyConflict), described.
    std::vector<std::string> conflicts;
    // Persons of a new interview that were given new keys because theirs were taken here.
    int renumbered = 0;
};

// What a replace-or-append import would do to the candidates scored here: how many have their
// judges' scores replaced, and how many of those hold scores here that are newer than the
// package's copy (changed here after the package's files were written, or the package holding
// a total this room itself replaced later).
struct MergeCount {
    int replaced = 0;
    int changedLater = 0;
};
Result<MergeCount> CountMergeReplacements(store::Connection &conn, const std::string &folder,
                                          const std::string &code);

// The scored candidates of the subject here that a clear-then-import deletes and does not bring
// back (not staged), as "序号 姓名".
Result<std::vector<std::string>> CandidatesLostByClearing(store::Connection &conn,
                                                          const std::string &code,
                                                          const std::string &subject);
// The message of a refused import; empty for None.
std::string ImportRefusalText(const ImportOutcome &outcome);

// Imports the unpacked package for the candidates whose keys are in the staging list, in one
// transaction: all of it or nothing. Every score of the package is checked first as a web
// submission is; one that is out of range or not a number refuses the whole package, naming the
// file, row and value. `intoCode`, when given, is a local interview of the same name that the
// package is merged into. `room`, when given, is noted as the room that entered the imported
// candidates. An error is the reason of a failure ("导入时错误：" follows).
Result<ImportOutcome> ImportPackage(store::Connection &conn, const std::string &folder,
                                    ImportMode mode, const std::string &intoCode = {},
                                    const std::string &room = {});

// A value counts as a score when, rounded to the nearest integer (halves to even), it is 1 or
// more.
bool CountsAsScored(const store::Value &value);

}  // namespace corvane::exchange
