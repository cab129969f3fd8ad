# Shows that check-rooms.cmake fails on each kind of breach: a copy of the
# SDK's files with one planted each time (an include of the module's
# header, a path of source/ in a CMake file, the module's target named).
#   cmake -DTOP=the-source-tree -DWORK=scratch-folder -P check-rooms-catches.cmake
cmake_policy(VERSION 3.25)
set(plants
  "sdk/zelvo-sim/planted.cpp|#include \"geometry.h\"\n|includes the module's geometry.h"
  "sdk/host/src/planted.h|#include \"../../../source/dorvex2.h\"\n|includes the module's"
  "sdk/validate/CMakeLists.txt|target_include_directories(x PRIVATE \${PROJECT_SOURCE_DIR}/source)\n|names the module"
  "cmake/sdk.cmake|install(TARGETS dorvex2)\n|names the module"
)
foreach(plant ${plants})
  string(REPLACE "|" ";" fields "${plant}")
  list(GET fields 0 file)
  list(GET fields 1 text)
  list(GET fields 2 want)
  file(REMOVE_RECURSE ${WORK})
  file(COPY ${TOP}/sdk ${TOP}/source DESTINATION ${WORK})
  file(COPY ${TOP}/cmake/sdk.cmake DESTINATION ${WORK}/cmake)
  file(APPEND ${WORK}/${file} "${text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DTOP=${WORK} -P ${CMAKE_CURRENT_LIST_DIR}/check-rooms.cmake
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0 OR NOT "${out}${err}" MATCHES "${want}")
    message(FATAL_ERROR "a breach planted in ${file} went unseen (status ${rc}):\n${out}${err}")
  endif()
endforeach()
# And the SDK as it is passes.
file(REMOVE_RECURSE ${WORK})
file(COPY ${TOP}/sdk ${TOP}/source DESTINATION ${WORK})
file(COPY ${TOP}/cmake/sdk.cmake DESTINATION ${WORK}/cmake)
execute_process(COMMAND ${CMAKE_COMMAND} -DTOP=${WORK} -P ${CMAKE_CURRENT_LIST_DIR}/check-rooms.cmake
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the SDK as it is was refused:\n${out}${err}")
endif()
file(REMOVE_RECURSE ${WORK})
