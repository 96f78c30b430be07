#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/FuzzChecks.h"

// One libFuzzer target per check; the build names the check with CORVANE_FUZZ_CHECK.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string failure = corvane::fuzz::CORVANE_FUZZ_CHECK(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "property failed: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
