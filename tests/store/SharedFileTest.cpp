// One database file shared by several programs: opening, checking and copying it never costs a
// connection its locks, the file alone holds every commit once writers are idle, a file put in
// its place is neither written through old connections nor mixed with the old file, and backups
// succeed while others write.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "store/Connection.h"
#include "store/Database.h"
#include "tests/support/ProcLocks.h"
#include "tests/support/TestDatabase.h"

namespace corvane::store {
namespace {

using test::DatabasePassword;
using test::HoldsDatabaseLocks;
using test::TempDir;

std::unique_ptr<Connection> openOk(const std::string &path) {
    auto conn = Connection::open(path, DatabasePassword());
    EXPECT_TRUE(conn.ok()) << (conn ? "" : conn.error());
    return conn ? std::move(conn).value() : nullptr;
}

void addInterview(Connection &conn, const std::string &code) {
    ASSERT_TRUE(conn.execute("INSERT INTO 面试名称 VALUES (?, ?, 60, 40, '否', '平均分')",
                             {Value(code), Value("面试" + code)})
                    .ok());
}

// The interview codes a file holds, read by a plain engine connection of its own.
std::string codes(const std::string &path) {
    sqlite3 *db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT 面试代号 FROM 面试名称 ORDER BY 1", -1, &st, nullptr) ==
            SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                out +=
                    std::string(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))) + " ";
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

std::string integrity(const std::string &path) {
    auto conn = Connection::openReadOnly(path, DatabasePassword());
    if (!conn) {
        return conn.error();
    }
    auto v = (*conn)->scalar("PRAGMA integrity_check");
    return v ? v->toText() : v.error();
}

std::uintmax_t walSize(const std::string &path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path + "-wal", ec);
    return ec ? 0 : size;
}

// Every way the program opens, checks or copies the file keeps the locks of a connection that
// was open before.
TEST(SharedFile, OpeningCheckingAndCopyingKeepTheLocksOfOpenConnections) {
    TempDir dir;
    const std::string path = dir.file("Data.mdb");
    ASSERT_TRUE(CreateDatabase(path, DatabasePassword()).ok());
    auto held = openOk(path);
    ASSERT_TRUE(held->scalar("SELECT count(*) FROM 面试名称").ok());
    ASSERT_TRUE(HoldsDatabaseLocks(::getpid(), path));

    struct Step {
        const char *what;
        std::function<void()> run;
    };
    int n = 0;
    const std::vector<Step> steps{
        {"open", [&] { EXPECT_TRUE(openOk(path)->scalar("SELECT 1").ok()); }},
        {"open read only",
         [&] { EXPECT_TRUE(Connection::openReadOnly(path, DatabasePassword()).ok()); }},
        {"wrong password", [&] { EXPECT_FALSE(Connection::open(path, "falsch").ok()); }},
        {"backup",
         [&] {
             EXPECT_TRUE(BackupDatabase(path, dir.file("b" + std::to_string(++n) + ".mdb"),
                                        DatabasePassword())
                             .ok());
         }},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        EXPECT_TRUE(HoldsDatabaseLocks(::getpid(), path));
        addInterview(*held, std::string("K") + step.what);
    }
}

// Once a commit is done and nobody is in the way, the -wal holds nothing: a plain copy of the
// file alone has every row.
TEST(SharedFile, TheFileAloneHoldsEveryCommit) {
    TempDir dir;
    const std::string path = dir.file("Data.mdb");
    ASSERT_TRUE(CreateDatabase(path, DatabasePassword()).ok());
    auto a = openOk(path);
    auto b = openOk(path);
    addInterview(*a, "A1");
    Transaction t(*b);
    ASSERT_TRUE(t.begin().ok());
    addInterview(*b, "B1");
    ASSERT_TRUE(t.commit().ok());
    EXPECT_EQ(walSize(path), 0u);
    std::filesystem::copy_file(path, dir.file("copy.mdb"));
    EXPECT_EQ(codes(dir.file("copy.mdb")), "A1 B1 ");

    // A reader in the middle of its snapshot keeps the next commit in the -wal; the next settle
    // once it is done brings it into the file.
    sqlite3 *reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM 面试名称;", nullptr, nullptr, nullptr),
        SQLITE_OK);
    addInterview(*a, "A2");
    EXPECT_TRUE(a->settlePending());
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    EXPECT_TRUE(a->settle());
    EXPECT_EQ(walSize(path), 0u);
    std::filesystem::copy_file(path, dir.file("copy2.mdb"));
    EXPECT_EQ(codes(dir.file("copy2.mdb")), "A1 A2 B1 ");
}

