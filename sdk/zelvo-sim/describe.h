// describe.h: a class's reference in Markdown, read from the host's
// registry, with nothing in it of where it is kept.
#ifndef ZELVO_SIM_DESCRIBE_H
#define ZELVO_SIM_DESCRIBE_H

#include "zelvo_host.h"

#include <string>

namespace sim {

std::string describe_class(const zhost::ClassInfo &c);

} // namespace sim

#endif
