// painting.cpp: a box's paint routine called with a graphics context, the
// drawing calls it makes there, and idle repaints: jbox_redraw puts the box
// on a list once; idle paints the boxes on it.
#include "canvas.h"
#include "classes.h"
#include "handles.h"
#include "host_state.h"
#include "module_calls.h"
#include "objects.h"
#include "symbols.h"
#include "trace.h"
#include "views.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zhost::detail {

namespace {

// The pointer compare with s.views.hot spares a table lookup for calls on the context of the
// innermost paint under way, which paint_box sets and restores; any other pointer, such as an
// outer paint's context, goes through the handle table.
GraphicsRec *need_g(HostState &s, const char *fn, t_jgraphics *g) {
    GraphicsRec *r = g == s.views.hot ? s.views.hot_rec : token_get<GraphicsRec>(s.handles, g, Kind::Graphics);
    if (!r) {
        bad_handle(s, fn, "graphics context", g);
        return nullptr;
    }
    // Counted for a live context even when it has no canvas, so an idle repaint still shows how
    // much its box draws.
    ++s.counters.drawing_calls;
    return r;
}

// The canvas of a live context, or null when the paint neither renders nor
// records.
Canvas *canvas_of(HostState &s, const char *fn, t_jgraphics *g) {
    // Null can mean a bad handle, already reported by need_g, or a paint without a canvas. Callers
    // need not tell them apart: either way there is nothing left to draw.
    GraphicsRec *r = need_g(s, fn, g);
    return r ? r->canvas : nullptr;
}

} // namespace

// Calls the paint routine of a box placed in a live view. With scale > 0
// the drawing is recorded and, where the host can, rendered.
Result<Picture> paint_box(HostState &s, Obj *o, ViewRec *view, double scale) {
    Result<Picture> out;
    Picture &pic = out.value;
    pic.scale = scale;
    const Place *place = place_in(o, view);
    if (!place) {
        pic.why_not = "the box is not in that view";
        out.status = fail(Code::not_in_view,
                          handle_text(s.handles, o->record) + " is not in " + handle_text(s.handles, view->handle));
        return out;
    }
    // Taken before the method lookup and the routine, so that status_since at the end turns what
    // went wrong in this paint, and not earlier, into its status.
    const size_t before = s.violations.size();
    const MethodRec *m = direct_method(s, o->cls, names().paint, Sig::Direct, &out.status);
    if (!m) {
        pic.why_not = "the box has no paint method";
        return out;
    }
    const t_rect r = place->rect;
    std::unique_ptr<Canvas> canvas;
    // A scale of 0, a negative one or NaN fails this test and leaves the canvas null. The canvas
    // writes into pic.drawing through a pointer, so out must stay where it is while the routine
    // runs.
    if (scale > 0) {
        pic.drawing.width = r.width;
        pic.drawing.height = r.height;
        canvas = std::make_unique<Canvas>(r.width, r.height, scale, &pic.drawing);
    }
    // The context is a handle (with a new name) only while this paint runs.
    GraphicsRec g;
    g.canvas = canvas.get();
    g.view = view;
    g.handle = token_new(s.handles, Kind::Graphics, &g);
    // Paints can nest, so live contexts form a stack, and the outer hot pair is kept in locals to
    // be put back afterwards. The record lives in this stack frame: its entry and its token must
    // both be gone before the function returns.
    s.views.painting.push_back(&g);
    const void *outer = s.views.hot;
    GraphicsRec *outer_rec = s.views.hot_rec;
    s.views.hot = g.handle;
    s.views.hot_rec = &g;
    ++view->painting;
    ++s.counters.paints;
    {
        // The inner block ends the ModuleCall as soon as the routine returns, before the context
        // is taken down.
        ModuleCall call(s, o, m);
        reinterpret_cast<zelvo_paint_routine>(m->fn)(o->record, static_cast<t_patcherview *>(view->handle));
    }
    --view->painting;
    s.views.painting.pop_back();
    s.views.hot = outer;
    s.views.hot_rec = outer_rec;
    // A routine that kept the context pointer gets a bad handle report if it draws with it later,
    // instead of reaching a dead stack record.
    token_release(s.handles, g.handle);
    if (canvas) {
        pic.rendered = canvas->rendering();
        pic.why_not = canvas->why_not();
        if (pic.rendered) {
            pic.width = canvas->pixel_width();
            pic.height = canvas->pixel_height();
            pic.argb = canvas->pixels();
        }
    } else {
        pic.why_not = "no scale was asked for: the drawing is counted only";
    }
    out.status = status_since(s, before);
    return out;
}

