#include <gtest/gtest.h>

#include "store/Query.h"
#include "store/Recordset.h"
#include "tests/support/TestDatabase.h"

namespace corvane::store {
namespace {

class RecordsetTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char *rows[][4] = {{"k1", "数学", "3", "王五"},
                                 {"k2", "语文", "1", "张三"},
                                 {"k3", "数学", "2", "李四"},
                                 {"k4", "语文", "2", "赵六"}};
        for (const auto &r : rows) {
            db.exec(
                "INSERT INTO 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号, 姓名) VALUES (?, "
                "'M', '考生', ?, ?, ?)",
                {r[0], r[1], std::stoi(r[2]), r[3]});
        }
    }
    std::vector<std::string> column(Recordset &rs, const std::string &name) {
        std::vector<std::string> out;
        for (rs.first(); !rs.eof(); rs.next()) {
            out.push_back(rs.text(name));
        }
        return out;
    }
    test::TestDatabase db;
};

TEST_F(RecordsetTest, FieldsByNameAndPositionAndNavigation) {
    auto rs = db.conn().query("SELECT 自动编号, 序号 FROM 评委考生 ORDER BY 自动编号");
    ASSERT_TRUE(rs.ok());
    EXPECT_EQ(rs->recordCount(), 4);
    EXPECT_EQ(rs->fieldCount(), 2);
    EXPECT_EQ(rs->field(0).toText(), "k1");
    EXPECT_EQ(rs->integer("序号"), 3);
    rs->last();
    EXPECT_EQ(rs->text("自动编号"), "k4");
    rs->next();
    EXPECT_TRUE(rs->eof());
    EXPECT_FALSE(rs->edit().ok());  // a query over expressions is read only
}

TEST_F(RecordsetTest, SortAndFilterAreClientSide) {
    auto rs = db.conn().query("SELECT * FROM 评委考生");
    ASSERT_TRUE(rs.ok());
    ASSERT_TRUE(rs->sort("考试科目,序号 DESC").ok());
    EXPECT_EQ(column(*rs, "自动编号"), (std::vector<std::string>{"k1", "k3", "k4", "k2"}));
    EXPECT_FALSE(rs->sort("没有的列").ok());
    rs->setFilter([](const std::vector<Value> &row) { return row[3].toText() == "语文"; });
    EXPECT_EQ(rs->recordCount(), 2);
    EXPECT_EQ(column(*rs, "自动编号"), (std::vector<std::string>{"k4", "k2"}));
}

TEST_F(RecordsetTest, LocateByOneOrSeveralColumns) {
    auto rs = db.conn().query("SELECT * FROM 评委考生 ORDER BY 自动编号");
    ASSERT_TRUE(rs->locate({"考试科目", "序号"}, {"语文", 2}));
    EXPECT_EQ(rs->text("姓名"), "赵六");
    EXPECT_TRUE(rs->locate("姓名", "李四"));
    EXPECT_EQ(rs->text("自动编号"), "k3");
    EXPECT_FALSE(rs->locate({"考试科目", "序号"}, {"语文", 3}));
}

TEST_F(RecordsetTest, EditsInsertsAndDeletesAreWrittenBack) {
    auto rs = db.conn().openTable("评委考生", "面试代号 = ?", {"M"}, "自动编号");
    ASSERT_TRUE(rs.ok());
    ASSERT_TRUE(rs->locate("自动编号", "k2"));
    ASSERT_TRUE(rs->setField("姓名", "张\"三'").ok());
    ASSERT_TRUE(rs->setField("面试得分", "85.50").ok());
    ASSERT_TRUE(rs->post().ok());
    EXPECT_EQ(rs->text("面试得分"), "85.5");  // the snapshot holds what the table stored
    EXPECT_EQ(db.text("SELECT 姓名 FROM 评委考生 WHERE 自动编号 = 'k2'"), "张\"三'");

    ASSERT_TRUE(rs->insert().ok());
    ASSERT_TRUE(rs->setField("自动编号", "k5").ok());
    ASSERT_TRUE(rs->setField("面试代号", "M").ok());
    ASSERT_TRUE(rs->post().ok());
    EXPECT_EQ(rs->recordCount(), 5);

    ASSERT_TRUE(rs->locate("自动编号", "k1"));
    ASSERT_TRUE(rs->remove().ok());
    EXPECT_EQ(rs->recordCount(), 4);
    auto keys = db.conn().query("SELECT 自动编号 FROM 评委考生 ORDER BY 1");
    ASSERT_TRUE(keys.ok());
    std::string joined;
    for (keys->first(); !keys->eof(); keys->next()) {
        joined += (joined.empty() ? "" : ",") + keys->text("自动编号");
    }
    EXPECT_EQ(joined, "k2,k3,k4,k5");

    ASSERT_TRUE(rs->locate("自动编号", "k3"));
    ASSERT_TRUE(rs->setField("面试得分", "85/abc").ok());
    EXPECT_FALSE(rs->post().ok());  // the table refuses it; the row stays as stored
    rs->cancel();
    EXPECT_EQ(
        db.text(
            "SELECT coalesce(CAST(面试得分 AS TEXT), 'null') FROM 评委考生 WHERE 自动编号 = 'k3'"),
        "null");
}

TEST_F(RecordsetTest, SavedFileKeepsNamesTypesAndValues) {
    db.exec(
        "INSERT INTO 考生得分 (面试代号, 考生序号, 最后得分, 排名) VALUES ('M', 'k1', 85.5, 2)");
    auto rs = db.conn().openTable("考生得分");
    ASSERT_TRUE(rs.ok());
    test::TempDir dir;
    ASSERT_TRUE(rs->saveToFile(dir.file("ksdf.dat")).ok());
    auto loaded = Recordset::loadFromFile(dir.file("ksdf.dat"));
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    ASSERT_EQ(loaded->fieldCount(), rs->fieldCount());
    for (int c = 0; c < rs->fieldCount(); ++c) {
        EXPECT_EQ(loaded->columns()[static_cast<std::size_t>(c)].name,
                  rs->columns()[static_cast<std::size_t>(c)].name);
        EXPECT_EQ(loaded->columns()[static_cast<std::size_t>(c)].type,
                  rs->columns()[static_cast<std::size_t>(c)].type);
        EXPECT_EQ(loaded->valueAt(0, c), rs->valueAt(0, c)) << c;
    }
    EXPECT_TRUE(loaded->field("最后得分").isReal());
    EXPECT_TRUE(loaded->field("笔试得分").isNull());
    EXPECT_FALSE(Recordset::loadFromFile(dir.file("missing.dat")).ok());
}

TEST_F(RecordsetTest, RunSqlWithEmptyTextLeavesTheQueryAlone) {
    Query dataTemp(&db.conn());
    auto opened = RunSql(dataTemp, "SELECT * FROM 评委考生", false);
    ASSERT_TRUE(opened.ok() && *opened);
    auto empty = RunSql(dataTemp, "", true);
    ASSERT_TRUE(empty.ok());
    EXPECT_FALSE(*empty);
    EXPECT_TRUE(dataTemp.isOpen());
    EXPECT_EQ(dataTemp->recordCount(), 4);
    EXPECT_FALSE(RunSql(dataTemp, "SELECT * FROM 没有的表", false).ok());
}

}  // namespace
}  // namespace corvane::store
