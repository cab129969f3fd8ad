// demo_script.h: the demo patch (examples/demo.zsim) and the patch files it
// opens, built into the program, so that zelvo-sim with no script plays it
// wherever the program lies.
#ifndef ZELVO_SIM_DEMO_SCRIPT_H
#define ZELVO_SIM_DEMO_SCRIPT_H

#include <map>
#include <string>

namespace sim {
extern const char *const kDemoScript;
// The files the demo opens, by the names it opens them under (Options::files).
std::map<std::string, std::string> demo_files();
} // namespace sim

#endif
