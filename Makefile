# dorvex2: the module, its stand-in host and their tests.
#   make demo   build the module and play the demo patch in zelvo-sim (mk/demo.mk)
#   make test   build everything and run every test (natively and, through
#               mk/windows.mk, the Windows build under Wine)
#   make windows  cross-build dorvex2.qlb64 (docs/windows.md)
# Each mk/*.mk adds its own targets and appends to TEST_TARGETS.

JOBS ?= $(shell nproc)
# cmake --build runs make again below us: keep its directory chatter out.
MAKEFLAGS += --no-print-directory
NATIVE := build/native

.PHONY: all deps native test test-native clean
all: native

deps:
	@scripts/install-deps

native: deps
	@cmake --preset native >/dev/null
	@cmake --build --preset native -j$(JOBS)

test-native: native
	@ctest --preset native -j$(JOBS)

TEST_TARGETS := test-native
-include mk/*.mk

test: $(TEST_TARGETS)

clean:
	rm -rf build
