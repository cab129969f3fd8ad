# The demo, the pictures in the README and the class reference. These build
# the module and zelvo-sim alone, after installing only the demo's packages.
#   make demo        play the demo patch in zelvo-sim, pictures into build/demo
#   make images      render the demo pictures anew into docs/images
#   make reference   write docs/reference.md anew from the built module
SIM := $(NATIVE)/sdk/zelvo-sim/zelvo-sim

.PHONY: demo demo-build images reference
demo-build: deps-demo
	@$(STAGE) configure demo native
	@$(STAGE) build demo demo

demo: demo-build
	@$(SIM) --out build/demo

images: demo-build
	@rm -rf build/images
	@$(SIM) --out build/images >/dev/null
	@mkdir -p docs/images
	@cp build/images/*.png docs/images/
	@ls docs/images/*.png

reference: demo-build
	@$(SIM) describe > docs/reference.md
	@echo "wrote docs/reference.md"
