# The stand-in host as an SDK for other people's modules: what `make install`
# (mk/dist.mk) puts under the prefix.
#   bin/zelvo-sim                      the front end (zelvo-sim.exe, ZelvoAPI.dll
#                                      and the toolchain's runtime DLLs on Windows)
#   bin/zelvo-sim-view                 its window (zelvo-sim view), where GTK 3 is
#   lib/libZelvoAPI.so                 the host library (lib/libZelvoAPI.dll.a, the
#                                      import library, on Windows)
#   include/zelvo/*.h                  the host API and the host's control API
#   lib/pkgconfig/zelvoapi.pc          pkg-config --cflags --libs zelvoapi
#   lib/cmake/ZelvoAPI/                find_package(ZelvoAPI): target ZelvoAPI::ZelvoAPI
#   share/doc/zelvo-sdk/               the guide for module authors (module-authors.md)
#                                      and the example modules (examples/gate-module,
#                                      examples/counter-module), sources only
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZELVOAPI_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/zelvo)
set(ZELVOAPI_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZelvoAPI)
set(ZELVOAPI_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS ZelvoAPI EXPORT ZelvoAPITargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${ZELVOAPI_INCLUDE_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sdk/host/include/ DESTINATION ${ZELVOAPI_INCLUDE_DIR}
        FILES_MATCHING PATTERN "*.h")

# The installed zelvo-sim and its window find the installed library next
# to them, and modules in ZELVO_MODULES_INSTALL_DIR.
file(RELATIVE_PATH _zelvoapi_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
foreach(program zelvo-sim zelvo-sim-view)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${_zelvoapi_bin_to_lib}")
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
if(WIN32)
  install(FILES ${DORVEX2_MINGW_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT ZelvoAPITargets NAMESPACE ZelvoAPI:: DESTINATION ${ZELVOAPI_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ZelvoAPIConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ZelvoAPIConfig.cmake INSTALL_DESTINATION ${ZELVOAPI_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ZelvoAPIConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ZelvoAPIConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/ZelvoAPIConfigVersion.cmake
        DESTINATION ${ZELVOAPI_CMAKE_DIR})

# The .pc file finds the prefix from its own place, so the tree may move
# (or be staged under DESTDIR) and still work.
file(RELATIVE_PATH ZELVOAPI_PC_TO_PREFIX /${ZELVOAPI_PKGCONFIG_DIR} /)
string(REGEX REPLACE "/$" "" ZELVOAPI_PC_TO_PREFIX "${ZELVOAPI_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/zelvoapi.pc.in ${CMAKE_CURRENT_BINARY_DIR}/zelvoapi.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zelvoapi.pc DESTINATION ${ZELVOAPI_PKGCONFIG_DIR})

# The guide and the example modules, which build against this install on
# their own, from wherever they are copied.
set(ZELVOAPI_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/zelvo-sdk)
install(FILES ${PROJECT_SOURCE_DIR}/docs/module-authors.md DESTINATION ${ZELVOAPI_DOC_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/gate-module ${PROJECT_SOURCE_DIR}/examples/counter-module
        DESTINATION ${ZELVOAPI_DOC_DIR}/examples)
