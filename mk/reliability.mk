# Reliability: sanitizers, valgrind and fuzzing. make test runs the stages
# asan, fuzz-smoke and valgrind (test presets of those names); this adds
#   make fuzz        libFuzzer for FUZZ_SECONDS (default 600), corpus kept in build/fuzz/corpus
#   make fuzz-patch  the patch reader's fuzzer (ASan and UBSan) for FUZZ_SECONDS, seeded with
#                    examples/*.zpatch and examples/errors/*.zpatch, corpus in build/fuzz/patch-corpus
# Missing tools are installed by scripts/install-deps (the deps target), never skipped.
FUZZ := build/fuzz
FUZZ_SECONDS ?= 600
FUZZ_FLAGS := -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=$(FUZZ)/artifacts/

.PHONY: fuzz fuzz-patch
fuzz: fuzz-build
	@mkdir -p $(FUZZ)/artifacts $(FUZZ)/corpus
	@$(FUZZ)/suite/fuzz/dorvex2_fuzz $(FUZZ_FLAGS) -max_total_time=$(FUZZ_SECONDS) $(FUZZ)/corpus suite/fuzz/corpus

fuzz-patch: fuzz-build
	@mkdir -p $(FUZZ)/patch-corpus
	@$(FUZZ)/suite/fuzz/dorvex2_patch_fuzz $(FUZZ_FLAGS) -max_total_time=$(FUZZ_SECONDS) -dict=suite/fuzz/patch.dict \
	  -seed_inputs=$$(ls examples/*.zpatch examples/errors/*.zpatch | paste -sd,) $(FUZZ)/patch-corpus
