# Runs Doxygen on the installed headers (cmake -P): the reference's front page is the README's
# library map, with the README's glossary as a page of its own.
#   -DSOURCE_DIR=... -DHEADERS_FILE=FILE (one header a line) -DOUTPUT_DIR=...
#   -DCHECK=ON: warnings are errors (an undocumented class or function fails), and no HTML is written
#   -DONLY=rtl;db: only the headers of these folders (the check of the ones documented so far)
file(STRINGS ${HEADERS_FILE} headers)
if(ONLY)
  set(kept "")
  foreach(header IN LISTS headers)
    foreach(folder IN LISTS ONLY)
      if(header MATCHES "/include/orvo/${folder}/[^/]+$")
        list(APPEND kept ${header})
      endif()
    endforeach()
  endforeach()
  set(headers ${kept})
endif()
# -DEXCEPT=a.h;b.h: headers left out of the check (not documented yet).
foreach(name IN LISTS EXCEPT)
  list(FILTER headers EXCLUDE REGEX "/${name}$")
endforeach()
file(MAKE_DIRECTORY ${OUTPUT_DIR})

file(READ ${SOURCE_DIR}/README.md readme)
# The README's section "## NAME" without its heading.
function(readme_section name out)
  string(FIND "${readme}" "\n## ${name}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.md has no section ${name}")
  endif()
  string(LENGTH "\n## ${name}\n" skip)
  math(EXPR at "${at} + ${skip}")
  string(SUBSTRING "${readme}" ${at} -1 rest)
  string(FIND "${rest}" "\n## " end)
  string(SUBSTRING "${rest}" 0 ${end} section)
  set(${out} "${section}" PARENT_SCOPE)
endfunction()
string(FIND "${readme}" "\n## " first)
string(SUBSTRING "${readme}" 0 ${first} intro)
string(REGEX REPLACE "^# [^\n]*\n" "" intro "${intro}")
string(REGEX REPLACE "\\(LICENSE\\)" "(https://opensource.org/license/mit/)" intro "${intro}")
readme_section("Words used here" glossary)
readme_section("The libraries" map)
string(REPLACE "See Using the libraries for the CMake package and a whole\nexample program."
  "The README's Using the libraries shows the CMake package and a whole example program." map "${map}")
file(WRITE ${OUTPUT_DIR}/mainpage.md "Orvo Security for C++ {#mainpage}
=====================

${intro}
The words used here are explained in @ref glossary.

## The libraries
${map}
Each library's headers are installed in a folder of its own: `<orvo/rtl/...>`, `<orvo/db/...>`,
`<orvo/core/...>` (OrvoSecCore), `<orvo/desktopui/...>` (OrvoSecDesktopUI), `<orvo/vcl/...>`,
`<orvo/ide/...>`, `<orvo/iw/...>`, `<orvo/web/...>` (OrvoSecWebUI) and `<orvo/webdesign/...>`
(OrvoSecWebDesign).
")
file(WRITE ${OUTPUT_DIR}/glossary.md "Words used here {#glossary}
===============
${glossary}")

list(JOIN headers " " input)
set(config "@INCLUDE = ${SOURCE_DIR}/Doxyfile
INPUT = ${OUTPUT_DIR}/mainpage.md ${OUTPUT_DIR}/glossary.md ${input}
OUTPUT_DIRECTORY = ${OUTPUT_DIR}
STRIP_FROM_PATH = ${STRIP}
STRIP_FROM_INC_PATH = ${STRIP}
PROJECT_NUMBER = ${VERSION}
")
if(CHECK)
  string(APPEND config "WARN_AS_ERROR = FAIL_ON_WARNINGS\nGENERATE_HTML = NO\nGENERATE_XML = YES\nXML_PROGRAMLISTING = NO\n")
endif()
file(WRITE ${OUTPUT_DIR}/Doxyfile.run "${config}")
execute_process(COMMAND doxygen ${OUTPUT_DIR}/Doxyfile.run WORKING_DIRECTORY ${OUTPUT_DIR}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(err)
  message("${err}")
endif()
if(rc)
  message(FATAL_ERROR "doxygen failed (exit ${rc})")
endif()
