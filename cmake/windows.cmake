# Settings of the Windows cross build, included by the root CMakeLists.txt.

# The host library is ZelvoAPI.dll (import library libZelvoAPI.dll.a), as in Zelvo.
set(CMAKE_SHARED_LIBRARY_PREFIX "")

# Programs and DLLs share one folder with the toolchain's runtime DLLs, so that
# Windows (Wine) finds ZelvoAPI.dll and the runtime next to every test program.
# The shipped module needs none of them; it lands in source/ as a module library.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# Two builds of one commit give the same bytes: the linker writes no time
# into the PE and export headers (both stay 0), so the checksum, which it
# computes over the file, is the same too.
add_link_options(-Wl,--no-insert-timestamp)
set(DORVEX2_MINGW_RUNTIME_DLLS
    /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libstdc++-6.dll
    /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libgcc_s_seh-1.dll
    /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll)
foreach(dll ${DORVEX2_MINGW_RUNTIME_DLLS})
  if(NOT EXISTS ${dll})
    message(FATAL_ERROR "missing ${dll}: run scripts/install-deps")
  endif()
endforeach()
file(COPY ${DORVEX2_MINGW_RUNTIME_DLLS} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})

# GoogleTest has no mingw package: the build compiles Debian's sources
# (the googletest package) as a part of itself, as GoogleTest's own guide
# suggests; its targets are GTest::gtest and GTest::gtest_main there too.
set(DORVEX2_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, for the cross build")
if(DORVEX2_TESTS)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${DORVEX2_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

enable_language(RC)

# The shipped module: dorvex2.qlb64 with its export table, resources and link
# settings. It may import from ZelvoAPI.dll, KERNEL32.dll and the C runtime
# only: whatever it might use of libgcc, libstdc++ or winpthread is linked in
# (-static), and any import that would need run-time patching is an error.
#
# The module's own DllMain is the DLL's entry point, with no runtime start-up
# code in front of it: the module has no constructors, destructors, atexit
# handlers or thread-local data for that code to run, and mingw's start-up code
# cannot be called again (a second process detach ends the process with R6031).
# So the entry routine answers every reason exactly as DllMain does.
function(dorvex2_windows_module target)
  set(id_header ${CMAKE_CURRENT_BINARY_DIR}/dorvex2_build_id.h)
  add_custom_target(${target}_build_id
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT=${id_header}
            -P ${PROJECT_SOURCE_DIR}/cmake/build-id.cmake
    BYPRODUCTS ${id_header}
    COMMENT "" VERBATIM)
  add_dependencies(${target} ${target}_build_id)
  target_sources(${target} PRIVATE
    ${PROJECT_SOURCE_DIR}/resources/dorvex2.def
    ${PROJECT_SOURCE_DIR}/resources/dorvex2.rc)
  # What the .rc pulls in: the files it holds as data, which no #include scan
  # sees, and the build identifier, as Ninja scans no .rc for #include.
  set_source_files_properties(${PROJECT_SOURCE_DIR}/resources/dorvex2.rc PROPERTIES OBJECT_DEPENDS
    "${PROJECT_SOURCE_DIR}/resources/dorvex2-properties.json;${PROJECT_SOURCE_DIR}/resources/dorvex2.manifest;${id_header}")
  # windres finds the generated header and the resource files here.
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR} ${PROJECT_SOURCE_DIR}/resources)
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".qlb64")
  target_link_options(${target} PRIVATE
    -static
    -nostartfiles -Wl,--entry=DllMain
    -Wl,--dynamicbase,--nxcompat,--high-entropy-va
    -Wl,--disable-auto-import
    $<$<CONFIG:Release>:-s>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DNM=${CMAKE_NM}
            "-DOBJECTS=$<TARGET_OBJECTS:${target}>" -P ${PROJECT_SOURCE_DIR}/cmake/check-no-startup.cmake
    VERBATIM)
endfunction()
