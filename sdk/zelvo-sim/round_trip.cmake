# Opens a patch in zelvo-sim, saves it again, and checks that the bytes are
# the same.
#   cmake -DSIM=path -DEMULATOR=a|b -DDRIVE=Z: -DPATCH=file.zpatch -DOUT=dir -P round_trip.cmake
# DRIVE prefixes the paths zelvo-sim is given (Z: under Wine).
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
get_filename_component(name ${PATCH} NAME)
file(WRITE ${OUT}/round-trip.zsim "open \"${DRIVE}${PATCH}\"\nsave \"${name}\"\n")
execute_process(COMMAND ${emulator} ${SIM} --out ${DRIVE}${OUT} ${DRIVE}${OUT}/round-trip.zsim
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zelvo-sim could not open and save ${PATCH} (exit ${rc}):\n${out}${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${PATCH} ${OUT}/${name} RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  file(READ ${OUT}/${name} saved)
  message(FATAL_ERROR "${PATCH} saved again differs from the file:\n${saved}")
endif()
