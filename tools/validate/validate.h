// validate.h: the validator behind `zelvo-sim validate`.
//
//   zelvo-sim validate [--seed N] [--only NAME] [--list] MODULE
//
// Runs named checks on a module, each in a child process of its own (argv[0]
// run again with --only), so that a crash in one is reported and the rest
// still run. Prints one line per check, PASS or FAIL with the value that
// broke it, and exits non-zero when any check fails. All randomness comes
// from the seed, which is printed.

#ifndef ZELVO_VALIDATE_H
#define ZELVO_VALIDATE_H

// argv[0] is the path of the program that calls this (zelvo-sim); argv[1]
// may be the word "validate", which is skipped.
int zelvo_validate_main(int argc, char **argv);

#endif
