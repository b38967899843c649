# Run by CPack in the staging tree of each archive (CPACK_TEMPORARY_DIRECTORY)
# before it is packed.
#   DEB:       the Debian documents: copyright (the licence in Debian's
#              machine-readable form) and changelog.gz, in place of LICENSE
#   TGZ, ZIP:  SHA256SUMS of every file, as `sha256sum -c SHA256SUMS` reads it
set(root ${CPACK_TEMPORARY_DIRECTORY})

if(CPACK_GENERATOR STREQUAL "DEB")
  set(doc ${root}/usr/share/doc/${CPACK_PACKAGE_NAME})
  file(STRINGS ${CPACK_TAVO_SOURCE_DIR}/LICENSE lines)
  list(GET lines 2 holder)
  string(REGEX REPLACE "^Copyright \\(c\\) " "" holder "${holder}")
  list(SUBLIST lines 4 -1 terms)
  set(body "")
  foreach(line IN LISTS terms)
    if(line STREQUAL "")
      string(APPEND body " .\n")
    else()
      string(APPEND body " ${line}\n")
    endif()
  endforeach()
  file(WRITE ${doc}/copyright
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: ${CPACK_PACKAGE_NAME}\n\n"
       "Files: *\nCopyright: ${holder}\nLicense: Expat\n\n"
       "License: Expat\n${body}")
  file(REMOVE ${doc}/LICENSE)
  execute_process(COMMAND gzip -9 -n -c ${CPACK_TAVO_SOURCE_DIR}/cmake/debian/changelog
                  OUTPUT_FILE ${doc}/changelog.gz RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on the Debian changelog")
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
