# Runs the README's shell examples with the orvo of the build and compares what the last command
# of each prints with the output block that follows it ("<!-- example: NAME -->" before the
# commands, "<!-- example: NAME output -->" before the output). The commands run in an empty
# folder holding the examples/ folder and, for the examples that name it, the demo database the
# guided tour makes (./scripts/demo --tool).
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/bin)
file(CREATE_LINK ${ORVO} ${WORK_DIR}/bin/orvo SYMBOLIC)
file(CREATE_LINK ${SOURCE_DIR}/examples ${WORK_DIR}/examples SYMBOLIC)
file(READ ${SOURCE_DIR}/README.md readme)

include(${CMAKE_CURRENT_LIST_DIR}/ReadmeBlock.cmake)

execute_process(COMMAND ${CMAKE_COMMAND} -E env ORVO_DEMO_DIR=${WORK_DIR}/demo
  bash ${SOURCE_DIR}/scripts/lib/demo-run.sh ${ORVO} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc)
  message(FATAL_ERROR "the guided tour failed (exit ${rc}):\n${out}\n${err}")
endif()

foreach(example tool preview)
  readme_block(${example} commands)
  readme_block("${example} output" expected)
  string(REGEX REPLACE "\n$" "" commands "${commands}")
  string(REGEX REPLACE "^(.*)\n([^\n]*)$" "\\1" setup "${commands}")
  string(REGEX REPLACE "^(.*)\n([^\n]*)$" "\\2" last "${commands}")
  if(setup STREQUAL commands)
    set(setup "")
  endif()
  file(WRITE ${WORK_DIR}/${example}.sh "set -e\nexec >/dev/null\n${setup}\n")
  file(WRITE ${WORK_DIR}/${example}-last.sh "${last}\n")
  foreach(script ${example}.sh ${example}-last.sh)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env PATH=${WORK_DIR}/bin:$ENV{PATH} bash ${script}
      WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(rc AND script STREQUAL "${example}.sh")
      message(FATAL_ERROR "README example ${example} failed (exit ${rc}):\n${setup}\n${err}")
    endif()
  endforeach()
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "README example ${example}: `${last}` printed (exit ${rc}):\n${out}${err}\n"
      "instead of:\n${expected}")
  endif()
endforeach()
