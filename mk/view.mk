# The live window (tools/zelvo-sim/view).
#   make view                  the demo patch in a window: zelvo-sim view
#   make view VIEW=FILE        that script or patch instead
VIEW ?=

.PHONY: view
view: native
	@$(SIM) view $(VIEW)
