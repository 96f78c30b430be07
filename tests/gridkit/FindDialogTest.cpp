#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "gridkit/FindFilter.h"
#include "tests/gridkit/FindFilterFixture.h"

namespace corvane::test {
namespace {

const QString kNotFound = QStringLiteral("数据没找到，请重新输入条件");

class FindDialogTest : public FindFilterFixture {
protected:
    QDialog *open() {
        QDialog *dialog = gridkit::ShowFindDialog(*grid, prompter, m_window.get());
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }

    // Types the search into a fresh dialog and presses "下一个" until the search reports that
    // nothing more is found; returns the records visited and leaves the dialog open.
    std::vector<int> walk(QDialog *dialog, const QString &caption, const QString &text, bool whole,
                          bool caseSensitive) {
        child<QComboBox>(dialog, "edtCaption")->setCurrentText(caption);
        child<QLineEdit>(dialog, "edtName")->setText(text);
        child<QCheckBox>(dialog, "checkAll")->setChecked(whole);
        child<QCheckBox>(dialog, "chkUpCase")->setChecked(caseSensitive);
        std::vector<int> visited;
        for (int press = 0; press < 10 && prompter.shown().isEmpty(); ++press) {
            child<QPushButton>(dialog, "bbFindDown")->click();
            if (prompter.shown().isEmpty()) {
                visited.push_back(grid->currentRecord());
            }
        }
        return visited;
    }
};

TEST_F(FindDialogTest, OffersTheVisibleColumnsAndStartsOnAllData) {
    grid->setColumnVisible(grid->positionOfField(QStringLiteral("考试科目")), false);
    QDialog *dialog = open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("记录查找"));
    EXPECT_EQ(dialog->size(), QSize(425, 135));
    EXPECT_EQ(items(child<QComboBox>(dialog, "edtCaption")),
              QStringList({"序号", "姓名", "笔试成绩"}));
    auto *fields = child<QComboBox>(dialog, "edtField");
    EXPECT_EQ(items(fields), QStringList({"序号", "姓名", "笔试得分"}));
    EXPECT_FALSE(fields->isVisibleTo(dialog));
    EXPECT_EQ(child<QComboBox>(dialog, "edtDirection")->currentText(), QStringLiteral("全部数据"));
    EXPECT_TRUE(child<QLineEdit>(dialog, "edtName")->text().isEmpty());
    EXPECT_TRUE(child<QPushButton>(dialog, "bbFindDown")->isDefault());
}

// "下一个" walks through every match after the current record in dataset order; after the last
// one it reports that nothing was found and stays there.
TEST_F(FindDialogTest, NextWalksThroughTheMatches) {
    const struct {
        QString caption, text;
        bool whole, caseSensitive;
        std::vector<int> visited;
    } cases[] = {
        {"姓名", "王", false, false, {3}},       // row 0 is current, so the walk starts after it
        {"姓名", "王", true, false, {3}},        // one character as the whole value
        {"姓名", "wang", false, false, {1, 4}},  // small letters find capitals and mixed case
        {"姓名", "wang", false, true, {}},       // unless the case matters
        {"姓名", "Wang", true, false, {1}},      // whole value: "WANG li" is more than that
        {"姓名", "'", false, false, {5}},        // a quote is just a character
        {"笔试成绩", "5", false, false, {2}},    // numbers are searched as their text
        {"笔试成绩", "100", true, false, {1}},
    };
    for (const auto &c : cases) {
        grid->setCurrentRecord(0);
        prompter.clear();
        QDialog *dialog = open();
        const int before = c.visited.empty() ? 0 : c.visited.back();
        EXPECT_EQ(walk(dialog, c.caption, c.text, c.whole, c.caseSensitive), c.visited)
            << c.caption.toStdString() << " " << c.text.toStdString();
        EXPECT_EQ(prompter.texts(), QStringList{kNotFound});
        EXPECT_EQ(grid->currentRecord(), before) << "stays on the last match";
        EXPECT_TRUE(isOpen(dialog)) << "next keeps the dialog open";
        dialog->close();
    }
}

TEST_F(FindDialogTest, FindSearchesAllDataOrDownAndClosesOnAMatch) {
    grid->setCurrentRecord(3);
    QDialog *dialog = open();
    child<QComboBox>(dialog, "edtCaption")->setCurrentText(QStringLiteral("姓名"));
    child<QLineEdit>(dialog, "edtName")->setText(QStringLiteral("王"));
    child<QPushButton>(dialog, "bbFind")->click();
    EXPECT_EQ(grid->currentRecord(), 0) << "all data starts at the first record";
    EXPECT_FALSE(isOpen(dialog));

    grid->setCurrentRecord(3);
    dialog = open();
    child<QComboBox>(dialog, "edtCaption")->setCurrentText(QStringLiteral("姓名"));
    child<QComboBox>(dialog, "edtDirection")->setCurrentText(QStringLiteral("当前行向下"));
    child<QLineEdit>(dialog, "edtName")->setText(QStringLiteral("王"));
    child<QPushButton>(dialog, "bbFind")->click();
    EXPECT_EQ(prompter.texts(), QStringList{kNotFound}) << "nothing below the last 王";
    EXPECT_EQ(grid->currentRecord(), 3);
    EXPECT_TRUE(isOpen(dialog)) << "find closes only on a match";
}

TEST_F(FindDialogTest, EmptySearchTextOrEmptyGridDoesNothing) {
    prompter.expectNoMessages();
    QDialog *dialog = open();
    grid->setCurrentRecord(2);
    child<QPushButton>(dialog, "bbFind")->click();
    child<QPushButton>(dialog, "bbFindDown")->click();
    EXPECT_EQ(grid->currentRecord(), 2);
    EXPECT_TRUE(isOpen(dialog));
    dialog->close();

    grid->setRecordset(store::Recordset({{"姓名", "TEXT"}}, {}));
    EXPECT_EQ(gridkit::ShowFindDialog(*grid, prompter, m_window.get()), nullptr);
}

}  // namespace
}  // namespace corvane::test
