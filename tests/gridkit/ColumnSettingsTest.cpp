/*
 * Drives the column-settings dialog through its named child controls, over the grid, ini path,
 * prompter and window that GridFixture provides. open() shows the dialog for a section and keeps
 * it in dialog, and control<T>() finds a child of that dialog by object name. The tests press the
 * named buttons, where BitBtn2 applies and BitBtn1 cancels, then inspect the grid's columns and
 * footers and the ini sections. Each test must open the dialog before touching a control, since
 * control() dereferences dialog.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include "gridkit/ColumnSettingsDialog.h"
#include "gridkit/GridIni.h"
#include "tests/gridkit/GridFixture.h"

namespace corvane::test {
namespace {

class ColumnSettingsTest : public GridFixture {
protected:
    // "S" is the default so tests can look for that section in the ini; passing an empty QString
    // selects the grid's default section.
    gridkit::TFrmColSelect *open(const QString &section = QStringLiteral("S")) {
        dialog = gridkit::ShowColumnSettings(*grid, section, ini, prompter, &window);
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }

    template <class T>
    T *control(const char *name) {
        // Looks the control up by object name and reports the name when it is absent, so a renamed
        // control is named in the failure.
        T *w = dialog->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    void click(const char *name) { control<QAbstractButton>(name)->click(); }
    QListWidget *list() { return control<QListWidget>("CLB"); }

    // Entries read "caption[field]", in the list's current order.
    QStringList entryTexts() {
        QStringList texts;
        for (int i = 0; i < list()->count(); ++i) {
            texts.append(list()->item(i)->text());
        }
        return texts;
    }

    // Replaced by each open(), so a test that opens twice works on the newer dialog.
    gridkit::TFrmColSelect *dialog = nullptr;
};

TEST_F(ColumnSettingsTest, OpensWithOneCheckedEntryPerColumnAndSaveTicked) {
    // A column hidden before opening shows up as an unchecked entry.
    grid->setColumnVisible(3, false);
    open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("表格设置"));
    EXPECT_EQ(dialog->size(), QSize(328, 437));
    EXPECT_TRUE(control<QCheckBox>("CheckBox1")->isChecked());
    EXPECT_EQ(entryTexts(), (QStringList{"考试科目[考试科目]", "姓名[姓名]", "笔试得分[笔试得分]",
                                         "备注[备注]"}));
    EXPECT_EQ(list()->item(3)->checkState(), Qt::Unchecked);
    EXPECT_EQ(control<QLineEdit>("EdtFieldTitle")->text(), QStringLiteral("考试科目"));
    EXPECT_FALSE(control<QComboBox>("EditSumField")->isEnabled());
    EXPECT_FALSE(control<QLineEdit>("EditSumValue")->isEnabled());
    EXPECT_TRUE(control<QLineEdit>("EdtFieldName")->isHidden());
    EXPECT_EQ(control<QToolButton>("SpeedButton6")->toolTip(), QStringLiteral("选择项置顶"));
    // Frozen columns go from 0 to the column count - 1.
    auto *upDown = control<QSpinBox>("UpDownFix");
    // With four columns the spin box caps at 3, and the frozen-column edit follows it.
    upDown->setValue(10);
    EXPECT_EQ(upDown->value(), 3);
    EXPECT_EQ(control<QLineEdit>("EdtFix")->text(), QStringLiteral("3"));
    click("BitBtn1");
    EXPECT_EQ(grid->frozenColumns(), 0);  // cancel applies nothing
}

TEST_F(ColumnSettingsTest, MovingEntriesReordersColumnsAndTheCheckDecidesVisibility) {
    open();
    // Starting from 考试科目, 姓名, 笔试得分, 备注: top moves 笔试得分 first, bottom moves 考试科目 last, down on the
    // last row does nothing, and up puts 姓名 above 笔试得分.
    list()->setCurrentRow(2);
    click("SpeedButton6");  // 置顶
    EXPECT_EQ(list()->currentRow(), 0);
    list()->setCurrentRow(1);
    click("SpeedButton7");  // 置底
    click("SpeedButton2");  // 下移 at the bottom: stays
    list()->setCurrentRow(1);
    click("SpeedButton1");  // 上移
    EXPECT_EQ(entryTexts(), (QStringList{"姓名[姓名]", "笔试得分[笔试得分]", "备注[备注]",
                                         "考试科目[考试科目]"}));
    // Unticking the entry now second hides grid column 1; the title and width edits go to the
    // selected entry 0.
    list()->item(1)->setCheckState(Qt::Unchecked);
    list()->setCurrentRow(0);
    control<QLineEdit>("EdtFieldTitle")->setText(QStringLiteral("考生姓名"));
    control<QLineEdit>("LabeledEdit1")->setText(QStringLiteral("123"));
    click("BitBtn2");
    EXPECT_EQ(captions(), (QStringList{"考生姓名", "笔试得分", "备注", "考试科目"}));
    EXPECT_EQ(grid->columnWidth(0), 123);
    EXPECT_FALSE(grid->isColumnVisible(1));
    // The save box is ticked on opening, so OK writes section "S".
    EXPECT_TRUE(gridkit::LayoutSectionExists(ini.toStdString(), "S"));
}

TEST_F(ColumnSettingsTest, ChoosingSumSelectsTheColumnsOwnFieldAndShowsTheFooter) {
    open();
    list()->setCurrentRow(2);
    auto *type = control<QComboBox>("CbxSumType");
    // Qt emits activated only for user choices, not for setCurrentIndex, so the test emits it to
    // run the dialog's handler.
    type->setCurrentIndex(5);
    emit type->activated(5);  // "合计值"
    EXPECT_TRUE(control<QCheckBox>("ChkSumList")->isChecked());
    EXPECT_TRUE(control<QComboBox>("EditSumField")->isEnabled());
    EXPECT_EQ(control<QComboBox>("EditSumField")->currentText(), QStringLiteral("笔试得分"));
    list()->setCurrentRow(0);
    type->setCurrentIndex(1);
    emit type->activated(1);  // "显示文字"
    control<QLineEdit>("EditSumValue")->setText(QStringLiteral("合计"));
    click("BitBtn2");
    EXPECT_EQ(grid->footerRowCount(), 1);
    // The sum footer shows the total of the column's own field; the text type shows the typed
    // text.
    EXPECT_EQ(grid->footerText(2), QStringLiteral("240.75"));
    EXPECT_EQ(grid->footerText(0), QStringLiteral("合计"));
}

TEST_F(ColumnSettingsTest, SaveAndRestoreTogetherApplyAndLeaveNoSection) {
    ASSERT_TRUE(gridkit::WriteLayoutSection(ini.toStdString(), "S", {{"(Default)", "20,1,18"}}));
    open();
    // With the restore box ticked along with save, OK still applies the columns but removes the
    // section written beforehand.
    control<QCheckBox>("CheckBox2")->setChecked(true);
    list()->item(0)->setCheckState(Qt::Unchecked);
    click("BitBtn2");
    EXPECT_FALSE(grid->isColumnVisible(0));
    EXPECT_FALSE(gridkit::LayoutSectionExists(ini.toStdString(), "S"));
    // With no section given, the grid's default section is written.
    open(QString());
    click("BitBtn2");
    EXPECT_TRUE(gridkit::LayoutSectionExists(ini.toStdString(), "TForm1$DBGridEh1"));
}

TEST_F(ColumnSettingsTest, AWidthThatIsNotAnIntegerKeepsTheDialogOpenAndAppliesNothing) {
    open();
    // The width does not parse, so no edit reaches the grid or the ini, yet the dialog's entry
    // keeps the typed caption.
    control<QLineEdit>("LabeledEdit1")->setText(QStringLiteral("12a"));
    control<QLineEdit>("EdtFieldTitle")->setText(QStringLiteral("新标题"));
    list()->item(1)->setCheckState(Qt::Unchecked);
    click("BitBtn2");
    EXPECT_EQ(prompter.lastText(), QStringLiteral("'12a' 不是一个有效的整形值"));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(grid->columnAt(0).caption, QStringLiteral("考试科目"));
    EXPECT_TRUE(grid->isColumnVisible(1));
    EXPECT_FALSE(gridkit::LayoutSectionExists(ini.toStdString(), "S"));
    EXPECT_EQ(dialog->entries().at(0).Caption, QStringLiteral("新标题"));
    // Closes the dialog that the failed OK left open.
    click("BitBtn1");
}

TEST_F(ColumnSettingsTest, SelectAllAndNone) {
    open();
    // btn1 unticks every entry and BitBtn3 ticks every entry, so OK then hides or shows all
    // columns.
    click("btn1");
    click("BitBtn2");
    for (int pos = 0; pos < grid->columnCount(); ++pos) {
        EXPECT_FALSE(grid->isColumnVisible(pos));
    }
    open();
    click("BitBtn3");
    click("BitBtn2");
    for (int pos = 0; pos < grid->columnCount(); ++pos) {
        EXPECT_TRUE(grid->isColumnVisible(pos));
    }
}

}  // namespace
}  // namespace corvane::test
