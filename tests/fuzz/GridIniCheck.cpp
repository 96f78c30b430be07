/*
 * Checks the layout-section erase in GridIni on arbitrary files: the first input line names a
 * section and the rest becomes the file text. After that text is written to a scratch Grid.ini,
 * erasing must succeed and the section must then be absent. Erasing a section that was absent must
 * leave the bytes unchanged. Every other bracketed section of the original text must survive. The
 * helpers find section names on their own, trimming blanks and folding ASCII case, so names that
 * differ only in case or surrounding blanks count as the erased one.
 */
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "gridkit/GridIni.h"
#include "tests/fuzz/FuzzChecks.h"

namespace corvane::fuzz {

namespace {

std::string_view trimmed(std::string_view s) {
    // Only space, tab, CR and LF count as blank; every other byte, including non-ASCII ones, is
    // kept.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

std::string folded(std::string_view s) {
    std::string out(s);
    for (char &c : out) {
        // Only ASCII letters change, so "abc" folds to "ABC" while UTF-8 bytes pass through
        // untouched.
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

// Names of the plain "[name]" lines.
std::vector<std::string> sectionNames(const std::string &text) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // The <= lets the text after the last newline be visited, even when it is empty, and an npos
    // from find is clamped to the size. For "a\n[ b ]" the lines are "a" and "[ b ]", giving
    // {"b"}.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = trimmed(std::string_view(text).substr(start, end - start));
        // A bare "[]" line yields an empty name.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            names.emplace_back(trimmed(line.substr(1, line.size() - 2)));
        }
        start = end + 1;
    }
    return names;
}

std::string readAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

std::string CheckGridIni(const std::uint8_t *data, std::size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    const std::size_t newline = input.find('\n');
    // Without a newline, substr(0, npos) takes the whole input as the section name and the file
    // text is empty.
    const std::string section = input.substr(0, newline);
    const std::string text =
        newline == std::string::npos ? std::string() : input.substr(newline + 1);
    const std::string ini = ScratchFolder() + "/Grid.ini";
    {
        std::ofstream out(ini, std::ios::binary | std::ios::trunc);
        out << text;
    }
    // Recorded before erasing so that the no-change property is applied only to sections that were
    // absent.
    const bool existed = gridkit::LayoutSectionExists(ini, section);
    if (!gridkit::EraseLayoutSection(ini, section)) {
        return "erasing from a writable file failed";
    }
    if (gridkit::LayoutSectionExists(ini, section)) {
        return "the section is still there after erasing it";
    }
    if (!existed && readAll(ini) != text) {
        return "erasing a section that was not there changed the file";
    }
    const std::string erased = folded(trimmed(section));
    for (const std::string &name : sectionNames(text)) {
        // Names folding to the erased one are skipped, since they are the section being erased.
        if (folded(name) != erased && !gridkit::LayoutSectionExists(ini, name)) {
            return "section [" + name + "] was lost";
        }
    }
    return {};
}

}  // namespace corvane::fuzz
