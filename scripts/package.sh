#!/usr/bin/env bash
# Builds the Debian package corvane_<version>_amd64.deb: the programs with Debian's hardening
# flags (dpkg-buildflags), installed under /usr, packed by CPack with the library dependencies
# found by dpkg-shlibdeps. The package is left in the build folder and its path printed last.
#
#   scripts/package.sh               configures and builds build-package/ (or the folder
#                                    CORVANE_PACKAGE_BUILD_DIR names), then packs it
#   scripts/package.sh --from DIR    packs DIR, a build configured with the same hardening flags
#                                    (scripts/hardening-flags.sh; the continuous integration's
#                                    test build is), without compiling anything again
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${CORVANE_JOBS:-$(nproc)}
[ -n "${CORVANE_DEPS_READY:-}" ] || bash scripts/install-deps.sh
source scripts/hardening-flags.sh

if [ "${1:-}" = "--from" ]; then
  dir=${2:?usage: package.sh --from BUILD_DIR}
  # A build without the hardening flags would make a package lintian refuses: say so instead.
  want="$(hardening_flag CXXFLAGS) $(hardening_flag CPPFLAGS)"
  have=$(sed -n 's/^CMAKE_CXX_FLAGS:STRING=//p' "$dir/CMakeCache.txt" 2>/dev/null || true)
  if [ "$have" != "$want" ]; then
    echo "package.sh: $dir is not configured with Debian's hardening flags (CMAKE_CXX_FLAGS \"$have\")" >&2
    exit 1
  fi
else
  dir=${CORVANE_PACKAGE_BUILD_DIR:-build-package}
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF "${hardening_args[@]}" >/dev/null
fi
cmake --build "$dir" -j"$jobs"
rm -f "$dir"/corvane_*.deb "$dir"/corvane-dev_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/corvane_*_amd64.deb
