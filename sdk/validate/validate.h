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
//
// zelvo-sim runs the checks for any module alone. A suite that knows a
// class better builds a program of its own on this library that calls
// zelvo_validate_main with its profile: the same command line, with the
// profile's checks after the generic ones.

#ifndef ZELVO_VALIDATE_H
#define ZELVO_VALIDATE_H

#include "check.h"

#include <vector>

// argv[1] may be the word "validate", which is skipped. Call it once.
int zelvo_validate_main(int argc, char **argv, const std::vector<zvalidate::Profile> &profiles = {});

#endif
