// views.cpp: patcher views, painting through a graphics context, idle
// repaints and mouse events.
#include "host_internal.h"
#include "canvas.h"

#include <algorithm>
#include <cmath>

namespace zhost::detail {

namespace {

// Keeps the views, records where each box sits in them, and runs the module's paint and mouse
// routines. Painting goes through paint_box, which lends the view's graphics context to the
// routine; the routine fetches it with patcherview_get_jgraphics and the drawing functions pass
// their calls to the canvas behind it. That context is live for one paint, and a stack of running
// paints tells which one belongs to a view. Paint and mouse calls derive their status from the
// violations recorded while the routine ran.
Views &vs() { return st().views; }

// Asks the handle table before anything reads through the pointer, so a stale or foreign address
// gives null.
t_patcherview *live_view(const void *v) {
    return handle_is(v, Kind::View) ? static_cast<t_patcherview *>(const_cast<void *>(v)) : nullptr;
}

// The result points into the view's list and is good until that list changes; use it before
// calling into a module. Null means that the box is not in the view.
const t_rect *place_of(const t_patcherview *v, uint64_t serial) {
    for (const auto &[s, r] : v->places)
        if (s == serial) return &r;
    return nullptr;
}

// Gate for the drawing functions: a dead context is reported and gives null. The count rises for
// each call with a live context, even if the caller then rejects another argument.
t_jgraphics *need_g(const char *fn, t_jgraphics *g) {
    if (!handle_is(g, Kind::Graphics)) {
        bad_handle(fn, "graphics context", g);
        return nullptr;
    }
    ++st().counters.drawing_calls;
    return g;
}

Status no_box(Box b) { return fail(Code::no_such_box, "box " + std::to_string(b.id) + " is not a live box"); }
Status no_view(const t_patcherview *v) { return fail(Code::no_such_view, handle_text(v) + " is not a live view"); }

// Checks the box, then the view, then the method, and returns the first failure. The box does not
// have to be placed in the view.
Status mouse(const t_symbol *message, Box box, t_patcherview *view, t_pt point, int32_t modifiers) {
    Obj *o = box_by(box);
    if (!o) return no_box(box);
    if (!live_view(view)) return no_view(view);
    // Remembers how many violations there were, so that older ones do not count against this
    // event.
    const size_t before = st().violations.size();
    Status why;
    const MethodRec *m = direct_method(o->cls, message, Sig::Direct, &why);
    if (!m) return why;
    {
        ModuleCall call(o);
        reinterpret_cast<zelvo_mouse_routine>(m->fn)(o->record, view, point, modifiers);
    }
    return status_since(before);
}

} // namespace

// Placements refer to a box by serial, not by pointer, so its entries can be removed from each
// view without touching the object.
void views_forget_box(uint64_t serial) {
    for (auto &v : vs().all) {
        auto &p = v->places;
        p.erase(std::remove_if(p.begin(), p.end(), [&](const auto &e) { return e.first == serial; }), p.end());
    }
}

// Handles are removed while the views still exist, since the addresses are taken from the owning
// pointers. The painting list holds plain pointers and has to be emptied with them.
void views_reset() {
    for (auto &v : vs().all) handle_remove(v.get());
    vs().all.clear();
    vs().painting.clear();
}

} // namespace zhost::detail

using namespace zhost;
using namespace zhost::detail;

