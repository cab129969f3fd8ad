// validate.h: the validator behind `zelvo-sim validate`.
//
//   zelvo-sim validate [--seed N] [--only NAME,...] [--timeout S] [--json FILE] MODULE
//   zelvo-sim validate --list | --help
//
// Runs named checks on any module (check.h), each in a child process of its
// own: this program started again by its own path. Prints a header, one
// verdict per check with the values that broke it and a replay command for
// each failure, and a summary. Exits 0 when no check failed or crashed, 1
// when one did, 2 on a wrong command line or a file that is not a module.

#ifndef ZELVO_VALIDATE_H
#define ZELVO_VALIDATE_H

// argv[1] may be the word "validate", which is skipped.
int zelvo_validate_main(int argc, char **argv);

#endif
