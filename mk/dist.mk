# The release package, the help page and the SDK.
#   make dist              build/dist/dorvex2-<version>.zip (scripts/dist)
#   make help              the help page as build/help/dorvex2-help.html (the one
#                          make web builds, with the player), and its screenshot
#                          docs/images/help-page.png
#   make help-images       render the help page's pictures (examples/help-pictures.zsim) into docs/images
#   make install PREFIX=/usr/local DESTDIR=
#                          the stand-in host as an SDK: libZelvoAPI, its headers,
#                          zelvo-sim, zelvoapi.pc and the CMake package ZelvoAPI
#   make install-windows   the same from the Windows build (ZelvoAPI.dll, its import library)
# (make test-reproducible and make test-sdk are stages of make test: the package
# built twice, and the example modules against the installed SDK.)
PREFIX ?= /usr/local
DESTDIR ?=
HELP := build/help

.PHONY: dist help help-images install install-windows
dist: deps
	@scripts/dist

help: web
	@mkdir -p $(HELP)
	@cp $(WEB_PAGE) $(HELP)/dorvex2-help.html
	@chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=900,1500 \
	  --screenshot=$(HELP)/help-page.png file://$(CURDIR)/$(HELP)/dorvex2-help.html >$(HELP)/chromium.log 2>&1 \
	  || { cat $(HELP)/chromium.log; exit 1; }
	@cp $(HELP)/help-page.png docs/images/help-page.png
	@echo "help: $(HELP)/dorvex2-help.html; screenshot docs/images/help-page.png"

help-images: native
	@rm -rf build/help-images
	@$(SIM) --out build/help-images examples/help-pictures.zsim >/dev/null
	@cp build/help-images/*.png docs/images/
	@ls build/help-images/*.png | sed 's|build/help-images|docs/images|'

install: native
	@DESTDIR=$(DESTDIR) cmake --install $(NATIVE) --prefix $(PREFIX)

install-windows: windows
	@DESTDIR=$(DESTDIR) cmake --install $(WINDOWS) --prefix $(PREFIX)
