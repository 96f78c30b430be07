#pragma once

#include <functional>
#include <string>
#include <vector>

#include "store/Result.h"

namespace corvane::exchange {

// Path handling of the archiver: as it likes, all folders, absolute folders, no base folder.
enum class IncludeDir { iDefault, iAlldir, iSysAlldir, iNoBasedir };
// Existing files on extraction: ask (the archiver's default), overwrite, skip.
enum class Overlay { oDefault, oOver, oSkip };

inline constexpr const char *kArchiverFileName = "ZLib.DLL";

// The program's own archiver carries this text. Given "-hp" or "-p" without a password, it reads
// the password from its standard input, so the password never stands in a command line that any
// local user can read in the process list. An archiver without it (a genuine RAR console tool)
// gets the password on its command line as RAR expects.
inline constexpr const char *kPasswordOnInputMarker = "ZLib.DLL:password-on-standard-input/1";

// True when the archiver file carries kPasswordOnInputMarker.
bool ArchiverTakesPasswordOnInput(const std::string &archiverPath);

// Turns a few settings into the command line of the console archiver ZLib.DLL in the program
// directory, runs it, and decides from its output whether the run succeeded: at least one
// progress percentage on standard output and nothing on standard error.
class RarArchiver final {
public:
    // `programDir` ends in "/"; empty means the folder of the running executable.
    explicit RarArchiver(std::string programDir = {});

    bool IsCompressFile = true;
    std::vector<std::string> SourceFiles;
    std::string RARFileName;
    std::string RARExtractDir;
    std::string RARArchivePwd;  // also encrypts the file names
    std::string RARExtractPwd;  // contents only; used when RARArchivePwd is empty
    IncludeDir IncludeFileDir = IncludeDir::iDefault;
    Overlay OverlayFile = Overlay::oDefault;
    bool IncludeSubDir = false;
    int CompressLevel = 3;
    bool StopCompress = false;
    std::function<void(RarArchiver &, int progress)> OnCompressing;

    const std::string &programDir() const { return m_programDir; }
    // ZLib.DLL of the program directory (a genuine RAR console tool may take its place there),
    // else the one installed with the programs in <prefix>/lib/corvane.
    std::string archiverPath() const;

    // The archiver's argument vector for the current settings (program first). Packing makes
    // the archive's folder and extracting the destination folder, as the command needs them.
    // With `passwordOnInput` the password switch stands without its password, which the run
    // writes to the archiver's standard input instead.
    Result<std::vector<std::string>> commandLine(bool passwordOnInput = false);

    // Runs the archiver. An error carries the text to show: a missing archiver, a missing
    // archive to extract, or what the archiver wrote on standard error. False without an error
    // when the archiver could not be started or printed no progress.
    Result<bool> execute();

private:
    std::vector<std::string> switches(bool passwordOnInput) const;

    std::string m_programDir;
    bool m_success = false;
};

// Packs (data: the files or masks, one per line) or unpacks (data: the destination folder) a
// package archive with the package password of the settings file in the program directory.
Result<bool> ArchivePackage(const std::string &programDir, bool pack, const std::string &data,
                            const std::string &archivePath);

// The archiver's error as the operator reads it: its Chinese lines, or a Chinese account of an
// English message of the tool behind it.
std::string ArchiverMessage(const std::string &text);

// The path with a trailing "/" added when it has none.
std::string WithBackslash(const std::string &path);

// Mode 0 deletes the source folder tree; any other mode copies the source tree's files into the
// target folder, overwriting. Files that cannot be deleted or copied are passed over.
void ClearOrCopyFolder(const std::string &source, const std::string &target, int mode);

}  // namespace corvane::exchange
