# The help page's player: the module, the stand-in host and zelvo-sim's script
# player built for the browser with emscripten (preset web, build/web; web/).
#   make web         build it, and the help page that plays it
#                    (build/web/web/help/dorvex2-help.html)
#   make test-web    its tests: numbers under node, the page in headless Chromium
#   make web-image   the README's picture of the player, as its test takes it
#   make bench-web   the page's budgets (sizes, first paint, click to repaint),
#                    written into docs/performance.md
# The first build on a machine also builds emscripten's 64-bit system
# libraries into ${XDG_CACHE_HOME:-~/.cache}/dorvex2-emscripten, once
# (cmake/web/toolchain.cmake).
# In make test the web build runs beside the others, not in their turns: its
# few compiles are long (zelvo-sim's runner alone takes some 12 s) and keep
# only a core or two busy, so after the others it would add its whole time.
WEB := build/web
WEB_PAGE := $(WEB)/web/help/dorvex2-help.html

.PHONY: web test-web web-image bench-web
# Its tests find the native zelvo-sim through the native tree's configuration.
web: configure-native
	@$(STAGE) configure web web
	@$(STAGE) run web cmake --build --preset web

# The page is checked against the native zelvo-sim (ZelvoHostTools_DIR in the web preset),
# which must be built.
test-web: web native
	@$(STAGE) test web web native

web-image: web native
	@ctest --preset web -R '^web\.page$$' --output-on-failure
	@mkdir -p docs/images
	@cp $(WEB)/web/test-out/help-player.png docs/images/help-player.png
	@echo "wrote docs/images/help-player.png"

bench-web: web native
	@/usr/bin/python3 web/tests/page_test.py --page $(WEB_PAGE) --sim $(SIM) --session web/tests/session.zsim \
	  --out $(WEB)/bench-out --bench $(WEB)/bench.json --program $(WEB)/web/dorvex2-player >/dev/null
	@bench/perf-doc --web $(WEB)/bench.json docs/performance.md

