# Runs zelvo-sim and checks both its exit status and its message.
#   cmake -DSIM=path -DEMULATOR=a|b -DARGS=a|b -DRC=2 -DMATCH=regex -P expect_exit.cmake
# Lists come separated by | so that they pass through add_test unsplit.
string(REPLACE "|" ";" emulator "${EMULATOR}")
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${emulator} ${SIM} ${args}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc STREQUAL "${RC}")
  message(FATAL_ERROR "zelvo-sim ${ARGS} exited with ${rc}, expected ${RC}\n${out}${err}")
endif()
if(NOT "${out}${err}" MATCHES "${MATCH}")
  message(FATAL_ERROR "zelvo-sim ${ARGS}: no \"${MATCH}\" in its output:\n${out}${err}")
endif()
