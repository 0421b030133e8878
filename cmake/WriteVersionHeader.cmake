# cmake -DVERSION=1.2.3.4 -DSOURCE_DIR=... -DOUTPUT=.../ZarvikVersion.h -P WriteVersionHeader.cmake
# Writes the version header; leaves the file untouched when nothing in it changed.
string(REPLACE "." ";" parts "${VERSION}")
list(LENGTH parts count)
while(count LESS 4)
  list(APPEND parts 0)
  math(EXPR count "${count} + 1")
endwhile()
list(GET parts 0 major)
list(GET parts 1 minor)
list(GET parts 2 patch)
list(GET parts 3 tweak)

set(commit "")
find_program(GIT git)
if(GIT AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --short=7 HEAD
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    set(commit "")
  endif()
endif()
if(commit)
  set(suffix " (${commit})")
else()
  set(suffix "")
endif()

set(text "// Generated at build time from the project's version; do not edit.
#pragma once
#define ZARVIK_VERSION \"${major}.${minor}.${patch}.${tweak}\"
#define ZARVIK_VERSION_COMMIT \"${commit}\"
// The line --version prints: \"zarvik-cli 1.0.0.1 (455b7a7)\", without the commit outside a checkout.
#define ZARVIK_VERSION_LINE(program) program \" \" ZARVIK_VERSION \"${suffix}\"
// For version resources: the numbers of FILEVERSION/PRODUCTVERSION and the string values.
#define ZARVIK_VERSION_MAJOR ${major}
#define ZARVIK_VERSION_MINOR ${minor}
#define ZARVIK_VERSION_PATCH ${patch}
#define ZARVIK_VERSION_TWEAK ${tweak}
#define ZARVIK_VERSION_RC ${major},${minor},${patch},${tweak}
#define ZARVIK_VERSION_RC_COMMAS \"${major}, ${minor}, ${patch}, ${tweak}\\0\"
#define ZARVIK_VERSION_RC_DOTS \"${major}.${minor}.${patch}.${tweak}\\0\"
")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
