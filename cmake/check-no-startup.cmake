# The Windows module has no runtime start-up code (see dorvex2_windows_module):
# nothing would run static constructors, destructors, atexit handlers or set up
# thread-local data. Fails the build if any of the module's objects needs that.
#   cmake -DOBJDUMP=... -DNM=... -DOBJECTS="a.obj;b.obj" -P check-no-startup.cmake
foreach(obj ${OBJECTS})
  get_filename_component(name ${obj} NAME)
  execute_process(COMMAND ${OBJDUMP} -h ${obj} OUTPUT_VARIABLE sections COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[ \t](\\.ctors|\\.dtors|\\.init_array|\\.fini_array|\\.tls|\\.CRT\\$[A-Za-z]*)[.A-Za-z0-9_$]*[ \t]+0*[1-9a-f][0-9a-f]*"
         found "${sections}")
  if(found)
    message(FATAL_ERROR "${name} has start-up sections (${found}): the module has no runtime start-up "
                        "code to run them; make the data constant or set it in ext_main")
  endif()
  execute_process(COMMAND ${NM} -u ${obj} OUTPUT_VARIABLE undefined COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[ \t](atexit|_onexit|__dllonexit|__cxa_atexit|__cxa_thread_atexit|_tls_index)\n"
         found "${undefined}\n")
  if(found)
    message(FATAL_ERROR "${name} registers exit handlers or thread-local data (${found}): the module "
                        "has no runtime start-up code to run them")
  endif()
endforeach()
