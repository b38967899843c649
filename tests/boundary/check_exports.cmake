# Compares the names a shared library exports with the functions declared
# in the boundary header: none missing, none extra.
#   cmake -DHEADER=tavo.h -DLIBRARY=libtavo.so -DLISTER="nm;-D;--defined-only" -DSTYLE=nm -P check_exports.cmake
# STYLE is "nm" (ELF dynamic symbols) or "pe" (the export table that objdump -p prints).
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/tavo_exports.cmake)
tavo_declared_exports("${HEADER}" declared)

execute_process(COMMAND ${LISTER} "${LIBRARY}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot list the exports of ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(exported "")
if(STYLE STREQUAL "pe")
  # The export table's name pointer lines: "\t[   0] +base[   1] 0000 TAVOReadHeader"
  set(in_table FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "\\[Ordinal/Name Pointer\\] Table")
      set(in_table TRUE)
    elseif(in_table AND line MATCHES "^[ \t]*\\[[ 0-9]+\\].* ([A-Za-z_][A-Za-z0-9_@]*)[ \t]*$")
      list(APPEND exported "${CMAKE_MATCH_1}")
    elseif(in_table AND line MATCHES "^[ \t]*$")
      set(in_table FALSE)
    endif()
  endforeach()
else()
  foreach(line IN LISTS lines)
    # "0000000000012340 T TAVOReadHeader@@TAVO_1.0": the name without its version
    if(line MATCHES "^[0-9a-fA-F]+ [TW] ([A-Za-z_][A-Za-z0-9_]*)(@@?[A-Za-z0-9_.]+)?$")
      list(APPEND exported "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endif()
list(SORT exported)

tavo_require_declared_names("${declared}" "${exported}" "the exports of ${LIBRARY}")
list(LENGTH declared declared_count)
message(STATUS "${declared_count} exports match the boundary header")
