# The live window (sdk/zelvo-sim/view).
#   make view              the demo patch in a window: zelvo-sim view
#   make view VIEW=FILE    that script or patch instead
#   make view-image        the README's picture of the window, as its test takes it
#   make bench-view        what one frame of the window costs (docs/performance.md)
# make view installs only the demo's packages and the window's group, and
# builds zelvo-sim and the window alone.
VIEW ?=

.PHONY: view view-build view-image bench-view
view-build:
	@scripts/install-deps $(DEMO_GROUPS) window
	@$(STAGE) configure view native
	@$(STAGE) build view view

view: view-build
	@$(SIM) view $(VIEW)

view-image: native
	@ctest --preset native -R '^view\.window$$' --output-on-failure
	@mkdir -p docs/images
	@cp $(NATIVE)/suite/view/test-out/view-window.png docs/images/view-window.png
	@echo "wrote docs/images/view-window.png"

bench-view: deps
	@$(STAGE) configure bench-view bench
	@$(STAGE) build bench-view bench-view
	@$(BENCH)/bench/zelvo-sim-view-bench --benchmark_min_time=0.5 --benchmark_repetitions=5 \
	  --benchmark_report_aggregates_only=true
