# The demo, the pictures in the README and the class reference.
#   make demo        play the demo patch in zelvo-sim, pictures into build/demo
#   make images      render the demo pictures anew into docs/images
#   make reference   write docs/reference.md anew from the built module
SIM := $(NATIVE)/tools/zelvo-sim/zelvo-sim

.PHONY: demo images reference
demo: native
	@$(SIM) --out build/demo

images: native
	@rm -rf build/images
	@$(SIM) --out build/images >/dev/null
	@mkdir -p docs/images
	@cp build/images/*.png docs/images/
	@ls docs/images/*.png

reference: native
	@$(SIM) describe > docs/reference.md
	@echo "wrote docs/reference.md"
