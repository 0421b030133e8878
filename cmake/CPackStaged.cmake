# Run by CPack twice, so that two builds of one commit give the same archive:
# - on the staged files, before it archives them (CPACK_PRE_BUILD_SCRIPTS): the programs lose the
#   sections Debian's own packages strip (.comment: the compiler's version strings; .note), as
#   dh_strip does; every file and folder gets the time of the commit (SOURCE_DATE_EPOCH, set by
#   scripts/release.sh);
# - on the archive it wrote (CPACK_POST_BUILD_SCRIPTS, CPACK_PACKAGE_FILES set): a zip is written
#   again with its files in name order, since CPack takes them in the order the file system lists
#   them (the .deb's are sorted already).
set(staged "${CPACK_TEMPORARY_DIRECTORY}")

if(DEFINED CPACK_PACKAGE_FILES)
  if(CPACK_GENERATOR STREQUAL "ZIP")
    file(GLOB_RECURSE files RELATIVE "${CPACK_TOPLEVEL_DIRECTORY}" "${staged}/*")
    list(SORT files)
    list(JOIN files "\n" listing)
    set(list_file "${CPACK_TOPLEVEL_DIRECTORY}/zip-files.txt")
    file(WRITE "${list_file}" "${listing}\n")
    foreach(package IN LISTS CPACK_PACKAGE_FILES)
      file(REMOVE "${package}")
      execute_process(COMMAND "${CPACK_ZARVIK_CMAKE}" -E tar cf "${package}" --format=zip "--files-from=${list_file}"
                      WORKING_DIRECTORY "${CPACK_TOPLEVEL_DIRECTORY}" RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "cannot write ${package} again in name order")
      endif()
    endforeach()
  endif()
  return()
endif()

if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_ZARVIK_STRIP)
  file(GLOB programs "${staged}/usr/bin/*")
  foreach(program IN LISTS programs)
    execute_process(COMMAND "${CPACK_ZARVIK_STRIP}" --remove-section=.comment --remove-section=.note "${program}"
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "strip of ${program} failed")
    endif()
  endforeach()
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a number of seconds: ${epoch}")
  endif()
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${staged}/*")
  if(entries)
    execute_process(COMMAND touch --no-dereference --date=@${epoch} ${entries} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "cannot set the time of the staged files")
    endif()
  endif()
endif()
