// demo_script.h: the demo patch (examples/demo.zsim), built into the
// program so that zelvo-sim with no script plays it.
#ifndef ZELVO_SIM_DEMO_SCRIPT_H
#define ZELVO_SIM_DEMO_SCRIPT_H

namespace sim {
extern const char *const kDemoScript;
}

#endif
