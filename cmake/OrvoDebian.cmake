# The Debian packages (CPack DEB), one per install component; ./scripts/package builds them from
# a build configured for /usr. Dependencies on other packages come from dpkg-shlibdeps; those
# between the suite's own packages are exact versions.
set(ORVO_DEB_VERSION ${PROJECT_VERSION})
set(ORVO_DEB_MAINTAINER "Orvo Security for C++ maintainers <maintainers@orvo-security.org>")

# Every package carries the copyright file and a changelog, where Debian looks for them.
set(ORVO_DEB_DOC ${CMAKE_CURRENT_BINARY_DIR}/debian-doc)
file(MAKE_DIRECTORY ${ORVO_DEB_DOC})
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE ORVO_LICENSE_TEXT)
string(REGEX REPLACE "\n\n" "\n.\n" ORVO_LICENSE_DEB "${ORVO_LICENSE_TEXT}")
string(REGEX REPLACE "\n([^\n])" "\n \\1" ORVO_LICENSE_DEB "\n${ORVO_LICENSE_DEB}")
string(REGEX REPLACE "\n+$" "" ORVO_LICENSE_DEB "${ORVO_LICENSE_DEB}")
string(REGEX MATCH "Copyright[^\n]*" ORVO_COPYRIGHT_LINE "${ORVO_LICENSE_TEXT}")
string(REGEX REPLACE "^Copyright *(\\([cC]\\))? *" "" ORVO_COPYRIGHT_HOLDER "${ORVO_COPYRIGHT_LINE}")
file(WRITE ${ORVO_DEB_DOC}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Orvo Security for C++

Files: *
Copyright: ${ORVO_COPYRIGHT_HOLDER}
License: Expat

License: Expat${ORVO_LICENSE_DEB}
")
file(WRITE ${ORVO_DEB_DOC}/changelog
"orvo-security (${ORVO_DEB_VERSION}) unstable; urgency=medium

  * Release ${ORVO_DEB_VERSION}.

 -- ${ORVO_DEB_MAINTAINER}  Fri, 01 Jan 2027 00:00:00 +0000
")
execute_process(COMMAND gzip -9nf ${ORVO_DEB_DOC}/changelog RESULT_VARIABLE orvo_gzip)

# name of the install component -> name of the package
set(ORVO_DEB_PACKAGES core-libs web-libs desktop-libs dev orvo orvo-web orvo-desktop orvo-design)
set(ORVO_DEB_NAME_core-libs liborvosecurity-core2)
set(ORVO_DEB_NAME_web-libs liborvosecurity-web2)
set(ORVO_DEB_NAME_desktop-libs liborvosecurity-desktop2)
set(ORVO_DEB_NAME_dev liborvosecurity-dev)
foreach(tool orvo orvo-web orvo-desktop orvo-design)
  set(ORVO_DEB_NAME_${tool} ${tool})
endforeach()
foreach(component IN LISTS ORVO_DEB_PACKAGES)
  install(FILES ${ORVO_DEB_DOC}/copyright ${ORVO_DEB_DOC}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${ORVO_DEB_NAME_${component}}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvo-security)
set(CPACK_PACKAGE_VENDOR "Orvo Security for C++")
set(CPACK_PACKAGE_VERSION ${ORVO_DEB_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ORVO_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SOURCE orvo-security)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The suite's own libraries are found in the build (the packages between them depend on each other
# by their exact version instead).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "")
foreach(lib IN LISTS orvo_libraries)
  get_target_property(dir ${lib} BINARY_DIR)
  list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${dir})
endforeach()
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${ORVO_DEB_PACKAGES})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "application security for Qt desktop and web applications")

set(ORVO_DEB_INTRO "Orvo Security for C++ gives a Qt desktop or web application logins against its
own user table, permissions granted to users and groups, form policies that
secure controls, and ready-made administration dialogs and web pages.")
function(orvo_deb component section summary text)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${ORVO_DEB_NAME_${component}} PARENT_SCOPE)
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${section} PARENT_SCOPE)
  set(CPACK_COMPONENT_${upper}_DESCRIPTION "${summary}\n${ORVO_DEB_INTRO}\n.\n${text}" PARENT_SCOPE)
