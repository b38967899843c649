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

# Fails, naming the differences, unless found lists exactly the names of
# declared (and declared is not empty); what says where found comes from.
function(tavo_require_declared_names declared found what)
  set(missing ${declared})
  list(REMOVE_ITEM missing ${found})
  set(extra ${found})
  list(REMOVE_ITEM extra ${declared})
  if(missing OR extra OR NOT declared)
    message(FATAL_ERROR "${what} differ from the boundary header\n  missing: ${missing}\n  extra: ${extra}")
  endif()
endfunction()
