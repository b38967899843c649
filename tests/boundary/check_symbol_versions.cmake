# Checks the symbol versions of the shared library on Linux: the 18
# functions of 1.0 at TAVO_1.0, every other function of the boundary header
# at TAVO_1.1, each the default version of its name, no other TAVO symbol,
# and the SONAME libtavo.so.1.
#   cmake -DHEADER=tavo.h -DLIBRARY=libtavo.so -DOBJDUMP=objdump -P check_symbol_versions.cmake
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/tavo_exports.cmake)
tavo_declared_exports("${HEADER}" declared)
set(first_release
  TAVOAnnotationSeekBegin TAVOConvertAHA TAVOConvertEDF TAVOFreeHeader TAVOLoadAnnotation TAVOLoadSignal
  TAVOMemFree TAVONextAnnotation TAVONextSample TAVONoiseTest TAVONoiseTestExAddNoise TAVONoiseTestExOutput
  TAVONoiseTestExResetNoise TAVONoiseTestExSetSignal TAVOReadHeader TAVOSeek TAVOSignalAmplitude
  TAVOSignalAmplitudeEx)

execute_process(COMMAND ${OBJDUMP} -T "${LIBRARY}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot list the dynamic symbols of ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(problems "")
set(seen "")
foreach(line IN LISTS lines)
  # "0000000000012340 g    DF .text  0000000000000045  TAVO_1.0    TAVOReadHeader";
  # a version in parentheses is hidden, not the name's default.
  if(line MATCHES "[ \t](\\(?[A-Za-z0-9_.]+\\)?)[ \t]+(TAVO[A-Za-z0-9_]*)$")
    set(version "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    if(name MATCHES "^TAVO_[0-9]")
      continue()  # the version definitions themselves
    endif()
    list(APPEND seen ${name})
    if(line MATCHES "\\*UND\\*")
      list(APPEND problems "${name} is undefined")
    elseif(name IN_LIST first_release)
      set(expected TAVO_1.0)
    else()
      set(expected TAVO_1.1)
    endif()
    if(NOT version STREQUAL expected)
      list(APPEND problems "${name} has the version ${version}, not ${expected}")
    endif()
  endif()
endforeach()
list(SORT seen)
tavo_require_declared_names("${declared}" "${seen}" "the versioned symbols of ${LIBRARY}")
foreach(name IN LISTS first_release)
  if(NOT name IN_LIST declared)
    list(APPEND problems "${name} of 1.0 is not declared any more")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p "${LIBRARY}" OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT headers MATCHES "\n[ \t]*SONAME[ \t]+libtavo\\.so\\.1\n")
  list(APPEND problems "the SONAME is not libtavo.so.1")
endif()
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "symbol versions of ${LIBRARY}:\n  ${text}")
endif()
list(LENGTH declared count)
message(STATUS "${count} exports at their versions, SONAME libtavo.so.1")
