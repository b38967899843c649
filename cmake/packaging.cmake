# The release archives, made by CPack from the install rules (`make dist`):
#   Linux:   tavo-VERSION-linux-x86_64.tar.gz (the install tree) and, from
#            a tree configured for /usr, the Debian packages split as Debian
#            splits a library: libtavo1 (the shared library), libtavo-dev
#            (header, CMake and pkg-config files) and tavo (the command-line
#            host and the documents), one per install component
#   Windows: tavo-1.0.0-win32.zip or tavo-1.0.0-win64.zip (the install
#            tree)
# The archives hold SHA256SUMS of their files (cmake/package-staging.cmake),
# and are written into the build's dist/ directory.
set(CPACK_PACKAGE_NAME tavo)
set(CPACK_PACKAGE_VENDOR "the tavo developers")
set(CPACK_PACKAGE_CONTACT "the tavo developers <tavo@example.org>")
# No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put it before every
# Debian package's own synopsis (the first line of its description below).
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/dist)
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_SOURCE_GENERATOR "")
# Runs in the staging tree before each archive is made (Debian files, sums);
# CPack hands it only the CPACK_ variables.
set(CPACK_TAVO_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package-staging.cmake)

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_PACKAGE_FILE_NAME tavo-${PROJECT_VERSION}-win32)
  else()
    set(CPACK_PACKAGE_FILE_NAME tavo-${PROJECT_VERSION}-win64)
  endif()
  set(CPACK_GENERATOR ZIP)
else()
  string(TOLOWER ${CMAKE_SYSTEM_NAME} system)
  set(CPACK_PACKAGE_FILE_NAME tavo-${PROJECT_VERSION}-${system}-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_GENERATOR "TGZ;DEB")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # One .deb per component; the tarball holds them all.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL runtime development cli)
  set(deb_version "${PROJECT_VERSION}")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libtavo1)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtavo-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libtavo1 (= ${deb_version})")
  set(CPACK_DEBIAN_CLI_PACKAGE_NAME tavo)
  set(CPACK_DEBIAN_CLI_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "libtavo1 (= ${deb_version})")
  # The shared objects' own dependencies (libc, libstdc++, libmicrohttpd
  # for the host) from dpkg-shlibdeps; the host's libtavo.so.1 is found in this
  # build tree and given above as libtavo1.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_CLI_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
  # Debian's control file takes the lines as they are: at most 80 columns.
  string(JOIN "\n" CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "library for physiological signal records (ECG)"
    "tavo reads physiological signal records (a text header, a binary signal"
    "file in format 16 or 212, optional binary annotations) frame by frame and"
    "annotation by annotation, measures signal amplitudes, runs the noise stress"
    "test and converts AHA text and EDF files into records."
    "."
    "This package holds the shared library.")
  string(JOIN "\n" CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "library for physiological signal records (ECG) - development files"
    "tavo reads physiological signal records frame by frame and annotation by"
    "annotation, measures amplitudes, runs the noise stress test and converts"
    "AHA text and EDF files into records."
    "."
    "This package holds the C header, the CMake package (tavo::tavo) and the"
    "pkg-config file for host applications.")
  string(JOIN "\n" CPACK_DEBIAN_CLI_DESCRIPTION
    "command-line host and record viewer for physiological signal records"
    "tavo prints a record's header, samples and annotations, measures"
    "amplitudes, runs the noise stress test, converts AHA text and EDF files,"
    "plots on ECG paper and serves records to a browser on this machine."
    "."
    "This package holds the command-line host tavo and the documents.")
  # The loader's cache is refreshed by dpkg's ldconfig trigger, and the
  # library's shlibs file names its package; CPack's own postinst and postrm
  # calling ldconfig are taken out again after packing
  # (cmake/package-finish.cmake).
  file(WRITE ${PROJECT_BINARY_DIR}/package/debian/shlibs "libtavo ${PROJECT_VERSION_MAJOR} libtavo1 (>= ${deb_version})\n")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers
      ${PROJECT_BINARY_DIR}/package/debian/shlibs)
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package-finish.cmake)
endif()

include(CPack)
