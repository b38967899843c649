# Fails unless the reference documents every function of the boundary header
# under a heading of its own ("#### `... TAVOName(...)`"), and no other.
#   cmake -DHEADER=tavo.h -DREFERENCE=docs/reference.md -P check_reference.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/tavo_exports.cmake)
tavo_declared_exports("${HEADER}" declared)

file(STRINGS "${REFERENCE}" documented REGEX "^#### `[^`]*TAVO[A-Za-z0-9_]+\\(")
list(TRANSFORM documented REPLACE "^#### `[^`]*(TAVO[A-Za-z0-9_]+)\\(.*$" "\\1")
list(SORT documented)
tavo_require_declared_names("${declared}" "${documented}" "the functions that ${REFERENCE} documents")
list(LENGTH declared count)
message(STATUS "${count} exports documented")
