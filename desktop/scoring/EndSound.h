#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

namespace corvane::desktop::scoring {

// The samples of a PCM wave file and their format.
struct WaveSound {
    QAudioFormat format;
    QByteArray samples;
    std::chrono::milliseconds duration() const;
};

// Reads a RIFF/WAVE file's bytes: 8-, 16- or 32-bit integer or 32-bit float PCM. Nothing for
// anything else.
std::optional<WaveSound> parseWave(const QByteArray &bytes);

// Plays a wave file to its end and returns then. Returns at once, silently, when the file is
// missing or unreadable or there is no audio output; never waits much longer than the sound.
void playWaveToEnd(const QString &path);

}  // namespace corvane::desktop::scoring
