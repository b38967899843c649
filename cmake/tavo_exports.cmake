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

# The linker's version script for the shared library on Linux, written to
# output from template (src/tavo.map.in): the template names the functions
# of the TAVO_1.0 node; every other function that header declares goes into
# the TAVO_1.1 node in place of @TAVO_1_1_SYMBOLS@. Fails when a name of the
# template is not declared.
function(tavo_symbol_version_script header template output)
  tavo_declared_exports(${header} declared)
  file(STRINGS ${template} fixed REGEX "^[ \t]*TAVO[A-Za-z0-9_]+;$")
  list(TRANSFORM fixed REPLACE "^[ \t]*(TAVO[A-Za-z0-9_]+);$" "\\1")
  set(undeclared ${fixed})
  list(REMOVE_ITEM undeclared ${declared})
  if(undeclared)
    message(FATAL_ERROR "${template} names functions that ${header} does not declare: ${undeclared}")
  endif()
  set(newer ${declared})
  list(REMOVE_ITEM newer ${fixed})
  set(TAVO_1_1_SYMBOLS "")
  foreach(name IN LISTS newer)
    string(APPEND TAVO_1_1_SYMBOLS "    ${name};\n")
  endforeach()
  configure_file(${template} ${output} @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
endfunction()