// A file of the same layout copied over the path while connections are open: the old
// connections refuse, the new file keeps exactly its rows and the moved file exactly its own.
TEST(SharedFile, AReplacedFileIsNeitherWrittenThroughOldConnectionsNorMixedWithTheOld) {
    TempDir dir;
    const std::string path = dir.file("Data.mdb");
    const std::string other = dir.file("other.mdb");
    ASSERT_TRUE(CreateDatabase(path, DatabasePassword()).ok());
    ASSERT_TRUE(CreateDatabase(other, DatabasePassword()).ok());
    {
        auto o = openOk(other);
        for (int i = 0; i < 50; ++i) {
            addInterview(*o, "N" + std::to_string(100 + i));
        }
    }
    auto old = openOk(path);
    auto old2 = openOk(path);
    addInterview(*old, "O1");
    addInterview(*old2, "O2");

    std::filesystem::rename(path, dir.file("moved.mdb"));
    std::filesystem::copy_file(other, path);

    auto fresh = openOk(path);
    addInterview(*fresh, "N999");
    auto refused = old->execute("INSERT INTO 面试名称 VALUES ('O3', 'x', 60, 40, '否', '平均分')");
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("已被替换"), std::string::npos) << refused.error();
    EXPECT_FALSE(old2->beginTrans().ok());
    old.reset();
    old2.reset();  // closing them neither checkpoints into the old file nor drops fresh's locks
    EXPECT_TRUE(HoldsDatabaseLocks(::getpid(), path));
    addInterview(*fresh, "N998");
    fresh.reset();

    std::string expected;
    for (int i = 0; i < 50; ++i) {
        expected += "N" + std::to_string(100 + i) + " ";
    }
    EXPECT_EQ(codes(path), expected + "N998 N999 ");
    EXPECT_EQ(codes(dir.file("moved.mdb")), "O1 O2 ");
    EXPECT_EQ(integrity(path), "ok");
    EXPECT_EQ(integrity(dir.file("moved.mdb")), "ok");
}

// Backups of a file that four writers keep changing all succeed, and each copy is a sound
// database of this system.
TEST(SharedFileLong, BackupsSucceedUnderFourWriters) {
    TempDir dir;
    const std::string path = dir.file("Data.mdb");
    ASSERT_TRUE(CreateDatabase(path, DatabasePassword()).ok());
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&, w] {
            auto conn = Connection::open(path, DatabasePassword());
            if (!conn) {
                return;
            }
            for (int i = 0; !stop; ++i) {
                const std::string code = "W" + std::to_string(w) + "-" + std::to_string(i);
                if ((*conn)
                        ->execute("INSERT INTO 面试名称 VALUES (?, ?, 60, 40, '否', '平均分')",
                                  {Value(code), Value(code)})
                        .ok()) {
                    ++written;
                }
            }
        });
    }
    int failures = 0;
    const int runs = 300;
    for (int i = 0; i < runs; ++i) {
        const std::string copy = dir.file("b" + std::to_string(i) + ".mdb");
        Status st = BackupDatabase(path, copy, DatabasePassword());
        if (!st) {
            ++failures;
            ADD_FAILURE() << "backup " << i << ": " << st.error();
        } else if (i % 30 == 0) {
            EXPECT_EQ(integrity(copy), "ok");
        }
        std::filesystem::remove(copy);
    }
    stop = true;
    for (auto &t : writers) {
        t.join();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(written.load(), 0);
}

}  // namespace
}  // namespace corvane::store
