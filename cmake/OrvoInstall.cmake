# Installation and the package other CMake projects find:
#   find_package(OrvoSecurity REQUIRED)  ->  target_link_libraries(app PRIVATE Orvo::OrvoSecCore)
#                                            (Orvo::OrvoSecDesktopUI for the desktop dialogs)
include(CMakePackageConfigHelpers)

get_property(orvo_libraries GLOBAL PROPERTY ORVO_LIBRARIES)
install(TARGETS ${orvo_libraries} EXPORT OrvoSecurityTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvo)

install(DIRECTORY platform/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvo FILES_MATCHING PATTERN "*.h")
install(DIRECTORY core/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvo FILES_MATCHING PATTERN "*.h")
install(DIRECTORY web/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvo FILES_MATCHING PATTERN "*.h")

set(ORVO_LICENSE_DIR ${CMAKE_INSTALL_DATADIR}/doc/OrvoSecurity)
install(FILES LICENSE DESTINATION ${ORVO_LICENSE_DIR})

install(EXPORT OrvoSecurityTargets NAMESPACE Orvo:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/OrvoSecurity)
configure_package_config_file(cmake/OrvoSecurityConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/OrvoSecurityConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/OrvoSecurity
  PATH_VARS ORVO_LICENSE_DIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/OrvoSecurityConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/OrvoSecurityConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/OrvoSecurityConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/OrvoSecurity)
