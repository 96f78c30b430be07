# Installation into a prefix with the usual layout (cmake --install build --prefix /usr):
#   bin/                      Vitrel, vitrel-db, parlowen-server
#   lib/corvane/              libparlowen.so (for the server and other page hosts) and ZLib.DLL,
#                             which only the programs run
#   include/corvane/          parlowen.h (with share/pkgconfig/parlowen.pc: the package corvane-dev)
#   share/corvane/            Corvane.ini, the settings template of every new data folder
#   share/applications, share/icons/hicolor, share/metainfo: the menu entry "Corvane 面试评分"
#   share/man/man1, share/man/zh_CN/man1, share/doc/corvane: manual pages and the user manual
#   lib/systemd/system        parlowen-server@.service (installed, never enabled)
# Installed programs keep their data in the user's data folder, not beside themselves.
include(GNUInstallDirs)
# Everything belongs to the package "corvane" except the header and pkg-config file ("dev").
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME corvane)

set(CORVANE_INSTALL_LIBDIR "${CMAKE_INSTALL_LIBDIR}/corvane" CACHE STRING
    "Folder of libparlowen.so and ZLib.DLL, relative to the prefix")
set(CORVANE_SYSTEMD_UNITDIR "lib/systemd/system" CACHE STRING
    "Folder of the systemd unit (relative to the prefix, or absolute)")
set(CORVANE_APP_ID org.corvane.Vitrel)
set(CORVANE_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(CORVANE_GENERATED_DIR ${CMAKE_BINARY_DIR}/packaging)

# The server finds libparlowen.so beside itself in a program directory ($ORIGIN) and in
# lib/corvane when installed; both relative, so a program directory or prefix can move. One
# search path for both: rewriting a shorter one at install time pads it with empty entries,
# which the loader reads as the working directory.
file(RELATIVE_PATH corvane_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CORVANE_INSTALL_LIBDIR})
set_target_properties(parlowen-server PROPERTIES BUILD_WITH_INSTALL_RPATH ON
                      INSTALL_RPATH "$ORIGIN:$ORIGIN/${corvane_bin_to_lib}")

set(CORVANE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/corvane)

install(TARGETS vitrel-db parlowen-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS parlowen LIBRARY DESTINATION ${CORVANE_INSTALL_LIBDIR})
install(TARGETS zlib_adapter RUNTIME DESTINATION ${CORVANE_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/web/parlowen.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/corvane
        COMPONENT dev)
# Other page hosts build with `pkg-config --cflags --libs parlowen`. Written at install time,
# when the prefix is known.
install(CODE "
  set(CMAKE_INSTALL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(CORVANE_INSTALL_LIBDIR \"${CORVANE_INSTALL_LIBDIR}\")
  set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  configure_file(\"${CORVANE_PACKAGING_DIR}/parlowen.pc.in\"
                 \"${CORVANE_GENERATED_DIR}/dev/parlowen.pc\" @ONLY)" COMPONENT dev)
install(FILES ${CORVANE_GENERATED_DIR}/dev/parlowen.pc DESTINATION ${CMAKE_INSTALL_DATADIR}/pkgconfig
        COMPONENT dev)
install(FILES ${CMAKE_SOURCE_DIR}/config/Corvane.ini DESTINATION ${CMAKE_INSTALL_DATADIR}/corvane)

# The unit names the installed server: written at install time, when the prefix is known.
install(CODE "
  set(CMAKE_INSTALL_FULL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  configure_file(\"${CORVANE_PACKAGING_DIR}/parlowen-server@.service.in\"
                 \"${CORVANE_GENERATED_DIR}/unit/parlowen-server@.service\" @ONLY)")
install(FILES ${CORVANE_GENERATED_DIR}/unit/parlowen-server@.service
        DESTINATION ${CORVANE_SYSTEMD_UNITDIR})

set(corvane_generated)
if(CORVANE_BUILD_DESKTOP)
  install(TARGETS Vitrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # Menu entry, icons (drawn from the SVG in every hicolor size) and AppStream metadata.
  install(FILES ${CORVANE_PACKAGING_DIR}/${CORVANE_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(${CORVANE_PACKAGING_DIR}/${CORVANE_APP_ID}.metainfo.xml
                 ${CORVANE_GENERATED_DIR}/${CORVANE_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${CORVANE_GENERATED_DIR}/${CORVANE_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${CORVANE_PACKAGING_DIR}/corvane.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          RENAME ${CORVANE_APP_ID}.svg)
  find_program(CORVANE_RSVG_CONVERT rsvg-convert)
  if(CORVANE_RSVG_CONVERT)
    foreach(size 16 22 24 32 48 64 128 256)
      set(png ${CORVANE_GENERATED_DIR}/icons/${size}/${CORVANE_APP_ID}.png)
      add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CORVANE_GENERATED_DIR}/icons/${size}
        COMMAND ${CORVANE_RSVG_CONVERT} -w ${size} -h ${size} -o ${png}
                ${CORVANE_PACKAGING_DIR}/corvane.svg
        DEPENDS ${CORVANE_PACKAGING_DIR}/corvane.svg VERBATIM)
      list(APPEND corvane_generated ${png})
      install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
  else()
    message(WARNING "rsvg-convert (librsvg2-bin) not found: only the scalable icon is installed")
  endif()
endif()

# Manual pages, compressed as Debian ships them; English and Chinese.
foreach(lang "" "zh_CN/")
  foreach(page Vitrel vitrel-db parlowen-server)
    set(gz ${CORVANE_GENERATED_DIR}/man/${lang}${page}.1.gz)
    add_custom_command(OUTPUT ${gz}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CORVANE_GENERATED_DIR}/man/${lang}
      COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh
              ${CORVANE_PACKAGING_DIR}/man/${lang}${page}.1 ${gz}
      DEPENDS ${CORVANE_PACKAGING_DIR}/man/${lang}${page}.1 VERBATIM)
    list(APPEND corvane_generated ${gz})
    install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/${lang}man1)
  endforeach()
endforeach()

# The user manual (also shown on the program's help page) and the package's own documents.
set(corvane_changelog ${CORVANE_GENERATED_DIR}/changelog.gz)
add_custom_command(OUTPUT ${corvane_changelog}
  COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${CORVANE_PACKAGING_DIR}/changelog
          ${corvane_changelog}
  DEPENDS ${CORVANE_PACKAGING_DIR}/changelog VERBATIM)
list(APPEND corvane_generated ${corvane_changelog})
install(FILES ${CMAKE_SOURCE_DIR}/desktop/shell/help/manual.html ${CORVANE_PACKAGING_DIR}/copyright
              ${corvane_changelog}
        DESTINATION ${CORVANE_INSTALL_DOCDIR})
install(FILES ${CORVANE_PACKAGING_DIR}/copyright ${corvane_changelog}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/corvane-dev COMPONENT dev)
install(FILES ${CORVANE_PACKAGING_DIR}/corvane.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME corvane)

add_custom_target(corvane_install_files ALL DEPENDS ${corvane_generated})
