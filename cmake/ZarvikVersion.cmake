# The one version of the project (project(VERSION)) for every program: a header written at build
# time with the version, the commit of the checkout it was built from (when there is one), and the
# forms a version resource takes. Targets that show the version link zarvik_version.

set(ZARVIK_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(ZARVIK_VERSION_HEADER ${ZARVIK_GENERATED_DIR}/ZarvikVersion.h)

# Runs on every build; the header changes (and its users rebuild) only when the commit does.
add_custom_target(zarvik_version_header
  COMMAND ${CMAKE_COMMAND}
          -DVERSION=${PROJECT_VERSION}
          -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DOUTPUT=${ZARVIK_VERSION_HEADER}
          -P ${CMAKE_CURRENT_LIST_DIR}/WriteVersionHeader.cmake
  BYPRODUCTS ${ZARVIK_VERSION_HEADER}
  COMMENT "Version header"
  VERBATIM)

add_library(zarvik_version INTERFACE)
target_include_directories(zarvik_version INTERFACE ${ZARVIK_GENERATED_DIR})
add_dependencies(zarvik_version zarvik_version_header)

# zarvik_version_resource(RC_FILE TARGET): TARGET compiles the resource script RC_FILE, which
# includes ZarvikVersion.h.
function(zarvik_version_resource rc target)
  target_include_directories(${target} PRIVATE ${ZARVIK_GENERATED_DIR})
  add_dependencies(${target} zarvik_version_header)
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${ZARVIK_VERSION_HEADER})
endfunction()

# zarvik_manifest(NAME DESCRIPTION): writes ${ZARVIK_GENERATED_DIR}/NAME.exe.manifest, the
# application manifest a resource script names (system DPI aware, supported Windows versions,
# asInvoker, classic controls).
function(zarvik_manifest name description)
  set(ZARVIK_MANIFEST_NAME ${name})
  set(ZARVIK_MANIFEST_DESCRIPTION ${description})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/app.manifest.in ${ZARVIK_GENERATED_DIR}/${name}.exe.manifest @ONLY)
endfunction()
