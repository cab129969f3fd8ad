# Fails when the program, or any library the loader would bring in with it,
# is GTK or GDK.   cmake -DPROGRAM=path -P no_gtk.cmake
execute_process(COMMAND ldd ${PROGRAM} RESULT_VARIABLE rc OUTPUT_VARIABLE libs ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ldd ${PROGRAM} failed: ${err}")
endif()
if(NOT libs MATCHES "libZelvoAPI")
  message(FATAL_ERROR "ldd ${PROGRAM} does not list the host library; cannot judge:\n${libs}")
endif()
if(libs MATCHES "lib(gtk|gdk)-3")
  message(FATAL_ERROR "${PROGRAM} needs GTK at run time:\n${libs}")
endif()
message(STATUS "${PROGRAM} loads no GTK")
