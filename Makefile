# dorvex2: the module, its stand-in host and their tests.
#   make demo     build the module and zelvo-sim only, and play the demo patch (mk/demo.mk)
#   make test     build everything and run every test: the stages in TEST_STAGES
#                 side by side, each with its log in build/logs, then one line per
#                 stage and the verdict
#   make windows  cross-build dorvex2.qlb64 (docs/windows.md)
#   make web      the help page with the box played in the browser (mk/web.mk)
# Each mk/*.mk adds its own targets; a test stage NAME is a target test-NAME
# that appends NAME to TEST_STAGES.

JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory
NATIVE := build/native
# The install-deps groups that `make demo` needs; every other target installs all.
DEMO_GROUPS := demo
STAGE := scripts/stage

.PHONY: all deps deps-demo test clean
all: native

deps:
	@scripts/install-deps

deps-demo:
	@scripts/install-deps $(DEMO_GROUPS)

# $(call step,STAGE,COMMAND): one step of the stage's build. After a failed
# step the others are skipped; in `make test` the failure is the stage's alone,
# and the next build in BUILD_ORDER still runs (scripts/stage: ok, broken, needs).
step = @$(STAGE) ok $(1) && { $(2); } || $(STAGE) broken $(1) $(if $(DORVEX2_ONE_BUILD_AT_A_TIME),--go-on)

# $(call build,PRESET,STAGE[,TARGETS]): configures and builds, into the stage's
# log. A tree that another generator made (Unix Makefiles, before Ninja) is made anew.
define build
$(call step,$(2),if [ -f build/$(1)/CMakeCache.txt ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' build/$(1)/CMakeCache.txt; \
  then echo "$(2): build/$(1) was made by another generator: making it anew"; rm -rf build/$(1); fi)
$(call step,$(2),$(STAGE) run $(2) cmake --preset $(1))
$(call step,$(2),$(STAGE) run $(2) cmake --build --preset $(1) -j$(JOBS) $(if $(3),--target $(3)))
endef

# $(call ctest_stage,PRESET): target PRESET configures and builds the preset,
# and test-PRESET runs its CTest suite, as the stage PRESET.
define ctest_stage
.PHONY: $(1) test-$(1)
$(1): deps
	@$$(STAGE) begin $(1)
	$$(call build,$(1),$(1))

test-$(1): $(1)
	@$$(STAGE) needs $(1) $(1)
	@$$(STAGE) run $(1) ctest --preset $(1) -j$$(JOBS)
	@$$(STAGE) pass $(1)
endef

$(eval $(call ctest_stage,native))

TEST_STAGES := native
-include mk/*.mk

# Every stage runs even when another fails (-k), so that the summary is whole.
# The builds run one at a time, each with every job, in BUILD_ORDER; a stage's
# tests run beside the next build. One wineserver serves every stage that runs
# Windows programs (scripts/wine-run --server), and its prefix is made while
# the first builds run.
BUILD_ORDER := fuzz-build native asan windows
test: deps
	@rm -f $(foreach s,$(TEST_STAGES),build/logs/$(s).result)
	@scripts/wine-run --server $(MAKE) -k -j DORVEX2_ONE_BUILD_AT_A_TIME=1 $(addprefix test-,$(TEST_STAGES)); \
	  $(STAGE) summary $(TEST_STAGES)

# $(call one_at_a_time,TARGETS): each target waits for the one before it.
one_at_a_time = $(if $(word 2,$(1)),$(eval $(word 2,$(1)): | $(word 1,$(1)))$(call one_at_a_time,$(wordlist 2,99,$(1))))
ifdef DORVEX2_ONE_BUILD_AT_A_TIME
$(call one_at_a_time,$(BUILD_ORDER))
endif

clean:
	rm -rf build
