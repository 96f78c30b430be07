/*
 * Builds a one-sheet legacy workbook in memory and writes it as a compound file for the .xls
 * reader tests. workbookStream produces the workbook stream: a shared table of distinct strings, a
 * globals part, then a sheet part whose cells point into that table or hold 8-byte numbers.
 * WriteXls pads that stream to whole 512-byte sectors. It then writes a header, one FAT sector,
 * one directory sector and the stream sectors in that order. All integers are written
 * little-endian through u8, u16 and u32.
 */
#include "tests/exchange/XlsWriter.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>

namespace corvane::test {

namespace {

void u8(std::string &o, unsigned v) {
    o += static_cast<char>(v & 0xff);
}
void u16(std::string &o, unsigned v) {
    u8(o, v);
    u8(o, v >> 8);
}
void u32(std::string &o, std::uint32_t v) {
    u16(o, v & 0xffff);
    u16(o, v >> 16);
}

// Decodes UTF-8 sequences of one to three bytes. For example, "张" is E5 BC A0: 5, then (5<<6)|0x3C
// = 0x17C, then (0x17C<<6)|0x20 = 0x5F20.
std::u16string utf16(const std::string &s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        unsigned cp = c;
        int len = 1;
        if (c >= 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if (c >= 0xC0) {
            cp = c & 0x1F;
            len = 2;
        }
        for (int k = 1; k < len; ++k) {
            cp =
                (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
        }
        out += static_cast<char16_t>(cp);
        i += static_cast<std::size_t>(len);
    }
    return out;
}

// Each record is a 2-byte type, a 2-byte body length and the body, so a body can take at most
// 65535 bytes.
void record(std::string &o, unsigned type, const std::string &body) {
    u16(o, type);
    u16(o, static_cast<unsigned>(body.size()));
    o += body;
}

// Called once with the kind for the globals part and once with the kind for the sheet part.
std::string bof(unsigned kind) {
    std::string b;
    u16(b, 0x0600);
    u16(b, kind);
    u16(b, 0x0DBB);
    u16(b, 0x07CC);
    u32(b, 0);
    u32(b, 6);
    return b;
}

std::string workbookStream(const std::vector<std::vector<XlsCell>> &rows) {
    // Distinct non-empty texts are kept in first-seen order, and index maps each to its table
    // position. "法律" in two cells is stored once. cols ends as the widest row.
    std::vector<std::string> strings;
    std::map<std::string, unsigned> index;
    unsigned cols = 0;
    for (const auto &r : rows) {
        cols = std::max(cols, static_cast<unsigned>(r.size()));
        for (const auto &c : r) {
            if (!c.isNumber && !c.text.empty() && !index.count(c.text)) {
                index[c.text] = static_cast<unsigned>(strings.size());
                strings.push_back(c.text);
            }
        }
    }
    std::string sst;
    u32(sst, static_cast<std::uint32_t>(strings.size()));
    u32(sst, static_cast<std::uint32_t>(strings.size()));
    for (const auto &s : strings) {
        const auto w = utf16(s);
        // Each entry is a 2-byte character count and a flag byte, then two bytes per character.
        u16(sst, static_cast<unsigned>(w.size()));
        u8(sst, 1);
        for (char16_t ch : w) {
            u16(sst, ch);
        }
    }
    std::string globals;
    record(globals, 0x0809, bof(0x0005));
    std::string cp;
    u16(cp, 1200);
    record(globals, 0x0042, cp);
    // The sheet-position field sits at the start of the record body, 4 bytes after its header. It
    // is written as 0 here and patched once the globals part is complete.
    const std::size_t sheetPosAt = globals.size() + 4;
    std::string bs;
    u32(bs, 0);
    u8(bs, 0);
    u8(bs, 0);
    u8(bs, 6);
    u8(bs, 0);
    bs += "Sheet1";
    record(globals, 0x0085, bs);
    record(globals, 0x00FC, sst);
    record(globals, 0x000A, {});
    // The sheet part follows the globals directly, so the globals' length is the sheet's offset in
    // the stream. It is stored byte by byte, low byte first.
    const auto sheetPos = static_cast<std::uint32_t>(globals.size());
    for (int k = 0; k < 4; ++k) {
        globals[sheetPosAt + static_cast<std::size_t>(k)] =
            static_cast<char>((sheetPos >> (8 * k)) & 0xff);
    }
    std::string sheet;
    record(sheet, 0x0809, bof(0x0010));
    std::string dim;
    // The ranges are first row 0, rows.size() rows (one past the last), first column 0 and cols
    // columns.
    u32(dim, 0);
    u32(dim, static_cast<std::uint32_t>(rows.size()));
    u16(dim, 0);
    u16(dim, cols);
    u16(dim, 0);
    record(sheet, 0x0200, dim);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const XlsCell &cell = rows[r][c];
            std::string b;
            u16(b, static_cast<unsigned>(r));
            u16(b, static_cast<unsigned>(c));
            u16(b, 0);
            // A number's 8 bytes are copied unchanged and written low half first. Empty text cells
            // get no record, so they read back as absent.
            if (cell.isNumber) {
                std::uint64_t bits = 0;
                std::memcpy(&bits, &cell.number, 8);
                u32(b, static_cast<std::uint32_t>(bits));
                u32(b, static_cast<std::uint32_t>(bits >> 32));
                record(sheet, 0x0203, b);
            } else if (!cell.text.empty()) {
                u32(b, index[cell.text]);
                record(sheet, 0x00FD, b);
            }
        }
    }
    record(sheet, 0x000A, {});
    std::string stream = globals + sheet;
    if (stream.size() < 4096) {
        stream.resize(4096, '\0');  // below this size the stream would live in the mini stream
    }
    return stream;
}

void dirEntry(std::string &o, const std::string &name, unsigned type, std::uint32_t child,
              std::uint32_t start, std::uint32_t size) {
    std::string e(128, '\0');
    const auto w = utf16(name);
    for (std::size_t i = 0; i < w.size(); ++i) {
        e[2 * i] = static_cast<char>(w[i] & 0xff);
        e[2 * i + 1] = static_cast<char>(w[i] >> 8);
    }
    std::string tail;
    // The name length counts the terminating null, so "Workbook" gives (8+1)×2 = 18 bytes. Empty
    // names give 0.
    u16(tail, name.empty() ? 0 : static_cast<unsigned>((w.size() + 1) * 2));
    u8(tail, type);
    u8(tail, 1);
    u32(tail, 0xFFFFFFFF);
    u32(tail, 0xFFFFFFFF);
    u32(tail, child);
    e.replace(64, tail.size(), tail);
    std::string pos;
    u32(pos, start);
    u32(pos, size);
    u32(pos, 0);
    // The start sector and size go at offset 116 of the 128-byte entry.
    e.replace(116, pos.size(), pos);
    o += e;
}

}  // namespace

