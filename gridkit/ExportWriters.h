#pragma once

// The writers behind WriteExport and the *Export functions: each format writes straight from an
// export's records into an output that hands its bytes on in blocks.

#include <cstddef>
#include <string>
#include <string_view>

#include "gridkit/GridExport.h"

namespace corvane::gridkit {

// Collects an export's bytes. With a file it writes them on whenever a block is full, so that a
// large export never lies whole in memory; without one it keeps everything for take().
class ExportOutput {
public:
    ExportOutput() = default;
    explicit ExportOutput(int fd) : m_fd(fd) { m_buffer.reserve(kBlock + kBlock / 2); }

    // The bytes not yet written; writers append to it.
    std::string &buffer() { return m_buffer; }
    // Called after each row: writes the buffer on once a block is full.
    void rowDone() {
        if (m_fd >= 0 && m_buffer.size() >= kBlock)
            flush();
    }
    // Writes out what is left. False when a write failed (error() tells why).
    bool flush();
    int error() const { return m_error; }
    std::string take() { return std::move(m_buffer); }

private:
    static constexpr std::size_t kBlock = std::size_t{1} << 16;
    int m_fd = -1;
    int m_error = 0;
    std::string m_buffer;
};

void WriteHtml(const ExportRecords &records, ExportOutput &output);
void WriteText(const ExportRecords &records, ExportOutput &output);
void WriteCsv(const ExportRecords &records, ExportOutput &output);
void WriteRtf(const ExportRecords &records, ExportOutput &output);

// The text store::FormatScore gives a number (two decimals, a half rounded away from zero, never
// "-0.00"), made in `scratch` without a new string: the exact binary value is rounded with
// integers instead of a general decimal conversion. Values of 1e9 and more and values that are not
// finite go through FormatScore itself.
std::string_view TwoDecimalText(double value, std::string &scratch);

// A Chinese reason for a system error number.
std::string SystemReason(int error);

// The spreadsheet file written under `temporary`; the error is a reason without the file's name.
Status WriteSpreadsheet(const ExportRecords &records, const std::string &temporary);

// Calls `use` with each code point of UTF-8 text; a byte that starts no valid sequence stands for
// U+FFFD.
template <typename Use>
void ForEachCodePoint(std::string_view text, Use &&use) {
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            use(static_cast<char32_t>(c));
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t cp = 0;
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            cp = c & 0x07;
        }
        bool valid = length > 0 && i + length <= n;
        for (std::size_t k = 1; valid && k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (!valid) {
            use(char32_t{0xFFFD});
            ++i;
            continue;
        }
        use(cp);
        i += length;
    }
}

}  // namespace corvane::gridkit
