# What a Windows host team gets beside tavo.dll, all in the build's bin/:
# tavo.def (the exports, made from the boundary header), the MinGW import
# library libtavo.dll.a, the import library tavo.lib in the short-import
# form that MSVC's linker reads, and a version resource inside the DLL.
include(${CMAKE_CURRENT_LIST_DIR}/tavo_exports.cmake)

function(tavo_windows_dll target header)
  tavo_declared_exports(${header} exports)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  list(JOIN exports "\n    " def_exports)
  set(def_file ${CMAKE_BINARY_DIR}/bin/tavo.def)
  file(CONFIGURE OUTPUT ${def_file} CONTENT "LIBRARY tavo.dll\nEXPORTS\n    ${def_exports}\n")

  # The version resource: FileVersion, ProductVersion and ProductName.
  enable_language(RC)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tavo.rc.in ${CMAKE_BINARY_DIR}/tavo.rc @ONLY)
  target_sources(${target} PRIVATE ${def_file} ${CMAKE_BINARY_DIR}/tavo.rc)
  set_target_properties(${target} PROPERTIES PREFIX "" ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

  # tavo.lib from the .def file. llvm-dlltool writes the short import
  # objects that MSVC's own tools write; the 32-bit one decorates each name
  # for the C calling convention (_TAVOReadHeader) and imports it by its
  # undecorated name.
  find_program(TAVO_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 llvm-dlltool-15 llvm-dlltool-16
               DOC "llvm-dlltool, which makes the MSVC import library tavo.lib")
  if(NOT TAVO_DLLTOOL)
    message(WARNING "llvm-dlltool not found (Debian's llvm): tavo.lib is not made")
    return()
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(machine i386)
  else()
    set(machine i386:x86-64)
  endif()
  set(msvc_lib ${CMAKE_BINARY_DIR}/bin/tavo.lib)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${TAVO_DLLTOOL} -m ${machine} -d ${def_file} -D tavo.dll -l ${msvc_lib}
    BYPRODUCTS ${msvc_lib}
    COMMENT "Making the MSVC import library tavo.lib"
    VERBATIM)
  set_property(TARGET ${target} PROPERTY TAVO_DEF_FILE ${def_file})
  set_property(TARGET ${target} PROPERTY TAVO_MSVC_IMPORT_LIBRARY ${msvc_lib})
endfunction()
