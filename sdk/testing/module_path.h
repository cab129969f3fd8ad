// module_path.h: the module a test or benchmark runs on: DORVEX2_MODULE from
// the environment when set, else the module it was built with.
#ifndef DORVEX2_TESTS_MODULE_PATH_H
#define DORVEX2_TESTS_MODULE_PATH_H

#include <cstdlib>
#include <string>

namespace dorvex2_support {

inline std::string module_path(const char *built) {
    const char *env = std::getenv("DORVEX2_MODULE");
    return env && *env ? std::string(env) : std::string(built);
}

} // namespace dorvex2_support

#endif
