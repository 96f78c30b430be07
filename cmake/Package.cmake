# The Debian packages corvane_<version>_amd64.deb and corvane-dev_<version>_all.deb: cpack -G DEB
# in the build folder, after a build with Debian's hardening flags (scripts/package.sh does both).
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
# The first line is the summary; CPack indents the others for the control file.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "interview score tally (Corvane 面试评分)
Corvane tallies the scores of structured and ordinary recruitment interviews:
the operator sets up interviews and their weighted structure items, enters
judges and candidates, records the judges' scores, and shows, exports and
prints the tallied and ranked results. Judges may also submit their scores from
phones and tablets through the included web server.

The package holds the desktop program Vitrel (Chinese interface), the judges'
web server parlowen-server, the database tool vitrel-db and the web scoring
library libparlowen.so. Each user's data live in ~/.local/share/Corvane.")
# Libraries from dpkg-shlibdeps; the rest is what the programs run or name without linking it:
# the archiver behind ZLib.DLL and the fonts of the interface and the sheets. Qt's translations
# make standard buttons read 确定/取消; its SVG plug-ins draw SVG icons.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "7zip, fonts-noto-cjk, fonts-arphic-ukai, libpq5")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Two packages: corvane (everything to run) and corvane-dev (parlowen.h and parlowen.pc, to build
# other page hosts against /usr/lib/corvane/libparlowen.so).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL corvane dev)
set(CPACK_DEBIAN_CORVANE_PACKAGE_NAME corvane)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME corvane-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "corvane (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_PACKAGE_RECOMMENDS "pkgconf")
set(CPACK_DEBIAN_DEV_DESCRIPTION "Corvane web scoring library: development files
The header parlowen.h and the pkg-config file parlowen.pc for page hosts that
call the web scoring library libparlowen.so of the corvane package: the
ShowAll object with NowPw, CountPf and ErrorStr.")
include(CPack)
