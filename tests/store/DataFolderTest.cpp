// Where the programs keep their data, and the settings file a new data folder gets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "store/Database.h"
#include "store/ProgramDir.h"
#include "store/Settings.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace corvane;
using store::DataFolder;

namespace {

// Sets or clears an environment variable for one test, restoring it afterwards.
class ScopedEnv final {
public:
    ScopedEnv(const char *name, const char *value) : m_name(name) {
        if (const char *old = std::getenv(name)) {
            m_old = old;
        }
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    std::optional<std::string> m_old;
};

void write(const std::string &path, const std::string &text) {
    std::ofstream(path) << text;
}

std::string read(const std::string &path) {
    std::ostringstream s;
    s << std::ifstream(path).rdbuf();
    return s.str();
}

unsigned mode(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777u) : 0u;
}

const char *const kTemplate =
    "; template\n[security]\ndatabase_password=TemplatePw\npackage_password=PackPw\n"
    "[web]\nport=8080\n";

}  // namespace

// The order: --dir, $CORVANE_DATA_DIR, a writable program directory holding Corvane.ini, the
// user's data folder.
TEST(DataFolder, ChoosesInOrder) {
    test::TempDir tmp;
    const std::string program = tmp.file("prog") + "/";
    const std::string bare = tmp.file("bare") + "/";  // programs without settings: installed
    fs::create_directories(program);
    fs::create_directories(bare);
    write(program + "Corvane.ini", kTemplate);
    const std::string home = tmp.path().string();
    ScopedEnv homeEnv("HOME", home.c_str());
    struct Case {
        const char *option;
        const char *env;
        const char *xdg;
        std::string programDir;
        std::string path;
        DataFolder::Source source;
    };
    const std::string xdg = tmp.file("xdg");
    const Case cases[] = {
        {"/srv/room1", "/env", nullptr, program, "/srv/room1/", DataFolder::Source::Option},
        {"", "/env/dir", nullptr, program, "/env/dir/", DataFolder::Source::Environment},
        {"", nullptr, nullptr, program, program, DataFolder::Source::ProgramDir},
        {"", "", nullptr, program, program, DataFolder::Source::ProgramDir},
        {"", nullptr, nullptr, bare, home + "/.local/share/Corvane/", DataFolder::Source::UserData},
        {"", nullptr, xdg.c_str(), bare, xdg + "/Corvane/", DataFolder::Source::UserData},
        // A relative $XDG_DATA_HOME is ignored, as the base directory rules say.
        {"", nullptr, "rel", bare, home + "/.local/share/Corvane/", DataFolder::Source::UserData},
    };
    for (const Case &c : cases) {
        ScopedEnv dataEnv(store::kDataDirVariable, c.env);
        ScopedEnv xdgEnv("XDG_DATA_HOME", c.xdg);
        auto folder = store::FindDataFolder(c.option, c.programDir);
        ASSERT_TRUE(folder.ok()) << folder.error();
        EXPECT_EQ(folder->path, c.path) << c.option << " " << (c.env ? c.env : "-");
        EXPECT_EQ(folder->source, c.source) << c.path;
    }
}

TEST(DataFolder, ReadOnlyProgramDirectoryAndRelativeOption) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    test::TempDir tmp;
    const std::string program = tmp.file("prog") + "/";
    fs::create_directories(program);
    write(program + "Corvane.ini", kTemplate);
    fs::permissions(program, fs::perms::owner_read | fs::perms::owner_exec);
    ScopedEnv dataEnv(store::kDataDirVariable, nullptr);
    ScopedEnv xdgEnv("XDG_DATA_HOME", tmp.file("xdg").c_str());
    auto folder = store::FindDataFolder("", program);
    fs::permissions(program, fs::perms::owner_all);
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(folder->path, tmp.file("xdg") + "/Corvane/");

    auto relative = store::FindDataFolder("room/../data", program);
    ASSERT_TRUE(relative.ok());
    EXPECT_EQ(relative->path, (fs::current_path() / "data").string() + "/");
}

TEST(DataFolder, NoHomeIsAnError) {
    ScopedEnv dataEnv(store::kDataDirVariable, nullptr);
    ScopedEnv xdgEnv("XDG_DATA_HOME", nullptr);
    ScopedEnv homeEnv("HOME", nullptr);
    auto folder = store::FindDataFolder("", "/nonexistent/bin/");
    ASSERT_FALSE(folder.ok());
    EXPECT_NE(folder.error().find("--dir"), std::string::npos);
}

