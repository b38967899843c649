# What the configuration leaves out for want of an optional dependency: said
# once when it is decided, and kept in the build tree's left-out.txt, one
# "what: why" a line, which the test summary prints under the leg's line.
function(tavo_left_out what why)
  message(STATUS "Left out: ${what}: ${why}")
  set_property(GLOBAL APPEND PROPERTY TAVO_LEFT_OUT "${what}: ${why}")
endfunction()

# A dependency that is missing: an error in CI (CI set), which installs every
# package group and must run everything; elsewhere what needs it is left out.
function(tavo_left_out_unless_ci what why)
  if(DEFINED ENV{CI})
    message(FATAL_ERROR "${why}; CI builds and runs ${what}")
  endif()
  tavo_left_out("${what}" "${why}")
endfunction()

# Called at the end of the top-level CMakeLists.txt.
function(tavo_write_left_out)
  get_property(lines GLOBAL PROPERTY TAVO_LEFT_OUT)
  set(text "")
  foreach(line IN LISTS lines)
    string(APPEND text "${line}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/left-out.txt "${text}")
endfunction()
