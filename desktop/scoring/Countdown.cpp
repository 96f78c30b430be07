/*
 * Turns a number of seconds into the countdown's display text, and steps a per-second countdown
 * that stops itself at zero.
 */
#include "desktop/scoring/Countdown.h"

namespace corvane::desktop::scoring {

QString countdownText(int seconds) {
    if (seconds % 60 != 0)
        return QStringLiteral("%1分%2秒").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1分60秒").arg(seconds / 60 - 1);
}

void Countdown::start(int minutes) {
    m_remaining = minutes * 60;
    // A length of 0 minutes or less never starts, so tick then returns nothing.
    m_running = m_remaining > 0;
}

std::optional<Countdown::Tick> Countdown::tick() {
    if (!m_running)
        return std::nullopt;
    // The display shows the time after the decrement, so a start at 600 seconds reads "9分59秒" on
    // the first tick.
    const int s = --m_remaining;
    if (s > 0)
        return Tick{countdownText(s), false};
    m_running = false;
    return Tick{QStringLiteral("计时结束"), true};
}

}  // namespace corvane::desktop::scoring
