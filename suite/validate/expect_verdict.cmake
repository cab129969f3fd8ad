# Runs the validator on a fixture module and checks the verdict of the one
# check that must catch its planted fault.
#   cmake -DSIM=zelvo-sim -DEMULATOR=a|b -DMODULE=path -DCHECK=name
#         -DVERDICT=failed|crashed|hung -DTIMEOUT=s -DJSON_ARG=path -DJSON_FILE=path -P expect_verdict.cmake
# JSON_ARG is the report's path as the program sees it (Z:... under Wine),
# JSON_FILE the same file here.
cmake_policy(VERSION 3.25)
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE ${JSON_FILE})
execute_process(COMMAND ${emulator} ${SIM} validate --timeout ${TIMEOUT} --json ${JSON_ARG} ${MODULE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc STREQUAL "1")
  message(FATAL_ERROR "validate exited with ${rc}, expected 1 for a module with a fault\n${out}${err}")
endif()
if(NOT EXISTS ${JSON_FILE})
  message(FATAL_ERROR "validate exited with ${rc} but wrote no report ${JSON_FILE}\n--- stdout\n${out}--- stderr\n${err}")
endif()
file(READ ${JSON_FILE} report)
string(JSON count LENGTH "${report}" checks)
math(EXPR last "${count} - 1")
set(found "")
foreach(i RANGE ${last})
  string(JSON name GET "${report}" checks ${i} name)
  if(name STREQUAL "${CHECK}")
    string(JSON found GET "${report}" checks ${i} verdict)
    string(JSON was_hung GET "${report}" checks ${i} hung)
  endif()
endforeach()
if(found STREQUAL "")
  message(FATAL_ERROR "the report names no check ${CHECK}\n${out}")
endif()
if(VERDICT STREQUAL "hung")
  if(NOT found STREQUAL "crashed" OR NOT was_hung)
    message(FATAL_ERROR "${CHECK} was ${found} (hung: ${was_hung}), expected crashed as hung\n${out}${err}")
  endif()
elseif(NOT found STREQUAL "${VERDICT}")
  message(FATAL_ERROR "${CHECK} was ${found}, expected ${VERDICT}\n${out}${err}")
endif()
