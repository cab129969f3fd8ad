# The browser build (preset web): Debian's emscripten, compiling the module and
# the stand-in host as one 64-bit program lowered to 32-bit memory
# (-sMEMORY64=2). zelvo.h fixes a 64-bit interface (a 48-byte box header, a
# 64-byte mapping record) and the host keeps a tag in bits 56-63 of every
# handle: a 32-bit build would fail both. The lowered program runs in any
# wasm engine.
#
# Emscripten's 64-bit system libraries are not packaged: emcc builds them
# once (about a minute and a half) into a cache outside the clone, which
# every later build and every clone on the machine reuses:
# ${XDG_CACHE_HOME:-~/.cache}/dorvex2-emscripten, or $EM_CACHE when set.
#
# That emscripten needs mending here and there, each in one place:
#   this file       its environment (the cache, node), wasm exceptions, the
#                   loader's import names, how node runs a test program
#   node            a node that takes the flag emcc still passes it
#   binaryen/bin    wasm-opt without a pass that fails on a lowered program
#   fixes.js        library functions that take BigInt pointers for Numbers
#   sdk/host/web/   the double conversions its libc++ lacks (charconv.h) and
#                   the long double compares its compiler-rt gets wrong
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

if(DEFINED ENV{EM_CACHE} AND NOT "$ENV{EM_CACHE}" STREQUAL "")
  set(DORVEX2_EM_CACHE "$ENV{EM_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(DORVEX2_EM_CACHE "$ENV{XDG_CACHE_HOME}/dorvex2-emscripten")
else()
  set(DORVEX2_EM_CACHE "$ENV{HOME}/.cache/dorvex2-emscripten")
endif()
# The packaged cache is frozen (read-only, 32-bit only): EM_FROZEN_CACHE left
# empty lets emcc build into ours. Its tools are node programs that need
# Debian's node modules (NODE_PATH) and a node that takes their flags
# (cmake/web/node); its optimiser is binaryen's, less one pass that fails
# on a lowered program (cmake/web/binaryen/bin/wasm-opt).
set(DORVEX2_EM_ENV EM_CACHE=${DORVEX2_EM_CACHE} EM_FROZEN_CACHE= NODE_PATH=/usr/share/nodejs
    EM_NODE_JS=${CMAKE_CURRENT_LIST_DIR}/node EM_BINARYEN_ROOT=${CMAKE_CURRENT_LIST_DIR}/binaryen)
foreach(_pair IN LISTS DORVEX2_EM_ENV)
  string(REGEX MATCH "^[^=]*" _name "${_pair}")
  string(REGEX REPLACE "^[^=]*=" "" _value "${_pair}")
  set(ENV{${_name}} "${_value}")
endforeach()
# The same for every compile and link that the build runs.
set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${DORVEX2_EM_ENV})
set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${DORVEX2_EM_ENV})
list(JOIN DORVEX2_EM_ENV " " _env_words)
set_property(GLOBAL PROPERTY RULE_LAUNCH_LINK "${CMAKE_COMMAND} -E env ${_env_words}")

# C++ exceptions as wasm exceptions (Chromium and node have them): the
# JavaScript way of this emscripten passes 64-bit pointers as BigInt into
# glue that adds Numbers to them, and the first throw fails there.
#
# The page loads the whole program, so it is built small: link-time
# optimisation across the module, the host and the script player (-flto,
# with emscripten's own libraries as they are), and no type names for
# classes (-fno-rtti: nothing asks a type at run time, and thrown types keep
# theirs).
set(CMAKE_C_FLAGS_INIT "-sMEMORY64=2 -flto")
set(CMAKE_CXX_FLAGS_INIT "-sMEMORY64=2 -fwasm-exceptions -flto -fno-rtti")
# Export names kept (-lexports.js, which needs them): in a 64-bit program emcc
# leaves the wasm's import names as they are, yet at -Oz writes the loader
# for minified ones, so that the program fails to instantiate
# ("wasi_snapshot_preview1" is not an object); with the export names kept
# it minifies neither.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-sMEMORY64=2 -fwasm-exceptions -lexports.js")

# How a test program that node runs is linked: for node alone, with the wasm
# inside the script. Node has fetch nowadays, and this emscripten's loader,
# seeing it, would fetch a file path as if it were a URL, and fail.
set(ZELVO_WEB_NODE_LINK_OPTIONS -sENVIRONMENT=node -sSINGLE_FILE=1)
