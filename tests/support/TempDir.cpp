/*
 * Creates a uniquely named folder with mkdtemp, which fills in the XXXXXX of the pattern in place.
 * The destructor removes the folder recursively, and the error_code overload means errors are
 * ignored rather than thrown.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <stdexcept>

namespace corvane::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

}  // namespace corvane::test
