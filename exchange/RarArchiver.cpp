/*
 * Builds and runs an external console archiver to pack and unpack package archives. The caller
 * sets RarArchiver's public fields (ArchivePackage takes them from the settings file); execute
 * then picks the archiver file and checks whether it reads the password from standard input. It
 * builds the argument vector through commandLine and switches and runs the archiver under
 * TRedirectedConsole, judging success from percentages on standard output and an empty standard
 * error. ArchiverMessage turns error text into the operator's message, and ClearOrCopyFolder
 * deletes or copies folder trees.
 */
#include "exchange/RarArchiver.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "exchange/RedirectedConsole.h"
#include "store/ProgramDir.h"
#include "store/Settings.h"
#include "store/Value.h"

namespace fs = std::filesystem;

namespace corvane::exchange {

// A given folder gets a trailing "/" through WithBackslash, so m_programDir plus a file name
// always joins into a path.
RarArchiver::RarArchiver(std::string programDir)
    : m_programDir(programDir.empty() ? store::ExecutableDir() : WithBackslash(programDir)) {}

bool ArchiverTakesPasswordOnInput(const std::string &archiverPath) {
    // A missing or unreadable file leaves the stream failed, so the loop never runs and the result
    // is false.
    std::ifstream file(archiverPath, std::ios::binary);
    const std::string marker = kPasswordOnInputMarker;
    std::string window;
    std::vector<char> buf(1 << 16);
    while (file) {
        file.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        const auto got = static_cast<std::size_t>(file.gcount());
        if (got == 0) {
            break;
        }
        // Keep the tail of the previous block so a marker across two blocks is found.
        window.erase(0, window.size() > marker.size() ? window.size() - marker.size() : 0);
        window.append(buf.data(), got);
        if (window.find(marker) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string RarArchiver::archiverPath() const {
    const std::string own = m_programDir + kArchiverFileName;
    // The installed copy is looked up relative to the executable folder, as <exe
    // dir>../lib/corvane/.
    const std::string installed = store::ExecutableDir() + "../lib/corvane/" + kArchiverFileName;
    std::error_code ec;
    // The program folder's own copy wins unless it is missing and the installed one exists; when
    // neither exists, `own` is returned and execute's existence check fails on it.
    return !fs::exists(own, ec) && fs::exists(installed, ec) ? installed : own;
}

std::vector<std::string> RarArchiver::switches(bool passwordOnInput) const {
    std::vector<std::string> s;
    // With both passwords set only "-hp" is used; with passwordOnInput the switch carries no
    // password.
    if (!RARArchivePwd.empty()) {
        s.push_back(passwordOnInput ? std::string("-hp") : "-hp" + RARArchivePwd);
    } else if (!RARExtractPwd.empty()) {
        s.push_back(passwordOnInput ? std::string("-p") : "-p" + RARExtractPwd);
    }
    // oDefault adds no switch, which leaves the archiver's own handling of existing files.
    if (OverlayFile == Overlay::oOver) {
        s.emplace_back("-O+");
    } else if (OverlayFile == Overlay::oSkip) {
        s.emplace_back("-O-");
    }
    switch (IncludeFileDir) {
        case IncludeDir::iAlldir:
            s.emplace_back("-ep2");
            break;
        case IncludeDir::iSysAlldir:
            s.emplace_back("-ep3");
            break;
        case IncludeDir::iNoBasedir:
            s.emplace_back("-ep1");
            break;
        case IncludeDir::iDefault:
            break;
    }
    if (IncludeSubDir) {
        s.emplace_back("-r");
    }
    return s;
}

Result<std::vector<std::string>> RarArchiver::commandLine(bool passwordOnInput) {
    std::vector<std::string> args{archiverPath()};
    std::error_code ec;
    if (IsCompressFile) {
        // Only the archive's parent folder is created; errors stay in ec, and a failure shows
        // later as an archiver error.
        const fs::path folder = fs::path(RARFileName).parent_path();
        if (!folder.empty() && !fs::exists(folder, ec)) {
            fs::create_directories(folder, ec);
        }
        args.emplace_back("a");
        args.push_back("-m" + std::to_string(CompressLevel));
        for (auto &s : switches(passwordOnInput)) {
            args.push_back(std::move(s));
        }
        args.push_back(RARFileName);
        // With ArchivePackage's settings this gives {archiver, "a", "-m3", "-hp", "-O+", "-ep1",
        // archive, sources...} when the password goes on input.
        args.insert(args.end(), SourceFiles.begin(), SourceFiles.end());
        return args;
    }
    if (!RARExtractDir.empty()) {
        // The field itself is rewritten with a trailing "/", so it stays changed after the call.
        RARExtractDir = WithBackslash(RARExtractDir);
        if (!fs::exists(RARExtractDir, ec)) {
            fs::create_directories(RARExtractDir, ec);
        }
    }
    // Extracting needs the archive; an empty RARExtractDir is still passed below, as an empty
    // argument.
    if (!fs::exists(RARFileName, ec)) {
        return Error{"压缩文件丢失：" + RARFileName};
    }
    args.emplace_back("x");
    for (auto &s : switches(passwordOnInput)) {
        args.push_back(std::move(s));
    }
    args.push_back(RARFileName);
    args.push_back(RARExtractDir);
    return args;
}

Result<bool> RarArchiver::execute() {
    // Reset first, so a run that prints no percentage reports false.
    m_success = false;
    std::error_code ec;
    if (!fs::exists(archiverPath(), ec)) {
        return Error{"文件丢失，当前目录没找到 ZLib.DLL 文件"};
    }
    // The same preference as switches: the archive password before the extract password.
    const std::string password = !RARArchivePwd.empty() ? RARArchivePwd : RARExtractPwd;
    // The file is scanned for the marker only when there is a password to hand over.
    const bool onInput = !password.empty() && ArchiverTakesPasswordOnInput(archiverPath());
    auto args = commandLine(onInput);
    if (!args) {
        return Error{args.error()};
    }
    TRedirectedConsole console(std::move(*args));
    if (onInput) {
        // The newline ends the password line; the console closes the input right after writing it.
        console.setInput(password + "\n");
    }
    std::string errorText;
    // Only chunks holding '%' count; the trimmed text before the first '%' is parsed, so " 42%"
    // reports 42, and anything unparsable reports 0.
    console.OnStdOut = [this](TRedirectedConsole &c, std::string_view chunk) {
        const auto percent = chunk.find('%');
        if (percent == std::string_view::npos) {
            return;
        }
        const auto progress = store::ParseNumber(store::TrimBlanks(chunk.substr(0, percent)));
        if (OnCompressing) {
            OnCompressing(*this, progress ? static_cast<int>(*progress) : 0);
        }
        // StopCompress, which OnCompressing may set, asks the console to end the archiver and
        // marks the run unsuccessful.
        if (StopCompress) {
            if (c.running()) {
                m_success = false;
            }
            c.stop();
        } else {
            m_success = true;
        }
    };
    // The whole error text is kept (it may arrive in several chunks) and the run goes to its
    // end, so the archiver never outlives the call.
    console.OnStdErr = [&errorText](TRedirectedConsole &, std::string_view chunk) {
        errorText.append(chunk);
    };
    // run blocks until the archiver has ended and both pipes are drained, so errorText is complete
    // here.
    const bool started = console.run();
    if (StopCompress) {
        // After a stop, entries in the program folder whose names start with "__rar_00." are
        // removed; errors are ignored.
        for (const auto &entry : fs::directory_iterator(m_programDir, ec)) {
            if (entry.path().filename().string().rfind("__rar_00.", 0) == 0) {
                fs::remove(entry.path(), ec);
            }
        }
    }
    // A start failure is false without an error text.
    if (!started) {
        return false;
    }
    // Any text on standard error overrides a success seen on standard output.
    if (!errorText.empty()) {
        return Error{std::string(store::TrimBlanks(errorText))};
    }
    return m_success;
}

Result<bool> ArchivePackage(const std::string &programDir, bool pack, const std::string &data,
                            const std::string &archivePath) {
    RarArchiver archiver(programDir);
    // The settings file is read from the archiver's program folder; its load error is returned
    // unchanged.
    auto settings = store::LoadSettings(archiver.programDir() + store::kSettingsFileName);
    if (!settings) {
        return Error{settings.error()};
    }
    archiver.IsCompressFile = pack;
    if (pack) {
        std::istringstream lines(data);
        // Blank lines are skipped: "a.txt\n\nb.txt" gives two sources.
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty()) {
                archiver.SourceFiles.push_back(line);
            }
        }
    } else {
        archiver.RARExtractDir = data;
    }
    // Fixed choices for packages: no recursion, -ep1 and overwriting existing files.
    archiver.IncludeSubDir = false;
    archiver.IncludeFileDir = IncludeDir::iNoBasedir;
    archiver.OverlayFile = Overlay::oOver;
    archiver.RARArchivePwd = settings->packagePassword;
    archiver.RARFileName = archivePath;
    auto done = archiver.execute();
    if (!done) {
        // Every error, the missing-archiver text included, passes through ArchiverMessage.
        return Error{ArchiverMessage(done.error())};
    }
    return done;
}

std::string ArchiverMessage(const std::string &text) {
    // The archiver's own lines in Chinese are kept; the English of the tool behind it is told in
    // Chinese, never shown as it is.
    std::istringstream lines(text);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        // Any byte of 0x80 or more marks a non-ASCII line, since every byte of a multi-byte UTF-8
        // character has that bit set; pure ASCII lines are dropped.
        const bool chinese = std::any_of(
            line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        if (chinese) {
            kept += (kept.empty() ? "" : "\n") + line;
        }
    }
    if (!kept.empty()) {
        return kept;
    }
    // Order matters: text holding both "encrypted" and "CRC Failed" is reported as a password
    // problem.
    if (text.find("Wrong password") != std::string::npos ||
        text.find("encrypted") != std::string::npos) {
        return "数据包密码不对或压缩文件已损坏，无法打开。";
    }
    if (text.find("Cannot open") != std::string::npos ||
        text.find("CRC Failed") != std::string::npos ||
        text.find("Data Error") != std::string::npos ||
        text.find("Unexpected end") != std::string::npos) {
        return "压缩文件已损坏或不是有效的压缩文件。";
    }
    return "压缩工具出错，未能完成压缩或解压。";
}

std::string WithBackslash(const std::string &path) {
    return !path.empty() && path.back() == '/' ? path : path + "/";
}

void ClearOrCopyFolder(const std::string &source, const std::string &target, int mode) {
    const std::string src(store::TrimBlanks(source));
    const std::string dst(store::TrimBlanks(target));
    std::error_code ec;
    // Nothing happens on an empty source, on an empty target when copying, or when the source is
    // not a folder.
    if (src.empty() || (mode != 0 && dst.empty()) || !fs::is_directory(src, ec)) {
        return;
    }
    // weakly_canonical resolves ".." and links, so "/tmp/.." becomes "/" and is refused; an error
    // leaves root empty, which also equals its root path and stops here.
    const fs::path root = fs::weakly_canonical(src, ec);
    if (root == root.root_path()) {
        return;  // never the root folder
    }
    if (mode == 0) {
        // Make every folder writable first so that read-only entries can go; links are removed,
        // never followed.
        for (auto it = fs::recursive_directory_iterator(root, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            // Adding owner_all to each real folder lets its children be unlinked; an iteration
            // error ends the walk through ec.
            if (it->is_directory(ec) && !it->is_symlink(ec)) {
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
            }
        }
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
        return;
    }
    fs::create_directories(dst, ec);
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code fileEc;
        // Each entry keeps its place relative to the root: root /a, entry /a/b/c.txt and target /x
        // give /x/b/c.txt.
        const fs::path to = fs::path(dst) / fs::relative(it->path(), root, fileEc);
        // Folders are recreated and regular files copied over existing ones; other entries are
        // skipped, and per-entry errors go to fileEc so the walk continues.
        if (it->is_directory(fileEc)) {
            fs::create_directories(to, fileEc);
        } else if (it->is_regular_file(fileEc)) {
            fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, fileEc);
        }
    }
}

}  // namespace corvane::exchange
