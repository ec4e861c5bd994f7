# Installation: the public header, the core and the drawing plug-in side by
# side (the core loads the plug-in from its own folder), a pkg-config file and
# a CMake package whose imported target is korvex::korvex.
#
# The static archive is not installed: its readers and writers are reached
# only through the dispatch tables, so an ordinary link against it would drop
# them.
set(KORV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/korvex)

install(TARGETS korvex32 EXPORT korvexTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS zandrel LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
install(FILES ${CMAKE_SOURCE_DIR}/include/korvex.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT korvexTargets NAMESPACE korvex:: DESTINATION ${KORV_CMAKE_DIR})

include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/korvexConfig.cmake.in
  ${CMAKE_BINARY_DIR}/korvexConfig.cmake INSTALL_DESTINATION ${KORV_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/korvexConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/korvexConfig.cmake ${CMAKE_BINARY_DIR}/korvexConfigVersion.cmake
  DESTINATION ${KORV_CMAKE_DIR})

# The file finds its prefix from where it lies, so that a moved tree works.
file(RELATIVE_PATH KORV_PC_UP /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" KORV_PC_UP "${KORV_PC_UP}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/korvex.pc.in ${CMAKE_BINARY_DIR}/korvex.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/korvex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
