#!/usr/bin/env bash
# Installs the Debian packages, builds everything and starts the desktop program from the
# program directory build/bin/. Without a display, run it as: xvfb-run -a bash scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
exec build/bin/Vitrel "$@"
