# Makes the Debian packages of this build with CPack, unpacks them into a folder (dpkg-deb -x) and,
# against that folder only: builds the README's example program exactly as the README shows it, on
# a Qt whose CMake folder lacks Qt Gui and Qt Widgets, runs it on a database made by the unpacked
# orvo and compares its output with the README's; checks what the console programs load and what
# the packages depend on; builds the example once more with pkg-config; then builds a desktop
# program on the whole Qt.
file(REMOVE_RECURSE ${WORK_DIR})
set(root ${WORK_DIR}/root)
execute_process(COMMAND cpack --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/debs
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc)
  message(FATAL_ERROR "cpack failed:\n${out}")
endif()
file(GLOB debs ${WORK_DIR}/debs/*.deb)
foreach(deb IN LISTS debs)
  execute_process(COMMAND dpkg-deb -x ${deb} ${root} RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "dpkg-deb -x ${deb} failed")
  endif()
  execute_process(COMMAND dpkg-deb -f ${deb} Package Depends OUTPUT_VARIABLE fields)
  string(REGEX MATCH "Package: ([^\n]*)" _ "${fields}")
  set(depends_of_${CMAKE_MATCH_1} "${fields}")
endforeach()
set(prefix ${root}/usr)

# Each library's public headers in a folder of its own; nothing flat, nothing internal.
foreach(header core/uSecControl.h db/DataSet.h rtl/Component.h iw/IWServerController.h
    web/uIWSecDlg.h desktopui/uSecDlgForm.h vcl/Forms.h ide/Palette.h webdesign/uIWSecuReg.h)
  if(NOT EXISTS ${prefix}/include/orvo/${header})
    message(FATAL_ERROR "orvo/${header} is not in the -dev package")
  endif()
endforeach()
file(GLOB_RECURSE installed_headers RELATIVE ${prefix}/include ${prefix}/include/*)
foreach(header IN LISTS installed_headers)
  if(NOT header MATCHES "^orvo/[a-z]+/[A-Za-z]+\\.h$")
    message(FATAL_ERROR "${header} is installed outside a library's folder")
  endif()
  if(header MATCHES "/(SQLiteRows|FieldValue|FilterText|DataSetBackend|IWPageKit)\\.h$")
    message(FATAL_ERROR "the internal header ${header} is installed")
  endif()
endforeach()
if(NOT EXISTS ${prefix}/share/doc/OrvoSecurity/LICENSE)
  message(FATAL_ERROR "the LICENSE file was not installed")
endif()
# The console tool and the web server and their libraries depend on no GUI package (a sanitizer
# build links the component model with Qt Widgets: see platform/rtl).
foreach(package orvo orvo-web liborvosecurity-core2 liborvosecurity-web2)
  if(NOT DEFINED depends_of_${package})
    message(FATAL_ERROR "no package ${package} was made")
  endif()
  if(CHECK_LINKS AND depends_of_${package} MATCHES "libqt6(gui|widgets|opengl)")
    message(FATAL_ERROR "${package} depends on a GUI library:\n${depends_of_${package}}")
  endif()
endforeach()

# Qt's CMake folder without Qt Gui and Qt Widgets: links to every other module's folder.
file(MAKE_DIRECTORY ${WORK_DIR}/qt-console)
get_filename_component(qt_cmake ${QT6_DIR} DIRECTORY)
file(GLOB qt_modules RELATIVE ${qt_cmake} ${qt_cmake}/Qt6*)
foreach(module IN LISTS qt_modules)
  if(NOT module MATCHES "^Qt6(Gui|Widgets)")
    file(CREATE_LINK ${qt_cmake}/${module} ${WORK_DIR}/qt-console/${module} SYMBOLIC)
  endif()
endforeach()

file(READ ${SOURCE_DIR}/README.md readme)
# The fenced block after the README's marker "<!-- example: NAME -->".
function(readme_block name out)
  string(FIND "${readme}" "<!-- example: ${name} -->" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.md has no example ${name}")
  endif()
  string(SUBSTRING "${readme}" ${at} -1 rest)
  string(FIND "${rest}" "```" open)
  string(SUBSTRING "${rest}" ${open} -1 rest)
  string(FIND "${rest}" "\n" eol)
  math(EXPR start "${eol} + 1")
  string(SUBSTRING "${rest}" ${start} -1 rest)
  string(FIND "${rest}" "```" close)
  string(SUBSTRING "${rest}" 0 ${close} block)
  set(${out} "${block}" PARENT_SCOPE)
endfunction()

# configure_consumer(SOURCE_DIR BUILD_DIR QT6_DIR RESULT): configures a consumer project that may
# find the suite only in the unpacked packages.
function(configure_consumer src bin qt result)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${src} -B ${bin} -G Ninja
    -DCMAKE_PREFIX_PATH=${prefix} -DQt6_DIR=${qt}
    "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_LINK_FLAGS}" -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result} ${rc} PARENT_SCOPE)
  set(configure_output "${out}" PARENT_SCOPE)
endfunction()
function(build_consumer src bin qt)
  configure_consumer(${src} ${bin} ${qt} rc)
  if(rc)
    message(FATAL_ERROR "configuring ${src} failed:\n${configure_output}")
  endif()
  file(STRINGS ${bin}/CMakeCache.txt found REGEX "^OrvoSecurity_DIR:")
  if(NOT found MATCHES "=${prefix}/")
    message(FATAL_ERROR "${src} found the suite elsewhere: ${found}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${bin} RESULT_VARIABLE rc OUTPUT_VARIABLE out
    ERROR_VARIABLE out)
  if(rc)
    message(FATAL_ERROR "building ${src} failed:\n${out}")
  endif()
endfunction()

# The Qt GUI libraries a program loads, from ldd; fails when a library of the suite comes from
# anywhere but the unpacked packages.
function(gui_libraries program out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libpath} ldd ${program}
    OUTPUT_VARIABLE libs RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "ldd ${program} failed")
  endif()
  string(REGEX MATCHALL "libOrvo[A-Za-z]+\\.so[.0-9]* => [^ ]+" suite "${libs}")
  foreach(lib IN LISTS suite)
    if(NOT lib MATCHES "=> ${root}/")
      message(FATAL_ERROR "${program} loads ${lib}")
    endif()
  endforeach()
  string(REGEX MATCHALL "libQt6(Gui|Widgets|DBus|OpenGL)[^ ]*" found "${libs}")
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE core_lib ${prefix}/lib/*libOrvoSecCore.so.2)
get_filename_component(libdir ${core_lib} DIRECTORY)
set(libpath ${libdir})

readme_block(CMakeLists.txt example_cmake)
readme_block(main.cpp example_main)
readme_block(output example_output)
file(WRITE ${WORK_DIR}/example/CMakeLists.txt "${example_cmake}")
file(WRITE ${WORK_DIR}/example/main.cpp "${example_main}")
build_consumer(${WORK_DIR}/example ${WORK_DIR}/example/build ${WORK_DIR}/qt-console/Qt6)

set(orvo ${prefix}/bin/orvo)
set(db sqlite:${WORK_DIR}/app.db)
file(WRITE ${WORK_DIR}/password "river candle orbit\n")
foreach(step "init" "user;add;alice" "grant;user;alice;Orders.Edit")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libpath} ${orvo} --db ${db} ${step}
    INPUT_FILE ${WORK_DIR}/password RESULT_VARIABLE rc OUTPUT_QUIET)
  if(rc)
    message(FATAL_ERROR "orvo ${step} failed")
  endif()
endforeach()
execute_process(COMMAND ${WORK_DIR}/example/build/orders-app ${db} alice INPUT_FILE ${WORK_DIR}/password
  RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(rc OR NOT out STREQUAL example_output)
  message(FATAL_ERROR "the README's example printed (exit ${rc}):\n${out}\ninstead of:\n${example_output}")
endif()

# A desktop component on that Qt fails: the Qt above really lacks Widgets.
file(WRITE ${WORK_DIR}/wants-desktop/CMakeLists.txt
  "cmake_minimum_required(VERSION 3.25)\nproject(WantsDesktop LANGUAGES CXX)\n"
  "find_package(OrvoSecurity REQUIRED COMPONENTS DesktopUI)\n")
configure_consumer(${WORK_DIR}/wants-desktop ${WORK_DIR}/wants-desktop/build ${WORK_DIR}/qt-console/Qt6 rc)
if(NOT rc)
  message(FATAL_ERROR "the DesktopUI component was found on a Qt without Widgets")
endif()

# A sanitizer build links the component model with Qt Widgets (see platform/rtl), so only an
# ordinary build can show what a console program loads.
if(CHECK_LINKS)
  foreach(program ${WORK_DIR}/example/build/orders-app ${orvo} ${prefix}/bin/orvo-web)
    gui_libraries(${program} found)
    if(found)
      message(FATAL_ERROR "${program} loads ${found}")
    endif()
  endforeach()
endif()

# The same example with pkg-config, against the unpacked files.
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${libdir}/pkgconfig pkg-config --cflags --libs orvosecurity-core
  OUTPUT_VARIABLE pc_flags RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX MATCH "^-I([^ ]+)" _ "${pc_flags}")
file(REAL_PATH "${CMAKE_MATCH_1}" pc_include)
if(rc OR NOT pc_include STREQUAL "${prefix}/include" OR NOT pc_flags MATCHES "-lOrvoSecCore")
  message(FATAL_ERROR "pkg-config orvosecurity-core gave (exit ${rc}): ${pc_flags}")
endif()
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
execute_process(COMMAND ${CXX_COMPILER} -std=c++20 -fPIC ${WORK_DIR}/example/main.cpp ${pc_flags}
  ${CONSUMER_LINK_FLAGS} -o ${WORK_DIR}/pc-app RESULT_VARIABLE rc ERROR_VARIABLE out)
if(rc)
  message(FATAL_ERROR "building the example with pkg-config failed:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libpath} ${WORK_DIR}/pc-app ${db} alice
  INPUT_FILE ${WORK_DIR}/password RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(rc OR NOT out STREQUAL example_output)
  message(FATAL_ERROR "the example built with pkg-config printed (exit ${rc}):\n${out}")
endif()

build_consumer(${CONSUMER_DIR}/desktop ${WORK_DIR}/desktop ${QT6_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${WORK_DIR}/desktop/desktop-app
  RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(rc OR NOT out MATCHES "TfrmPermissionsDlg")
  message(FATAL_ERROR "the desktop program failed (exit ${rc}): ${out}")
endif()
gui_libraries(${WORK_DIR}/desktop/desktop-app found)
if(NOT found MATCHES "libQt6Widgets")
  message(FATAL_ERROR "the desktop program loads no Qt Widgets, so the check above proves nothing")
endif()
