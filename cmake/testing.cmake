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
  if(NOT TARGET GTest::gtest_main)
    find_package(GTest REQUIRED)
  endif()
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE ZelvoAPI GTest::gtest_main)
  add_dependencies(${target} dorvex2)
  target_compile_definitions(${target} PRIVATE
    DORVEX2_DEFAULT_MODULE="${DORVEX2_RUN_DRIVE}$<TARGET_FILE:dorvex2>")
  dorvex2_gtest_tests(${target} "${prefix}")
endfunction()
