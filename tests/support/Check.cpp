/*
 * Turns a failed Status into a thrown std::runtime_error carrying its message.
 */
#include "tests/support/Check.h"

#include <stdexcept>

namespace corvane::test {

void check(const Status &st) {
    if (!st) {
        throw std::runtime_error(st.error());
    }
}

}  // namespace corvane::test
