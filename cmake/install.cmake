# What `cmake --install` (and `make install PREFIX=...`) puts where, under
# the GNU directory names:
#   bin/       tavo (the command-line host); on Windows also tavo.dll
#   lib/       libtavo.so.MAJOR.MINOR.PATCH with its links; on Windows the import
#              libraries libtavo.dll.a and tavo.lib, and tavo.def
#   include/   tavo.h
#   lib/cmake/tavo/     the CMake package: find_package(tavo 1.1 CONFIG)
#                       gives the imported target tavo::tavo
#   lib/pkgconfig/      tavo.pc
#   share/doc/tavo/     README.md, LICENSE, docs/ (the documents and their
#                       pictures), examples/, python/README.md (on Windows,
#                       at the top instead), so that the README's links
#                       hold in the installed tree
# Every file that names another does so relative to itself, so an
# installed tree can be moved. Each rule names its component, the Debian
# package it goes into (cmake/packaging.cmake): runtime (libtavo1: the
# shared library), development (libtavo-dev: header, link, CMake and
# pkg-config files, import libraries) and cli (tavo: the command-line host
# and the documents); the archives hold all of them.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TAVO_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/tavo)
if(WIN32)
  set(TAVO_INSTALL_DOCDIR .)
else()
  set(TAVO_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
endif()

install(TARGETS tavo EXPORT tavo-targets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/tavo.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
if(WIN32)
  get_target_property(def_file tavo TAVO_DEF_FILE)
  get_target_property(msvc_library tavo TAVO_MSVC_IMPORT_LIBRARY)
  install(FILES ${def_file} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  if(msvc_library)
    install(FILES ${msvc_library} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  endif()
endif()

# The command-line host finds the library beside it, wherever the tree is.
if(TARGET tavo_cli)
  install(TARGETS tavo_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
endif()
# A tree for /usr (the Debian packages) needs no path: the loader finds the
# library there.
if(TARGET tavo_cli AND NOT WIN32 AND NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr"
   AND NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" AND NOT IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  file(RELATIVE_PATH bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
  set_target_properties(tavo_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
endif()

# The CMake package.
install(EXPORT tavo-targets NAMESPACE tavo:: FILE tavo-targets.cmake DESTINATION ${TAVO_INSTALL_CMAKEDIR}
        COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tavo-config.cmake.in
  ${PROJECT_BINARY_DIR}/package/tavo-config.cmake INSTALL_DESTINATION ${TAVO_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/tavo-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/tavo-config.cmake ${PROJECT_BINARY_DIR}/package/tavo-config-version.cmake
  DESTINATION ${TAVO_INSTALL_CMAKEDIR} COMPONENT development)

# The pkg-config file; its prefix is found from its own place.
set(TAVO_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH pc_to_prefix /${TAVO_PKGCONFIGDIR} /)
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
set(TAVO_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/tavo.pc.in ${PROJECT_BINARY_DIR}/package/tavo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/tavo.pc DESTINATION ${TAVO_PKGCONFIGDIR} COMPONENT development)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${TAVO_INSTALL_DOCDIR}
        COMPONENT cli)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${TAVO_INSTALL_DOCDIR}/docs COMPONENT cli
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${TAVO_INSTALL_DOCDIR}/examples COMPONENT cli)
install(FILES ${PROJECT_SOURCE_DIR}/python/README.md DESTINATION ${TAVO_INSTALL_DOCDIR}/python COMPONENT cli)
