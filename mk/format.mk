# One style for the tree's C and C++ (.clang-format).
#   make format        reformat every tracked C and C++ file
#   make test-format   check them, as a stage of make test
.PHONY: format test-format
format: deps
	@scripts/check-format --fix

test-format: deps
	@$(STAGE) begin format
	@$(STAGE) run format scripts/check-format
	@$(STAGE) pass format

TEST_STAGES += format
