# dorvex2: the module, its stand-in host and their tests: a front door to the
# CMake presets (CMakePresets.json), where every stage of the tests is a test
# preset and a workflow of its own (`cmake --workflow --preset asan`).
#   make demo     build the module and zelvo-sim only, and play the demo patch (mk/demo.mk)
#   make test     build everything and run every test: the stages in TEST_STAGES
#                 side by side, each with its log in build/logs, then one line per
#                 stage and the verdict
#   make test-STAGE  one stage alone, with the builds it needs
#   make windows  cross-build dorvex2.qlb64 (docs/windows.md); make test-windows
#                 also runs the suite under Wine on the DLLs
#   make web      the help page with the box played in the browser (mk/web.mk)
# Each mk/*.mk adds its own targets.

JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory
# Every build and every CTest run takes JOBS jobs (scripts/dist too).
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export CTEST_PARALLEL_LEVEL := $(JOBS)
export JOBS
NATIVE := build/native
WINDOWS := build/windows
# The install-deps groups that `make demo` needs; every other target installs all.
DEMO_GROUPS := demo
STAGE := scripts/stage

# The stages: each is the test preset of that name. native, asan, fuzz-smoke,
# windows and web build their own tree; the others test what those built.
TEST_STAGES := native asan fuzz-smoke valgrind windows web reproducible sdk format

.PHONY: all deps deps-demo test clean configure-native native asan fuzz-build windows \
        $(addprefix test-,$(TEST_STAGES))
all: native

deps:
	@scripts/install-deps

deps-demo:
	@scripts/install-deps $(DEMO_GROUPS)

# The builds, one at a time (scripts/stage build), each into the log of its
# first stage. The Windows build takes zelvo-replay from the native build's
# tree (ZelvoHostTools_DIR in the windows preset), so the native tree is
# configured first.
configure-native: deps
	@$(STAGE) configure native native
native: configure-native
	$(GO_ON)@$(STAGE) build native native
asan: deps
	@$(STAGE) configure asan asan
	$(GO_ON)@$(STAGE) build asan asan
fuzz-build: deps
	@$(STAGE) configure fuzz-smoke fuzz
	$(GO_ON)@$(STAGE) build fuzz-smoke fuzz
windows: configure-native
	@$(STAGE) configure windows windows
	$(GO_ON)@$(STAGE) build windows windows

# Each stage runs its test preset on the trees it names, once they build.
test-native: native
	@$(STAGE) test native native
test-asan: asan
	@$(STAGE) test asan asan
test-fuzz-smoke: fuzz-build
	@$(STAGE) test fuzz-smoke fuzz
test-valgrind: native
	@$(STAGE) test --begin valgrind native
# The pixel tests render with the native build's zelvo-replay.
test-windows: windows native
	@$(STAGE) test windows windows native
# The package holds the help page of the web build.
test-reproducible: windows web
	@$(STAGE) test --begin reproducible windows web
test-sdk: windows native
	@$(STAGE) test --begin sdk windows native
test-format: configure-native
	@$(STAGE) test --begin format
# The stages that run CTest on the native tree run after the native stage:
# each run of CTest brings the test lists of the GoogleTest programs up to
# date, and two runs at once would write the same files.
test-valgrind test-format: | test-native

# In make test the builds run in this order, each with every job, and a
# stage's tests run beside the next build. A failed build holds up none of
# the others (GO_ON: make goes on past it), and the stages that need it
# fail when their build of it, a no-op for a tree that built, fails again.
BUILD_ORDER := fuzz-build native asan windows
ifdef DORVEX2_IN_ORDER
GO_ON := -
asan: | native
native: | fuzz-build
windows: | asan
endif

# Every stage runs even when another fails (-k), so that the summary is
# whole; a failed build stops only the stages that need it. One wineserver
# serves every stage that runs Windows programs (scripts/wine-run --server),
# and its prefix is made while the builds run.
test: deps
	@rm -f $(foreach s,$(TEST_STAGES),build/logs/$(s).result)
	@scripts/wine-run --server $(MAKE) -k -j DORVEX2_IN_ORDER=1 $(BUILD_ORDER) web $(addprefix test-,$(TEST_STAGES)); \
	  $(STAGE) summary $(TEST_STAGES)

-include mk/*.mk

clean:
	rm -rf build
