// What the data layer leaves on disk and what it says when the engine or the system fails.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <span>

#include "store/Connection.h"
#include "store/Database.h"
#include "tests/support/TestDatabase.h"

namespace corvane::store {
namespace {

// The file's bytes, "<none>" when there is no file.
std::string contents(const std::string &path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        return "<none>";
    }
    std::string out(size, '\0');
    // Read in binary mode into a buffer of the exact size, so the comparison is byte for byte.
    std::ifstream(path, std::ios::binary).read(out.data(), static_cast<std::streamsize>(size));
    return out;
}

// Names of the directory's entries, compared before and after to spot any file left behind.
std::set<std::string> names(const std::filesystem::path &dir) {
    std::set<std::string> out;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        out.insert(entry.path().filename().string());
    }
    return out;
}

unsigned mode(const std::string &path) {
    struct stat st {};
    // A failed stat is reported here instead of passing silently as mode 0.
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

// A reason meant for the operator carries no English: no run of three Latin letters outside the
// file names it quotes (those under `folder`).
bool hasEnglish(std::string text, const std::string &folder) {
    // Each quoted path, up to the next space or parenthesis, is removed, and the search starts
    // again from the front because the erase shifts the text.
    for (auto at = text.find(folder); at != std::string::npos; at = text.find(folder)) {
        const auto end = text.find_first_of(" （）", at);
        text.erase(at, end == std::string::npos ? std::string::npos : end - at);
    }
    int run = 0;
    for (char c : text) {
        // Only ASCII letters extend a run; the bytes of Chinese characters are outside a-z and
        // A-Z, so they reset it.
        run = ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) ? run + 1 : 0;
        if (run >= 3) {
            return true;
        }
    }
    return false;
}

