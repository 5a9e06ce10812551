# Installation, the package other CMake projects find, pkg-config files and the Debian packages.
#
#   find_package(OrvoSecurity 2.4 REQUIRED COMPONENTS Core)   # Qt Core and Qt Sql only
#   target_link_libraries(app PRIVATE Orvo::OrvoSecCore)
#
# Components and the Qt modules each asks for:
#   Core       Orvo::OrvoRtl, Orvo::OrvoDb, Orvo::OrvoSecCore                Qt Core, Qt Sql
#   Web        Orvo::OrvoIW, Orvo::OrvoSecWebUI                              (Core)
#   DesktopUI  Orvo::OrvoVcl, Orvo::OrvoIde, Orvo::OrvoSecDesktopUI          (Core) Qt Gui, Qt Widgets
#   WebDesign  Orvo::OrvoSecWebDesign                                        (Web, DesktopUI)
# Without COMPONENTS every one is found.
#
# Public headers go to include/orvo/FOLDER (<orvo/core/uSecControl.h>, <orvo/db/SqlTable.h>); the
# include folder of every target is include/, so nothing of the suite is reachable without orvo/.
#
# Install components, one per Debian package (./scripts/package):
#   core-libs, web-libs, desktop-libs   the shared libraries of the package components above
#   dev                                 headers, the CMake package, pkg-config files, the .so links
#   orvo, orvo-web, orvo-desktop, orvo-design   the programs
include(CMakePackageConfigHelpers)

set(ORVO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/OrvoSecurity)
set(ORVO_LICENSE_DIR ${CMAKE_INSTALL_DATADIR}/doc/OrvoSecurity)
set(ORVO_COMPONENTS Core Web DesktopUI WebDesign)
set(ORVO_RUNTIME_OF_Core core-libs)
set(ORVO_RUNTIME_OF_Web web-libs)
set(ORVO_RUNTIME_OF_DesktopUI desktop-libs)
set(ORVO_RUNTIME_OF_WebDesign desktop-libs)

get_property(orvo_libraries GLOBAL PROPERTY ORVO_LIBRARIES)
foreach(lib IN LISTS orvo_libraries)
  get_target_property(component ${lib} ORVO_COMPONENT)
  get_target_property(folder ${lib} ORVO_HEADER_FOLDER)
  get_target_property(headers ${lib} ORVO_PUBLIC_HEADERS)
  install(TARGETS ${lib} EXPORT OrvoSecurity${component}Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${ORVO_RUNTIME_OF_${component}}
      NAMELINK_COMPONENT dev
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${ORVO_RUNTIME_OF_${component}})
  install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvo/${folder} COMPONENT dev)
  set_property(GLOBAL APPEND PROPERTY ORVO_LIBRARIES_OF_${component} ${lib})
endforeach()

install(FILES LICENSE DESTINATION ${ORVO_LICENSE_DIR} COMPONENT dev)

foreach(component IN LISTS ORVO_COMPONENTS)
  install(EXPORT OrvoSecurity${component}Targets NAMESPACE Orvo:: DESTINATION ${ORVO_CMAKE_DIR}
    COMPONENT dev)
endforeach()
configure_package_config_file(cmake/OrvoSecurityConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/OrvoSecurityConfig.cmake
  INSTALL_DESTINATION ${ORVO_CMAKE_DIR}
  PATH_VARS ORVO_LICENSE_DIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/OrvoSecurityConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/OrvoSecurityConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/OrvoSecurityConfigVersion.cmake
  DESTINATION ${ORVO_CMAKE_DIR} COMPONENT dev)

# pkg-config: one file per component, orvosecurity-core.pc and so on, relocatable as the CMake
# package is (the prefix is found from the file's own folder).
file(RELATIVE_PATH ORVO_PC_PREFIX_FROM_PC /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" ORVO_PC_PREFIX_FROM_PC "${ORVO_PC_PREFIX_FROM_PC}")
set(ORVO_PC_REQUIRES_Core "Qt6Core Qt6Sql")
set(ORVO_PC_REQUIRES_Web "orvosecurity-core")
set(ORVO_PC_REQUIRES_DesktopUI "orvosecurity-core Qt6Gui Qt6Widgets")
set(ORVO_PC_REQUIRES_WebDesign "orvosecurity-web orvosecurity-desktopui")
set(ORVO_PC_NAME_Core "the security manager, bindaries, form policies and proxy")
set(ORVO_PC_NAME_Web "the web administration pages and the web toolkit")
set(ORVO_PC_NAME_DesktopUI "the desktop administration dialog, its editors and the form-policy designer")
set(ORVO_PC_NAME_WebDesign "the design-time integration of the web components")
foreach(component IN LISTS ORVO_COMPONENTS)
  string(TOLOWER ${component} lower)
  get_property(libs GLOBAL PROPERTY ORVO_LIBRARIES_OF_${component})
  list(REVERSE libs)
  list(TRANSFORM libs PREPEND "-l")
  list(JOIN libs " " ORVO_PC_LIBS)
  set(ORVO_PC_LOWER ${lower})
  set(ORVO_PC_DESCRIPTION "Orvo Security for C++: ${ORVO_PC_NAME_${component}}")
  set(ORVO_PC_REQUIRES "${ORVO_PC_REQUIRES_${component}}")
  configure_file(cmake/orvosecurity.pc.in ${CMAKE_CURRENT_BINARY_DIR}/orvosecurity-${lower}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/orvosecurity-${lower}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endforeach()

# The API reference (./scripts/docs, or the target docs): Doxygen on the installed headers.
get_property(orvo_public_headers GLOBAL PROPERTY ORVO_PUBLIC_HEADER_LINKS)
list(JOIN orvo_public_headers "\n" orvo_headers_text)
file(WRITE ${CMAKE_BINARY_DIR}/docs/public-headers.txt "${orvo_headers_text}\n")
add_custom_target(docs COMMAND ${ORVO_DOCS_COMMAND} -DOUTPUT_DIR=${CMAKE_BINARY_DIR}/docs ${ORVO_DOCS_SCRIPT}
  COMMENT "Writing the API reference to ${CMAKE_BINARY_DIR}/docs/html" VERBATIM)

include(cmake/OrvoDebian.cmake)
