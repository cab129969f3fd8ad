# The Windows module and the suite under Wine.
#   make windows        cross-build build/windows (dorvex2.qlb64, ZelvoAPI.dll, tests)
#   make test-windows   check dorvex2.qlb64 (scripts/check-pe), then run the suite under Wine

WINDOWS := build/windows
WINDOWS_MODULE := $(WINDOWS)/source/dorvex2.qlb64
# The build identifier that the version resource must carry (cmake/build-id.cmake).
WINDOWS_BUILD_ID = $(or $(shell git rev-parse --verify -q HEAD 2>/dev/null | cut -c1-11),00000000000)
# GoogleTest has no mingw package: Debian's sources, cross-built once for the
# whole build tree and installed here, where every Windows configuration finds
# it (GTest_DIR in the windows preset). Ninja rebuilds it only when they change.
GTEST_MINGW := build/googletest-mingw

.PHONY: windows wine-prefix test-windows
windows: deps
	@$(STAGE) begin windows
	$(call step,windows,[ -f $(GTEST_MINGW)/build/build.ninja ] || $(STAGE) run windows \
	  cmake -S /usr/src/googletest -B $(GTEST_MINGW)/build -G Ninja \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
	    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -DCMAKE_INSTALL_PREFIX=$(CURDIR)/$(GTEST_MINGW)/install)
	$(call step,windows,$(STAGE) run windows cmake --build $(GTEST_MINGW)/build -j$(JOBS))
	$(call step,windows,$(STAGE) run windows cmake --install $(GTEST_MINGW)/build)
	$(call build,windows,windows)

# Made while the builds run, so that no test waits for it.
wine-prefix:
	@scripts/wine-run

# One wineserver serves the whole run (in make test, the one that serves every
# stage), and each test program starts once.
# The pixel tests render through the native build's zelvo-replay.
test-windows: windows wine-prefix native
	@$(STAGE) needs windows windows native
	@$(STAGE) run windows scripts/check-pe --build-id $(WINDOWS_BUILD_ID) $(WINDOWS_MODULE)
	@$(STAGE) run windows scripts/wine-run --server ctest --preset windows -j$(JOBS)
	@$(STAGE) pass windows

TEST_STAGES += windows
