# cmake -DPROGRAM=path -DNAME=zarvik-cli -DDESCRIPTION="..." -DOUTPUT=zarvik-cli.1 -DHELP2MAN=path -P MakeManPage.cmake
# The manual page of a program, made from its own --help and --version by help2man, with a section
# that holds the --help of each subcommand the program lists. Run at build time, so the page is never
# older than the program.
set(include_file "${OUTPUT}.h2m")
execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed (${rc})")
endif()

# CLI11 lists subcommands under "Subcommands:", one per line, indented.
set(subcommands "")
string(REPLACE "\n" ";" lines "${help}")
set(in_list FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^Subcommands:")
    set(in_list TRUE)
  elseif(in_list AND line MATCHES "^  ([a-z][a-z0-9-]*)( |$)")
    list(APPEND subcommands "${CMAKE_MATCH_1}")
  elseif(in_list AND NOT line MATCHES "^ ")
    set(in_list FALSE)
  endif()
endforeach()

set(text "")
if(subcommands)
  string(APPEND text "[SUBCOMMANDS]\n")
  foreach(sub IN LISTS subcommands)
    execute_process(COMMAND "${PROGRAM}" ${sub} --help OUTPUT_VARIABLE subhelp RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${PROGRAM} ${sub} --help failed (${rc})")
    endif()
    # Roff: a leading dot or quote would start a request; backslashes are escapes.
    string(REPLACE "\\" "\\e" subhelp "${subhelp}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" subhelp "${subhelp}")
    string(APPEND text ".SS ${sub}\n.nf\n${subhelp}.fi\n")
  endforeach()
endif()
if(EXTRA_INCLUDE)
  file(READ "${EXTRA_INCLUDE}" extra)
  string(APPEND text "${extra}")
endif()
file(WRITE "${include_file}" "${text}")

execute_process(
  COMMAND "${HELP2MAN}" --no-info --no-discard-stderr --section=1 "--name=${DESCRIPTION}"
          "--include=${include_file}" "--output=${OUTPUT}.tmp" "${PROGRAM}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${PROGRAM} (${rc})")
endif()
# (help2man dates the page by SOURCE_DATE_EPOCH when that is set, for a reproducible page.)
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
