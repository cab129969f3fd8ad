// dispatch.h: a message at inlet 0 calling the class's routine for its
// selector (dispatch.cpp). Used by the routing of messages (wiring.cpp).
#ifndef ZHOST_DISPATCH_H
#define ZHOST_DISPATCH_H

#include "classes.h"
#include "objects.h"
#include "zelvo.h"

#include <cstdint>
#include <string>

namespace zhost::detail {

bool dispatch(HostState &s, Obj *o, t_symbol *selector, int32_t argc, const t_atom *argv);
// Why the module's routine for the message was not called, when its type
// codes ask for a number (1 or 2) and the message brings a symbol or no
// atom; "" otherwise.
std::string argument_fault(const Obj *o, int64_t inlet, const t_symbol *selector, int32_t argc, const t_atom *argv);

} // namespace zhost::detail

#endif // ZHOST_DISPATCH_H
