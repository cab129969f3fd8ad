// dorvex2-validate: zelvo-sim's validator with the dorvex2 profile: the
// checks for any module, then the checks that know the switch.
//
//   dorvex2-validate [validate] [--seed N] [--only NAME,...] [--timeout S] [--json FILE] MODULE
//   dorvex2-validate --list | --help
#include "validate.h"

namespace zvalidate {
Profile dorvex2_profile(); // checks_dorvex2.cpp
}

int main(int argc, char **argv) { return zelvo_validate_main(argc, argv, {zvalidate::dorvex2_profile()}); }
