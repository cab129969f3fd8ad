# What the test programs and tools need to find what this build made.

# Paths compiled into programs that run under Wine reach the build machine's
# files through drive Z:.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(DORVEX2_RUN_DRIVE "Z:")
else()
  set(DORVEX2_RUN_DRIVE "")
endif()

# Registers the tests of a GoogleTest program, with names starting with prefix.
# Natively each test is a CTest test of its own, discovered when ctest runs.
# Under Wine, where starting a process costs a tenth of a second, the program
# runs once as one CTest test; its output names each failed test.
function(dorvex2_gtest_tests target prefix)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${prefix}${target} COMMAND ${target} --gtest_brief=1)
  else()
    include(GoogleTest)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${prefix}")
  endif()
endfunction()

# A GoogleTest program that loads the built module by path: the compiled-in
# default is the module of this build, and DORVEX2_MODULE overrides it at run
# time.
function(dorvex2_add_module_test target prefix)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE ZelvoAPI GTest::gtest_main)
  add_dependencies(${target} dorvex2)
  target_compile_definitions(${target} PRIVATE
    DORVEX2_DEFAULT_MODULE="${DORVEX2_RUN_DRIVE}$<TARGET_FILE:dorvex2>")
  dorvex2_gtest_tests(${target} "${prefix}")
endfunction()

# Under Wine every test program connects to one wineserver, which the test
# wine.server.start starts before the first and wine.server.stop stops
# after the last (scripts/wine-run). Each folder that adds tests calls this
# after them; the root checks that none was left out (dorvex2_check_wine_tests).
function(dorvex2_tests_need_wine)
  if(WIN32)
    get_property(tests DIRECTORY PROPERTY TESTS)
    if(tests)
      set_tests_properties(${tests} PROPERTIES FIXTURES_REQUIRED wine-server)
    endif()
    set_property(GLOBAL APPEND PROPERTY DORVEX2_WINE_TEST_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
endfunction()

# The fixture itself, and the check that every folder with tests asked for it.
function(dorvex2_check_wine_tests)
  if(NOT WIN32)
    return()
  endif()
  add_test(NAME wine.server.start COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --start-server)
  add_test(NAME wine.server.stop COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --stop-server)
  set_tests_properties(wine.server.start PROPERTIES FIXTURES_SETUP wine-server LABELS wine)
  set_tests_properties(wine.server.stop PROPERTIES FIXTURES_CLEANUP wine-server LABELS wine)
  get_property(asked GLOBAL PROPERTY DORVEX2_WINE_TEST_DIRS)
  set(pending ${PROJECT_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirs})
    get_property(tests DIRECTORY ${dir} PROPERTY TESTS)
    list(REMOVE_ITEM tests wine.server.start wine.server.stop)
    if(tests AND NOT dir IN_LIST asked)
      message(FATAL_ERROR "${dir} adds tests but does not call dorvex2_tests_need_wine() after them")
    endif()
  endwhile()
endfunction()
