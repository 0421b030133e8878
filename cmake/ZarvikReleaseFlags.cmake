# The compile and link options of release builds (Release, RelWithDebInfo) of our own targets:
# - hardening as Debian builds its packages (dpkg-buildflags with hardening=+all): fortified libc
#   calls, the stack protector, format checks, a read-only relocation table bound at start-up, and
#   position-independent executables;
# - reproducible output: the source and build folders are mapped to fixed names in everything the
#   compiler writes, and a Windows program's header carries no link time. Two builds of one commit
#   in different folders then give the same bytes (the packages' time stamps: scripts/release.sh).

option(ZARVIK_HARDENING "Harden the release builds of the programs (fortify, stack protector, relro, bindnow, PIE)" ON)

# PIE: the compiler's -fPIE with the linker's -pie, where the toolchain has them.
include(CheckPIESupported)
check_pie_supported(OUTPUT_VARIABLE zarvik_pie_output LANGUAGES C CXX)

function(zarvik_release_options target)
  set(zarvik_release $<CONFIG:Release,RelWithDebInfo>)
  target_compile_options(${target} PRIVATE
    $<${zarvik_release}:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build>)
  if(WIN32)
    target_link_options(${target} PRIVATE $<${zarvik_release}:LINKER:--no-insert-timestamp>)
    return()
  endif()
  if(NOT ZARVIK_HARDENING)
    return()
  endif()
  set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE ON)
  target_compile_definitions(${target} PRIVATE $<${zarvik_release}:_FORTIFY_SOURCE=2>)
  target_compile_options(${target} PRIVATE
    $<${zarvik_release}:-fstack-protector-strong -Wformat -Werror=format-security>)
  target_link_options(${target} PRIVATE $<${zarvik_release}:LINKER:-z,relro LINKER:-z,now>)
endfunction()
