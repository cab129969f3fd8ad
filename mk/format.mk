# One style for the tree's C and C++ (.clang-format).
#   make format        reformat every tracked C and C++ file
# (make test-format checks them, as a stage of make test.)
.PHONY: format
format: deps
	@scripts/check-format --fix
