// loader.h: loading a library, the one place that knows the platform
// (loader.cpp). Used by Host::load.
#ifndef ZHOST_LOADER_H
#define ZHOST_LOADER_H

#include <string>

namespace zhost::detail {

void *lib_open(const std::string &path, std::string *error);
void *lib_symbol(void *lib, const char *name);
void lib_close(void *lib);

} // namespace zhost::detail

#endif // ZHOST_LOADER_H
