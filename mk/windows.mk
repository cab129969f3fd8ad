# The Windows module and the suite under Wine.
#   make windows        cross-build build/windows (dorvex2.qlb64, ZelvoAPI.dll, tests)
#   make test-windows   check dorvex2.qlb64 (scripts/check-pe), then run the suite under Wine

WINDOWS := build/windows
WINDOWS_MODULE := $(WINDOWS)/source/dorvex2.qlb64
# The build identifier that the version resource must carry (cmake/build-id.cmake).
WINDOWS_BUILD_ID = $(or $(shell git rev-parse --verify -q HEAD 2>/dev/null | cut -c1-11),00000000000)

.PHONY: windows test-windows
windows: deps
	@mkdir -p build
	@cmake --preset windows >build/windows-configure.log 2>&1 || { cat build/windows-configure.log; exit 1; }
	@cmake --build --preset windows -j$(JOBS) >build/windows-build.log 2>&1 || { cat build/windows-build.log; exit 1; }
	@grep -i 'warning' build/windows-build.log || true

test-windows: windows
	@scripts/check-pe --build-id $(WINDOWS_BUILD_ID) $(WINDOWS_MODULE)
	@scripts/wine-run
	@ctest --preset windows -j$(JOBS)

TEST_TARGETS += test-windows
