#pragma once

#include <QFrame>
#include <QString>
#include <functional>

#include "desktop/scoring/Countdown.h"

class QLabel;
class QPushButton;
class QSpinBox;

namespace corvane::ui {
class Prompter;
}

namespace corvane::desktop::scoring {

class CountdownTicker;

// Shown when the countdown is started with a length outside 1 to 1000 minutes.
QString countdownRangeMessage();

// The countdown panel shown at the right of the tab row while the score entry page is active.
// The countdown keeps running while the panel is hidden.
class CountdownPanel final : public QFrame {
    Q_OBJECT
public:
    // `programDir` ends in "/"; the end sound is end.wav there.
    // A countdown length out of range is refused through `prompter` (none: silently).
    explicit CountdownPanel(QString programDir, QWidget *parent = nullptr,
                            ui::Prompter *prompter = nullptr);
    ~CountdownPanel() override;

    // Stops a running countdown; the display keeps its last text. For the window's destruction.
    void stop();
    bool isRunning() const { return m_countdown.running(); }

    // One tick of the timer; the ticker calls it once a second on the user-interface thread.
    void tick();

    // Plays the end sound; replaceable so that tests need no audio device.
    void setSoundPlayer(std::function<void(const QString &path)> player) {
        m_play = std::move(player);
    }

signals:
    // The operator started the countdown with this many seconds, or stopped it with this many
    // left; the countdown ran out. For the room's screens, which follow the desktop's countdown.
    void started(int seconds);
    void stopped(int remainingSeconds);
    void expired();

private:
    void toggle();  // BitBtn7Click

    QString m_programDir;
    Countdown m_countdown;
    CountdownTicker *m_ticker;
    QSpinBox *m_minutes;
    int m_lastMinutes = 10;  // the last length started, which a refused one gives way to
    QLabel *m_display;
    QPushButton *m_button;
    std::function<void(const QString &)> m_play;
    ui::Prompter *m_prompter;
};

}  // namespace corvane::desktop::scoring
