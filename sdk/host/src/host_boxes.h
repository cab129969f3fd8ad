// host_boxes.h: the host's own box classes, message and print
// (host_boxes.cpp). Used where a box is made, reached or clicked, and where
// its attributes are set and read.
#ifndef ZHOST_HOST_BOXES_H
#define ZHOST_HOST_BOXES_H

#include "classes.h"
#include "objects.h"
#include "zelvo_host.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace zhost::detail {

ClassRec *host_class(std::string_view name); // null when the host has no box class of that name
Obj *host_box_new(HostState &s, ClassRec *c, const Dict &saved);
// A message reaching a host box's inlet; false when the box does not take it.
bool host_box_receive(HostState &s, Obj *o, int64_t inlet, t_symbol *selector, int32_t argc, const t_atom *argv);
void host_box_click(HostState &s, Obj *o);
// The host-owned attributes of host boxes beyond patching_rect ("text");
// false when the attribute is no such one, or its value is not taken.
bool host_attr_apply(Obj *o, const AttrRec *a, int32_t argc, const t_atom *argv);
bool host_attr_read(HostState &s, const Obj *o, const AttrRec *a, std::vector<zhost::Value> &out);

} // namespace zhost::detail

#endif // ZHOST_HOST_BOXES_H