void WriteXls(const std::string &path, const std::vector<std::vector<XlsCell>> &rows) {
    std::string stream = workbookStream(rows);
    // The stream is rounded up to whole sectors, so 4200 bytes become 4608, or 9 sectors.
    stream.resize((stream.size() + 511) / 512 * 512, '\0');
    const auto streamSectors = static_cast<std::uint32_t>(stream.size() / 512);
    std::string header;
    header += "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    header.append(16, '\0');
    u16(header, 0x003E);
    u16(header, 0x0003);
    u16(header, 0xFFFE);
    u16(header, 9);
    u16(header, 6);
    header.append(6, '\0');
    u32(header, 0);           // directory sectors (version 3)
    u32(header, 1);           // FAT sectors
    u32(header, 1);           // first directory sector
    u32(header, 0);           // transaction signature
    u32(header, 4096);        // mini stream cutoff
    u32(header, 0xFFFFFFFE);  // no mini FAT
    u32(header, 0);
    u32(header, 0xFFFFFFFE);  // no DIFAT sectors
    u32(header, 0);
    // The file is laid out as sector 0 for the FAT, sector 1 for the directory and sectors 2
    // onward for the stream.
    u32(header, 0);  // the FAT is sector 0
    while (header.size() < 512) {
        u32(header, 0xFFFFFFFF);
    }
    std::string fat;
    u32(fat, 0xFFFFFFFD);
    u32(fat, 0xFFFFFFFE);
    // Sector 2+s links to 3+s and the last one ends the chain. With 8 stream sectors, sectors 2 to
    // 9 are chained. One FAT sector of 128 entries covers at most 126 stream sectors.
    for (std::uint32_t s = 0; s < streamSectors; ++s) {
        u32(fat, s + 1 == streamSectors ? 0xFFFFFFFE : 3 + s);
    }
    while (fat.size() < 512) {
        u32(fat, 0xFFFFFFFF);
    }
    std::string dir;
    // The root's child is entry 1, the workbook stream, which starts at sector 2. The two empty
    // entries fill the directory sector to 4×128 = 512 bytes.
    dirEntry(dir, "Root Entry", 5, 1, 0xFFFFFFFE, 0);
    dirEntry(dir, "Workbook", 2, 0xFFFFFFFF, 2, static_cast<std::uint32_t>(stream.size()));
    dirEntry(dir, "", 0, 0xFFFFFFFF, 0, 0);
    dirEntry(dir, "", 0, 0xFFFFFFFF, 0, 0);
    std::ofstream(path, std::ios::binary) << header << fat << dir << stream;
}

}  // namespace corvane::test
