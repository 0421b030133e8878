# What `cmake --install` puts where, and the packages CPack makes of it (scripts/release.sh):
#   Linux:   bin/zarvik-cli, bin/zarvik-camsim, share/man/man1/*.1.gz,
#            share/bash-completion/completions/{zarvik-cli,zarvik-camsim}, share/doc/zarvik/
#            -> zarvik_<version>_<arch>.deb, its dependencies computed by dpkg-shlibdeps
#   Windows: Zarvik.exe, zarvik-cli.exe and README.txt in one folder
#            -> zarvik-<version>-windows-x64.zip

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
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${ZARVIK_PACKAGING_DIR}/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zarvik)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zarvik Technology")
endif()

set(CPACK_PACKAGE_NAME zarvik)
set(CPACK_PACKAGE_VENDOR "Zarvik Technology")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find and change the bus address of RS485 serial cameras")
set(CPACK_PACKAGE_DESCRIPTION
  "zarvik-cli queries every bus address until an RS485 camera answers, writes a new address into it, resets it and checks its power-on text; zarvik-camsim simulates such a camera on a pseudo-terminal.")
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_SOURCE_DIR}/dist)
set(CPACK_STRIP_FILES ON)
include(CPack)
