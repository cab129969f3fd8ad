# The wall between the SDK and the module: no file under sdk/ includes a
# header of source/, and no CMake file of the SDK (sdk/**, cmake/sdk.cmake)
# names source/ or the module's target dorvex2. Fails naming each breach.
#   cmake -DTOP=the-source-tree [-DSTAMP=file] -P check-rooms.cmake
# The build runs it whenever a file of the SDK changes (STAMP is then
# touched), and CTest runs it as the test rooms.sdk-independent.
cmake_policy(VERSION 3.25)
if(NOT TOP)
  message(FATAL_ERROR "check-rooms.cmake needs -DTOP=the source tree")
endif()

# The module's own headers, by name: an SDK file may not include one by
# any path.
file(GLOB module_headers RELATIVE ${TOP}/source ${TOP}/source/*.h ${TOP}/source/*/*.h)
set(breaches "")

file(GLOB_RECURSE sdk_files ${TOP}/sdk/*)
foreach(f ${sdk_files})
  file(RELATIVE_PATH rel ${TOP} ${f})
  get_filename_component(ext ${f} LAST_EXT)
  get_filename_component(name ${f} NAME)
  if(ext MATCHES "^\\.(c|cc|cpp|cxx|h|hh|hpp|in|inc)$")
    file(STRINGS ${f} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*" "\\1" header "${line}")
      get_filename_component(header_name "${header}" NAME)
      if(header MATCHES "(^|/)source/" OR header_name IN_LIST module_headers)
        list(APPEND breaches "${rel}: includes the module's ${header}")
      endif()
    endforeach()
  endif()
  if(name STREQUAL "CMakeLists.txt" OR ext STREQUAL ".cmake")
    list(APPEND cmake_files ${f})
  endif()
endforeach()

list(APPEND cmake_files ${TOP}/cmake/sdk.cmake)
foreach(f ${cmake_files})
  file(RELATIVE_PATH rel ${TOP} ${f})
  file(STRINGS ${f} lines)
  set(n 0)
  foreach(line IN LISTS lines)
    math(EXPR n "${n} + 1")
    string(REGEX REPLACE "#.*" "" code "${line}") # comments may tell of the module
    if(code MATCHES "(^|[/ \t\"(=:;])source($|[/ \t\");])" OR code MATCHES "(^|[^A-Za-z0-9_.-])dorvex2($|[^A-Za-z0-9_.-])")
      list(APPEND breaches "${rel}:${n}: names the module: ${line}")
    endif()
  endforeach()
endforeach()

if(breaches)
  list(JOIN breaches "\n  " text)
  message(FATAL_ERROR "The SDK reaches into the module (source/):\n  ${text}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
