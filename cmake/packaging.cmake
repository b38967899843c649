# The release archives, made by CPack from the install rules (`make dist`):
#   Linux:   tavo-1.0.0-linux-x86_64.tar.gz (the install tree) and
#            tavo_1.0.0_amd64.deb (the same under /usr)
#   Windows: tavo-1.0.0-win32.zip or tavo-1.0.0-win64.zip (the install
#            tree)
# The archives hold SHA256SUMS of their files (cmake/package-staging.cmake),
# and are written into the build's dist/ directory.
set(CPACK_PACKAGE_NAME tavo)
set(CPACK_PACKAGE_VENDOR "the tavo developers")
set(CPACK_PACKAGE_CONTACT "the tavo developers <tavo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "library for physiological signal records (ECG)")
# Debian's control file takes the lines as they are: at most 80 columns.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "tavo reads physiological signal records (a text header, a binary signal"
  "file in format 16 or 212, optional binary annotations) frame by frame and"
  "annotation by annotation, measures signal amplitudes, runs the noise stress"
  "test and converts AHA text and EDF files into records."
  "."
  "This package holds the shared library, its C header, the CMake package and"
  "the pkg-config file for host applications, and the tavo command-line host.")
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
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The loader's cache is refreshed by dpkg's ldconfig trigger.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
endif()

include(CPack)
