/*
 * Reads a WAV file into a QAudioFormat and its sample bytes, and plays it on the default output,
 * blocking the caller until playback finishes. parseWave walks the RIFF chunks that follow the
 * 12-byte header, takes the format from the fmt chunk and returns at the first data chunk after
 * it. playWaveToEnd feeds the samples to a QAudioSink inside a local event loop, which ends on
 * idle, stop, error or a time-out.
 */
#include "desktop/scoring/EndSound.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QBuffer>
#include <QEventLoop>
#include <QFile>
#include <QMediaDevices>
#include <QTimer>
#include <QtEndian>
#include <algorithm>

namespace corvane::desktop::scoring {

namespace {

quint32 le32(const QByteArray &b, qsizetype at) {
    return qFromLittleEndian<quint32>(b.constData() + at);
}
quint16 le16(const QByteArray &b, qsizetype at) {
    return qFromLittleEndian<quint16>(b.constData() + at);
}

// Maps the WAV format tag and bit depth to a Qt sample format. Any other combination, such as
// 24-bit PCM, is refused.
std::optional<QAudioFormat::SampleFormat> sampleFormat(quint16 tag, quint16 bits) {
    const quint16 pcm = 1, ieeeFloat = 3;
    if (tag == pcm && bits == 8)
        return QAudioFormat::UInt8;
    if (tag == pcm && bits == 16)
        return QAudioFormat::Int16;
    if (tag == pcm && bits == 32)
        return QAudioFormat::Int32;
    if (tag == ieeeFloat && bits == 32)
        return QAudioFormat::Float;
    return std::nullopt;
}

}  // namespace

std::chrono::milliseconds WaveSound::duration() const {
    // durationForBytes returns microseconds, which is why the result is divided by 1000.
    return std::chrono::milliseconds(format.durationForBytes(samples.size()) / 1000);
}

std::optional<WaveSound> parseWave(const QByteArray &bytes) {
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return std::nullopt;
    bool haveFormat = false;
    QAudioFormat format;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const qsizetype size = le32(bytes, at + 4);
        const qsizetype body = at + 8;
        // A chunk that claims more bytes than remain rejects the whole file, except a data chunk,
        // which is cut to the bytes present.
        if (size > bytes.size() - body && id != "data")
            return std::nullopt;
        // Within the fmt body, the channel count is at offset 2, the sample rate at 4 and the bits
        // per sample at 14.
        if (id == "fmt " && size >= 16) {
            const auto kind = sampleFormat(le16(bytes, body), le16(bytes, body + 14));
            const int channels = le16(bytes, body + 2);
            const int rate = static_cast<int>(le32(bytes, body + 4));
            if (!kind || channels < 1 || rate < 1)
                return std::nullopt;
            format.setSampleFormat(*kind);
            format.setChannelCount(channels);
            format.setSampleRate(rate);
            haveFormat = true;
        } else if (id == "data" && haveFormat) {
            // A truncated file plays what it holds.
            const qsizetype length = std::min(size, bytes.size() - body);
            const int frame = format.bytesPerFrame();
            // Cuts the data to whole frames, so with 16-bit stereo (4-byte frames) 1001 bytes
            // become 1000.
            return WaveSound{format, bytes.mid(body, length - length % frame)};
        }
        at = body + size + (size % 2);  // chunks are padded to even length
    }
    return std::nullopt;
}

void playWaveToEnd(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const auto wave = parseWave(file.readAll());
    // A file that is missing, cannot be parsed or holds no samples plays nothing, and the call
    // returns at once.
    if (!wave || wave->samples.isEmpty())
        return;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || !device.isFormatSupported(wave->format))
        return;

    // QBuffer needs a non-const QByteArray, hence this local copy, which lives as long as the
    // sink.
    QByteArray samples = wave->samples;
    QBuffer source(&samples);
    source.open(QIODevice::ReadOnly);
    QAudioSink sink(device, wave->format);
    QEventLoop loop;
    QObject::connect(&sink, &QAudioSink::stateChanged, &loop, [&loop, &sink](QAudio::State state) {
        if (state == QAudio::IdleState || state == QAudio::StoppedState ||
            sink.error() != QAudio::NoError)
            loop.quit();
    });
    // A device that stops taking data must not hold the program: give up a little after the end.
    QTimer::singleShot(wave->duration() + std::chrono::milliseconds(1500), &loop,
                       &QEventLoop::quit);
    sink.start(&source);
    // A sink that fails to start returns before the loop, so there is no wait.
    if (sink.error() != QAudio::NoError || sink.state() == QAudio::StoppedState)
        return;
    // Mouse and key events are held back while the sound plays, but timers and queued calls still
    // run.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    sink.stop();
}

}  // namespace corvane::desktop::scoring
