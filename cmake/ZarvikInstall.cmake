# What `cmake --install` puts where, and the packages CPack makes of it (scripts/release.sh):
#   Linux:   bin/zarvik-cli, bin/zarvik-camsim, share/man/man1/*.1.gz,
#            share/bash-completion/completions/{zarvik-cli,zarvik-camsim},
#            share/zsh/vendor-completions/_zarvik-cli, share/fish/vendor_completions.d/{zarvik-cli,zarvik-camsim}.fish,
#            share/doc/zarvik/{README.md,copyright,changelog.gz}
#            -> zarvik_<version>_<arch>.deb, its dependencies computed by dpkg-shlibdeps
#   Windows: Zarvik.exe, zarvik-cli.exe, README.txt and licenses/ (the notices of the libraries
#            linked into the programs) in one folder
#            -> zarvik-<version>-windows-x64.zip
# Both archives are reproducible: cmake/CPackStaged.cmake gives the staged files the commit's time.

set(ZARVIK_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

if(WIN32)
  foreach(program Zarvik zarvik-cli)
    if(TARGET ${program})
      install(TARGETS ${program} RUNTIME DESTINATION .)
    endif()
  endforeach()
  # Windows users read it in Notepad: CRLF line ends.
  configure_file(${ZARVIK_PACKAGING_DIR}/windows/README.txt ${CMAKE_BINARY_DIR}/packaging/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/README.txt DESTINATION .)

  # The notices of what is linked into the programs, from the Debian packages of the toolchain that
  # built them: CLI11 and nlohmann/json (zarvik-cli), the MinGW-w64 runtime and winpthreads, and
  # GCC's runtime libraries (libstdc++, libgcc), all linked statically.
  set(notices
      "CLI11.txt:libcli11-dev"
      "nlohmann-json.txt:nlohmann-json3-dev"
      "mingw-w64-runtime.txt:mingw-w64-x86-64-dev"
      "gcc-runtime-libraries.txt:gcc-mingw-w64-base")
  foreach(notice IN LISTS notices)
    string(REPLACE ":" ";" notice "${notice}")
    list(GET notice 0 name)
    list(GET notice 1 package)
    set(copyright /usr/share/doc/${package}/copyright)
    if(NOT EXISTS ${copyright})
      message(FATAL_ERROR "${copyright} not found: the package ${package} is needed for its licence text (scripts/install-deps.sh)")
    endif()
    configure_file(${copyright} ${CMAKE_BINARY_DIR}/packaging/licenses/${name} COPYONLY)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/licenses/${name} DESTINATION licenses)
  endforeach()

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "zarvik-${PROJECT_VERSION}-windows-x64")
else()
  include(GNUInstallDirs)
  install(TARGETS zarvik-cli zarvik-camsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # Manual pages from the programs' own help (help2man), made at build time, gzipped as Debian has them.
  find_program(ZARVIK_HELP2MAN help2man)
  find_program(ZARVIK_GZIP gzip)
  option(ZARVIK_MANPAGES "Make the manual pages with help2man" ON)
  if(ZARVIK_MANPAGES AND (NOT ZARVIK_HELP2MAN OR NOT ZARVIK_GZIP))
    message(WARNING "help2man or gzip not found: no manual pages (scripts/install-deps.sh installs them)")
    set(ZARVIK_MANPAGES OFF)
  endif()
  if(ZARVIK_MANPAGES)
    set(man_dir ${CMAKE_BINARY_DIR}/man)
    set(man_pages "")
    foreach(page "zarvik-cli:find and change the bus address of RS485 serial cameras"
                 "zarvik-camsim:a simulated RS485 serial camera on a pseudo-terminal")
      string(FIND "${page}" ":" colon)
      string(SUBSTRING "${page}" 0 ${colon} program)
      math(EXPR colon "${colon} + 1")
      string(SUBSTRING "${page}" ${colon} -1 description)
      set(extra ${ZARVIK_PACKAGING_DIR}/man/${program}.h2m)
      add_custom_command(
        OUTPUT ${man_dir}/${program}.1 ${man_dir}/${program}.1.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program}
                "-DDESCRIPTION=${description}" -DOUTPUT=${man_dir}/${program}.1
                -DHELP2MAN=${ZARVIK_HELP2MAN} -DEXTRA_INCLUDE=${extra}
                -P ${PROJECT_SOURCE_DIR}/cmake/MakeManPage.cmake
        COMMAND ${ZARVIK_GZIP} -9nkf ${man_dir}/${program}.1
        DEPENDS ${program} ${PROJECT_SOURCE_DIR}/cmake/MakeManPage.cmake ${extra}
        COMMENT "Manual page ${program}(1)"
        VERBATIM)
      list(APPEND man_pages ${man_dir}/${program}.1.gz)
    endforeach()
    add_custom_target(zarvik_man_pages ALL DEPENDS ${man_pages})
    install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()

  # One completion script serves both programs (it reads each program's own --help).
  foreach(program zarvik-cli zarvik-camsim)
    install(FILES ${ZARVIK_PACKAGING_DIR}/bash-completion/zarvik RENAME ${program}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
    install(FILES ${ZARVIK_PACKAGING_DIR}/fish-completion/zarvik-cli.fish RENAME ${program}.fish
            DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
  endforeach()
  # zsh: one file names both programs in its #compdef line.
  install(FILES ${ZARVIK_PACKAGING_DIR}/zsh-completion/_zarvik-cli
          DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${ZARVIK_PACKAGING_DIR}/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zarvik)
  # The Debian changelog of this native package, gzipped as Debian has it (-n: no name or time).
  if(ZARVIK_GZIP)
    configure_file(${ZARVIK_PACKAGING_DIR}/changelog ${CMAKE_BINARY_DIR}/packaging/changelog COPYONLY)
    set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
    add_custom_command(
      OUTPUT ${changelog}
      COMMAND ${ZARVIK_GZIP} -9nkf ${CMAKE_BINARY_DIR}/packaging/changelog
      DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
      COMMENT "Debian changelog"
      VERBATIM)
    add_custom_target(zarvik_changelog ALL DEPENDS ${changelog})
    install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zarvik)
  endif()

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zarvik Technology <packages@zarvik.example>")
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://zarvik.example/")
  # Without it the installed completion does nothing.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
  # The strip of the staged programs (cmake/CPackStaged.cmake).
  set(CPACK_ZARVIK_STRIP ${CMAKE_STRIP})
endif()

set(CPACK_PACKAGE_NAME zarvik)
set(CPACK_PACKAGE_VENDOR "Zarvik Technology")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find and change the bus address of RS485 serial cameras")
# Lines of at most 80 characters, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION [[
Every camera on an RS485 bus answers to a one-byte bus address. zarvik-cli
finds the address of the camera on the line by querying every address until it
answers, writes a new address into it, resets it and checks its power-on text.
It also surveys the whole bus for duplicate addresses, detects the baud rate,
watches the line and shows every received byte in hex, and finds a camera on
any serial port of the machine. Its results are plain text or one JSON object,
with exit codes for scripts.
.
zarvik-camsim simulates such a camera on a pseudo-terminal, with faults on
request, so that everything can be tried without hardware.]])
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/CPackStaged.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/CPackStaged.cmake)
set(CPACK_ZARVIK_CMAKE ${CMAKE_COMMAND})
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_SOURCE_DIR}/dist)
# Windows programs are stripped when they are linked (the release presets' -s): binutils' strip
# would write a time into their PE header.
if(WIN32)
  set(CPACK_STRIP_FILES OFF)
else()
  set(CPACK_STRIP_FILES ON)
endif()
include(CPack)
