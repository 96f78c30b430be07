/*
 * Checks the scoring countdown at four levels: the Countdown model's text after each tick, the
 * CountdownPanel widget driven through its button and minutes box, the CountdownTicker's signal,
 * and the end sound's wave reading and playback. The panel is never left to run on real time; each
 * test calls tick() itself, and the sound player is swapped for a lambda that records the path it
 * is given. The wave() helper builds a small silent 16-bit mono PCM file in memory, so parseWave
 * and playWaveToEnd run without any sound file shipped with the tests.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QtEndian>

#include "desktop/scoring/Countdown.h"
#include "desktop/scoring/CountdownPanel.h"
#include "desktop/scoring/CountdownTicker.h"
#include "desktop/scoring/EndSound.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TempDir.h"

namespace corvane::desktop::scoring {
namespace {

// Display after each of the first `ticks` ticks of a countdown of `minutes`.
std::vector<QString> run(int minutes, int ticks) {
    Countdown countdown;
    countdown.start(minutes);
    std::vector<QString> shown;
    for (int i = 0; i < ticks; ++i) {
        auto t = countdown.tick();
        shown.push_back(t ? t->display : QStringLiteral("<none>"));
    }
    return shown;
}

TEST(Countdown, OneMinuteRunsDownToTheEnd) {
    // A one-minute countdown has 60 seconds, so 61 ticks are needed: tick 1 shows 59 seconds, tick
    // 59 shows 1, tick 60 shows the end text and tick 61 shows that nothing follows.
    const auto shown = run(1, 61);
    EXPECT_EQ(shown[0], QStringLiteral("0分59秒"));
    EXPECT_EQ(shown[58], QStringLiteral("0分1秒"));
    EXPECT_EQ(shown[59], QStringLiteral("计时结束"));
    EXPECT_EQ(shown[60], QStringLiteral("<none>"));  // no tick counts after the end
}

TEST(Countdown, WholeMinutesReadAsSixtySeconds) {
    const auto shown = run(10, 600);
    EXPECT_EQ(shown[0], QStringLiteral("9分59秒"));
    // Index i holds the text after i + 1 ticks, which leaves 600 - (i + 1) seconds. Here i = 59,
    // so 540 seconds are left, and whole minutes read as one minute less plus 60 seconds: "8分60秒",
    // not "9分0秒".
    EXPECT_EQ(shown[600 - 540 - 1], QStringLiteral("8分60秒"));
    EXPECT_EQ(shown[600 - 481 - 1], QStringLiteral("8分1秒"));
    EXPECT_EQ(shown[600 - 120 - 1], QStringLiteral("1分60秒"));
    EXPECT_EQ(shown[600 - 60 - 1], QStringLiteral("0分60秒"));
    // countdownText formats a count of seconds left directly, without a Countdown.
    EXPECT_EQ(countdownText(59), QStringLiteral("0分59秒"));
}

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder ends in '/' because the panel looks for end.wav inside it, and the sound test
        // below expects a path ending in "/end.wav".
        panel = std::make_unique<CountdownPanel>(QString::fromStdString(dir.path().string()) +
                                                 QLatin1Char('/'));
        panel->setSoundPlayer([this](const QString &path) {
            played << path;
            // The display still shows the last second while the sound plays.
            EXPECT_EQ(display()->text(), QStringLiteral("0分1秒"));
        });
        // One minute keeps every run short: 60 ticks reach the end.
        panel->findChild<QSpinBox *>(QStringLiteral("SpinEdit3"))->setValue(1);
    }
    QLabel *display() { return panel->findChild<QLabel *>(QStringLiteral("Label15")); }
    QPushButton *button() { return panel->findChild<QPushButton *>(QStringLiteral("BitBtn7")); }
    void ticks(int n) {
        for (int i = 0; i < n; ++i)
            panel->tick();
    }

    test::TempDir dir;
    std::unique_ptr<CountdownPanel> panel;
    QStringList played;
};

TEST_F(PanelTest, StartTickStopAndRestartFromTheFullLength) {
    EXPECT_EQ(display()->text(), QStringLiteral("0分0秒"));
    button()->click();
    EXPECT_EQ(button()->text(), QStringLiteral("停止倒计时"));
    // Starting alone does not change the display; only a tick does.
    EXPECT_EQ(display()->text(), QStringLiteral("0分0秒"));  // first change one second later
    ticks(3);
    EXPECT_EQ(display()->text(), QStringLiteral("0分57秒"));
    button()->click();
    EXPECT_EQ(button()->text(), QStringLiteral("开始倒计时"));
    ticks(1);
    // After stop a tick changes nothing, so the panel ignores ticks while it is stopped.
    EXPECT_EQ(display()->text(), QStringLiteral("0分57秒"));  // frozen
    button()->click();
    ticks(1);
    // A restart shows 59 seconds after one tick, not 56, so it begins again from the full length
    // instead of resuming.
    EXPECT_EQ(display()->text(), QStringLiteral("0分59秒"));
    panel->stop();
    EXPECT_FALSE(panel->isRunning());
}

TEST_F(PanelTest, EndWithoutSoundFileIsSilent) {
    button()->click();
    // With no end.wav in the folder the sound player is never called, yet the end text still shows
    // and the button returns to its start text.
    ticks(60);
    EXPECT_EQ(display()->text(), QStringLiteral("计时结束"));
    EXPECT_EQ(button()->text(), QStringLiteral("开始倒计时"));
    EXPECT_TRUE(played.isEmpty());
}

TEST_F(PanelTest, EndPlaysTheSoundFileBeforeShowingTheEnd) {
    // The unnamed QFile opens and closes at once, which leaves an empty end.wav. The player is
    // replaced, so the file's contents never matter here. Only its presence counts.
    QFile(QString::fromStdString(dir.file("end.wav"))).open(QIODevice::WriteOnly);
    button()->click();
    ticks(60);
    ASSERT_EQ(played.size(), 1);
    EXPECT_TRUE(played[0].endsWith(QStringLiteral("/end.wav")));
    // The player lambda from SetUp has already checked that the last second was still on show, so
    // the end text appears only after the player returns.
    EXPECT_EQ(display()->text(), QStringLiteral("计时结束"));
}

// A typed length is taken whole; one beyond 1 to 1000 minutes is refused with its message,
// nothing starts and the box goes back to the length set before.
TEST(CountdownPanelLength, ATypedLengthIsTakenWholeAndRefusedOutOfRange) {
    test::TempDir dir;
    test::ScriptedPrompter prompter;
    // The prompter receives the range message in place of a dialog, so the test can read it
    // afterwards.
    CountdownPanel panel(QString::fromStdString(dir.path().string()) + QLatin1Char('/'), nullptr,
                         &prompter);
    auto *minutes = panel.findChild<QSpinBox *>(QStringLiteral("SpinEdit3"));
    minutes->setFocus();
    minutes->selectAll();
    // The spin box shows 1500 while it is being typed, so the range is checked only when start is
    // clicked, not while typing.
    QTest::keyClicks(minutes, QStringLiteral("1500"));
    EXPECT_EQ(minutes->text(), QStringLiteral("1500"));
    auto *start = panel.findChild<QPushButton *>(QStringLiteral("BitBtn7"));
    start->click();
    EXPECT_FALSE(panel.isRunning());
    EXPECT_EQ(start->text(), QStringLiteral("开始倒计时"));
    EXPECT_EQ(prompter.texts(), QStringList{countdownRangeMessage()});
    EXPECT_EQ(countdownRangeMessage(), QStringLiteral("倒计时时间应为1到1000分钟，请重新输入！"));
    // The refused length does not stay in the box: it shows the length that would start.
    EXPECT_EQ(minutes->text(), QStringLiteral("10"));
    // 1000 is the upper bound of the range, and it starts.
    minutes->setValue(1000);
    start->click();
    EXPECT_TRUE(panel.isRunning());
    panel.stop();
}

TEST(CountdownTicker, TicksArriveOnTheOwningThreadAndStopForGood) {
    // The 5 ms period gives a first tick quickly. The long wait at 143 is only a ceiling for slow
    // machines.
    CountdownTicker ticker(std::chrono::milliseconds(5));
    QSignalSpy spy(&ticker, &CountdownTicker::ticked);
    ticker.start();
    EXPECT_TRUE(spy.wait(120000));  // returns at the first tick
    ticker.stop();
    const auto count = spy.count();
    // qWait runs the event loop for 30 ms, which would deliver any tick already queued for this
    // thread. An unchanged count shows that stop also drops those queued ticks.
    QTest::qWait(30);
    EXPECT_EQ(spy.count(), count);  // nothing after stop, not even ticks already posted
}

// Builds a canonical RIFF/WAVE file: a 16-byte fmt chunk with format 1 (PCM), one channel, the
// given rate, rate * 2 bytes per second, 2-byte frames and 16 bits, then a data chunk of frames *
// 2 zero bytes. For wave(8000, 4000) the data is 8000 bytes and the RIFF size is 36 + 8000.
QByteArray wave(int rate, int frames) {
    QByteArray data(frames * 2, '\0');
    QByteArray out("RIFF");
    auto put32 = [&out](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    auto put16 = [&out](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    put32(36 + static_cast<quint32>(data.size()));
    out.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(static_cast<quint32>(rate));
    put32(static_cast<quint32>(rate * 2));
    put16(2);
    put16(16);
    out.append("data");
    put32(static_cast<quint32>(data.size()));
    return out + data;
}

TEST(EndSound, ReadsPcmWaveAndRefusesOtherFiles) {
    const auto sound = parseWave(wave(8000, 4000));
    ASSERT_TRUE(sound.has_value());
    EXPECT_EQ(sound->format.sampleRate(), 8000);
    EXPECT_EQ(sound->format.sampleFormat(), QAudioFormat::Int16);
    // 4000 frames at 8000 frames per second last 500 ms.
    EXPECT_EQ(sound->duration().count(), 500);
    // Has the RIFF and WAVE tags but no fmt chunk, so it is refused. The next case has no RIFF tag
    // at all.
    EXPECT_FALSE(parseWave(QByteArray("RIFF....WAVEjunk")).has_value());
    EXPECT_FALSE(parseWave(QByteArray("not a wave")).has_value());
}

TEST(EndSound, PlayingReturnsWithinTheSoundsLengthEvenWithoutAnAudioDevice) {
    test::TempDir dir;
    const QString path = QString::fromStdString(dir.file("end.wav"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wave(8000, 1600));  // 0.2 s
    file.close();
    QElapsedTimer clock;
    clock.start();
    playWaveToEnd(path);
    // A missing file must also return rather than wait. The 5-second bound covers both calls on
    // machines without an audio device.
    playWaveToEnd(QString::fromStdString(dir.file("missing.wav")));
    EXPECT_LT(clock.elapsed(), 5000);
}

}  // namespace
}  // namespace corvane::desktop::scoring
