#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::fuzz {

// Each check feeds one input to a reader of outside data and returns what went wrong, or "" when
// every property held. The libFuzzer targets abort on a non-empty answer; the replay test runs
// the kept inputs of tests/data/fuzz through the same checks in every build.

// Lines: interview code, person key, judge number, scores, address, and optionally the database
// password (absent: the right one). Submitted to a web object over a database in a temporary
// folder.
std::string CheckCountPf(const std::uint8_t *data, std::size_t size);
// ErrorStr of the last submission CheckCountPf made.
const std::string &LastCountPfError();

// The bytes as a saved recordset file.
std::string CheckRecordsetFile(const std::uint8_t *data, std::size_t size);

// The first line names a layout section, the rest is a Grid.ini.
std::string CheckGridIni(const std::uint8_t *data, std::size_t size);

// The text of a number, read and printed as a score.
std::string CheckNumber(const std::uint8_t *data, std::size_t size);

// A folder under the system's temporary directory for one fuzzing process, removed at exit.
const std::string &ScratchFolder();

}  // namespace corvane::fuzz