// A plain SQLite file in the engine's default rollback-journal mode, made without our layer.
void makeForeignDatabase(const std::string &path) {
    sqlite3 *db = nullptr;
    // The raw SQLite API makes a valid database that lacks the layer's password and tables.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t (a); INSERT INTO t VALUES (1);", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

TEST(Backup, RefusesAnythingButOurDatabaseWithItsPasswordAndChangesNothing) {
    test::TempDir dir;
    const std::string ours = dir.file("ours.mdb");
    // Made with a password other than test::DatabasePassword(), which the backup is given, so
    // opening it must fail.
    ASSERT_TRUE(CreateDatabase(ours, "another password").ok());
    std::ofstream(dir.file("empty.mdb"));
    std::ofstream(dir.file("text.mdb")) << "这不是数据库\n";
    makeForeignDatabase(dir.file("foreign.db"));
    struct Case {
        const char *what;
        std::string source;
    } const cases[] = {
        {"empty file", dir.file("empty.mdb")},
        {"text file", dir.file("text.mdb")},
        {"another program's database", dir.file("foreign.db")},
        {"our database with another password", ours},
        {"missing file", dir.file("missing.mdb")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::set<std::string> before = names(dir.path());
        const std::string bytes = contents(c.source);
        const std::string copy = dir.file("copy.mdb");
        // Every case writes to the same copy path, so a leftover copy from one case would also
        // show in the next.
        Status st = BackupDatabase(c.source, copy, test::DatabasePassword());
        ASSERT_FALSE(st.ok());
        EXPECT_FALSE(st.error().empty());
        EXPECT_FALSE(hasEnglish(st.error(), dir.path().string())) << st.error();
        EXPECT_EQ(names(dir.path()), before) << "a copy or journal file was left behind";
        EXPECT_TRUE(contents(c.source) == bytes) << "the source was changed";
    }
}

TEST(Files, DatabaseJournalsAndBackupsAreTheOwnersOnly) {
    // With umask 022, files would normally come out 0644, so 0600 shows that the layer sets the
    // mode itself.
    const mode_t old = ::umask(022);
    test::TempDir dir;
    const std::string path = dir.file("Data.mdb");
    ASSERT_TRUE(CreateDatabase(path, test::DatabasePassword()).ok());
    auto conn = Connection::open(path, test::DatabasePassword());
    ASSERT_TRUE(conn.ok()) << conn.error();
    ASSERT_TRUE((*conn)->execute("INSERT INTO 面试名称 (面试代号) VALUES ('1')").ok());
    ASSERT_TRUE(BackupDatabase(path, dir.file("backup.mdb"), test::DatabasePassword()).ok());
    ::umask(old);
    // conn is still open, so the -wal and -shm files are checked while they still exist.
    for (const char *name : {"Data.mdb", "Data.mdb-wal", "Data.mdb-shm", "backup.mdb"}) {
        EXPECT_EQ(mode(dir.file(name)), 0600u) << name;
    }
    // The program directory's settings file must be owner-only as well.
    EXPECT_EQ(mode(std::string(CORVANE_PROGRAM_DIR) + "/Corvane.ini"), 0600u);
}

// The engine's and the system's errors reach the operator as Chinese reasons.
// A second result row for the same candidate.
std::string duplicateKey(test::TestDatabase &db) {
    const std::string row = "INSERT INTO 考生得分 (面试代号, 考生序号) VALUES ('M', 'K')";
    // Inserting the same (面试代号, 考生序号) a second time breaks the key, and that second error is
    // returned.
    db.exec(row);
    return db.conn().execute(row).error();
}

TEST(Errors, EngineAndSystemErrorsAreGivenInChinese) {
    test::TestDatabase db;
    test::TempDir dir;
    std::ofstream(dir.file("text.mdb")) << "这不是数据库\n";
    struct Case {
        const char *what;
        std::function<std::string()> error;
        const char *expected;  // a part of the reason
    } const cases[] = {
        {"text in an integer column",
         [&] {
             return db.conn()
                 .execute(
                     "INSERT INTO 提交记录 (面试代号, 考生序号, 评委序号) VALUES ('1', "
                     "'2', 'x')")
                 .error();
         },
         "提交记录.评委序号"},
        {"missing folder", [&] { return Connection::open(dir.file("none/Data.mdb"), "p").error(); },
         "不存在"},
        {"folder instead of a file",
         [&] { return Connection::open(dir.path().string(), "p").error(); }, "文件夹"},
        {"write through a read-only connection",
         [&] {
             auto ro = Connection::openReadOnly(db.path, test::DatabasePassword());
             // If the read-only open itself fails, its error is checked instead.
             return ro ? (*ro)->execute("DELETE FROM 面试名称").error() : ro.error();
         },
         "只读"},
        {"create in a missing folder",
         [&] { return CreateDatabase(dir.file("none/Data.mdb"), "p").error(); }, "不存在"},
        {"unknown table", [&] { return db.conn().execute("DELETE FROM 无此表").error(); },
         "无此表"},
        {"duplicate key", [&] { return duplicateKey(db); },
         "数据重复：考生得分.面试代号, 考生得分.考生序号"},
    };
    // A server names no column for a refused value, and has no files.
    const Case serverCases[] = {
        {"text in an integer column",
         [&] {
             return db.conn()
                 .execute(
                     "INSERT INTO 提交记录 (面试代号, 考生序号, 评委序号) VALUES ('1', '2', ?)",
                     {"x"})
                 .error();
         },
         "只能存放整数"},
        {"write through a read-only connection",
         [&] {
             auto ro = Connection::openReadOnly(db.path, test::DatabasePassword());
             return ro ? (*ro)->execute("DELETE FROM 面试名称").error() : ro.error();
         },
         "只读"},
        {"unknown table", [&] { return db.conn().execute("DELETE FROM 无此表").error(); },
         "无此表"},
        {"duplicate key", [&] { return duplicateKey(db); },
         "数据重复：考生得分.面试代号, 考生得分.考生序号"},
    };
    // A server runs only the cases it can give, with the refused value bound as a parameter rather
    // than written into the SQL.
    for (const Case &c :
         test::OnServer() ? std::span<const Case>(serverCases) : std::span<const Case>(cases)) {
        SCOPED_TRACE(c.what);
        const std::string error = c.error();
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        // Paths under /tmp are removed before looking for English.
        EXPECT_FALSE(hasEnglish(error, "/tmp")) << error;
    }
}

TEST(Errors, AskingASuccessForItsErrorIsHarmless) {
    // error() on a success returns an empty string.
    EXPECT_EQ(Status{}.error(), "");
    EXPECT_EQ(Result<int>(5).error(), "");
    EXPECT_EQ(Result<int>(Error{"坏"}).error(), "坏");
}

// A long-lived connection keeps a bounded number of prepared statements, and a statement still
// being read is never dropped under its reader.
TEST(StatementCache, KeepsABoundedNumberOfStatements) {
    test::TestDatabase db;
    // This statement is stepped once and holds its first row while the cache fills.
    auto reading = db.conn().prepare("SELECT 1 UNION ALL SELECT 2");
    ASSERT_TRUE(reading.ok());
    ASSERT_TRUE((*reading)->step().value());
    // Three times the cache size of distinct SQL texts, each one a new cache entry.
    for (int i = 0; i < 3 * static_cast<int>(Connection::kStatementCacheSize); ++i) {
        ASSERT_EQ(db.text("SELECT " + std::to_string(i)), std::to_string(i));
        // The +1 allows for the statement still being read, which the cache may not drop.
        EXPECT_LE(db.conn().cachedStatementCount(), Connection::kStatementCacheSize + 1);
    }
    // The second row still arrives, so the statement being read was kept.
    EXPECT_TRUE((*reading)->step().value());
    EXPECT_EQ((*reading)->column(0).toInt(), 2);
}

}  // namespace
}  // namespace corvane::store

