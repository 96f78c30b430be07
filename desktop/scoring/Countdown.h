#pragma once

#include <QString>
#include <optional>

namespace corvane::desktop::scoring {

// Remaining time as the countdown shows it: "9分59秒"; a whole number of minutes reads one
// minute less and 60 seconds ("1分60秒", not "2分0秒").
QString countdownText(int seconds);

// The interview countdown, driven by one tick per second. Knows nothing of timers or widgets.
class Countdown final {
public:
    struct Tick {
        QString display;
        bool expired = false;  // the display then reads "计时结束"
    };

    void start(int minutes);
    void stop() { m_running = false; }
    bool running() const { return m_running; }
    int remaining() const { return m_remaining; }

    // One second has passed. Nothing when the countdown is not running.
    std::optional<Tick> tick();

private:
    int m_remaining = 0;
    bool m_running = false;
};

}  // namespace corvane::desktop::scoring
