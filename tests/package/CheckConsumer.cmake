# Installs the suite into a folder of the build; builds the README's example program against it,
# exactly as the README shows it, runs it on a database made by the installed orvo and compares its
# output with the README's; checks that it loads no GUI library; then builds a desktop program.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "install failed")
endif()
if(NOT EXISTS ${WORK_DIR}/prefix/share/doc/OrvoSecurity/LICENSE)
  message(FATAL_ERROR "the LICENSE file was not installed")
endif()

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

# build_consumer(SOURCE_DIR BUILD_DIR): configures and builds a consumer project.
function(build_consumer src bin)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${src} -B ${bin} -G Ninja
    -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_LINK_FLAGS}"
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "configuring ${src} failed")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${bin} RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "building ${src} failed")
  endif()
endfunction()

# The Qt GUI libraries a program loads, from ldd.
function(gui_libraries program out)
  execute_process(COMMAND ldd ${program} OUTPUT_VARIABLE libs RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "ldd ${program} failed")
  endif()
  string(REGEX MATCHALL "libQt6(Gui|Widgets|DBus)[^ ]*" found "${libs}")
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

readme_block(CMakeLists.txt example_cmake)
readme_block(main.cpp example_main)
readme_block(output example_output)
file(WRITE ${WORK_DIR}/example/CMakeLists.txt "${example_cmake}")
file(WRITE ${WORK_DIR}/example/main.cpp "${example_main}")
build_consumer(${WORK_DIR}/example ${WORK_DIR}/example/build)

set(orvo ${WORK_DIR}/prefix/bin/orvo)
set(db sqlite:${WORK_DIR}/app.db)
file(WRITE ${WORK_DIR}/password "river candle orbit\n")
foreach(step "init" "user;add;alice" "grant;user;alice;Orders.Edit")
  execute_process(COMMAND ${orvo} --db ${db} ${step} INPUT_FILE ${WORK_DIR}/password RESULT_VARIABLE rc
    OUTPUT_QUIET)
  if(rc)
    message(FATAL_ERROR "orvo ${step} failed")
  endif()
endforeach()
execute_process(COMMAND ${WORK_DIR}/example/build/orders-app ${db} alice INPUT_FILE ${WORK_DIR}/password
  RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(rc OR NOT out STREQUAL example_output)
  message(FATAL_ERROR "the README's example printed (exit ${rc}):\n${out}\ninstead of:\n${example_output}")
endif()

# A sanitizer build links the component model with Qt Widgets (see platform/rtl), so only an
# ordinary build can show what a console program loads.
if(CHECK_LINKS)
  gui_libraries(${WORK_DIR}/example/build/orders-app found)
  if(found)
    message(FATAL_ERROR "the console example loads ${found}")
  endif()
endif()

build_consumer(${CONSUMER_DIR}/desktop ${WORK_DIR}/desktop)
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${WORK_DIR}/desktop/desktop-app
  RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(rc OR NOT out MATCHES "TfrmPermissionsDlg")
  message(FATAL_ERROR "the desktop program failed (exit ${rc}): ${out}")
endif()
gui_libraries(${WORK_DIR}/desktop/desktop-app found)
if(NOT found MATCHES "libQt6Widgets")
  message(FATAL_ERROR "the desktop program loads no Qt Widgets, so the check above proves nothing")
endif()
