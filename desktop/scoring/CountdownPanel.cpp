/*
 * Joins the Countdown logic to a minutes box, a display label and a start/stop button, and drives
 * it from a CountdownTicker once a second. The button's caption acts as the panel's mode: toggle
 * starts the countdown when the caption is the start caption and stops it otherwise. Each tick
 * advances the Countdown and updates the label. On expiry the ticker stops, expired is emitted,
 * end.wav in the program folder is played if it exists, and the button returns to its start
 * caption.
 */
#include "desktop/scoring/CountdownPanel.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "desktop/scoring/CountdownTicker.h"
#include "desktop/scoring/EndSound.h"
#include "desktop/shell/Named.h"
#include "ui/Prompter.h"

namespace corvane::desktop::scoring {

namespace {
const char *const kStartCaption = "开始倒计时";
const char *const kStopCaption = "停止倒计时";
const int kLeastMinutes = 1;
const int kMostMinutes = 1000;
}  // namespace

QString countdownRangeMessage() {
    return QStringLiteral("倒计时时间应为%1到%2分钟，请重新输入！")
        .arg(kLeastMinutes)
        .arg(kMostMinutes);
}

CountdownPanel::CountdownPanel(QString programDir, QWidget *parent, ui::Prompter *prompter)
    : QFrame(parent),
      m_programDir(std::move(programDir)),
      m_ticker(new CountdownTicker(std::chrono::seconds(1), this)),
      m_minutes(new QSpinBox(this)),
      m_display(new QLabel(QStringLiteral("0分0秒"), this)),
      m_button(new QPushButton(QString::fromUtf8(kStartCaption), this)),
      m_play(&playWaveToEnd),
      m_prompter(prompter) {
    setObjectName(QStringLiteral("Panel5"));
    m_minutes->setObjectName(QStringLiteral("SpinEdit3"));
    // Takes any typed number; the start refuses the ones out of range with its message.
    m_minutes->setRange(0, shell::kTypedNumberLimit);
    m_minutes->setValue(m_lastMinutes);
    m_display->setObjectName(QStringLiteral("Label15"));
    m_display->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    m_display->setMinimumWidth(80);
    m_button->setObjectName(QStringLiteral("BitBtn7"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->addWidget(new QLabel(QStringLiteral("时间设定："), this));
    layout->addWidget(m_minutes);
    layout->addWidget(new QLabel(QStringLiteral("分钟"), this));
    layout->addWidget(m_display);
    layout->addWidget(m_button);

    connect(m_button, &QPushButton::clicked, this, &CountdownPanel::toggle);
    connect(m_ticker, &CountdownTicker::ticked, this, &CountdownPanel::tick);
}

CountdownPanel::~CountdownPanel() {
    // Ends the ticker's thread while the panel's members still exist.
    m_ticker->stop();
}

void CountdownPanel::stop() {
    m_ticker->stop();
    m_countdown.stop();
    m_button->setText(QString::fromUtf8(kStartCaption));
}

void CountdownPanel::toggle() {
    // The choice goes by the caption, not by running(). After expiry the caption is reset, and
    // stopped is emitted only when the countdown was still running.
    if (m_button->text() != QString::fromUtf8(kStartCaption)) {
        const bool wasRunning = m_countdown.running();
        stop();
        if (wasRunning)
            emit stopped(m_countdown.remaining());
        return;
    }
    // Lengths from 1 to 1000 minutes are accepted. A value such as 0 or 1001 brings up the range
    // message and puts back the last accepted length.
    if (m_minutes->value() < kLeastMinutes || m_minutes->value() > kMostMinutes) {
        if (m_prompter != nullptr)
            m_prompter->information(this, countdownRangeMessage());
        // The box shows a length that can start, chosen to be typed over.
        m_minutes->setValue(m_lastMinutes);
        m_minutes->setFocus();
        m_minutes->selectAll();
        return;
    }
    m_lastMinutes = m_minutes->value();
    m_button->setText(QString::fromUtf8(kStopCaption));
    // The display first changes one second after the start.
    m_countdown.start(m_minutes->value());
    m_ticker->start();
    // The start is reported in seconds, so a 10-minute start emits 600.
    emit started(m_countdown.remaining());
}

void CountdownPanel::tick() {
    const auto result = m_countdown.tick();
    if (!result)
        return;
    if (result->expired) {
        // No further tick may arrive while the sound plays.
        m_ticker->stop();
        emit expired();
        const QString sound = m_programDir + QStringLiteral("end.wav");
        // With the default player this call returns only after the sound ends or times out, so the
        // caption and display change after playback.
        if (m_play && QFileInfo::exists(sound))
            m_play(sound);
        m_button->setText(QString::fromUtf8(kStartCaption));
    }
    m_display->setText(result->display);
    // Paints at once instead of waiting for the event loop to process an update.
    m_display->repaint();
}

}  // namespace corvane::desktop::scoring