// A new data folder gets the template's settings with a database password of its own, readable
// by the owner only; every new folder gets a different one.
TEST(DataFolder, NewFolderGetsSettingsWithFreshPassword) {
    test::TempDir tmp;
    write(tmp.file("template.ini"), kTemplate);
    const std::string a = tmp.file("a/Corvane");
    const std::string b = tmp.file("b");
    ASSERT_TRUE(store::PrepareDataFolder(a, tmp.file("template.ini")).ok());
    ASSERT_TRUE(store::PrepareDataFolder(b, tmp.file("template.ini")).ok());
    EXPECT_EQ(mode(a), 0700u);
    EXPECT_EQ(mode(a + "/Corvane.ini"), 0600u);
    auto sa = store::LoadSettings(a + "/Corvane.ini");
    auto sb = store::LoadSettings(b + "/Corvane.ini");
    ASSERT_TRUE(sa.ok() && sb.ok());
    EXPECT_NE(sa->databasePassword, "TemplatePw");
    EXPECT_GE(sa->databasePassword.size(), 20u);
    EXPECT_NE(sa->databasePassword, sb->databasePassword);
    EXPECT_EQ(sa->packagePassword, "PackPw");  // packages move between rooms: the same everywhere
    EXPECT_EQ(store::ReadIniValue(a + "/Corvane.ini", "web", "port").value(), "8080");
    EXPECT_TRUE(read(a + "/Corvane.ini").starts_with("; template\n"));
    // Nothing but the settings file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(a), fs::directory_iterator()), 1);

    // The fresh password opens the database made with it.
    ASSERT_TRUE(store::CreateDatabase(a + "/Data.mdb", sa->databasePassword).ok());
    EXPECT_TRUE(store::OpenDatabase(a + "/Data.mdb", sa->databasePassword).ok());
}

// A folder that already holds settings keeps them; one that holds only a database keeps the
// template's password, with which that database was made.
TEST(DataFolder, ExistingFilesAreKept) {
    test::TempDir tmp;
    write(tmp.file("template.ini"), kTemplate);
    const std::string kept = tmp.file("kept");
    fs::create_directories(kept);
    write(kept + "/Corvane.ini", "[security]\ndatabase_password=Mine\npackage_password=P\n");
    ASSERT_TRUE(store::PrepareDataFolder(kept, tmp.file("template.ini")).ok());
    EXPECT_EQ(read(kept + "/Corvane.ini"),
              "[security]\ndatabase_password=Mine\npackage_password=P\n");

    const std::string withDb = tmp.file("withdb");
    fs::create_directories(withDb);
    ASSERT_TRUE(store::CreateDatabase(withDb + "/Data.mdb", "TemplatePw").ok());
    ASSERT_TRUE(store::PrepareDataFolder(withDb, tmp.file("template.ini")).ok());
    EXPECT_EQ(store::LoadSettings(withDb + "/Corvane.ini")->databasePassword, "TemplatePw");

    const auto missing = store::PrepareDataFolder(tmp.file("none"), tmp.file("nothing.ini"));
    ASSERT_FALSE(missing.ok());
    EXPECT_FALSE(fs::exists(tmp.file("none/Corvane.ini")));
}

// Programs in <prefix>/bin and the library in <prefix>/lib/corvane find the template installed
// in <prefix>/share/corvane; a program directory serves as its own.
TEST(DataFolder, FindsTheSettingsTemplate) {
    if (fs::exists("/etc/corvane/Corvane.ini")) {
        GTEST_SKIP() << "this machine has a site template";
    }
    test::TempDir tmp;
    const std::string prefix = tmp.path().string();
    fs::create_directories(prefix + "/bin");
    fs::create_directories(prefix + "/lib/corvane");
    EXPECT_EQ(store::SettingsTemplate(prefix + "/bin/"), "");
    fs::create_directories(prefix + "/share/corvane");
    write(prefix + "/share/corvane/Corvane.ini", kTemplate);
    EXPECT_EQ(store::SettingsTemplate(prefix + "/bin/"), prefix + "/share/corvane/Corvane.ini");
    EXPECT_EQ(store::SettingsTemplate(prefix + "/lib/corvane/"),
              prefix + "/share/corvane/Corvane.ini");
    const std::string program = tmp.file("copy");
    fs::create_directories(program);
    write(program + "/Corvane.ini", kTemplate);
    EXPECT_EQ(store::SettingsTemplate(program), program + "/Corvane.ini");
}
