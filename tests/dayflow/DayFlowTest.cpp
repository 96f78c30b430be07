/*
 * Tests the desktop day flow around lot drawing. planCall and nextKey are checked on a hand-built
 * order. DrawBox draws with a witness or system seed and refuses once scoring has started. The
 * draw record PDF is read back through pdftotext. The scoring page lists candidates by draw number
 * and calls the room through CallTools into the room-screen records. The countdown panel is
 * carried to the room clock by RoomClockLink. Each prompter answer is queued before the action
 * that asks for it. The DayFlowTest fixture adds five candidates of subject A, with keys[i-1]
 * holding the key of 序号 i.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>

#include "desktop/dayflow/CallPlan.h"
#include "desktop/dayflow/CallTools.h"
#include "desktop/dayflow/DrawBox.h"
#include "desktop/dayflow/DrawRecord.h"
#include "desktop/scoring/CountdownPanel.h"
#include "desktop/scoring/ScoringPage.h"
#include "store/Draws.h"
#include "store/RoomScreens.h"
#include "tests/scoring/ScoringFixture.h"

namespace corvane::desktop::dayflow {
namespace {

using test::ScoringFixture;

TEST(CallPlanTest, NumbersAndTheNextThreeInInterviewOrder) {
    // Drawn subject: by draw number; one candidate added after the draw follows by 序号.
    const std::vector<scoring::CandidateEntry> ordered = {{"4", "k4", 1}, {"2", "k2", 2},
                                                          {"3", "k3", 3}, {"1", "k1", 4},
                                                          {"5", "k5", 5}, {"6", "k6", 0}};
    // The call number follows the position in the list, not the entry's third field: k6 has 0
    // there and still gets 6. next holds up to three following numbers, so k1 at 4 gets only 5 and
    // 6, and the last entry gets none.
    const struct {
        const char *key;
        int number;
        std::vector<int> next;
        const char *after;
    } cases[] = {
        {"k4", 1, {2, 3, 4}, "k2"},
        {"k1", 4, {5, 6}, "k5"},
        {"k6", 6, {}, ""},
    };
    for (const auto &c : cases) {
        const auto call = planCall(ordered, QString::fromLatin1(c.key));
        ASSERT_TRUE(call) << c.key;
        EXPECT_EQ(call->number, c.number) << c.key;
        EXPECT_EQ(call->next, c.next) << c.key;
        EXPECT_EQ(nextKey(ordered, QString::fromLatin1(c.key)), QString::fromLatin1(c.after));
    }
    // A key missing from the list gives no plan. nextKey of an empty key gives the first key, and
    // of an empty list gives an empty string.
    EXPECT_FALSE(planCall(ordered, QStringLiteral("none")));
    EXPECT_EQ(nextKey(ordered, {}), QStringLiteral("k4"));
    EXPECT_EQ(nextKey({}, {}), QString());
}

// Five candidates of subject A on an interview scored by totals.
class DayFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 1; i <= 5; ++i)
            keys.push_back(f.addCandidate("A", i, "考生" + std::to_string(i)));
    }
    // The first value() unwraps the read, the second the optional draw. Calling this before any
    // draw is stored throws and fails the test.
    store::draw::Draw stored() {
        return store::draw::ReadDraw(f.db.conn(), ScoringFixture::kCode, "A").value().value();
    }

    ScoringFixture f{{}, 3};
    std::vector<std::string> keys;
};

TEST_F(DayFlowTest, WitnessDrawAsksBeforeReplacingAndIsRefusedOnceScored) {
    DrawBox box(*f.state);
    box.reload();
    f.prompter.answerChoice(1);  // 见证人输入
    // The spaces are dropped: "12 34" is stored as seed "1234".
    f.prompter.answerText(QStringLiteral("12 34"));
    box.drawLots();
    EXPECT_EQ(stored().seed, "1234");
    EXPECT_EQ(stored().source, store::draw::kSourceWitness);
    EXPECT_TRUE(f.prompter.lastText().startsWith(QStringLiteral("抽签完成，种子 1234。")))
        << f.prompter.lastText().toStdString();
    // Under seed 1234 the draw gives number 1 to 序号 4. The ScoreEntry test relies on the same
    // order.
    EXPECT_TRUE(f.prompter.lastText().contains(QStringLiteral("1 号：序号 4  考生4")));
    EXPECT_TRUE(box.findChild<QLabel *>(QStringLiteral("DrawSummary"))->text().contains("1234"));

    // Letters for a seed, then a refused replacement: the first draw stays.
    f.prompter.clear();
    // The yes answers the replace question. The letters then stop the draw before anything is
    // replaced, as the later seed check shows.
    f.prompter.answerQuestion(true);
    f.prompter.answerChoice(1);
    f.prompter.answerText(QStringLiteral("12a4"));
    box.drawLots();
    EXPECT_EQ(f.prompter.lastText(), QStringLiteral("抽签种子只能由数字组成"));
    f.prompter.clear();
    // Answering no leaves a single message, which names the earlier draw's time from
    // stored().drawn along with its seed and source.
    f.prompter.answerQuestion(false);
    box.drawLots();
    ASSERT_EQ(f.prompter.texts().size(), 1);
    EXPECT_TRUE(
        f.prompter.texts()[0].contains(QStringLiteral("已于 %1 抽签（种子 1234，见证人输入）")
                                           .arg(QString::fromStdString(stored().drawn))))
        << f.prompter.texts()[0].toStdString();
    EXPECT_EQ(stored().seed, "1234");

    // The system's seed replaces it after the question.
    f.prompter.answerQuestion(true);
    f.prompter.answerChoice(0);
    box.drawLots();
    // A system seed is 24 characters long, unlike the witness's digits.
    EXPECT_EQ(stored().seed.size(), 24u);
    EXPECT_EQ(stored().source, store::draw::kSourceSystem);

    // One candidate with a 最后得分 (序号 3) is enough to refuse any further draw of the subject.
    f.db.exec("UPDATE 考生得分 SET 最后得分 = 80 WHERE 考生序号 = ?", {keys[2]});
    f.prompter.clear();
    box.drawLots();
    EXPECT_EQ(f.prompter.lastText(), QStringLiteral("科目“A”已有 1 名考生有评分，不能再抽签"));
}

TEST_F(DayFlowTest, RecordPdfCarriesTheDrawAndTheSignatureLines) {
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // Empty room text is not used here: "第3考场" and seed "20261214" must both appear in the record.
    ASSERT_TRUE(store::draw::DrawSubject(f.db.conn(), ScoringFixture::kCode, "A", "第3考场",
                                         "20261214", store::draw::kSourceWitness)
                    .ok());
    const QString path = f.state->programDir() + QStringLiteral("抽签记录.pdf");
    ASSERT_TRUE(WriteDrawRecordPdf(path, stored(), QStringLiteral("2026年公开招聘面试")).ok());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The record is written owner-only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    QProcess text;
    text.start(pdftotext, {QStringLiteral("-layout"), path, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(60'000));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    for (const char *expected :
         {"面试考生抽签记录", "2026年公开招聘面试", "第3考场", "20261214", "见证人输入",
          "Fisher-Yates/SHA-256-CTR/v1", "抽签号", "监督员签名", "见证人签名"})
        EXPECT_TRUE(out.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                               << out.toStdString();
    // The signature line appears twice in the record.
    EXPECT_EQ(out.count(QStringLiteral("见证人签名")), 2);
    // "20261214" over five: 序号 5 draws number 1 ... read in the record's rows.
    const auto d = stored();
    for (const auto &c : d.candidates) {
        // \b before the number keeps "1" from matching the tail of "11". Number, 序号 and name must
        // appear in that order, separated only by spaces.
        const QRegularExpression row(QStringLiteral("\\b%1\\s+%2\\s+%3")
                                         .arg(c.number)
                                         .arg(c.sequence)
                                         .arg(QString::fromStdString(c.name)));
        EXPECT_TRUE(out.contains(row)) << c.number << "\n" << out.toStdString();
    }
}

TEST_F(DayFlowTest, ScoreEntryListsByDrawAndCallsTheRoom) {
    ASSERT_TRUE(store::draw::DrawSubject(f.db.conn(), ScoringFixture::kCode, "A", "", "1234",
                                         store::draw::kSourceWitness)
                    .ok());
    // The room is set on the state before the page is built; the call records take it from there,
    // not from the draw.
    f.state->setRoom("第3考场");
    scoring::ScoringPage page(*f.state);
    auto *tools = new CallTools(*f.state, page);
    page.addTool(tools);
    page.pageShown();
    auto *subjects = page.findChild<QComboBox *>(QStringLiteral("ComboBox4"));
    subjects->setCurrentIndex(1);
    // setCurrentIndex alone does not emit activated in Qt, so the signal is sent by hand as a
    // user's choice would send it.
    emit subjects->activated(1);
    // "1234" over five: 序号 4, 2, 3, 1, 5.
    auto *candidates = page.findChild<QComboBox *>(QStringLiteral("ComboBox5"));
    QStringList shown;
    for (int i = 0; i < candidates->count(); ++i)
        shown << candidates->itemText(i);
    EXPECT_EQ(shown, (QStringList{"4", "2", "3", "1", "5"}));
    EXPECT_EQ(tools->findChild<QLabel *>(QStringLiteral("DrawNumberShown"))->text(),
              QStringLiteral("抽签号：1"));

    // The first call records number 1 with the next three, 2, 3 and 4.
    tools->callShown();
    auto calls = store::screens::LastCalls(f.db.conn(), std::nullopt).value();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].room, "第3考场");
    EXPECT_EQ(calls[0].number, 1);
    EXPECT_EQ(calls[0].next, (std::vector<int>{2, 3, 4}));

    // Each callNext shows the next candidate in draw order. For expected 3, shown[2] is "3", so
    // the key is keys[2] of 序号 3.
    for (int expected = 2; expected <= 5; ++expected) {
        tools->callNext();
        EXPECT_EQ(page.shownCandidateKey().toStdString(),
                  keys[std::size_t(shown[expected - 1].toInt() - 1)]);
        EXPECT_EQ(store::screens::LastCalls(f.db.conn(), std::nullopt).value()[0].number, expected);
    }
    EXPECT_EQ(store::screens::LastCalls(f.db.conn(), std::nullopt).value()[0].next.size(), 0u);
    f.prompter.clear();
    // Past the last candidate, callNext only shows a message.
    tools->callNext();
    EXPECT_EQ(f.prompter.lastText(), QStringLiteral("本科目已没有下一位考生。"));
}

TEST_F(DayFlowTest, CountdownIsCarriedToTheRoomClock) {
    scoring::CountdownPanel panel(f.state->programDir(), nullptr, &f.prompter);
    new RoomClockLink(*f.state, panel);
    // The box is in minutes: 2 becomes lengthS 120.
    panel.findChild<QSpinBox *>(QStringLiteral("SpinEdit3"))->setValue(2);
    auto *button = panel.findChild<QPushButton *>(QStringLiteral("BitBtn7"));
    button->click();
    auto clock = store::screens::ReadClock(f.db.conn(), "").value();
    EXPECT_EQ(clock.state, store::screens::ClockState::Running);
    EXPECT_EQ(clock.lengthS, 120);
    panel.tick();
    // Two ticks bring remaining time to 118 at most. The second click then stops the clock and
    // stores that remaining time.
    panel.tick();
    button->click();
    clock = store::screens::ReadClock(f.db.conn(), "").value();
    EXPECT_EQ(clock.state, store::screens::ClockState::Stopped);
    // What the desktop shows when stopped ("1分58秒", or less had the timer ticked meanwhile).
    const QString shown = panel.findChild<QLabel *>(QStringLiteral("Label15"))->text();
    const QRegularExpression parts(QStringLiteral("^(\\d+)分(\\d+)秒$"));
    const auto match = parts.match(shown);
    ASSERT_TRUE(match.hasMatch()) << shown.toStdString();
    EXPECT_EQ(clock.remainingS, match.captured(1).toInt() * 60 + match.captured(2).toInt());
    EXPECT_LE(clock.remainingS, 118);

    // A 1-minute run with an empty sound player must end without any prompt after 60 ticks.
    panel.findChild<QSpinBox *>(QStringLiteral("SpinEdit3"))->setValue(1);
    panel.setSoundPlayer({});
    button->click();
    for (int s = 0; s < 60; ++s)
        panel.tick();
    clock = store::screens::ReadClock(f.db.conn(), "").value();
    EXPECT_EQ(clock.state, store::screens::ClockState::Ended);
    EXPECT_TRUE(f.prompter.texts().isEmpty()) << f.prompter.texts().join('\n').toStdString();
    panel.stop();
}

}  // namespace
}  // namespace corvane::desktop::dayflow
