# Reliability: sanitizers, valgrind and fuzzing.
#   make test-asan        the whole suite built with ASan + UBSan (preset asan)
#   make test-fuzz-smoke  the committed corpus, then a 30 s libFuzzer run (preset fuzz)
#   make test-valgrind    the built-in demo under valgrind memcheck, zero errors
#   make fuzz             libFuzzer for FUZZ_SECONDS (default 600), corpus kept in build/fuzz/corpus
# Missing tools are installed by scripts/install-deps (the deps target), never skipped.
FUZZ := build/fuzz
FUZZ_SECONDS ?= 600
FUZZ_FLAGS := -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=$(FUZZ)/artifacts/

.PHONY: test-asan test-fuzz-smoke test-valgrind fuzz fuzz-build

test-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j$(JOBS)
	@ctest --preset asan -j$(JOBS)

fuzz-build: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j$(JOBS) --target dorvex2 dorvex2_fuzz dorvex2_fuzz_replay
	@mkdir -p $(FUZZ)/artifacts $(FUZZ)/corpus

# Quiet unless it fails: then libFuzzer's whole log, with the input and the
# way to replay it.
test-fuzz-smoke: fuzz-build
	@$(FUZZ)/fuzz/dorvex2_fuzz_replay fuzz/corpus
	@rm -rf $(FUZZ)/smoke && mkdir -p $(FUZZ)/smoke
	@$(FUZZ)/fuzz/dorvex2_fuzz $(FUZZ_FLAGS) -max_total_time=30 $(FUZZ)/smoke fuzz/corpus \
	    >$(FUZZ)/smoke.log 2>&1; \
	  rc=$$?; if [ $$rc -ne 0 ]; then cat $(FUZZ)/smoke.log; echo "test-fuzz-smoke: FAILED"; \
	  else echo "test-fuzz-smoke: $$(grep -m1 '^Done ' $(FUZZ)/smoke.log), no crash, no broken invariant"; fi; \
	  exit $$rc

fuzz: fuzz-build
	@$(FUZZ)/fuzz/dorvex2_fuzz $(FUZZ_FLAGS) -max_total_time=$(FUZZ_SECONDS) $(FUZZ)/corpus fuzz/corpus

test-valgrind: native
	@tmp=$$(mktemp -d) && \
	  valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
	    $(NATIVE)/tools/zelvo-sim/zelvo-sim --out $$tmp >$$tmp.log 2>&1; \
	  rc=$$?; if [ $$rc -ne 0 ]; then cat $$tmp.log; echo "test-valgrind: FAILED"; \
	  else echo "test-valgrind: the demo ran under memcheck with no errors"; fi; \
	  rm -rf $$tmp $$tmp.log; exit $$rc

TEST_TARGETS += test-asan test-fuzz-smoke test-valgrind
