# The Windows program's resources: the icon (drawn from graphics.dat by
# make_icon, which must run on the build machine: SILO_HOST_MAKE_ICON),
# version information and the application manifest.
set(SILO_HOST_MAKE_ICON "" CACHE FILEPATH "make_icon built for the build machine")
if(NOT SILO_HOST_MAKE_ICON)
  message(FATAL_ERROR "SILO_HOST_MAKE_ICON is not set: tools/release/build-windows.sh sets it")
endif()
enable_language(RC)

# Product, holder and licence as LICENSE states them.
set(SILO_PRODUCT_NAME "Silo Buster")
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE SILO_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE SILO_LICENCE LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright \\([cC]\\) [0-9, -]+ " "" SILO_PUBLISHER "${SILO_COPYRIGHT}")

set(SILO_WIN_GEN ${CMAKE_BINARY_DIR}/packaging/windows)
set(SILO_ICON_FILE ${SILO_WIN_GEN}/silo-buster.ico)
set(SILO_MANIFEST_FILE ${SILO_WIN_GEN}/silo-buster.manifest)
configure_file(${CMAKE_CURRENT_LIST_DIR}/silo-buster.manifest.in ${SILO_MANIFEST_FILE} @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/silo-buster.rc.in ${SILO_WIN_GEN}/silo-buster.rc @ONLY)
add_custom_command(
  OUTPUT ${SILO_ICON_FILE}
  COMMAND ${SILO_HOST_MAKE_ICON} ${PROJECT_SOURCE_DIR}/data/graphics.dat 16,24,32,48,64,128,256 ${SILO_ICON_FILE}
  DEPENDS ${SILO_HOST_MAKE_ICON} ${PROJECT_SOURCE_DIR}/data/graphics.dat
  COMMENT "Drawing the Windows icon from data/graphics.dat"
  VERBATIM)
set_source_files_properties(${SILO_WIN_GEN}/silo-buster.rc PROPERTIES
  OBJECT_DEPENDS "${SILO_ICON_FILE};${SILO_MANIFEST_FILE}")
target_sources(silo-buster PRIVATE ${SILO_WIN_GEN}/silo-buster.rc)

# The installer's script, for makensis in tools/release/build-windows.sh.
configure_file(${CMAKE_CURRENT_LIST_DIR}/installer.nsi.in ${SILO_WIN_GEN}/installer.nsi @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/README.txt.in ${SILO_WIN_GEN}/README.txt @ONLY)
