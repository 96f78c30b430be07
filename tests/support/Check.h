#pragma once

#include "store/Result.h"

namespace corvane::test {

// Fixture set-up that cannot go on: throws the step's error, which fails the test that needed it.
void check(const Status &st);

}  // namespace corvane::test