// The flag keeps a box on the dirty list once however often it asks. The list holds tokens, not
// pointers, since the box may be freed before Host::idle gets to it.
void mark_redraw(HostState &s, Obj *o) {
    if (o->redraw) return;
    o->redraw = true;
    s.views.dirty.push_back(token_of(o->handle));
}

} // namespace zhost::detail

using namespace zhost;
using namespace zhost::detail;

extern "C" {

ZELVO_API t_jgraphics *patcherview_get_jgraphics(t_patcherview *view) {
    ZH_CALL("patcherview_get_jgraphics", view);
    HostState &s = st();
    ViewRec *v = view_of(s.handles, view);
    if (!v) {
        bad_handle(s, "patcherview_get_jgraphics", "view", view);
        return nullptr;
    }
    // Searched from the innermost paint outwards, so a view painted again inside its own paint
    // yields the newer context, while an outer view still finds its own during a nested paint of
    // another view.
    for (auto it = s.views.painting.rbegin(); it != s.views.painting.rend(); ++it)
        if ((*it)->view == v) return static_cast<t_jgraphics *>((*it)->handle);
    violation(s, "patcherview_get_jgraphics: " + handle_text(s.handles, view) + " is not being painted");
    return nullptr;
}

// Comparisons with NaN are false, and an empty rectangle has no x with
// x <= p.x < x + width, so both fall out of the test itself.
ZELVO_API int64_t jgraphics_ptinrect(t_pt p, t_rect r) {
    ZH_CALL("jgraphics_ptinrect", a_pt(p), a_rect(r));
    // The right and bottom edges are outside: with x 10 and width 5, 14.9 is in and 15 is not, so
    // rectangles side by side do not both claim a point.
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

ZELVO_API void jgraphics_set_source_jrgba(t_jgraphics *g, const t_jrgba *c) {
    ZH_CALL("jgraphics_set_source_jrgba", g, a_rgba(c));
    HostState &s = st();
    // Uses need_g and not canvas_of, so that a null colour is reported even when the paint has no
    // canvas.
    GraphicsRec *r = need_g(s, "jgraphics_set_source_jrgba", g);
    if (!r) return;
    if (!c) {
        violation_with(s, [] { return std::string("jgraphics_set_source_jrgba: colour pointer 0"); });
        return;
    }
    if (r->canvas) r->canvas->set_source(*c);
}

ZELVO_API void jgraphics_set_line_width(t_jgraphics *g, double width) {
    ZH_CALL("jgraphics_set_line_width", g, width);
    HostState &s = st();
    if (Canvas *c = canvas_of(s, "jgraphics_set_line_width", g)) c->set_line_width(width);
}

ZELVO_API void jgraphics_set_dash(t_jgraphics *g, double *dashes, int32_t count, double offset) {
    ZH_CALL("jgraphics_set_dash", g, a_doubles(dashes, count), count, offset);
    HostState &s = st();
    GraphicsRec *r = need_g(s, "jgraphics_set_dash", g);
    if (!r) return;
    // A count of 0 is accepted with or without a pointer and passed on to the canvas; only a
    // negative count, or a positive one with no array, is refused.
    if (count < 0 || (count > 0 && !dashes)) {
        violation_with(s, [&] {
            return "jgraphics_set_dash: " + std::to_string(count) + " dashes at " + handle_text(s.handles, dashes);
        });
        return;
    }
    if (r->canvas) r->canvas->set_dash(dashes, count, offset);
}

// Coordinates go on just as the module gave them; the scale was handed to the canvas when
// paint_box made it.
ZELVO_API void jgraphics_rectangle(t_jgraphics *g, double x, double y, double width, double height) {
    ZH_CALL("jgraphics_rectangle", g, x, y, width, height);
    HostState &s = st();
    if (Canvas *c = canvas_of(s, "jgraphics_rectangle", g)) c->rectangle(x, y, width, height);
}

ZELVO_API void jgraphics_ellipse(t_jgraphics *g, double x, double y, double width, double height) {
    ZH_CALL("jgraphics_ellipse", g, x, y, width, height);
    HostState &s = st();
    if (Canvas *c = canvas_of(s, "jgraphics_ellipse", g)) c->ellipse(x, y, width, height);
}

ZELVO_API void jgraphics_move_to(t_jgraphics *g, double x, double y) {
    ZH_CALL("jgraphics_move_to", g, x, y);
    HostState &s = st();
    if (Canvas *c = canvas_of(s, "jgraphics_move_to", g)) c->move_to(x, y);
}

ZELVO_API void jgraphics_line_to(t_jgraphics *g, double x, double y) {
    ZH_CALL("jgraphics_line_to", g, x, y);
    HostState &s = st();
    if (Canvas *c = canvas_of(s, "jgraphics_line_to", g)) c->line_to(x, y);
}

ZELVO_API void jgraphics_curve_to(t_jgraphics *g, double x1, double y1, double x2, double y2, double x3, double y3) {
    ZH_CALL("jgraphics_curve_to", g, x1, y1, x2, y2, x3, y3);
    HostState &s = st();
    if (Canvas *c = canvas_of(s, "jgraphics_curve_to", g)) c->curve_to(x1, y1, x2, y2, x3, y3);
}

ZELVO_API void jgraphics_stroke(t_jgraphics *g) {
    ZH_CALL("jgraphics_stroke", g);
    HostState &s = st();
    if (Canvas *c = canvas_of(s, "jgraphics_stroke", g)) c->stroke();
}

ZELVO_API void jgraphics_fill(t_jgraphics *g) {
    ZH_CALL("jgraphics_fill", g);
    HostState &s = st();
    if (Canvas *c = canvas_of(s, "jgraphics_fill", g)) c->fill();
}

} // extern "C"

namespace zhost {

// Paints at once and leaves the box's redraw flag alone, so a pending request is still served by
// the next idle.
Result<Picture> Host::paint(Box box, t_patcherview *view, double scale) {
    HostState &s = *state_;
    Obj *o = box_by(*state_, box);
    if (!o) return {no_box(s, box), {}};
    ViewRec *v = view_of(s.handles, view);
    if (!v) return {no_view(s, view), {}};
    return paint_box(s, o, v, scale);
}

// Takes box coordinates and scales them to a pixel: at scale 2 in a picture 20 pixels wide, (3.4,
// 1.2) becomes column 6, row 2, index 2 * 20 + 6 = 46. The 0 returned for a miss looks the same as
// a pixel whose value is 0.
uint32_t Picture::at(double x, double y) const {
    if (!rendered) return 0;
    const double px = std::floor(x * scale), py = std::floor(y * scale);
    // Written as a negated test so that NaN is turned away too, and done on doubles, before the
    // casts to size_t.
    if (!(px >= 0 && py >= 0 && px < width && py < height)) return 0;
    return argb[static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)];
}

Status write_png(const Picture &p, const std::string &path) {
    if (!p.rendered) return fail(Code::bad_argument, "the picture was not rendered: " + p.why_not);
    std::string error;
    if (!detail::write_png(p.width, p.height, p.argb, path, &error)) return fail(Code::bad_argument, error);
    return {};
}

bool can_render() { return Canvas::can_render(); }

// The boxes marked since the last idle, in order of creation, each in every
// view it sits in.
int64_t Host::idle() {
    HostState &s = *state_;
    std::vector<uint64_t> marked;
    // Swapping empties the shared list first: requests made during these paints go to the new
    // list, so the loop's vector stays unchanged and a box that asks again in each paint cannot
    // keep idle running.
    marked.swap(s.views.dirty);
    std::sort(marked.begin(), marked.end(), [](uint64_t a, uint64_t b) {
        return token_number(reinterpret_cast<const void *>(a)) < token_number(reinterpret_cast<const void *>(b));
    });
    int64_t made = 0;
    for (uint64_t token : marked) {
        Obj *o = box_by(*state_, Box{token});
        if (!o || !o->redraw) continue;
        o->redraw = false; // a redraw asked for while painting waits for the next idle
        // The flag is already cleared here, so a box without a paint method does not stay pending.
        if (!method_find(o->cls, names().paint)) continue;
        // View handles are copied because a paint routine may change o->places, or free the box,
        // while the loop runs.
        std::vector<void *> views;
        for (const Place &p : o->places) views.push_back(p.view->handle);
        for (void *h : views) {
            // Box and view are both looked up afresh before each paint, since the one before may
            // have freed either. A lost box ends its loop; a lost view is just skipped.
            Obj *live = box_by(*state_, Box{token});
            if (!live) break;
            if (ViewRec *v = view_of(s.handles, h)) {
                paint_box(s, live, v, 0.0);
                // Counts paints, not boxes: a box in two views adds 2.
                ++made;
            }
        }
    }
    return made;
}

// True from mark_redraw until idle takes up the box, and false for a box that no longer exists.
bool Host::redraw_pending(Box box) const {
    Obj *o = box_by(*state_, box);
    return o && o->redraw;
}

} // namespace zhost
