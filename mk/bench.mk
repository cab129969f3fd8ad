# make bench: wall-clock benchmarks and instruction counts in the optimised
# build with debug information (preset bench, build/bench), written into
# docs/performance.md. Not part of `make test`.
BENCH := build/bench

.PHONY: bench
bench: deps
	@$(STAGE) configure bench bench
	@$(STAGE) build bench bench
	@$(BENCH)/bench/dorvex2-bench --benchmark_min_time=0.2 \
	  --benchmark_out=$(BENCH)/bench.json --benchmark_out_format=json
	@scripts/callgrind-bench --build $(BENCH) --check --json $(BENCH)/opcount.json
	@bench/perf-doc $(BENCH)/bench.json $(BENCH)/opcount.json docs/performance.md
	@bench/peer-pd --json $(BENCH)/peer-pd.json
	@bench/perf-doc --peer $(BENCH)/opcount.json $(BENCH)/peer-pd.json docs/performance.md
	@$(BENCH)/bench/dorvex2-scaling --benchmark_min_time=0.1 \
	  --benchmark_out=$(BENCH)/scaling.json --benchmark_out_format=json
	@bench/perf-doc --scaling $(BENCH)/scaling.json docs/performance.md
