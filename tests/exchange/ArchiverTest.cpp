/*
 * Exercises the process runner and the archiver layered on it. TRedirectedConsole starts an
 * argument vector without a shell, feeds its output and error to callbacks in chunks, calls OnTick
 * while waiting and OnFinished once at the end. RarArchiver turns its fields into a RAR-style
 * argument list led by ZLib.DLL in its program folder, then runs that list through the console,
 * reports percentages through OnCompressing and returns a Result<bool>. ArchivePackage packs or
 * unpacks with the configured password. Helpers read files, count open descriptors and walk /proc
 * to search this process tree's command lines and environments.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "exchange/RarArchiver.h"
#include "exchange/RedirectedConsole.h"
#include "store/Settings.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace corvane::exchange;

namespace {

// The trailing slash lets tests join file names directly, as in kProgramDir + "ZLib.DLL".
const std::string kProgramDir = std::string(CORVANE_PROGRAM_DIR) + "/";

void writeFile(const std::string &path, const std::string &text) {
    // The stream is a temporary, so it flushes and closes at the end of this statement, before a
    // caller runs or reads the file.
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Linux-only. The iterator holds a descriptor of its own while counting, but every call does the
// same, so a before and after pair compares equal when nothing leaked.
int openDescriptors() {
    int n = 0;
    for (const auto &e : fs::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++n;
    }
    return n;
}

}  // namespace

TEST(RedirectedConsole, ReportsOutputAndErrorAndLeavesNothingBehind) {
    const int before = openDescriptors();
    TRedirectedConsole console(
        {"/bin/sh", "-c", "printf 'a%.0s' $(seq 3000); echo oops >&2; exit 3"});
    std::string out, err;
    int finished = 0;
    console.OnStdOut = [&](TRedirectedConsole &, std::string_view c) {
        EXPECT_LE(c.size(), 1024u);
        out.append(c);
    };
    console.OnStdErr = [&](TRedirectedConsole &, std::string_view c) { err.append(c); };
    console.OnFinished = [&](TRedirectedConsole &c) {
        ++finished;
        EXPECT_FALSE(c.running());
    };
    ASSERT_TRUE(console.run());
    EXPECT_EQ(out, std::string(3000, 'a'));  // all of it, even what was left after the end
    EXPECT_EQ(err, "oops\n");
    EXPECT_EQ(console.exitCode(), 3);
    EXPECT_EQ(finished, 1);
    // Equal counts mean the pipes to the child were closed after run returned.
    EXPECT_EQ(openDescriptors(), before);
    // waitpid returns -1 only when this process has no unreaped child, so run reaped the shell.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // no child left to reap
}

TEST(RedirectedConsole, ArgumentsAreNeverShellTextAndStopEndsTheProgram) {
    corvane::test::TempDir dir;
    const std::string marker = dir.file("x");
    TRedirectedConsole echo({"/bin/echo", "a b; touch " + marker, "$HOME"});
    std::string out;
    echo.OnStdOut = [&](TRedirectedConsole &, std::string_view c) { out.append(c); };
    ASSERT_TRUE(echo.run());
    EXPECT_EQ(out, "a b; touch " + marker + " $HOME\n");
    EXPECT_FALSE(fs::exists(marker));

    TRedirectedConsole sleeper({"/bin/sleep", "30"});
    int ticks = 0;
    // OnTick keeps firing while the program runs; stopping on the third tick ends the 30-second
    // sleep early, with a non-zero exit code.
    sleeper.OnTick = [&](TRedirectedConsole &c) {
        if (++ticks == 3) {
            c.stop();
        }
    };
    ASSERT_TRUE(sleeper.run());
    EXPECT_NE(sleeper.exitCode(), 0);

    // A program that cannot be started makes run return false without ever raising OnFinished.
    TRedirectedConsole missing({dir.file("no-such-program")});
    bool raised = false;
    missing.OnFinished = [&](TRedirectedConsole &) { raised = true; };
    EXPECT_FALSE(missing.run());
    EXPECT_FALSE(raised);
}

TEST(RarArchiver, CommandLinesAreTheArchiversSyntax) {
    corvane::test::TempDir dir;
    RarArchiver pack(dir.path().string());
    pack.RARArchivePwd = "P";
    pack.OverlayFile = Overlay::oOver;
    pack.IncludeFileDir = IncludeDir::iNoBasedir;
    pack.RARFileName = dir.file("out dir/x.rar");
    pack.SourceFiles = {"/tmp/a b/*"};
    // Packing maps to "a -m3", the password to -hp, oOver to -O+ and iNoBasedir to -ep1; building
    // the line also creates the archive's parent folder.
    auto line = pack.commandLine();
    ASSERT_TRUE(line.ok());
    const std::string d = dir.path().string() + "/";
    EXPECT_EQ(*line, (std::vector<std::string>{d + "ZLib.DLL", "a", "-m3", "-hpP", "-O+", "-ep1",
                                               dir.file("out dir/x.rar"), "/tmp/a b/*"}));
    EXPECT_TRUE(fs::is_directory(dir.file("out dir")));

    RarArchiver unpack(d);
    unpack.IsCompressFile = false;
    unpack.RARExtractPwd = "Q";
    unpack.OverlayFile = Overlay::oSkip;
    unpack.IncludeFileDir = IncludeDir::iSysAlldir;
    unpack.IncludeSubDir = true;
    unpack.RARFileName = dir.file("out dir/x.rar");
    unpack.RARExtractDir = dir.file("to");
    auto missing = unpack.commandLine();
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "压缩文件丢失：" + dir.file("out dir/x.rar"));
    writeFile(dir.file("out dir/x.rar"), "");
    line = unpack.commandLine();
    ASSERT_TRUE(line.ok());
    // oSkip maps to -O-, iSysAlldir to -ep3, IncludeSubDir to -r, the extraction password to -p,
    // and the target folder gets a trailing slash and is created.
    EXPECT_EQ(*line, (std::vector<std::string>{d + "ZLib.DLL", "x", "-pQ", "-O-", "-ep3", "-r",
                                               dir.file("out dir/x.rar"), dir.file("to") + "/"}));
    EXPECT_TRUE(fs::is_directory(dir.file("to")));

    // The temporary folder has no ZLib.DLL, so execute fails before starting anything.
    auto noTool = unpack.execute();
    ASSERT_FALSE(noTool.ok());
    EXPECT_EQ(noTool.error(), "文件丢失，当前目录没找到 ZLib.DLL 文件");
}

// The success rule: a percentage on output and nothing on error; a tool that says nothing has
// not succeeded even when it did its work.
TEST(RarArchiver, SuccessIsAPercentageAndNoErrorText) {
    // Each script becomes the body of ZLib.DLL; ok is the expected value of a successful result
    // and error says whether execute should fail instead.
    struct Case {
        const char *script;
        bool ok;
        bool error;
    } cases[] = {
        {"echo ' 50%'; echo '100%'", true, false},
        {"echo done", false, false},
        {"echo '100%'; echo broken >&2", false, true},
    };
    for (const auto &c : cases) {
        corvane::test::TempDir dir;
        writeFile(dir.file("ZLib.DLL"), std::string("#!/bin/sh\n") + c.script + "\n");
        // owner_all makes the script executable for the console.
        fs::permissions(dir.file("ZLib.DLL"), fs::perms::owner_all);
        RarArchiver archiver(dir.path().string());
        archiver.RARFileName = dir.file("x.rar");
        int progress = -1;
        archiver.OnCompressing = [&](RarArchiver &, int p) { progress = std::max(progress, p); };
        auto result = archiver.execute();
        EXPECT_EQ(!result.ok(), c.error) << c.script;
        if (result.ok()) {
            EXPECT_EQ(*result, c.ok) << c.script;
        } else {
            EXPECT_EQ(result.error(), "broken");
        }
        // Any printed percentage reaches OnCompressing, even when error text then turns the run
        // into a failure.
        EXPECT_EQ(progress > 0, c.ok || c.error) << c.script;
    }
}

TEST(ZLibDll, RoundTripWrongPasswordDamagedAndMissing) {
    corvane::test::TempDir dir;
    fs::create_directories(dir.file("in/sub"));
    writeFile(dir.file("in/a.dat"), "alpha");
    writeFile(dir.file("in/b b.dat"), std::string(100000, 'b'));
    writeFile(dir.file("in/sub/c.dat"), "not packed");
    const std::string archive = dir.file("p.rar");
    auto packed = ArchivePackage(kProgramDir, true, dir.file("in/") + "*", archive);
    ASSERT_TRUE(packed.ok()) << packed.error();
    ASSERT_TRUE(*packed);
    EXPECT_EQ(readFile(archive).find("a.dat"), std::string::npos);  // names are encrypted

    auto unpacked = ArchivePackage(kProgramDir, false, dir.file("out"), archive);
    ASSERT_TRUE(unpacked.ok()) << unpacked.error();
    EXPECT_TRUE(*unpacked);
    EXPECT_EQ(readFile(dir.file("out/a.dat")), "alpha");
    EXPECT_EQ(readFile(dir.file("out/b b.dat")), std::string(100000, 'b'));
    EXPECT_FALSE(fs::exists(dir.file("out/sub")));
    EXPECT_FALSE(fs::exists(dir.file("out/c.dat")));

    RarArchiver wrong(kProgramDir);
    wrong.IsCompressFile = false;
    wrong.RARArchivePwd = "not-the-password";
    wrong.RARFileName = archive;
    wrong.RARExtractDir = dir.file("wrong");
    auto refused = wrong.execute();
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("密码错误"), std::string::npos) << refused.error();

    const std::string whole = readFile(archive);
    // Half of the archive cannot unpack; either an error or a false result is accepted.
    writeFile(dir.file("damaged.rar"), whole.substr(0, whole.size() / 2));
    auto damaged = ArchivePackage(kProgramDir, false, dir.file("d"), dir.file("damaged.rar"));
    EXPECT_FALSE(damaged.ok() && *damaged);

    // The pattern matches no file, so packing fails with the matching error text.
    auto nothing = ArchivePackage(kProgramDir, true, dir.file("empty/*"), dir.file("e.rar"));
    ASSERT_FALSE(nothing.ok());
    EXPECT_NE(nothing.error().find("找不到要压缩的文件"), std::string::npos);
}

TEST(ClearOrCopyFolder, DeletesReadOnlyTreesAndCopiesOverwriting) {
    corvane::test::TempDir dir;
    fs::create_directories(dir.file("src/sub"));
    writeFile(dir.file("src/a.txt"), "new");
    writeFile(dir.file("src/sub/b.txt"), "b");
    fs::create_directories(dir.file("dst"));
    writeFile(dir.file("dst/a.txt"), "old");
    // With 1 the source tree is copied into the target, replacing files of the same name.
    ClearOrCopyFolder(dir.file("src"), dir.file("dst"), 1);
    EXPECT_EQ(readFile(dir.file("dst/a.txt")), "new");
    EXPECT_EQ(readFile(dir.file("dst/sub/b.txt")), "b");

    fs::create_symlink(dir.file("dst"), dir.file("src/link"));
    fs::permissions(dir.file("src/sub/b.txt"), fs::perms::owner_read);
    // Without write permission on sub its file cannot simply be unlinked, so the clear has to cope
    // with a read-only tree.
    fs::permissions(dir.file("src/sub"), fs::perms::owner_read | fs::perms::owner_exec);
    // The blanks around the path are passed on purpose; the call still finds and removes the
    // folder.
    ClearOrCopyFolder(" " + dir.file("src") + " ", {}, 0);
    EXPECT_FALSE(fs::exists(dir.file("src")));
    EXPECT_TRUE(fs::exists(dir.file("dst/a.txt")));  // a link is removed, not followed
    // WithBackslash adds a trailing slash only when it is missing.
    EXPECT_EQ(WithBackslash("/a"), "/a/");
    EXPECT_EQ(WithBackslash("/a/"), "/a/");
}

namespace {

// The parent of a running process, or -1 once it is gone.
pid_t parentOf(const std::string &pid) {
    const std::string stat = readFile("/proc/" + pid + "/stat");
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t parent = -1;
    rest >> state >> parent;
    // A failed read, as when the process ended between listing and reading, leaves the stream
    // failed and gives -1.
    return rest ? parent : -1;
}

// Every command line and environment of this process and of the processes it started (children,
// their children and so on), as one text each. Other processes of the machine are no concern of
// this test: another user's archiver may well run with the same password.
std::vector<std::string> processTexts() {
    // One scan builds a map from parent to children; processes gone before their stat was read
    // gather under -1 and are never walked.
    std::map<pid_t, std::vector<pid_t>> children;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        // Only all-digit entries of /proc are processes.
        if (name.find_first_not_of("0123456789") == std::string::npos) {
            children[parentOf(name)].push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    std::vector<std::string> texts;
    // Depth-first walk starting at this process, taking each child list as its parent is visited.
    std::vector<pid_t> tree{::getpid()};
    while (!tree.empty()) {
        const pid_t pid = tree.back();
        tree.pop_back();
        const auto below = children.find(pid);
        if (below != children.end()) {
            tree.insert(tree.end(), below->second.begin(), below->second.end());
        }
        // An unreadable file, such as another user's environ, yields empty text and matches
        // nothing.
        for (const char *part : {"/cmdline", "/environ"}) {
            std::string text = readFile("/proc/" + std::to_string(pid) + part);
            // Arguments and variables are NUL-separated; spaces let one find span a whole line.
            std::replace(text.begin(), text.end(), '\0', ' ');
            texts.push_back(std::move(text));
        }
    }
    return texts;
}

}  // namespace

// While a large package is packed and unpacked, no process (ZLib.DLL or 7zz) carries the package
// password in its command line or environment: it travels through standard input.
TEST(ZLibDll, ThePasswordIsInNoProcessListWhilePackingAndUnpacking) {
    const auto settings = corvane::store::LoadSettings(kProgramDir + "Corvane.ini");
    ASSERT_TRUE(settings.ok());
    const std::string password = settings->packagePassword;
    // The password check below means something only for a tool that reads it from input.
    ASSERT_TRUE(ArchiverTakesPasswordOnInput(kProgramDir + "ZLib.DLL"));
    corvane::test::TempDir dir;
    fs::create_directories(dir.file("in"));
    {
        std::ofstream out(dir.file("in/big.dat"), std::ios::binary);
        // A fixed seed makes the 48 MB the same on every run; random data keeps the archiver busy
        // long enough to be sampled.
        std::mt19937_64 random(18);
        for (int i = 0; i < 6 * 1024 * 1024; ++i) {  // 48 MB that do not compress
            const std::uint64_t v = random();
            out.write(reinterpret_cast<const char *>(&v), sizeof v);
        }
    }
    const std::string archive = dir.file("big.rar");
    for (const bool pack : {true, false}) {
        std::atomic<bool> done{false};
        corvane::Result<bool> result = false;
        // The work runs on its own thread so this thread can poll /proc until done is set.
        std::thread run([&] {
            result = pack ? ArchivePackage(kProgramDir, true, dir.file("in/*"), archive)
                          : ArchivePackage(kProgramDir, false, dir.file("out"), archive);
            done = true;
        });
        int sightings = 0;  // looks at the process list that saw 7zz at work on the package
        bool leaked = false;
        while (!done) {
            for (const auto &text : processTexts()) {
                // A sighting proves the polling caught the archiver at work, so finding no
                // password is meaningful.
                if (text.find("7zz") != std::string::npos &&
                    text.find(archive) != std::string::npos) {
                    ++sightings;
                }
                leaked = leaked || text.find(password) != std::string::npos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        run.join();
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_TRUE(*result);
        EXPECT_GT(sightings, 0) << (pack ? "pack" : "unpack");
        EXPECT_FALSE(leaked) << (pack ? "pack" : "unpack");
    }
    // Unpacking ran after packing, so the restored file's size is compared with the original's.
    EXPECT_EQ(fs::file_size(dir.file("out/big.dat")), fs::file_size(dir.file("in/big.dat")));
}

// An archiver without the marker is taken for a genuine RAR tool: it gets RAR's command line with
// the password in it. One with the marker gets "-hp" alone and the password on its input.
TEST(RarArchiver, ThePasswordGoesOnTheCommandLineOnlyForAGenuineRarTool) {
    for (const bool ours : {false, true}) {
        corvane::test::TempDir dir;
        writeFile(dir.file("ZLib.DLL"),
                  std::string("#!/bin/sh\n") +
                      (ours ? std::string("# ") + kPasswordOnInputMarker + "\n" : "") +
                      "echo \"$@\" > \"$(dirname \"$0\")/args\"\n"
                      "head -n 1 > \"$(dirname \"$0\")/input\"\necho '100%'\n");
        fs::permissions(dir.file("ZLib.DLL"), fs::perms::owner_all);
        RarArchiver archiver(dir.path().string());
        archiver.RARArchivePwd = "Secret#1";
        archiver.RARFileName = dir.file("x.rar");
        archiver.SourceFiles = {dir.file("*")};
        auto result = archiver.execute();
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_TRUE(*result);
        const std::string args = readFile(dir.file("args"));
        // The password appears in the arguments only without the marker; "-hp " with a following
        // space is the bare switch used with the marker.
        EXPECT_EQ(args.find("Secret#1") != std::string::npos, !ours) << args;
        EXPECT_EQ(args.find("-hp ") != std::string::npos, ours) << args;
        EXPECT_EQ(readFile(dir.file("input")), ours ? "Secret#1\n" : "");
    }
}
