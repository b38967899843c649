# The library's version is set once, by project() in the top-level
# CMakeLists.txt. The boundary header carries it as macros, for hosts that
# check it at compile time; configuring fails when the two differ, so that
# they cannot drift apart.
function(tavo_check_header_version header)
  file(STRINGS "${header}" lines REGEX "^#define TAVO_VERSION_[A-Z]+ ")
  set(expected_MAJOR "${PROJECT_VERSION_MAJOR}")
  set(expected_MINOR "${PROJECT_VERSION_MINOR}")
  set(expected_PATCH "${PROJECT_VERSION_PATCH}")
  set(expected_STRING "\"${PROJECT_VERSION}\"")
  foreach(part MAJOR MINOR PATCH STRING)
    set(found "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^#define TAVO_VERSION_${part} +([^ ]+)$")
        set(found "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    if(NOT found STREQUAL expected_${part})
      message(FATAL_ERROR "${header}: TAVO_VERSION_${part} is '${found}', the project's version gives "
                          "'${expected_${part}}'; change both together")
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${header}")
endfunction()

# Another file that states the version, as the first group of regex on the
# first line that matches: configuring fails when the file says another
# version than the project, or none.
function(tavo_check_version_in file regex)
  file(STRINGS "${file}" lines REGEX "${regex}")
  set(found "")
  if(lines)
    list(GET lines 0 line)
    string(REGEX MATCH "${regex}" match "${line}")
    set(found "${CMAKE_MATCH_1}")
  endif()
  if(NOT found STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "${file}: gives the version '${found}', the project's version is '${PROJECT_VERSION}'; "
                        "change both together")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
endfunction()

# The shared library's file names: libtavo.so.1.1.0 with the SONAME
# libtavo.so.1 and the link libtavo.so. The DLL carries the version in a
# version resource instead (cmake/windows-dll.cmake).
function(tavo_set_library_version target)
  if(NOT WIN32)
    set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  endif()
endfunction()
