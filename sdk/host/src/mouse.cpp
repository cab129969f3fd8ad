// mouse.cpp: mouse events sent to a box in a view, through the routine its
// class registered for each, or answered by the host for its own boxes.
#include "classes.h"
#include "host_boxes.h"
#include "host_state.h"
#include "module_calls.h"
#include "objects.h"
#include "symbols.h"
#include "trace.h"
#include "views.h"

#include <cstdint>

namespace zhost::detail {

namespace {

Status mouse(HostState &s, const t_symbol *message, Box box, t_patcherview *view, t_pt point, int32_t modifiers) {
    Obj *o = box_by(s, box);
    if (!o) return no_box(s, box);
    if (!view_of(s.handles, view)) return no_view(s, view);
    const size_t before = s.violations.size();
    Status why;
    const MethodRec *m = direct_method(s, o->cls, message, Sig::Direct, &why);
    if (!m) return why;
    {
        ModuleCall call(s, o, m);
        reinterpret_cast<zelvo_mouse_routine>(m->fn)(o->record, view, point, modifiers);
    }
    return status_since(s, before);
}

} // namespace

} // namespace zhost::detail

namespace zhost {

using namespace detail;

Status Host::mouse_down(Box box, t_patcherview *view, t_pt point, int32_t modifiers) {
    HostState &s = *state_;
    // A click on one of the host's own boxes is the host's to answer.
    if (Obj *o = box_by(*state_, box); o && o->cls->host_box != HostBox::None && view_of(s.handles, view)) {
        const size_t before = s.violations.size();
        host_box_click(s, o);
        return status_since(s, before);
    }
    return mouse(s, names().mousedown, box, view, point, modifiers);
}
Status Host::mouse_move(Box box, t_patcherview *view, t_pt point, int32_t modifiers) {
    HostState &s = *state_;
    return mouse(s, names().mousemove, box, view, point, modifiers);
}
Status Host::mouse_leave(Box box, t_patcherview *view, t_pt point, int32_t modifiers) {
    HostState &s = *state_;
    return mouse(s, names().mouseleave, box, view, point, modifiers);
}

} // namespace zhost