extern "C" {

ZELVO_API t_jgraphics *patcherview_get_jgraphics(t_patcherview *view) {
    ZH_CALL("patcherview_get_jgraphics", view);
    if (!live_view(view)) {
        bad_handle("patcherview_get_jgraphics", "view", view);
        return nullptr;
    }
    // Searched from the newest paint backwards. If paints of views A, B and A are nested, asking
    // for A finds the innermost one rather than the outer paint it interrupted.
    for (auto it = vs().painting.rbegin(); it != vs().painting.rend(); ++it)
        if ((*it)->view == view) return *it;
    violation("patcherview_get_jgraphics: " + handle_text(view) + " is not being painted");
    return nullptr;
}

// *rect is written on success alone; each failure leaves the caller's rectangle as it was. It
// needs no running paint, because it reads the view's list and not a context.
ZELVO_API t_zelvo_err jbox_get_rect_for_view(void *box, t_patcherview *view, t_rect *rect) {
    ZH_CALL("jbox_get_rect_for_view", box, view, a_out(rect, "&rect"));
    Obj *o = box_of(box);
    if (!o) {
        bad_handle("jbox_get_rect_for_view", "box", box);
        return ZELVO_ERR_INVALID_HANDLE;
    }
    if (!live_view(view)) {
        bad_handle("jbox_get_rect_for_view", "view", view);
        return ZELVO_ERR_INVALID_HANDLE;
    }
    if (!rect) {
        violation("jbox_get_rect_for_view: rectangle pointer 0");
        return ZELVO_ERR_GENERIC;
    }
    const t_rect *r = place_of(view, o->serial);
    if (!r) {
        violation("jbox_get_rect_for_view: " + handle_text(box) + " is not in " + handle_text(view));
        return ZELVO_ERR_GENERIC;
    }
    *rect = *r;
    return ZELVO_ERR_NONE;
}

// Comparisons with NaN are false, and an empty rectangle has no x with
// x <= p.x < x + width, so both fall out of the test itself.
ZELVO_API int64_t jgraphics_ptinrect(t_pt p, t_rect r) {
    ZH_CALL("jgraphics_ptinrect", a_pt(p), a_rect(r));
    // With x 10 and width 5, 10 is inside and 15 is not, so two rectangles that share an edge do
    // not both claim a point on it. A negative width holds nothing either.
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

ZELVO_API void jgraphics_set_source_jrgba(t_jgraphics *g, const t_jrgba *c) {
    ZH_CALL("jgraphics_set_source_jrgba", g, a_rgba(c));
    if (!need_g("jgraphics_set_source_jrgba", g)) return;
    if (!c) {
        violation("jgraphics_set_source_jrgba: colour pointer 0");
        return;
    }
    g->canvas->set_source(*c);
}

// Like the drawing functions below, this follows g->canvas without a null test: paint_box sets the
// canvas before the context becomes live and clears it after the handle is removed.
ZELVO_API void jgraphics_set_line_width(t_jgraphics *g, double width) {
    ZH_CALL("jgraphics_set_line_width", g, width);
    if (need_g("jgraphics_set_line_width", g)) g->canvas->set_line_width(width);
}

ZELVO_API void jgraphics_set_dash(t_jgraphics *g, double *dashes, int32_t count, double offset) {
    ZH_CALL("jgraphics_set_dash", g, a_doubles(dashes, count), count, offset);
    if (!need_g("jgraphics_set_dash", g)) return;
    // A null array is accepted with a count of 0, the call that turns dashing off. A negative
    // count is refused whatever the pointer is.
    if (count < 0 || (count > 0 && !dashes)) {
        violation("jgraphics_set_dash: " + std::to_string(count) + " dashes at " + handle_text(dashes));
        return;
    }
    g->canvas->set_dash(dashes, count, offset);
}

ZELVO_API void jgraphics_rectangle(t_jgraphics *g, double x, double y, double width, double height) {
    ZH_CALL("jgraphics_rectangle", g, x, y, width, height);
    if (need_g("jgraphics_rectangle", g)) g->canvas->rectangle(x, y, width, height);
}

ZELVO_API void jgraphics_ellipse(t_jgraphics *g, double x, double y, double width, double height) {
    ZH_CALL("jgraphics_ellipse", g, x, y, width, height);
    if (need_g("jgraphics_ellipse", g)) g->canvas->ellipse(x, y, width, height);
}

ZELVO_API void jgraphics_move_to(t_jgraphics *g, double x, double y) {
    ZH_CALL("jgraphics_move_to", g, x, y);
    if (need_g("jgraphics_move_to", g)) g->canvas->move_to(x, y);
}

ZELVO_API void jgraphics_line_to(t_jgraphics *g, double x, double y) {
    ZH_CALL("jgraphics_line_to", g, x, y);
    if (need_g("jgraphics_line_to", g)) g->canvas->line_to(x, y);
}

ZELVO_API void jgraphics_curve_to(t_jgraphics *g, double x1, double y1, double x2, double y2, double x3, double y3) {
    ZH_CALL("jgraphics_curve_to", g, x1, y1, x2, y2, x3, y3);
    if (need_g("jgraphics_curve_to", g)) g->canvas->curve_to(x1, y1, x2, y2, x3, y3);
}

ZELVO_API void jgraphics_stroke(t_jgraphics *g) {
    ZH_CALL("jgraphics_stroke", g);
    if (need_g("jgraphics_stroke", g)) g->canvas->stroke();
}

ZELVO_API void jgraphics_fill(t_jgraphics *g) {
    ZH_CALL("jgraphics_fill", g);
    if (need_g("jgraphics_fill", g)) g->canvas->fill();
}

} // extern "C"

namespace zhost {

// The list owns the view through a unique_ptr, so the address that serves as the handle stays the
// same when the list grows.
t_patcherview *Host::view_new() {
    auto v = std::make_unique<t_patcherview>();
    t_patcherview *p = v.get();
    handle_add(p, Kind::View);
    vs().all.push_back(std::move(v));
    return p;
}

// Refuses while a paint is running in the view, since paint_box still uses the view's context
// after the routine returns.
Status Host::view_free(t_patcherview *view) {
    if (!live_view(view)) return no_view(view);
    for (t_jgraphics *g : vs().painting)
        if (g->view == view) return fail(Code::busy, handle_text(view) + " cannot go while a box paints in it");
    // Comes before the erase, which destroys the view; no live handle may point at freed memory.
    handle_remove(view);
    auto &all = vs().all;
    // Erasing needs a match. view_new adds each view to this list and to the handle table
    // together, so a view that passed the check above is found.
    all.erase(std::find_if(all.begin(), all.end(), [&](const auto &p) { return p.get() == view; }));
    return {};
}

// Keeps one rectangle per box and view: placing a box again replaces the old one in its position
// in the list.
Status Host::view_place(t_patcherview *view, Box box, t_rect rect) {
    Obj *o = box_by(box);
    if (!o) return no_box(box);
    if (!live_view(view)) return no_view(view);
    for (auto &[s, r] : view->places) {
        if (s == o->serial) {
            r = rect;
            return {};
        }
    }
    view->places.emplace_back(o->serial, rect);
    return {};
}

// Lists views in the order they were made. The pointers are borrowed and end with view_free or a
// reset.
std::vector<t_patcherview *> Host::views_of(Box box) const {
    std::vector<t_patcherview *> out;
    Obj *o = box_by(box);
    if (!o) return out;
    for (auto &v : vs().all)
        if (place_of(v.get(), o->serial)) out.push_back(v.get());
    return out;
}

// Calls the paint routine of a box placed in a live view.
Result<Picture> detail::paint_box(Obj *o, t_patcherview *view, double scale) {
    Result<Picture> out;
    Picture &pic = out.value;
    pic.scale = scale;
    const t_rect *r = place_of(view, o->serial);
    if (!r) {
        pic.why_not = "the box is not in that view";
        out.status = fail(Code::not_in_view, handle_text(o->record) + " is not in " + handle_text(view));
        return out;
    }
    const size_t before = st().violations.size();
    // When there is no such method, direct_method stores the reason in out.status, which is
    // returned as it stands.
    const MethodRec *m = direct_method(o->cls, names().paint, Sig::Direct, &out.status);
    if (!m) {
        pic.why_not = "the box has no paint method";
        return out;
    }
    // The rectangle is last read here, before the module runs and could cause the list it points
    // into to change.
    Canvas canvas(r->width, r->height, scale);
    // The view's one context record is a live handle (with a new name) only
    // while this paint runs; a paint inside a paint of the same view (which a
    // module cannot start, but still) gets a record of its own.
    t_jgraphics nested;
    // A non-null canvas marks the view's own record as in use by an outer paint; the local one
    // then keeps that paint's canvas from being overwritten.
    t_jgraphics &g = view->context.canvas ? nested : view->context;
    g.canvas = &canvas;
    g.view = view;
    handle_add(&g, Kind::Graphics);
    vs().painting.push_back(&g);
    ++st().counters.paints;
    {
        ModuleCall call(o);
        reinterpret_cast<zelvo_paint_routine>(m->fn)(o->record, view);
    }
    // Paints nest strictly, so the last entry is this one again: any inner paint has already
    // removed its own.
    vs().painting.pop_back();
    handle_remove(&g);
    // The canvas is a local variable while the view's record outlives it. Clearing the pointer
    // also marks the record as free for the next paint.
    g.canvas = nullptr;
    pic.rendered = canvas.rendering();
    pic.why_not = pic.rendered ? "" : canvas.why_not();
    // Without rendering the picture has no pixels, only why_not. The status does not depend on
    // this, so a paint can succeed and still give no image.
    if (pic.rendered) {
        pic.width = canvas.pixel_width();
        pic.height = canvas.pixel_height();
        pic.argb = canvas.pixels();
    }
    out.status = status_since(before);
    return out;
}

// Checks both handles here because paint_box expects them to be live.
Result<Picture> Host::paint(Box box, t_patcherview *view, double scale) {
    Obj *o = box_by(box);
    if (!o) return {no_box(box), {}};
    if (!live_view(view)) return {no_view(view), {}};
    return paint_box(o, view, scale);
}

// Takes box coordinates and gives 0 outside the picture or when nothing was rendered. At scale 2,
// the point (3.4, 1.5) falls on pixel (6, 3); in a picture 20 pixels wide that is entry 3 * 20 + 6
// = 66.
uint32_t Picture::at(double x, double y) const {
    if (!rendered) return 0;
    const double px = std::floor(x * scale), py = std::floor(y * scale);
    // Written as a negated "inside" test so that NaN, for which each comparison is false, ends
    // here and never reaches the conversion to an index.
    if (!(px >= 0 && py >= 0 && px < width && py < height)) return 0;
    return argb[static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)];
}

// A picture without pixels and a failed write both come back as bad_argument; the text tells them
// apart.
Status write_png(const Picture &p, const std::string &path) {
    if (!p.rendered) return fail(Code::bad_argument, "the picture was not rendered: " + p.why_not);
    std::string error;
    if (!detail::write_png(p.width, p.height, p.argb, path, &error)) return fail(Code::bad_argument, error);
    return {};
}

// Finds out by making a throwaway canvas of one unit and asking it.
bool can_render() {
    Canvas probe(1, 1, 1);
    return probe.rendering();
}

// Paints each marked box once in each view that holds it and returns the number of paints: one box
// in two views counts 2. The pictures are dropped; what matters is that the routines run.
int64_t Host::idle() {
    int64_t made = 0;
    for (Box box : boxes()) {
        Obj *o = box_by(box);
        if (!o || !o->redraw) continue;
        // The mark is cleared even for a box that has no paint method or is in no view, so it does
        // not stay pending.
        o->redraw = false; // a redraw asked for while painting waits for the next idle
        if (!method_find(o->cls, names().paint)) continue;
        for (t_patcherview *v : views_of(box)) {
            // Looked up again for each view, because the paint before it ran module code that may
            // have ended the box.
            Obj *live = box_by(box);
            if (!live) break;
            paint_box(live, v, 0.0);
            ++made;
        }
    }
    return made;
}

// A box that is no longer live has nothing pending and gives false.
bool Host::redraw_pending(Box box) const {
    Obj *o = box_by(box);
    return o && o->redraw;
}

Status Host::mouse_down(Box box, t_patcherview *view, t_pt point, int32_t modifiers) {
    // A click on one of the host's own boxes is the host's to answer.
    if (Obj *o = box_by(box); o && o->cls->host_box != HostBox::None && live_view(view)) {
        const size_t before = st().violations.size();
        // The point and modifiers are not passed on. With a dead box or view the condition above
        // fails, and mouse() below reports which of the two it was.
        host_box_click(o);
        return status_since(before);
    }
    return mouse(names().mousedown, box, view, point, modifiers);
}
// Movement has no branch for the host's own boxes: they take the ordinary method lookup, and its
// failure is returned when the class has no such method.
Status Host::mouse_move(Box box, t_patcherview *view, t_pt point, int32_t modifiers) {
    return mouse(names().mousemove, box, view, point, modifiers);
}
Status Host::mouse_leave(Box box, t_patcherview *view, t_pt point, int32_t modifiers) {
    return mouse(names().mouseleave, box, view, point, modifiers);
}

} // namespace zhost
