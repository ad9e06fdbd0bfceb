# Install layout and Debian package, laid out the way Debian lays out games:
#   games/silo-buster                    launcher, on PATH
#   lib/games/silo-buster/silo-buster    the game program
#   share/games/silo-buster/*.dat        its datafiles, read from the working directory
# plus a desktop entry, AppStream metadata, hicolor icons, a manual page and
# the copyright file.

set(SILO_LAUNCHER_DIR games)
set(SILO_GAME_DIR lib/games/silo-buster)
set(SILO_DATA_DIR share/games/silo-buster)
set(SILO_DOC_DIR share/doc/silo-buster)
set(SILO_PKG ${CMAKE_CURRENT_LIST_DIR})
set(SILO_GEN ${CMAKE_BINARY_DIR}/packaging)

# Directories made by the install get 0755 whatever the umask, as packages need.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS silo-buster RUNTIME DESTINATION ${SILO_GAME_DIR})
install(FILES data/graphics.dat data/sounds.dat DESTINATION ${SILO_DATA_DIR})

# The launcher learns its prefix when it is installed, not when the build is
# configured, so `cmake --install --prefix DIR` and DESTDIR staging both work.
file(RELATIVE_PATH SILO_DATA_FROM_LAUNCHER /p/${SILO_LAUNCHER_DIR} /p/${SILO_DATA_DIR})
file(RELATIVE_PATH SILO_GAME_FROM_LAUNCHER /p/${SILO_LAUNCHER_DIR} /p/${SILO_GAME_DIR})
install(CODE "
  set(SILO_DATA_FROM_LAUNCHER \"${SILO_DATA_FROM_LAUNCHER}\")
  set(SILO_GAME_FROM_LAUNCHER \"${SILO_GAME_FROM_LAUNCHER}\")
  set(SILO_DATA_INSTALLED \"\${CMAKE_INSTALL_PREFIX}/${SILO_DATA_DIR}\")
  set(SILO_GAME_INSTALLED \"\${CMAKE_INSTALL_PREFIX}/${SILO_GAME_DIR}\")
  configure_file(\"${SILO_PKG}/silo-buster.in\" \"${SILO_GEN}/launcher/silo-buster\" @ONLY)
")
install(PROGRAMS ${SILO_GEN}/launcher/silo-buster DESTINATION ${SILO_LAUNCHER_DIR})

install(FILES ${SILO_PKG}/silo-buster.desktop DESTINATION share/applications)

# AppStream metadata, so software centres list the game; the file is named
# after its component id.
set(SILO_APPSTREAM_ID org.example.silo_buster)
configure_file(${SILO_PKG}/silo-buster.metainfo.xml.in
               ${SILO_GEN}/metainfo/${SILO_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${SILO_GEN}/metainfo/${SILO_APPSTREAM_ID}.metainfo.xml DESTINATION share/metainfo)

# Icons are drawn from the tank and silo in the built datafile, so they follow
# the art. The tool serves only the install, hence its rule lives here.
add_executable(make_icon tools/art/make_icon.cpp)
target_link_libraries(make_icon PRIVATE PkgConfig::ALLEGRO)
set(SILO_ICON_SIZES 64 128)
set(SILO_ICON_ARGS)
set(SILO_ICONS)
foreach(size IN LISTS SILO_ICON_SIZES)
  set(icon ${SILO_GEN}/icons/silo-buster-${size}.png)
  list(APPEND SILO_ICON_ARGS ${size} ${icon})
  list(APPEND SILO_ICONS ${icon})
  install(FILES ${icon} DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME silo-buster.png)
endforeach()
add_custom_command(
  OUTPUT ${SILO_ICONS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SILO_GEN}/icons
  COMMAND make_icon ${CMAKE_SOURCE_DIR}/data/graphics.dat ${SILO_ICON_ARGS}
  DEPENDS make_icon ${CMAKE_SOURCE_DIR}/data/graphics.dat
  COMMENT "Drawing the desktop icons from data/graphics.dat"
  VERBATIM)

# The same picture as the window's icon under X, at the sizes panels and
# task switchers ask for: C source that start-up compiles in and sets on the
# window before it is shown.
if(NOT WIN32)
  set(SILO_WINDOW_ICON ${SILO_GEN}/window-icon/silo_buster_icon.h)
  add_custom_command(
    OUTPUT ${SILO_WINDOW_ICON}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SILO_GEN}/window-icon
    COMMAND make_icon ${CMAKE_SOURCE_DIR}/data/graphics.dat 16,32,48,64,128 ${SILO_WINDOW_ICON}
    DEPENDS make_icon ${CMAKE_SOURCE_DIR}/data/graphics.dat
    COMMENT "Drawing the window icon from data/graphics.dat"
    VERBATIM)
  target_sources(silo_core PRIVATE ${SILO_WINDOW_ICON})
  target_include_directories(silo_core PRIVATE ${SILO_GEN}/window-icon)
endif()

# gzip -n stores no name or time, so the same text gives the same bytes.
find_program(SILO_GZIP gzip REQUIRED)
configure_file(${SILO_PKG}/silo-buster.6.in ${SILO_GEN}/man/silo-buster.6 @ONLY)
set(SILO_GZIPPED)
function(silo_gzip src dst)
  add_custom_command(
    OUTPUT ${SILO_GEN}/gz/${dst}
    COMMAND ${CMAKE_COMMAND} -E copy ${src} ${SILO_GEN}/gz/${dst}.tmp
    COMMAND ${SILO_GZIP} -9nf ${SILO_GEN}/gz/${dst}.tmp
    COMMAND ${CMAKE_COMMAND} -E rename ${SILO_GEN}/gz/${dst}.tmp.gz ${SILO_GEN}/gz/${dst}
    DEPENDS ${src}
    VERBATIM)
  set(SILO_GZIPPED ${SILO_GZIPPED} ${SILO_GEN}/gz/${dst} PARENT_SCOPE)
endfunction()
file(MAKE_DIRECTORY ${SILO_GEN}/gz)
silo_gzip(${SILO_GEN}/man/silo-buster.6 silo-buster.6.gz)
silo_gzip(${SILO_PKG}/changelog changelog.gz)
add_custom_target(silo_install_files ALL DEPENDS ${SILO_ICONS} ${SILO_GZIPPED})

install(FILES ${SILO_GEN}/gz/silo-buster.6.gz DESTINATION share/man/man6)
install(FILES ${SILO_GEN}/gz/changelog.gz ${SILO_PKG}/copyright DESTINATION ${SILO_DOC_DIR})

# Debian package: `cpack -G DEB` in the build directory.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME silo-buster)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Silo Buster developers <silo-buster@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tank arcade game: ram the missile silo")
set(CPACK_PACKAGE_DESCRIPTION
    "Silo Buster is a small single-player arcade game for the desktop. You steer\n\
a tank with the arrow keys and ram a missile silo; every hit stops a launch\n\
and moves the silo somewhere else. Stage 1 asks for ten hits against the\n\
clock, stage 2 for as many hits as you can make in 45 seconds, on one of two\n\
battlefields.")
# The launcher is configured with the prefix it is installed to, so the
# staging install must use the real prefix under DESTDIR, not the staging path.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
