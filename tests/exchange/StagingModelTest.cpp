#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "desktop/exchange/StagingModel.h"
#include "exchange/Packages.h"
#include "tests/exchange/ExchangeFixture.h"

using corvane::desktop::exchange::StagingModel;
using corvane::test::Room;

namespace {

const std::string kCode = "20240601090000";

// The staging grid under Qt's model checker through everything the page does with it: opening,
// editing, a refused edit, deleting, reopening and closing. Each edit reaches the table at once.
TEST(StagingModel, KeepsTheModelContractWhileEditsGoToTheTable) {
    Room room;
    room.addInterview(kCode, "2024年面试");
    room.addCandidate(kCode, "法律", 1, "张三");
    room.addCandidate(kCode, "法律", 2, "李四");
    ASSERT_TRUE(corvane::exchange::StageExport(room.conn(), kCode, "法律").ok());

    StagingModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy refused(&model, &StagingModel::changeRefused);
    ASSERT_TRUE(model.open(&room.conn()).isEmpty());
    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("姓名"));
    EXPECT_EQ(model.data(model.index(1, 3)).toString(), QStringLiteral("李四"));

    EXPECT_TRUE(model.setData(model.index(0, 3), QStringLiteral(" 王五 ")));
    EXPECT_TRUE(model.setData(model.index(1, 2), QStringLiteral("7")));
    EXPECT_EQ(
        room.rows("导入导出", {}, {"自动编号", "面试代号", "面试名称", "考生序号", "考试科目"}),
        (std::vector<std::string>{"1|王五|", "7|李四|"}));

    // 序号 takes whole numbers only: the refusal is reported and neither the grid nor the table
    // changes.
    EXPECT_FALSE(model.setData(model.index(1, 2), QStringLiteral("七")));
    EXPECT_EQ(refused.count(), 1);
    EXPECT_EQ(model.data(model.index(1, 2)).toString(), QStringLiteral("7"));
    EXPECT_EQ(room.count("SELECT 序号 FROM 导入导出 WHERE 姓名 = '李四'"), 7);

    EXPECT_TRUE(model.deleteRow(0).isEmpty());
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(room.count("SELECT COUNT(*) FROM 导入导出"), 1);

    ASSERT_TRUE(model.open(&room.conn()).isEmpty());
    EXPECT_EQ(model.data(model.index(0, 3)).toString(), QStringLiteral("李四"));
    model.close();
    EXPECT_FALSE(model.isOpen());
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.setData(model.index(0, 3), QStringLiteral("赵六")));
}

}  // namespace
