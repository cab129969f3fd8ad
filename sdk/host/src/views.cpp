// views.cpp: patcher views and where boxes sit in them.
//
// A box sits in a view at a rectangle (a Place, kept by the box, with the
// view keeping the list of its boxes), so that finding a box's rectangle
// costs the few views it sits in, and freeing a box or a view what it holds.
#include "views.h"
#include "handles.h"
#include "host_state.h"
#include "objects.h"
#include "trace.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zhost::detail {

namespace {} // namespace

const Place *place_in(const Obj *o, const ViewRec *v) {
    for (const Place &p : o->places)
        if (p.view == v) return &p;
    return nullptr;
}

Status no_view(HostState &s, const void *v) {
    return fail(Code::no_such_view, handle_text(s.handles, v) + " is not a live view");
}

ViewRec *view_of(const Handles &h, const void *p) { return token_get<ViewRec>(h, p, Kind::View); }

// Takes the box's i-th place off it and off its view's list, the view's
// last box taking the freed spot there.
void place_remove(Obj *o, size_t i) {
    Place p = o->places[i];
    o->places.erase(o->places.begin() + static_cast<std::ptrdiff_t>(i));
    auto &list = p.view->placed;
    Obj *moved = list.back();
    list[p.index] = moved;
    list.pop_back();
    if (moved != o)
        for (Place &q : moved->places)
            if (q.view == p.view) q.index = p.index;
}

void views_reset(HostState &s) {
    for (auto &v : s.views.all)
        if (v) token_release(s.handles, v->handle);
    s.views = Views{};
}

} // namespace zhost::detail

using namespace zhost;
using namespace zhost::detail;

extern "C" {

ZELVO_API t_zelvo_err jbox_get_rect_for_view(void *box, t_patcherview *view, t_rect *rect) {
    ZH_CALL("jbox_get_rect_for_view", box, view, a_out(rect, "&rect"));
    HostState &s = st();
    Obj *o = box_of(s, box);
    if (!o) {
        bad_handle(s, "jbox_get_rect_for_view", "box", box);
        return ZELVO_ERR_INVALID_HANDLE;
    }
    ViewRec *v = view_of(s.handles, view);
    if (!v) {
        bad_handle(s, "jbox_get_rect_for_view", "view", view);
        return ZELVO_ERR_INVALID_HANDLE;
    }
    if (!rect) {
        violation(s, "jbox_get_rect_for_view: rectangle pointer 0");
        return ZELVO_ERR_GENERIC;
    }
    const Place *p = place_in(o, v);
    if (!p) {
        violation(s, "jbox_get_rect_for_view: " + handle_text(s.handles, box) + " is not in " +
                         handle_text(s.handles, view));
        return ZELVO_ERR_GENERIC;
    }
    *rect = p->rect;
    return ZELVO_ERR_NONE;
}

} // extern "C"

namespace zhost {

t_patcherview *Host::view_new() {
    HostState &s = *state_;
    auto v = std::make_unique<ViewRec>();
    v->handle = token_new(s.handles, Kind::View, v.get());
    t_patcherview *h = static_cast<t_patcherview *>(v->handle);
    s.views.all.push_back(std::move(v));
    return h;
}

Status Host::view_free(t_patcherview *view) {
    HostState &s = *state_;
    ViewRec *v = view_of(s.handles, view);
    if (!v) return no_view(s, view);
    if (v->painting) return fail(Code::busy, handle_text(s.handles, view) + " cannot go while a box paints in it");
    while (!v->placed.empty()) {
        Obj *o = v->placed.back();
        for (size_t i = 0; i < o->places.size(); ++i)
            if (o->places[i].view == v) {
                place_remove(o, i);
                break;
            }
    }
    token_release(s.handles, v->handle);
    for (auto &p : s.views.all)
        if (p.get() == v) p.reset(); // its slot stays, so that the others keep their order
    return {};
}

Status Host::view_place(t_patcherview *view, Box box, t_rect rect) {
    HostState &s = *state_;
    Obj *o = box_by(*state_, box);
    if (!o) return no_box(s, box);
    ViewRec *v = view_of(s.handles, view);
    if (!v) return no_view(s, view);
    for (Place &p : o->places)
        if (p.view == v) {
            p.rect = rect;
            return {};
        }
    // In order of the views' creation, as views_of lists them.
    auto at = std::find_if(o->places.begin(), o->places.end(),
                           [&](const Place &p) { return token_number(p.view->handle) > token_number(view); });
    o->places.insert(at, Place{v, rect, v->placed.size()});
    v->placed.push_back(o);
    return {};
}

std::vector<t_patcherview *> Host::views_of(Box box) const {
    std::vector<t_patcherview *> out;
    Obj *o = box_by(*state_, box);
    if (!o) return out;
    for (const Place &p : o->places) out.push_back(static_cast<t_patcherview *>(p.view->handle));
    return out;
}

} // namespace zhost
