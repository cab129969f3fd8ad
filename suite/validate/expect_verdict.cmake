# Runs the validator on a fixture module and checks the verdict of the one
# check that must catch its planted fault, and that the checks in SKIPPED
# (a comma-separated list, after a hang) were skipped as they would call the
# routine that hung again.
#   cmake -DSIM=zelvo-sim -DEMULATOR=a|b -DMODULE=path -DCHECK=name
#         -DVERDICT=failed|crashed|hung|passed [-DSKIPPED=a,b] -DTIMEOUT=s -DJSON_ARG=path -DJSON_FILE=path
#         -P expect_verdict.cmake
# A module with a fault exits 1; with VERDICT passed (no fault planted that
# a check may see) it exits 0.
# JSON_ARG is the report's path as the program sees it (Z:... under Wine),
# JSON_FILE the same file here.
cmake_policy(VERSION 3.25)
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE ${JSON_FILE})
execute_process(COMMAND ${emulator} ${SIM} validate --timeout ${TIMEOUT} --json ${JSON_ARG} ${MODULE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(VERDICT STREQUAL "passed")
  set(expected_rc 0)
else()
  set(expected_rc 1)
endif()
if(NOT rc STREQUAL "${expected_rc}")
  message(FATAL_ERROR "validate exited with ${rc}, expected ${expected_rc}\n${out}${err}")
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
    string(JSON first_detail ERROR_VARIABLE none GET "${report}" checks ${i} details 0)
  endif()
endforeach()
if(found STREQUAL "")
  message(FATAL_ERROR "the report names no check ${CHECK}\n${out}")
endif()
if(VERDICT STREQUAL "hung")
  if(NOT found STREQUAL "crashed" OR NOT was_hung)
    message(FATAL_ERROR "${CHECK} was ${found} (hung: ${was_hung}), expected crashed as hung\n${out}${err}")
  endif()
  # The hang names the routine of the module it was stopped in.
  if(NOT first_detail MATCHES "^hung in (message \"[a-z]+\" of class \"[a-z0-9_]+\"): no verdict after ")
    message(FATAL_ERROR "${CHECK} hung, but names no routine: ${first_detail}\n${out}")
  endif()
  set(routine "${CMAKE_MATCH_1}")
elseif(NOT found STREQUAL "${VERDICT}")
  message(FATAL_ERROR "${CHECK} was ${found}, expected ${VERDICT}\n${out}${err}")
endif()
string(REPLACE "," ";" skipped "${SKIPPED}")
foreach(i RANGE ${last})
  string(JSON name GET "${report}" checks ${i} name)
  if(name IN_LIST skipped)
    string(JSON verdict GET "${report}" checks ${i} verdict)
    string(JSON why ERROR_VARIABLE none GET "${report}" checks ${i} details 0)
    if(NOT verdict STREQUAL "skipped" OR NOT why STREQUAL "it would call ${routine} again, which hung in check \"${CHECK}\"")
      message(FATAL_ERROR "${name} was ${verdict} (${why}), expected skipped: it would call ${routine} again\n${out}")
    endif()
  endif()
endforeach()
