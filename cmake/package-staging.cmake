# Run by CPack in the staging tree of each archive (CPACK_TEMPORARY_DIRECTORY)
# before it is packed.
#   DEB:       in each package (one staging tree per component): the Debian
#              documents, copyright (the licence in Debian's machine-readable
#              form) and changelog.gz, in place of LICENSE; the tavo package
#              also its manual page
#   TGZ, ZIP:  SHA256SUMS of every file, as `sha256sum -c SHA256SUMS` reads it
set(root ${CPACK_TEMPORARY_DIRECTORY})

function(debian_documents tree package)
  set(doc ${tree}/usr/share/doc/${package})
  file(STRINGS ${CPACK_TAVO_SOURCE_DIR}/LICENSE lines)
  list(FILTER lines INCLUDE REGEX "^Copyright \\(c\\) ")
  list(GET lines 0 holder)
  string(REGEX REPLACE "^Copyright \\(c\\) " "" holder "${holder}")
  # The terms: every line after the copyright notice.
  file(READ ${CPACK_TAVO_SOURCE_DIR}/LICENSE licence)
  string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" licence "${licence}")
  string(REGEX REPLACE "\n$" "" licence "${licence}")
  string(REPLACE "\n\n" "\n.\n" licence "${licence}")
  string(REPLACE "\n" "\n " licence " ${licence}")
  file(MAKE_DIRECTORY ${doc})
  file(WRITE ${doc}/copyright
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: ${CPACK_PACKAGE_NAME}\n\n"
       "Files: *\nCopyright: ${holder}\nLicense: Expat\n\n"
       "License: Expat\n${licence}\n")
  file(REMOVE ${doc}/LICENSE)
  execute_process(COMMAND gzip -9 -n -c ${CPACK_TAVO_SOURCE_DIR}/cmake/debian/changelog
                  OUTPUT_FILE ${doc}/changelog.gz RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on the Debian changelog")
  endif()
endfunction()

if(CPACK_GENERATOR STREQUAL "DEB")
  foreach(component runtime development cli)
    string(TOUPPER ${component} upper)
    if(IS_DIRECTORY ${root}/${component})
      debian_documents(${root}/${component} ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    endif()
  endforeach()
  if(IS_DIRECTORY ${root}/cli/usr/bin)
    set(man ${root}/cli/usr/share/man/man1)
    file(READ ${CPACK_TAVO_SOURCE_DIR}/cmake/debian/tavo.1 page)
    string(REPLACE "@VERSION@" "${CPACK_PACKAGE_VERSION}" page "${page}")
    file(WRITE ${root}/tavo.1 "${page}")
    file(MAKE_DIRECTORY ${man})
    execute_process(COMMAND gzip -9 -n -c ${root}/tavo.1 OUTPUT_FILE ${man}/tavo.1.gz RESULT_VARIABLE status)
    file(REMOVE ${root}/tavo.1)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip failed on the manual page")
    endif()
  endif()
else()
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
  list(REMOVE_ITEM files SHA256SUMS)
  list(SORT files)
  set(sums "")
  foreach(file IN LISTS files)
    if(NOT IS_SYMLINK ${root}/${file})
      file(SHA256 ${root}/${file} hash)
      string(APPEND sums "${hash}  ${file}\n")
    endif()
  endforeach()
  file(WRITE ${root}/SHA256SUMS "${sums}")
endif()
