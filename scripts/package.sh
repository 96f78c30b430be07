#!/usr/bin/env bash
# Builds the Debian package corvane_<version>_amd64.deb: the programs with Debian's hardening
# flags (dpkg-buildflags), installed under /usr, packed by CPack with the library dependencies
# found by dpkg-shlibdeps. The package is left in the build folder (build-package/ unless
# CORVANE_PACKAGE_BUILD_DIR names another) and its path printed last.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${CORVANE_PACKAGE_BUILD_DIR:-build-package}
jobs=${CORVANE_JOBS:-$(nproc)}
bash scripts/install-deps.sh

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$(flags CFLAGS) $(flags CPPFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
cmake --build "$dir" -j"$jobs"
rm -f "$dir"/corvane_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/corvane_*_amd64.deb
