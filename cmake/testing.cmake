# What the test programs and tools need to find what this build made.

# Paths compiled into programs that run under Wine reach the build machine's
# files through drive Z:.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(DORVEX2_RUN_DRIVE "Z:")
else()
  set(DORVEX2_RUN_DRIVE "")
endif()

# A GoogleTest program that loads the built module by path: the compiled-in
# default is the module of this build, and DORVEX2_MODULE overrides it at run
# time. Its tests are discovered when ctest runs (through the Wine emulator
# on Windows), with names starting with prefix.
function(dorvex2_add_module_test target prefix)
  include(GoogleTest)
  if(NOT TARGET GTest::gtest_main)
    find_package(GTest REQUIRED)
  endif()
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE ZelvoAPI GTest::gtest_main)
  add_dependencies(${target} dorvex2)
  target_compile_definitions(${target} PRIVATE
    DORVEX2_DEFAULT_MODULE="${DORVEX2_RUN_DRIVE}$<TARGET_FILE:dorvex2>")
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${prefix}")
endfunction()
