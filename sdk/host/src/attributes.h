// attributes.h: the host's reads and writes of a box's attribute values
// (attributes.cpp). Used by attribute messages, the control API's
// attribute calls, saving and creation.
#ifndef ZHOST_ATTRIBUTES_H
#define ZHOST_ATTRIBUTES_H

#include "classes.h"
#include "objects.h"
#include "zelvo.h"
#include "zelvo_host.h"

#include <cstdint>
#include <vector>

namespace zhost::detail {

// Applies atoms to x's attribute the way the host does: the module's
// setter, the host's colour setter, the host's own attributes, or a direct
// field write when there is no setter. Returns the setter's result.
t_zelvo_err attr_apply(HostState &s, Obj *o, AttrRec *a, int32_t argc, t_atom *argv);
// Sets an attribute as the inspector and attribute messages do: attr_apply
// on a copy of the atoms, then a redraw when the attribute carries "paint".
t_zelvo_err attr_set_impl(HostState &s, Obj *o, AttrRec *a, int32_t argc, const t_atom *argv);
// The value as the module's getter (where it registered one) or the field
// gives it; *why is set when it cannot be read.
std::vector<zhost::Value> attr_read(HostState &s, Obj *o, const AttrRec *a, Status *why);
t_zelvo_err setrgba_impl(Obj *o, AttrRec *a, int32_t argc, t_atom *argv);
void apply_palette(Obj *o);

} // namespace zhost::detail

#endif // ZHOST_ATTRIBUTES_H