namespace corvane::store {
namespace {

// A server that refuses the connection, or a database password that does not match, is named in
// the operator's words and by the setting to check; the server's own words go to the log.
TEST(Errors, ServerRefusalsAreGivenInChineseWithTheOriginalInTheLog) {
    if (!test::OnServer()) {
        GTEST_SKIP() << "needs the test server (ctest -L postgres)";
    }
    test::TestDatabase db;
    std::string otherDatabase = db.path;
    // Replaces the database name between "@/" and "?", so "…@/x?y" becomes "…@/corvane_none?y".
    otherDatabase.replace(otherDatabase.find("@/") + 2,
                          otherDatabase.find('?') - otherDatabase.find("@/") - 2, "corvane_none");
    struct Case {
        const char *what;
        std::string location;
        std::string password;
        const char *expected;  // a part of the reason
        const char *original;  // libpq's words, in the log only ("" for none)
    } const cases[] = {
        {"wrong role password", db.path + "&password=wrong", test::DatabasePassword(),
         "数据库角色的口令不对", "password authentication failed"},
        {"no such database", otherDatabase, test::DatabasePassword(), "数据库不存在",
         "does not exist"},
        {"wrong database password", db.path, "wrong", "[security] database_password", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // stderr is captured to see what reached the log during the failed open.
        testing::internal::CaptureStderr();
        auto conn = Connection::open(c.location, c.password);
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_FALSE(conn.ok());
        const std::string &error = conn.error();
        // Searching from position 1 lets the prefix appear at the start but not a second time.
        EXPECT_EQ(error.find("链接错误：", 1), std::string::npos) << "one prefix: " << error;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        // None of the cases' wrong passwords may be echoed in the reason.
        EXPECT_EQ(error.find("wrong"), std::string::npos) << "a password shown: " << error;
        // An empty original means there are no library words to check in the log.
        if (*c.original != '\0') {
            EXPECT_EQ(error.find(c.original), std::string::npos) << error;
            EXPECT_NE(log.find(c.original), std::string::npos) << log;
        }
    }
}

}  // namespace
}  // namespace corvane::store