endfunction()
orvo_deb(core-libs libs "Orvo Security for C++ - core libraries"
  "This package holds the security manager, the bindaries, form policies and the
proxy (libOrvoSecCore), with the component model and data access they build
on. They use Qt Core and Qt Sql only.")
orvo_deb(web-libs libs "Orvo Security for C++ - web libraries"
  "This package holds the web administration pages (libOrvoSecWebUI) and the web
toolkit they are built with (libOrvoIW, on libmicrohttpd).")
orvo_deb(desktop-libs libs "Orvo Security for C++ - desktop libraries"
  "This package holds the desktop administration dialog, its editors and the
form-policy designer (libOrvoSecDesktopUI, on Qt Widgets), the design-time
interface and the design-time integration of the web components.")
orvo_deb(dev libdevel "Orvo Security for C++ - development files"
  "This package holds the headers (/usr/include/orvo), the CMake package
OrvoSecurity with the components Core, Web, DesktopUI and WebDesign, and
pkg-config files.")
orvo_deb(orvo admin "Orvo Security for C++ - command-line administration tool"
  "The orvo tool manages the security tables of any application: users, groups,
memberships, grants and the permission catalogue. Its window commands (admin,
policies, preview, design) come with the orvo-design package.")
orvo_deb(orvo-web web "Orvo Security for C++ - demo web application"
  "orvo-web serves the web administration pages and a demo form, with a systemd
unit that runs it as a hardened service on 127.0.0.1:8080 with its database in
/var/lib/orvo-web.")
orvo_deb(orvo-desktop x11 "Orvo Security for C++ - demo desktop application"
  "orvo-desktop is a desktop application whose form is secured by a form policy,
with the administration dialog.")
orvo_deb(orvo-design devel "Orvo Security for C++ - design host"
  "orvo-design opens form and data module documents with the palette, component
editors and property editors of the suite. It also runs the window commands of
the orvo tool.")

# What the libraries' dependencies cannot tell: the SQL drivers are plug-ins, the CMake package
# finds Qt's own development files, and the window commands of orvo come with orvo-design.
# The library packages register their libraries with dpkg's ldconfig trigger, not by maintainer
# scripts that call ldconfig (which CPack would write otherwise).
foreach(component CORE-LIBS WEB-LIBS DESKTOP-LIBS)
  set(CPACK_DEBIAN_${component}_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/triggers
    ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/postinst ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/postrm)
  set(CPACK_DEBIAN_${component}_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endforeach()
set(CPACK_DEBIAN_CORE-LIBS_PACKAGE_RECOMMENDS "libqt6sql6-sqlite")
set(CPACK_DEBIAN_CORE-LIBS_PACKAGE_SUGGESTS "libqt6sql6-psql")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "qt6-base-dev")
set(CPACK_DEBIAN_ORVO_PACKAGE_DEPENDS "libqt6sql6-sqlite | libqt6sql6-psql")
set(CPACK_DEBIAN_ORVO_PACKAGE_SUGGESTS "orvo-design")
set(CPACK_DEBIAN_ORVO-WEB_PACKAGE_DEPENDS "libqt6sql6-sqlite | libqt6sql6-psql")

include(CPack)
cpack_add_component(core-libs)
cpack_add_component(web-libs DEPENDS core-libs)
cpack_add_component(desktop-libs DEPENDS core-libs web-libs)
cpack_add_component(dev DEPENDS core-libs web-libs desktop-libs)
cpack_add_component(orvo DEPENDS core-libs)
cpack_add_component(orvo-web DEPENDS core-libs web-libs)
cpack_add_component(orvo-desktop DEPENDS core-libs desktop-libs)
cpack_add_component(orvo-design DEPENDS core-libs web-libs desktop-libs orvo)
