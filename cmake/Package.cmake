# The Debian package corvane_<version>_amd64.deb: cpack -G DEB in the build folder, after a build
# with Debian's hardening flags (scripts/package.sh does both).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvane Developers")
set(CORVANE_PACKAGE_MAINTAINER "Corvane Developers <developers@corvane.org>" CACHE STRING
    "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${CORVANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "interview score tally (Corvane 面试评分)")
# Continuation lines of the control file's description begin with a blank.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "interview score tally (Corvane 面试评分)
 Corvane tallies the scores of structured and ordinary recruitment interviews:
 the operator sets up interviews and their weighted structure items, enters
 judges and candidates, records the judges' scores, and shows, exports and
 prints the tallied and ranked results. Judges may also submit their scores from
 phones and tablets through the included web server.
 .
 The package holds the desktop program Vitrel (Chinese interface), the judges'
 web server parlowen-server, the database tool vitrel-db and the web scoring
 library libparlowen.so with its header. Each user's data lives in
 ~/.local/share/Corvane.")
# Libraries from dpkg-shlibdeps; the rest is what the programs load or run by name: the archiver
# behind ZLib.DLL, the fonts the sheets name, Qt's display plug-ins and the SVG icon loader.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "7zip, fonts-noto-cjk, fonts-arphic-ukai, qt6-qpa-plugins, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
