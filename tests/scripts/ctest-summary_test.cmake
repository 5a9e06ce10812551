# Feeds scripts/lib/ctest-summary.awk runs of ctest's output and compares its summary: skipped tests
# are counted and said, not reported as passed.
set(passed "1/4 Test #1: web_tests.A.B/Memory  # GetParam() = Memory ........   Passed    0.03 sec")
set(skipped "2/4 Test #2: web_tests.A.B/PostgreSQL  # GetParam() = PostgreSQL ...***Skipped   0.02 sec")
set(failed "3/4 Test #3: orvo_tests.C.D ..................***Failed    0.41 sec")
set(other "4/4 Test #4: core_tests.E.F ..................   Passed    0.10 sec")

function(summary name lines expected)
  list(JOIN lines "\n" text)
  file(WRITE ${WORK_DIR}/${name}.txt "${text}\n")
  execute_process(COMMAND awk -v logfile=${WORK_DIR}/${name}.log -v tty=0
    -f ${SOURCE_DIR}/scripts/lib/ctest-summary.awk INPUT_FILE ${WORK_DIR}/${name}.txt
    OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  string(REPLACE "${WORK_DIR}/${name}.log" "LOG" out "${out}")
  if(rc OR NOT out STREQUAL expected)
    message(SEND_ERROR "${name}: the summary was\n${out}\ninstead of\n${expected}")
  endif()
endfunction()

summary(all-passed "${passed};${other}"
  "  web_tests                    1 passed\n  core_tests                   1 passed\nall 4 tests passed; the whole output is in LOG\n")
summary(some-skipped "${passed};${skipped};${other}"
  "  web_tests                    1 passed, 1 skipped\n  core_tests                   1 passed\n3 of 4 tests passed, 1 skipped; the whole output is in LOG\n")
summary(failed-and-skipped "${passed};${skipped};${failed};${other}"
  "FAILED    orvo_tests.C.D (0.41 s)\n  web_tests                    1 passed, 1 skipped\n  orvo_tests                   0 passed, 1 FAILED\n  core_tests                   1 passed\n1 of 4 tests failed, 1 skipped; the whole output is in LOG\n")
