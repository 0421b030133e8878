# Project-wide build helpers: warning and text-encoding options for our own targets, and test registration.

# Warnings are errors in the presets we run ourselves (they set ZARVIK_WERROR); a build with another
# compiler or its own flags shows the warnings and still builds.
option(ZARVIK_WERROR "Treat warnings in our own code as errors" OFF)

# Release builds of the programs are optimised across their files where the toolchain can: the
# receive path is a chain of small calls for every byte (about a fifth faster in a flood). Not the
# tests: GCC 12 then warns falsely inside the standard library's vector code.
include(CheckIPOSupported)
check_ipo_supported(RESULT ZARVIK_IPO LANGUAGES C CXX)

include(ZarvikReleaseFlags)

# Our own code: all warnings on; sources are UTF-8, the system's texts are code page 936 bytes.
function(zarvik_target_options target)
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${PROJECT_SOURCE_DIR}/tests/" in_tests)
  if(ZARVIK_IPO AND NOT in_tests EQUAL 0)
    set_property(TARGET ${target} PROPERTY INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
  endif()
  target_compile_options(${target} PRIVATE
    -Wall -Wextra $<$<BOOL:${ZARVIK_WERROR}>:-Werror>
    $<$<COMPILE_LANGUAGE:CXX>:-finput-charset=UTF-8 -fexec-charset=GBK>)
  zarvik_release_options(${target})
  # Each target names the root itself: a header is found by its layer's folder, and nothing reaches a
  # target's users through its link.
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  if(WIN32)
    target_compile_definitions(${target} PUBLIC WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  endif()
endfunction()

# zarvik_add_gtest(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [TIMEOUT s] [LABELS l])
# One CTest test per executable: under Wine every process start costs, so the cases of one
# executable run in one process (GoogleTest still reports each case).
function(zarvik_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  zarvik_target_options(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(WIN32)
    # Under Wine a test program that crashes can still exit 0: pass only on GoogleTest's own
    # closing line, and fail on a failed case or a crash report.
    set_tests_properties(${name} PROPERTIES
      PASS_REGULAR_EXPRESSION "\\[  PASSED  \\]"
      FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\];Unhandled exception;page fault")
  endif()
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
