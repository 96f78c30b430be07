# Sourced by scripts/package.sh and .ci/run: the CMake arguments that build with Debian's
# hardening flags (dpkg-buildflags with hardening=+all), in the array hardening_args. A build
# configured with them can be packed by scripts/package.sh --from BUILD_DIR without compiling
# again.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
hardening_flag() { dpkg-buildflags --get "$1"; }
hardening_args=(
  "-DCMAKE_C_FLAGS=$(hardening_flag CFLAGS) $(hardening_flag CPPFLAGS)"
  "-DCMAKE_CXX_FLAGS=$(hardening_flag CXXFLAGS) $(hardening_flag CPPFLAGS)"
  "-DCMAKE_EXE_LINKER_FLAGS=$(hardening_flag LDFLAGS)"
  "-DCMAKE_SHARED_LINKER_FLAGS=$(hardening_flag LDFLAGS)"
)
