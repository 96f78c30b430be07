#!/usr/bin/env bash
# Installs the Debian packages, builds everything with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -n "${CORVANE_DEPS_READY:-}" ] || bash scripts/install-deps.sh
build=${CORVANE_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON ${CORVANE_CMAKE_ARGS:-}
cmake --build "$build" -j"$(nproc)"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
