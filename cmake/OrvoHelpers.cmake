# Shared settings of every target of the project.
function(orvo_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
endfunction()

# The folder of the build that mirrors the installed include folder: include/orvo/FOLDER/NAME.h
# links to each public header, so headers include each other by the path they are installed at.
set(ORVO_BUILD_INCLUDE_DIR ${CMAKE_BINARY_DIR}/include)

# orvo_add_library(NAME COMPONENT C HEADER_FOLDER F PUBLIC_HEADERS ... SOURCES ... LIBS ...)
# A shared library of the package component C (Core, Web, DesktopUI, WebDesign). Its
# PUBLIC_HEADERS are installed in include/orvo/F and included as <orvo/F/NAME.h>; headers listed
# only in SOURCES are internal. INCLUDE_ROOT is the folder the library's own sources include from.
function(orvo_add_library name)
  cmake_parse_arguments(ARG "" "INCLUDE_ROOT;COMPONENT;HEADER_FOLDER" "SOURCES;PUBLIC_HEADERS;LIBS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES} ${ARG_PUBLIC_HEADERS})
  add_library(Orvo::${name} ALIAS ${name})
  orvo_target_defaults(${name})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${ORVO_BUILD_INCLUDE_DIR}>
    $<BUILD_INTERFACE:${ARG_INCLUDE_ROOT}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION 2)
  set(absolute "")
  foreach(header IN LISTS ARG_PUBLIC_HEADERS)
    get_filename_component(path ${header} ABSOLUTE)
    get_filename_component(file ${header} NAME)
    file(MAKE_DIRECTORY ${ORVO_BUILD_INCLUDE_DIR}/orvo/${ARG_HEADER_FOLDER})
    file(CREATE_LINK ${path} ${ORVO_BUILD_INCLUDE_DIR}/orvo/${ARG_HEADER_FOLDER}/${file} SYMBOLIC)
    list(APPEND absolute ${path})
    set_property(GLOBAL APPEND PROPERTY ORVO_PUBLIC_HEADER_LINKS
      ${ORVO_BUILD_INCLUDE_DIR}/orvo/${ARG_HEADER_FOLDER}/${file})
  endforeach()
  set_target_properties(${name} PROPERTIES ORVO_COMPONENT ${ARG_COMPONENT}
    ORVO_HEADER_FOLDER ${ARG_HEADER_FOLDER} ORVO_PUBLIC_HEADERS "${absolute}")
  set_property(GLOBAL APPEND PROPERTY ORVO_LIBRARIES ${name})
  set_property(GLOBAL APPEND PROPERTY ORVO_PUBLIC_HEADERS ${absolute})
endfunction()

# Doxygen on the installed headers (the list is written by OrvoInstall.cmake): the target docs and
# the test docs.undocumented run ${ORVO_DOCS_COMMAND} with their settings, then ${ORVO_DOCS_SCRIPT}.
set(ORVO_DOCS_COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
  -DHEADERS_FILE=${CMAKE_BINARY_DIR}/docs/public-headers.txt -DVERSION=${PROJECT_VERSION}
  -DSTRIP=${ORVO_BUILD_INCLUDE_DIR})
set(ORVO_DOCS_SCRIPT -P ${CMAKE_SOURCE_DIR}/cmake/OrvoDocs.cmake)
