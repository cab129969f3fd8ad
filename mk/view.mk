# The live window (tools/zelvo-sim/view).
#   make view                  the demo patch in a window: zelvo-sim view
#   make view VIEW=FILE        that script or patch instead
VIEW ?=

.PHONY: view
view: native
	@$(SIM) view $(VIEW)

# The README's picture of the window, as the window test takes it.
.PHONY: view-image bench-view
view-image: native
	@ctest --preset native -R '^view\.window$$' >/dev/null || ctest --preset native -R '^view\.window$$' --output-on-failure
	@mkdir -p docs/images
	@cp $(NATIVE)/tools/zelvo-sim/view/test-out/view-window.png docs/images/view-window.png
	@echo "wrote docs/images/view-window.png"

# What one frame of the window costs (docs/performance.md, "The live window").
bench-view: deps
	@cmake --preset bench >/dev/null
	@cmake --build --preset bench -j$(JOBS) --target dorvex2 zelvo-sim-view-bench
	@$(BENCH)/tools/zelvo-sim/view/zelvo-sim-view-bench --benchmark_min_time=0.5 --benchmark_repetitions=5 \
	  --benchmark_report_aggregates_only=true
