/*
 * Exercises the store's database layer: creating and opening a file by password, refusing files
 * that are not the program's database, backing up committed data, type checks on numeric columns,
 * bound parameters, one-level transactions, batched statements, measuring server tables on
 * connecting, deletion of an interview reaching the tables that hold its rows, and reading the
 * settings file. Tests that need one backend skip on the other.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "store/Connection.h"
#include "store/Database.h"
#include "store/Settings.h"
#include "tests/support/TestDatabase.h"

namespace corvane::store {
namespace {

// rfind starting at position 0 can only match at the very start, so this is a prefix test that
// does not scan the rest of the string.
bool startsWith(const std::string &s, const std::string &prefix) {
    return s.rfind(prefix, 0) == 0;
}

TEST(Database, CreateOpensOnlyWithThePassword) {
    test::TempDir dir;
    const std::string path = dir.file("Data.mdb");
    ASSERT_TRUE(CreateDatabase(path, test::DatabasePassword()).ok());
    EXPECT_TRUE(Connection::open(path, test::DatabasePassword()).ok());

    // The password check fails with a fixed message, which is compared in full.
    auto wrong = Connection::open(path, "wrong");
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error(), "数据库口令不正确");

    // Creating over an existing file is refused rather than replacing it; only the start of the
    // message is compared.
    auto again = CreateDatabase(path, test::DatabasePassword());
    ASSERT_FALSE(again.ok());
    EXPECT_TRUE(startsWith(again.error(), "文件已存在"));
}

TEST(Database, FilesThatAreNotOurDatabaseAreRefusedWithAReason) {
    test::TempDir dir;
    { std::ofstream(dir.file("text.mdb")) << "not a database at all, just some text\n"; }
    {
        // A plain SQLite file holding an ordinary table, opened without the checks, stands for a
        // database of some other program.
        auto plain = Connection::openUnchecked(dir.file("plain.mdb"), true);
        ASSERT_TRUE(plain.ok());
        ASSERT_TRUE((*plain)->execute("CREATE TABLE t (a)").ok());
    }
    // Each of the three, text, a foreign database and a missing path, must fail with a non-empty
    // reason.
    for (const char *name : {"text.mdb", "plain.mdb", "missing.mdb"}) {
        auto conn = Connection::open(dir.file(name), test::DatabasePassword());
        ASSERT_FALSE(conn.ok()) << name;
        EXPECT_FALSE(conn.error().empty()) << name;
    }
}

TEST(Database, BackupCopiesALiveDatabase) {
    CORVANE_SKIP_ON_SERVER("a server database is backed up with pg_dump");
    test::TestDatabase db;
    db.exec("INSERT INTO 面试名称 VALUES ('20261213090000', '甲', 60, 40, '否', '平均分')");
    // The second row goes in inside this open transaction, so the backup runs while a write is
    // pending.
    ASSERT_TRUE(db.conn().beginTrans().ok());  // a writer holds the file meanwhile
    db.exec("INSERT INTO 面试名称 VALUES ('20261213090001', '乙', 60, 40, '否', '平均分')");
    test::TempDir dir;
    const std::string copy = dir.file("copy.mdb");
    ASSERT_TRUE(BackupDatabase(db.path, copy, test::DatabasePassword()).ok());
    ASSERT_TRUE(db.conn().commitTrans().ok());
    auto conn = Connection::open(copy, test::DatabasePassword());
    ASSERT_TRUE(conn.ok()) << conn.error();
    // Only the first, committed row reaches the copy.
    EXPECT_EQ((*conn)->scalar("SELECT count(*) FROM 面试名称")->toInt(),
              1);  // committed state only
    // The copy now exists, so a second backup to the same path fails.
    EXPECT_FALSE(BackupDatabase(db.path, copy, test::DatabasePassword()).ok());  // never overwrites
}

TEST(Connection, NumericColumnsRefuseTextThatIsNotANumber) {
    test::TestDatabase db;
    // Text that parses as a number is accepted into a numeric column and reads back as the same
    // number.
    EXPECT_TRUE(
        db.conn()
            .execute(
                "INSERT INTO 考官打分 (面试代号, 考生序号, 面试总分) VALUES ('a', 'b', '85.5')")
            .ok());
    EXPECT_EQ(db.text("SELECT 面试总分 FROM 考官打分"), "85.5");
    // A number followed by other characters is refused as a whole.
    EXPECT_FALSE(
        db.conn()
            .execute(
                "INSERT INTO 考官打分 (面试代号, 考生序号, 面试总分) VALUES ('a', 'b', '85/abc')")
            .ok());
    // A non-numeric value in an integer column is refused too.
    EXPECT_FALSE(
        db.conn()
            .execute("INSERT INTO 考官打分 (面试代号, 考生序号, 评委序号) VALUES ('a', 'b', 'x')")
            .ok());
}

TEST(Connection, ValuesAreBoundNotSpliced) {
    test::TestDatabase db;
    // Quotes, a statement separator, a comment marker and a percent sign would change the SQL if
    // pasted into it; reading back the exact text shows they went in as values.
    const std::string name = "面试\"; DROP TABLE 面试名称; --'%";
    db.exec("INSERT INTO 面试名称 (面试代号, 面试名称) VALUES (?, ?)", {"1", name});
    EXPECT_EQ(db.text("SELECT 面试名称 FROM 面试名称 WHERE 面试代号 = ?", {"1"}), name);
}

TEST(Connection, TransactionsAreOneLevelAndRollBack) {
    test::TestDatabase db;
    ASSERT_TRUE(db.conn().beginTrans().ok());
    // A nested begin is refused while one transaction is open.
    EXPECT_FALSE(db.conn().beginTrans().ok());
    db.exec("INSERT INTO 面试名称 (面试代号) VALUES ('1')");
    ASSERT_TRUE(db.conn().rollbackTrans().ok());
    EXPECT_EQ(db.text("SELECT count(*) FROM 面试名称"), "0");
    {
        // Transaction rolls back in its destructor when commit was never called.
        Transaction t(db.conn());
        ASSERT_TRUE(t.begin().ok());
        db.exec("INSERT INTO 面试名称 (面试代号) VALUES ('2')");
    }  // not committed: rolled back
    EXPECT_EQ(db.text("SELECT count(*) FROM 面试名称"), "0");
}

// Many runs of one statement: in order, every one of them (more than a server gets at once), and
// the first failure reported with the connection still usable afterwards.
TEST(Connection, ExecuteManyRunsEveryRowAndStopsAtTheFirstError) {
    test::TestDatabase db;
    std::vector<Params> inserts, ranks;
    // Row i gets key "k" + i and later rank i + 1, so k0 ranks 1 and k599 ranks 600.
    for (int i = 0; i < 600; ++i) {
        inserts.push_back({"M", "k" + std::to_string(i)});
        ranks.push_back({i + 1, "k" + std::to_string(i)});
    }
    ASSERT_TRUE(db.conn().beginTrans().ok());
    Status st =
        db.conn().executeMany("INSERT INTO 考生得分 (面试代号, 考生序号) VALUES (?, ?)", inserts);
    ASSERT_TRUE(st.ok()) << st.error();
    st = db.conn().executeMany("UPDATE 考生得分 SET 排名 = ? WHERE 考生序号 = ?", ranks);
    ASSERT_TRUE(st.ok()) << st.error();
    ASSERT_TRUE(db.conn().commitTrans().ok());
    // Every row's rank equals its key's number plus one only if every update in the batch ran
    // against its own row.
    EXPECT_EQ(db.text("SELECT count(*) FROM 考生得分 WHERE 排名 = CAST(substr(考生序号, 2) AS "
                      "INTEGER) + 1"),
              "600");

    ASSERT_TRUE(db.conn().beginTrans().ok());
    // The first row succeeds and the second puts text in an integer column and fails, so the batch
    // stops there.
    st = db.conn().executeMany("UPDATE 考生得分 SET 排名 = ? WHERE 考生序号 = ?",
                               {{0, "k1"}, {"第一", "k2"}, {0, "k3"}});
    EXPECT_FALSE(st.ok());
    EXPECT_NE(st.error().find("只能存放整数"), std::string::npos) << st.error();
    ASSERT_TRUE(db.conn().rollbackTrans().ok());
    // After the rollback k1 is back at 2 from the first batch, and whether or not the failed batch
    // reached it, k3 stays at 4.
    EXPECT_EQ(db.text("SELECT 排名 FROM 考生得分 WHERE 考生序号 = 'k1'"), "2");
    EXPECT_EQ(db.text("SELECT 排名 FROM 考生得分 WHERE 考生序号 = 'k3'"), "4");
    // Two values for a statement with one placeholder are refused, on the same connection the
    // failed batch ran on.
    EXPECT_FALSE(db.conn().executeMany("UPDATE 考生得分 SET 排名 = ?", {{1, 2}}).ok());
}

// A server guesses a subject of one candidate on a table it has never measured, and then
// compares every candidate with every other; a program connecting measures such tables.
TEST(Connection, ServerTablesFilledSinceTheDatabaseWasMadeAreMeasuredOnConnecting) {
    if (!test::OnServer()) {
        GTEST_SKIP() << "needs the test server (ctest -L postgres)";
    }
    test::TestDatabase db;
    // Fewer rows than make the server's own maintenance measure a table.
    for (int i = 0; i < 40; ++i) {
        db.exec(
            "INSERT INTO 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号) VALUES (?, 'M', "
            "'考生', '综合', ?)",
            {"k" + std::to_string(i), i});
    }
    const std::string measured =
        "SELECT CAST(reltuples AS bigint) FROM pg_class WHERE relname = '评委考生'";
    // -1 is what PostgreSQL reports for a table it has never analysed; after another program
    // connects it reports the 40 rows.
    EXPECT_EQ(db.text(measured), "-1");
    auto other = Connection::open(db.path, test::DatabasePassword());
    ASSERT_TRUE(other.ok()) << other.error();
    EXPECT_EQ(db.text(measured), "40");
}

TEST(Schema, DeletingAnInterviewLeavesNoRowOfIt) {
    test::TestDatabase db;
    // Each table gets one row per interview; tables that also need a key column get it filled in
    // the same insert.
    const char *tables[] = {"结构字段", "评委考生", "考生得分", "考官打分",
                            "结构得分", "提交记录", "导入导出"};
    for (const char *code : {"A", "B"}) {
        db.exec("INSERT INTO 面试名称 (面试代号) VALUES (?)", {code});
        for (const char *t : tables) {
            // Example: for 评委考生 and code A the insert is INSERT INTO 评委考生 (面试代号, 自动编号) VALUES (?,
            // ?) with A and A评委考生.
            const std::string extra =
                std::string(t) == "评委考生" ? ", 自动编号"
                : (std::string(t) == "考生得分" || std::string(t) == "考官打分" ||
                   std::string(t) == "结构得分")
                    ? ", 考生序号"
                    : "";
            db.exec(std::string("INSERT INTO ") + t + " (面试代号" + extra + ") VALUES (?" +
                        (extra.empty() ? "" : ", ?") + ")",
                    extra.empty() ? Params{code} : Params{code, std::string(code) + t});
        }
        db.exec("INSERT INTO 显示成绩 (面试代号, 考生代号) VALUES (?, 'k')", {code});
    }
    db.exec("DELETE FROM 面试名称 WHERE 面试代号 = 'A'");
    for (const char *t : tables) {
        EXPECT_EQ(db.text(std::string("SELECT count(*) FROM ") + t + " WHERE 面试代号 = 'A'"), "0")
            << t;
        EXPECT_EQ(db.text(std::string("SELECT count(*) FROM ") + t + " WHERE 面试代号 = 'B'"), "1")
            << t;
    }
    // This table also loses interview A's row, leaving only B's.
    EXPECT_EQ(db.text("SELECT count(*) FROM 显示成绩"), "1");
}

TEST(Settings, MissingFileOrKeyIsAnError) {
    test::TempDir dir;
    // A missing file is an error, not an empty set of settings.
    EXPECT_FALSE(LoadSettings(dir.file("none.ini")).ok());
    std::ofstream(dir.file("a.ini")) << "[security]\ndatabase_password = x y\n";
    // The space after the equals sign is dropped while the one inside the value stays.
    EXPECT_EQ(*ReadIniValue(dir.file("a.ini"), "security", "database_password"), "x y");
    EXPECT_FALSE(LoadSettings(dir.file("a.ini")).ok());  // package password missing
    std::ofstream(dir.file("b.ini")) << "[security]\ndatabase_password =\npackage_password = p\n";
    // A key present but left empty counts as missing, and the error names it.
    auto empty = LoadSettings(dir.file("b.ini"));
    ASSERT_FALSE(empty.ok());
    EXPECT_NE(empty.error().find("database_password"), std::string::npos) << empty.error();
}

// A key written twice in one section (a section added again below the template's own, as an
// operator appends one) stops the settings with a message naming it, instead of the first value
// being used silently; a section written twice with different keys is fine.
TEST(Settings, AKeyGivenTwiceIsAnErrorNotAChoice) {
    test::TempDir dir;
    const std::string head = "[security]\ndatabase_password=a\npackage_password=b\n";
    const std::string twiceSection = head + "[web]\nport=8080\n[web]\nlisten=127.0.0.1\n";
    std::ofstream(dir.file("ok.ini")) << twiceSection;
    // The same section opened twice is fine while its keys differ.
    EXPECT_TRUE(LoadSettings(dir.file("ok.ini")).ok());
    // Each case repeats one key, in a section given twice or twice in one section, even when the
    // first value is empty; the error must name the section and key as written in `named`.
    for (const auto &[text, named] :
         {std::pair{head + "[centre]\nroom=\n[web]\nport=1\n[centre]\nroom=第3考场\n",
                    "[centre] room"},
          {twiceSection + "[web]\nlisten = 0.0.0.0\n", "[web] listen"},
          {head + "[database]\nurl=\nurl=postgresql://a@b/c\n", "[database] url"}}) {
        std::ofstream(dir.file("twice.ini")) << text;
        auto loaded = LoadSettings(dir.file("twice.ini"));
        ASSERT_FALSE(loaded.ok()) << named;
        EXPECT_NE(loaded.error().find(named), std::string::npos) << loaded.error();
    }
}

}  // namespace
}  // namespace corvane::store
