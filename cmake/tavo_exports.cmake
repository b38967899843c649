# The functions that the boundary header exports: every declaration of the
# form "TAVO_API <type> TAVO_CALL TAVOName(", in sorted order.
function(tavo_declared_exports header result)
  file(READ "${header}" text)
  string(REGEX MATCHALL "TAVO_API[^;(]*TAVO_CALL[ \t]+TAVO[A-Za-z0-9_]+[ \t]*\\(" declarations "${text}")
  set(names "")
  foreach(declaration IN LISTS declarations)
    string(REGEX MATCH "TAVO[A-Za-z0-9_]+[ \t]*\\($" name "${declaration}")
    string(REGEX REPLACE "[ \t]*\\($" "" name "${name}")
    list(APPEND names "${name}")
  endforeach()
  list(SORT names)
  set(${result} "${names}" PARENT_SCOPE)
endfunction()
