# docs/reference.md must be what zelvo-sim describe prints for the module's
# class; when it is not, says how to write it anew.
#   cmake -DSIM=zelvo-sim -DEMULATOR=a|b -DREFERENCE=docs/reference.md -P reference.cmake
cmake_policy(VERSION 3.25)
string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND ${emulator} ${SIM} describe --check ${REFERENCE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "${out}${err}docs/reference.md no longer matches the module: `make reference` writes it anew")
endif()
