# Shared settings of every target of the project.
function(orvo_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
endfunction()

# orvo_add_library(NAME SOURCES ... LIBS ...): a shared library whose public headers sit in its folder.
function(orvo_add_library name)
  cmake_parse_arguments(ARG "" "INCLUDE_ROOT" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  add_library(Orvo::${name} ALIAS ${name})
  orvo_target_defaults(${name})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${ARG_INCLUDE_ROOT}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/orvo>)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION 2)
  set_property(GLOBAL APPEND PROPERTY ORVO_LIBRARIES ${name})
endfunction()
