#!/usr/bin/env bash
# Installs the Debian packages, builds everything and starts the desktop program from the
# program directory build/bin/. Without a display, run it as: xvfb-run -a bash scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
if [ -x build/bin/Vitrel ]; then
  exec build/bin/Vitrel "$@"
fi
# Until the desktop program exists: make the program directory's empty database.
[ -e build/bin/Data.mdb ] || build/bin/vitrel-db create build/bin/Data.mdb
echo "程序目录: $(pwd)/build/bin"
