# Fails when a file under DIR includes a header by a path that climbs out of
# its own directory ("../"): src/ keeps its layers apart by what each
# layer's include path shows (src/CMakeLists.txt), which such a path gets
# past.
#   cmake -DDIR=src -P cmake/check-includes.cmake
file(GLOB_RECURSE files LIST_DIRECTORIES false ${DIR}/*.h ${DIR}/*.hpp ${DIR}/*.cpp ${DIR}/*.c)
set(found "")
foreach(file IN LISTS files)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\.[/\\\\]")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH name ${DIR} ${file})
    string(APPEND found "  ${name}: ${line}\n")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "includes that climb out of their directory under ${DIR}:\n${found}")
endif()
list(LENGTH files count)
message(STATUS "${count} files under ${DIR}, none includes by a path with ..")
