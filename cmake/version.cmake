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

# The shared library's file names: libtavo.so.1.0.0 with the SONAME
# libtavo.so.1 and the link libtavo.so. The DLL carries the version in a
# version resource instead (cmake/windows-dll.cmake).
function(tavo_set_library_version target)
  if(NOT WIN32)
    set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  endif()
endfunction()
