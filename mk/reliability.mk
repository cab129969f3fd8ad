# Reliability: sanitizers, valgrind and fuzzing.
#   make test-asan        the whole suite built with ASan + UBSan (preset asan)
#   make test-fuzz-smoke  libFuzzer from the committed corpus, FUZZ_OPERATIONS operations in
#                         FUZZ_WORKERS processes (preset fuzz: coverage only, no sanitizer;
#                         the corpus is replayed under ASan by test-asan)
#   make test-valgrind    the built-in demo under valgrind memcheck, zero errors
#   make fuzz             libFuzzer for FUZZ_SECONDS (default 600), corpus kept in build/fuzz/corpus
#   make fuzz-patch       the patch reader's fuzzer (ASan and UBSan) for FUZZ_SECONDS, seeded with
#                         examples/*.zpatch and examples/errors/*.zpatch, corpus in build/fuzz/patch-corpus
# Missing tools are installed by scripts/install-deps (the deps target), never skipped.
FUZZ := build/fuzz
FUZZ_SECONDS ?= 600
FUZZ_FLAGS := -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=$(FUZZ)/artifacts/
# Sized by operations, so that a machine with fewer cores runs the same
# amount (docs/performance.md has the time it takes).
FUZZ_OPERATIONS ?= 10000000
FUZZ_WORKERS ?= $(shell n=$$(nproc); [ $$n -gt 8 ] && n=8; echo $$n)
# Patch files the smoke run reads (a few seconds).
PATCH_FUZZ_RUNS ?= 10000

.PHONY: test-fuzz-smoke test-valgrind fuzz fuzz-patch fuzz-build

$(eval $(call ctest_stage,asan))

fuzz-build: deps
	@$(STAGE) begin fuzz-smoke
	$(call build,fuzz,fuzz-smoke,dorvex2 dorvex2_fuzz dorvex2_patch_fuzz)
	@mkdir -p $(FUZZ)/artifacts $(FUZZ)/corpus

# Quiet unless it fails: then libFuzzer's whole log, with the input and the
# way to replay it.
test-fuzz-smoke: fuzz-build
	@$(STAGE) needs fuzz-smoke fuzz-smoke
	@$(STAGE) run --quiet fuzz-smoke \
	  suite/fuzz/smoke $(FUZZ)/suite/fuzz/dorvex2_fuzz suite/fuzz/corpus $(FUZZ)/smoke $(FUZZ_OPERATIONS) $(FUZZ_WORKERS)
	@$(STAGE) run --quiet fuzz-smoke suite/fuzz/patch-smoke $(FUZZ)/suite/fuzz/dorvex2_patch_fuzz $(FUZZ)/patch-smoke $(PATCH_FUZZ_RUNS)
	@$(STAGE) pass fuzz-smoke "$$(sed -n 's/^fuzz smoke: //p' build/logs/fuzz-smoke.log | tail -1); patch reader: $$(sed -n 's/^patch fuzz smoke: \([0-9]*\) .*/\1 files/p' build/logs/fuzz-smoke.log | tail -1)"

fuzz: fuzz-build
	@$(FUZZ)/suite/fuzz/dorvex2_fuzz $(FUZZ_FLAGS) -max_total_time=$(FUZZ_SECONDS) $(FUZZ)/corpus suite/fuzz/corpus

fuzz-patch: fuzz-build
	@mkdir -p $(FUZZ)/patch-corpus
	@$(FUZZ)/suite/fuzz/dorvex2_patch_fuzz $(FUZZ_FLAGS) -max_total_time=$(FUZZ_SECONDS) -dict=suite/fuzz/patch.dict \
	  -seed_inputs=$$(ls examples/*.zpatch examples/errors/*.zpatch | paste -sd,) $(FUZZ)/patch-corpus

test-valgrind: native
	@$(STAGE) begin valgrind
	@$(STAGE) needs valgrind native
	@tmp=$$(mktemp -d) && \
	  $(STAGE) run --quiet valgrind valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
	    --suppressions=suite/tests/sanitizers/fontconfig.supp \
	    $(NATIVE)/sdk/zelvo-sim/zelvo-sim --out $$tmp; \
	  rc=$$?; rm -rf $$tmp; exit $$rc
	@$(STAGE) pass valgrind "the demo ran under memcheck with no errors"

TEST_STAGES += asan fuzz-smoke valgrind
