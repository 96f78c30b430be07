// The working folders of an export and an import against another local user (uid 65534) who
// watches the shared temporary folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "exchange/Packages.h"
#include "store/Recordset.h"
#include "tests/exchange/ExchangeFixture.h"

namespace fs = std::filesystem;
using namespace corvane::exchange;
using corvane::test::Room;

namespace {

const std::string kCode = "20240601090000";
constexpr uid_t kNobody = 65534;

void fillRoom(Room &a) {
    a.addInterview(kCode, "公务员面试");
    a.addJudges(kCode, 3);
    const auto k = a.addCandidate(kCode, "法律", 1, "张三", 70);
    a.addCandidate(kCode, "法律", 2, "李四", 80);
    a.score(kCode, k, {86.4, 85, 90});
    ASSERT_TRUE(StageExport(a.conn(), kCode, "法律").ok());
}

// Runs a program as uid/gid 65534 without supplementary groups; the exit code.
int runAsNobody(const std::vector<std::string> &args) {
    std::vector<std::string> all{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                 "--clear-groups"};
    all.insert(all.end(), args.begin(), args.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char *> argv;
        for (auto &a : all) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A folder of the room that every user may write into, sticky like /tmp.
std::string sharedTemp(Room &room) {
    fs::permissions(room.file(""),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const std::string shared = room.file("tmp");
    fs::create_directories(shared);
    ::chmod(shared.c_str(), 01777);
    return shared;
}

bool skipUnlessRoot() {
    return ::geteuid() != 0 || !fs::exists("/usr/bin/setpriv") || !fs::exists("/usr/bin/python3");
}

// Another user's program racing for the working folders: it takes every name it has seen in the
// shared folder as soon as the name is free, copies every file it can read from a folder it took
// into its loot, and puts its forged judges' scores in place of kgdf.dat there. Stopped (and
// waited for) when the guard goes.
class Attacker final {
public:
    Attacker(const std::string &shared, const std::string &loot, const std::string &forged)
        : m_stop(loot + "/stop") {
        static const char *kScript = R"PY(
import os, shutil, sys
parent, loot, forged = sys.argv[1:4]
stop = os.path.join(loot, 'stop')
seen, mine = set(), set()
while not os.path.exists(stop):
    try:
        seen.update(os.listdir(parent))
    except OSError:
        pass
    for n in seen - mine:
        try:
            os.mkdir(os.path.join(parent, n), 0o777)
            mine.add(n)
        except OSError:
            pass
    for n in mine:
        for root, dirs, files in os.walk(os.path.join(parent, n)):
            for f in files:
                src = os.path.join(root, f)
                try:
                    shutil.copy(src, os.path.join(loot, n + '_' + f))
                    if f == 'kgdf.dat':
                        shutil.copy(forged, src)
                except OSError:
                    pass
)PY";
        m_pid = ::fork();
        if (m_pid == 0) {
            const char *argv[] = {"/usr/bin/setpriv",
                                  "--reuid=65534",
                                  "--regid=65534",
                                  "--clear-groups",
                                  "/usr/bin/python3",
                                  "-c",
                                  kScript,
                                  shared.c_str(),
                                  loot.c_str(),
                                  forged.c_str(),
                                  nullptr};
            ::execv(argv[0], const_cast<char *const *>(argv));
            ::_exit(127);
        }
    }
    ~Attacker() {
        std::ofstream(m_stop) << "stop";
        if (m_pid > 0) {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    Attacker(const Attacker &) = delete;
    Attacker &operator=(const Attacker &) = delete;

private:
    std::string m_stop;
    pid_t m_pid = -1;
};

}  // namespace

// A working folder that another user made, or that others may write into, is refused: nothing
// is written into it, nothing unpacked, and it is left as it is.
TEST(PrivateFolders, ForeignOrOpenFoldersAreRefused) {
    if (skipUnlessRoot()) {
        GTEST_SKIP() << "needs root and setpriv to act as another user";
    }
    Room a;
    fillRoom(a);
    const std::string shared = sharedTemp(a);
    const std::string foreign = shared + "/Vitrel导出-1-foreign";
    ASSERT_EQ(runAsNobody({"/bin/mkdir", "-m", "777", foreign}), 0);
    const std::string open = shared + "/Vitrel导入-1-open";
    fs::create_directories(open);
    ::chmod(open.c_str(), 0777);

    for (const std::string &folder : {foreign, open}) {
        auto exported =
            ExportPackage(a.conn(), a.programDir(), kCode, "法律", folder, a.file("x.rar"));
        ASSERT_FALSE(exported.ok()) << folder;
        EXPECT_NE(exported.error().find("拒绝使用"), std::string::npos) << exported.error();
        EXPECT_TRUE(fs::is_empty(folder)) << folder;
        EXPECT_FALSE(fs::exists(a.file("x.rar")));
    }
    // An import refuses it in the same way.
    auto archive =
        ExportPackage(a.conn(), a.programDir(), kCode, "法律", a.file("own"), a.file("ok.rar"));
    ASSERT_TRUE(archive.ok() && archive->packed);
    EXPECT_FALSE(UnpackPackage(a.programDir(), a.file("ok.rar"), foreign).ok());
    EXPECT_TRUE(fs::is_empty(foreign));
    struct stat st {};
    ASSERT_EQ(::stat(foreign.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
}

// Package files are new files of this user only: 0600, and a link put in a file's place is
// never followed.
TEST(PrivateFolders, PackageFilesArePrivateAndNeverFollowLinks) {
    Room a;
    fillRoom(a);
    auto folder = MakePrivateFolder(a.file(""), "Vitrel导出-");
    ASSERT_TRUE(folder.ok());
    auto written = WritePackageFiles(a.conn(), kCode, "法律", *folder);
    ASSERT_TRUE(written.ok()) << written.error();
    for (const auto &e : fs::directory_iterator(*folder)) {
        EXPECT_EQ(e.status().permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << e.path();
    }
    const std::string victim = a.file("victim.txt");
    std::ofstream(victim) << "untouched";
    auto again = MakePrivateFolder(a.file(""), "Vitrel导出-");
    ASSERT_TRUE(again.ok());
    fs::create_symlink(victim, *again + "mspw.dat");
    EXPECT_FALSE(WritePackageFiles(a.conn(), kCode, "法律", *again).ok());
    std::ifstream in(victim);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "untouched");

    // What an export stopped in the middle left beside its archive goes at the next export.
    const std::string left = a.file(std::string(kPartialFolderPrefix) + "999999999-abcdef");
    fs::create_directories(left);
    std::ofstream(left + "/包.rar") << "half";
    auto out =
        ExportPackage(a.conn(), a.programDir(), kCode, "法律", a.file("work"), a.file("包.rar"));
    ASSERT_TRUE(out.ok() && out->packed);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_EQ(fs::status(a.file("包.rar")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// The race of the other user against exports and imports in the shared temporary folder: it
// never gets a package file, and never changes what an import stores.
TEST(PrivateFolders, AnotherUserRacingForTheFoldersGetsNothing) {
    if (skipUnlessRoot()) {
        GTEST_SKIP() << "needs root and setpriv to act as another user";
    }
    Room a;
    fillRoom(a);
    const std::string shared = sharedTemp(a);
    const std::string loot = a.file("loot");
    fs::create_directories(loot);
    ::chmod(loot.c_str(), 0777);
    // The forged judges' scores: every total 100.
    const std::string forged = a.file("forged.dat");
    {
        auto rs = a.conn().query("SELECT * FROM 考官打分");
        ASSERT_TRUE(rs.ok());
        std::vector<std::vector<corvane::store::Value>> rows;
        for (int r = 0; r < rs->recordCount(); ++r) {
            std::vector<corvane::store::Value> row;
            for (int c = 0; c < rs->fieldCount(); ++c) {
                row.push_back(c == rs->fieldIndex("面试总分") ? corvane::store::Value(100.0)
                                                              : rs->valueAt(r, c));
            }
            rows.push_back(row);
        }
        ASSERT_TRUE(corvane::store::Recordset(rs->columns(), rows).saveToFile(forged).ok());
        ::chmod(forged.c_str(), 0644);
    }
    std::vector<std::string> archives;
    {
        const Attacker attacker(shared, loot, forged);
        for (int n = 0; n < 5; ++n) {
            auto work = MakePrivateFolder(shared, "Vitrel导出-");
            ASSERT_TRUE(work.ok());
            const std::string archive = shared + "/包" + std::to_string(n) + ".rar";
            auto out = ExportPackage(a.conn(), a.programDir(), kCode, "法律", *work, archive);
            ASSERT_TRUE(out.ok() && out->packed) << (out.ok() ? "" : out.error());
            archives.push_back(archive);
        }
        for (const auto &archive : archives) {
            Room b;
            auto work = MakePrivateFolder(shared, "Vitrel导入-");
            ASSERT_TRUE(work.ok());
            ASSERT_TRUE(UnpackPackage(a.programDir(), archive, *work).ok());
            ASSERT_TRUE(LoadStagingList(b.conn(), *work).ok());
            auto out = ImportPackage(b.conn(), *work, ImportMode::ClearThenImport);
            ASSERT_TRUE(out.ok()) << out.error();
            EXPECT_EQ(b.text("SELECT 面试总分 FROM 考官打分 WHERE 评委序号 = 1"), "86.4");
            fs::remove_all(*work);
        }
    }
    std::vector<std::string> taken;
    for (const auto &e : fs::directory_iterator(loot)) {
        if (e.path().filename() != "stop") {
            taken.push_back(e.path().filename().string());
        }
    }
    EXPECT_TRUE(taken.empty()) << taken.front();
    for (const auto &archive : archives) {
        EXPECT_EQ(fs::status(archive).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
}
