// drawing.cpp: patcher views, painting through a graphics context, idle
// repaints and mouse events.
//
// A box sits in a view at a rectangle (a Place, kept by the box, with the
// view keeping the list of its boxes), so that finding a box's rectangle
// costs the few views it sits in, and freeing a box or a view what it holds.
// jbox_redraw puts the box on a list once; idle paints the boxes on it.
#include "canvas.h"
#include "host_internal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace zhost::detail {

namespace {

// Places boxes in views, runs a module's paint and mouse routines, and passes the drawing calls of
// a paint on to a canvas. Host::paint and Host::idle both go through paint_box, which makes a
// graphics handle, publishes it in the shared Views state and calls the module's routine. The
// routine fetches that handle with patcherview_get_jgraphics, and its drawing calls resolve it
// again through need_g. view_place, place_remove and view_free keep two lists in step: the places
// of a box and the placed boxes of a view. The rest turns a recorded drawing into text and back,
// and replays it.
Views &vs() { return st().views; }

// The result points into o->places, so it holds only until a place is added to or taken off that
// box. Null means the box is not in the view.
const Place *place_in(const Obj *o, const ViewRec *v) {
    for (const Place &p : o->places)
        if (p.view == v) return &p;
    return nullptr;
}

GraphicsRec *need_g(const char *fn, t_jgraphics *g) {
    HostState &s = st();
    // The handle of the innermost paint is compared first, which spares the token lookup in the
    // usual case. The handle of an outer paint still resolves through the table, until paint_box
    // releases it.
    GraphicsRec *r = g == s.views.hot ? s.views.hot_rec : token_get<GraphicsRec>(g, Kind::Graphics);
    if (!r) {
        bad_handle(fn, "graphics context", g);
        return nullptr;
    }
    // Only calls with a live context are counted, whether or not a canvas is there to draw on.
    ++s.counters.drawing_calls;
    return r;
}

// The canvas of a live context, or null when the paint neither renders nor
// records.
Canvas *canvas_of(const char *fn, t_jgraphics *g) {
    GraphicsRec *r = need_g(fn, g);
    return r ? r->canvas : nullptr;
}

Status no_view(const void *v) { return fail(Code::no_such_view, handle_text(v) + " is not a live view"); }

// The box is checked first, then the view, then the method, and the first that fails gives the
// status. The module runs only when all three are found.
Status mouse(const t_symbol *message, Box box, t_patcherview *view, t_pt point, int32_t modifiers) {
    Obj *o = box_by(box);
    if (!o) return no_box(box);
    if (!view_of(view)) return no_view(view);
    // The count of violations before the call marks where status_since starts, so older violations
    // do not colour this result.
    const size_t before = st().violations.size();
    Status why;
    const MethodRec *m = direct_method(o->cls, message, Sig::Direct, &why);
    if (!m) return why;
    {
        // The braces end the ModuleCall before status_since reads the violations.
        ModuleCall call(o, {"message", &o->cls->info.name, &m->name});
        // The table keeps routines of many signatures under one pointer type. The cast relies on
        // the lookup above having asked for Sig::Direct and a mouse message.
        reinterpret_cast<zelvo_mouse_routine>(m->fn)(o->record, view, point, modifiers);
    }
    return status_since(before);
}

} // namespace

// Calls the paint routine of a box placed in a live view. With scale > 0
// the drawing is recorded and, where the host can, rendered.
Result<Picture> paint_box(Obj *o, ViewRec *view, double scale) {
    Result<Picture> out;
    Picture &pic = out.value;
    pic.scale = scale;
    const Place *place = place_in(o, view);
    if (!place) {
        pic.why_not = "the box is not in that view";
        out.status = fail(Code::not_in_view, handle_text(o->record) + " is not in " + handle_text(view->handle));
        return out;
    }
    const size_t before = st().violations.size();
    const MethodRec *m = direct_method(o->cls, names().paint, Sig::Direct, &out.status);
    if (!m) {
        pic.why_not = "the box has no paint method";
        return out;
    }
    const t_rect r = place->rect;
    std::unique_ptr<Canvas> canvas;
    // With a scale of 0 or less, or NaN, there is no canvas: the module's routine still runs and
    // need_g still counts its calls, but nothing is recorded. Host::idle paints this way.
    if (scale > 0) {
        pic.drawing.width = r.width;
        pic.drawing.height = r.height;
        // The canvas is given the address of pic.drawing, so out has to stay in place until the
        // paint is over.
        canvas = std::make_unique<Canvas>(r.width, r.height, scale, &pic.drawing);
    }
    // The context is a handle (with a new name) only while this paint runs.
    GraphicsRec g;
    g.canvas = canvas.get();
    g.view = view;
    // The token leads to g, a local of this call, so it must be released before the function
    // returns.
    g.handle = token_new(Kind::Graphics, &g);
    vs().painting.push_back(&g);
    // A module's routine can lead to another paint before it returns. The outer handle and record
    // are kept here and put back afterwards, so that the outer paint can go on drawing.
    const void *outer = vs().hot;
    GraphicsRec *outer_rec = vs().hot_rec;
    vs().hot = g.handle;
    vs().hot_rec = &g;
    // A count and not a flag, since paints can nest in one view. view_free refuses the view until
    // it is back to 0.
    ++view->painting;
    ++st().counters.paints;
    {
        ModuleCall call(o, {"message", &o->cls->info.name, &m->name});
        reinterpret_cast<zelvo_paint_routine>(m->fn)(o->record, static_cast<t_patcherview *>(view->handle));
    }
    // From here the state set up before the call is undone; once the token is released, neither
    // the stack, the hot pair nor the table leads to g.
    --view->painting;
    vs().painting.pop_back();
    vs().hot = outer;
    vs().hot_rec = outer_rec;
    token_release(g.handle);
    if (canvas) {
        pic.rendered = canvas->rendering();
        pic.why_not = canvas->why_not();
        // When the canvas did not render, the pixel fields stay unset, but pic.drawing still holds
        // what was recorded and why_not tells the reason.
        if (pic.rendered) {
            pic.width = canvas->pixel_width();
            pic.height = canvas->pixel_height();
            pic.argb = canvas->pixels();
        }
    } else {
        pic.why_not = "no scale was asked for: the drawing is counted only";
    }
    out.status = status_since(before);
    return out;
}

ViewRec *view_of(const void *h) { return token_get<ViewRec>(h, Kind::View); }

// Takes the box's i-th place off it and off its view's list, the view's
// last box taking the freed spot there.
void place_remove(Obj *o, size_t i) {
    // A copy, because the erase on the next line removes the original while its view and index are
    // still needed.
    Place p = o->places[i];
    o->places.erase(o->places.begin() + static_cast<std::ptrdiff_t>(i));
    auto &list = p.view->placed;
    // With A, B, C in the view and A leaving, C moves to spot 0 and the list becomes C, B. C's own
    // Place must then say 0 instead of 2, which the loop below sees to.
    Obj *moved = list.back();
    list[p.index] = moved;
    list.pop_back();
    // If the leaving box was itself the last, its Place is already erased and no index needs
    // mending.
    if (moved != o)
        for (Place &q : moved->places)
            if (q.view == p.view) q.index = p.index;
}

void mark_redraw(Obj *o) {
    if (o->redraw) return;
    o->redraw = true;
    // The token is listed and not the Obj pointer, so that idle can look the box up again and pass
    // over one freed in the meantime.
    vs().dirty.push_back(token_of(o->handle));
}

void views_reset() {
    // Slots emptied by view_free are null and are skipped. The handles are read from the records,
    // so the tokens go before the records do.
    for (auto &v : vs().all)
        if (v) token_release(v->handle);
    vs() = Views{};
}

} // namespace zhost::detail

using namespace zhost;
using namespace zhost::detail;

extern "C" {

ZELVO_API t_jgraphics *patcherview_get_jgraphics(t_patcherview *view) {
    ZH_CALL("patcherview_get_jgraphics", view);
    ViewRec *v = view_of(view);
    if (!v) {
        bad_handle("patcherview_get_jgraphics", "view", view);
        return nullptr;
    }
    // Searched from the newest paint back, so that when paints of one view nest, the routine
    // running now gets its own context and not the outer one.
    for (auto it = vs().painting.rbegin(); it != vs().painting.rend(); ++it)
        if ((*it)->view == v) return static_cast<t_jgraphics *>((*it)->handle);
    violation("patcherview_get_jgraphics: " + handle_text(view) + " is not being painted");
    return nullptr;
}

// A dead box or view gives the invalid handle error; a null rectangle pointer or a box that is not
// in the view gives the generic one. On each failure *rect is left as it was.
ZELVO_API t_zelvo_err jbox_get_rect_for_view(void *box, t_patcherview *view, t_rect *rect) {
    ZH_CALL("jbox_get_rect_for_view", box, view, a_out(rect, "&rect"));
    Obj *o = box_of(box);
    if (!o) {
        bad_handle("jbox_get_rect_for_view", "box", box);
        return ZELVO_ERR_INVALID_HANDLE;
    }
    ViewRec *v = view_of(view);
    if (!v) {
        bad_handle("jbox_get_rect_for_view", "view", view);
        return ZELVO_ERR_INVALID_HANDLE;
    }
    if (!rect) {
        violation("jbox_get_rect_for_view: rectangle pointer 0");
        return ZELVO_ERR_GENERIC;
    }
    const Place *p = place_in(o, v);
    if (!p) {
        violation("jbox_get_rect_for_view: " + handle_text(box) + " is not in " + handle_text(view));
        return ZELVO_ERR_GENERIC;
    }
    *rect = p->rect;
    return ZELVO_ERR_NONE;
}

// Comparisons with NaN are false, and an empty rectangle has no x with
// x <= p.x < x + width, so both fall out of the test itself.
ZELVO_API int64_t jgraphics_ptinrect(t_pt p, t_rect r) {
    ZH_CALL("jgraphics_ptinrect", a_pt(p), a_rect(r));
    // The left and top edges belong to the rectangle, the right and bottom ones do not: x 10 with
    // width 5 takes in 10 and 14.9 but not 15. Two rectangles side by side therefore never both
    // claim a point.
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

ZELVO_API void jgraphics_set_source_jrgba(t_jgraphics *g, const t_jrgba *c) {
    ZH_CALL("jgraphics_set_source_jrgba", g, a_rgba(c));
    GraphicsRec *r = need_g("jgraphics_set_source_jrgba", g);
    if (!r) return;
    // Tested before the canvas, so that a null colour is reported even in a paint that only
    // counts.
    if (!c) {
        violation_with([] { return std::string("jgraphics_set_source_jrgba: colour pointer 0"); });
        return;
    }
    if (r->canvas) r->canvas->set_source(*c);
}

ZELVO_API void jgraphics_set_line_width(t_jgraphics *g, double width) {
    ZH_CALL("jgraphics_set_line_width", g, width);
    // The calls below follow this pattern: canvas_of reports a bad handle and counts a good one,
    // and without a canvas the call ends there.
    if (Canvas *c = canvas_of("jgraphics_set_line_width", g)) c->set_line_width(width);
}

ZELVO_API void jgraphics_set_dash(t_jgraphics *g, double *dashes, int32_t count, double offset) {
    ZH_CALL("jgraphics_set_dash", g, a_doubles(dashes, count), count, offset);
    GraphicsRec *r = need_g("jgraphics_set_dash", g);
    if (!r) return;
    // A count of 0 is accepted with a null pointer, as no dash is read then. A negative count, or
    // a positive one without an array, is reported and the dash stays unchanged.
    if (count < 0 || (count > 0 && !dashes)) {
        violation_with(
            [&] { return "jgraphics_set_dash: " + std::to_string(count) + " dashes at " + handle_text(dashes); });
        return;
    }
    if (r->canvas) r->canvas->set_dash(dashes, count, offset);
}

ZELVO_API void jgraphics_rectangle(t_jgraphics *g, double x, double y, double width, double height) {
    ZH_CALL("jgraphics_rectangle", g, x, y, width, height);
    if (Canvas *c = canvas_of("jgraphics_rectangle", g)) c->rectangle(x, y, width, height);
}

ZELVO_API void jgraphics_ellipse(t_jgraphics *g, double x, double y, double width, double height) {
    ZH_CALL("jgraphics_ellipse", g, x, y, width, height);
    if (Canvas *c = canvas_of("jgraphics_ellipse", g)) c->ellipse(x, y, width, height);
}

ZELVO_API void jgraphics_move_to(t_jgraphics *g, double x, double y) {
    ZH_CALL("jgraphics_move_to", g, x, y);
    if (Canvas *c = canvas_of("jgraphics_move_to", g)) c->move_to(x, y);
}

ZELVO_API void jgraphics_line_to(t_jgraphics *g, double x, double y) {
    ZH_CALL("jgraphics_line_to", g, x, y);
    if (Canvas *c = canvas_of("jgraphics_line_to", g)) c->line_to(x, y);
}

ZELVO_API void jgraphics_curve_to(t_jgraphics *g, double x1, double y1, double x2, double y2, double x3, double y3) {
    ZH_CALL("jgraphics_curve_to", g, x1, y1, x2, y2, x3, y3);
    if (Canvas *c = canvas_of("jgraphics_curve_to", g)) c->curve_to(x1, y1, x2, y2, x3, y3);
}

ZELVO_API void jgraphics_stroke(t_jgraphics *g) {
    ZH_CALL("jgraphics_stroke", g);
    if (Canvas *c = canvas_of("jgraphics_stroke", g)) c->stroke();
}

ZELVO_API void jgraphics_fill(t_jgraphics *g) {
    ZH_CALL("jgraphics_fill", g);
    if (Canvas *c = canvas_of("jgraphics_fill", g)) c->fill();
}

} // extern "C"

namespace zhost {

t_patcherview *Host::view_new() {
    auto v = std::make_unique<ViewRec>();
    v->handle = token_new(Kind::View, v.get());
    // Taken before the move below, which leaves v empty. The token keeps leading to the right
    // record, since the list holds pointers and its growth does not move the ViewRec itself.
    t_patcherview *h = static_cast<t_patcherview *>(v->handle);
    vs().all.push_back(std::move(v));
    return h;
}

Status Host::view_free(t_patcherview *view) {
    ViewRec *v = view_of(view);
    if (!v) return no_view(view);
    // A running paint_box still holds this record and lowers its count afterwards, so the record
    // must outlive the paint.
    if (v->painting) return fail(Code::busy, handle_text(view) + " cannot go while a box paints in it");
    // Each round takes one box off the list by way of that box's own Place. The loop ends only
    // because every box in placed has a Place for this view, a rule view_place and place_remove
    // keep.
    while (!v->placed.empty()) {
        Obj *o = v->placed.back();
        for (size_t i = 0; i < o->places.size(); ++i)
            if (o->places[i].view == v) {
                place_remove(o, i);
                // place_remove has just erased from the vector being walked, and a box has at most
                // one place in a view, so the search stops here.
                break;
            }
    }
    // The handle is read from the record, so this has to come before the reset below destroys it.
    token_release(v->handle);
    for (auto &p : vs().all)
        if (p.get() == v) p.reset(); // its slot stays, so that the others keep their order
    return {};
}

Status Host::view_place(t_patcherview *view, Box box, t_rect rect) {
    Obj *o = box_by(box);
    if (!o) return no_box(box);
    ViewRec *v = view_of(view);
    if (!v) return no_view(view);
    for (Place &p : o->places)
        if (p.view == v) {
            // Placing a box again in the same view only changes its rectangle. The order and the
            // index stay, and the box is not listed twice.
            p.rect = rect;
            return {};
        }
    // In order of the views' creation, as views_of lists them.
    auto at = std::find_if(o->places.begin(), o->places.end(),
                           [&](const Place &p) { return token_number(p.view->handle) > token_number(view); });
    // The index is the size before the push below, which is the spot the box is about to take: in
    // a view with two boxes it gets 2. Swapping the two lines would make it one too high.
    o->places.insert(at, Place{v, rect, v->placed.size()});
    v->placed.push_back(o);
    return {};
}

std::vector<t_patcherview *> Host::views_of(Box box) const {
    std::vector<t_patcherview *> out;
    Obj *o = box_by(box);
    if (!o) return out;
    for (const Place &p : o->places) out.push_back(static_cast<t_patcherview *>(p.view->handle));
    return out;
}

Result<Picture> Host::paint(Box box, t_patcherview *view, double scale) {
    Obj *o = box_by(box);
    if (!o) return {no_box(box), {}};
    ViewRec *v = view_of(view);
    if (!v) return {no_view(view), {}};
    // Neither this nor paint_box clears a pending redraw mark, so a marked box is still painted at
    // the next idle.
    return paint_box(o, v, scale);
}

uint32_t Picture::at(double x, double y) const {
    if (!rendered) return 0;
    // The point is in the units of the drawing and is scaled to pixels: x 2.6 at scale 2 gives
    // 5.2, so column 5.
    const double px = std::floor(x * scale), py = std::floor(y * scale);
    // Written as a negated test so that NaN, which fails each comparison, also counts as outside.
    // Outside and not rendered both give 0.
    if (!(px >= 0 && py >= 0 && px < width && py < height)) return 0;
    // Pixels lie row by row: in a picture 10 wide, column 3 of row 2 is element 23. The casts come
    // before the product, so that it is not worked out in a narrower type.
    return argb[static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)];
}

Status write_png(const Picture &p, const std::string &path) {
    // The reason recorded at paint time is passed on, and a failure to write comes back under the
    // same code with its own text.
    if (!p.rendered) return fail(Code::bad_argument, "the picture was not rendered: " + p.why_not);
    std::string error;
    if (!detail::write_png(p.width, p.height, p.argb, path, &error)) return fail(Code::bad_argument, error);
    return {};
}

bool can_render() { return Canvas::can_render(); }

namespace {

// Writer and reader share this table, so names and operand counts agree both ways. A DrawOp
// without a row here would end the text early and be refused on reading.
struct OpName {
    DrawOp op;
    const char *name;
    int operands; // -1: dash, whose count follows its offset
};
constexpr OpName op_names[] = {
    {DrawOp::source, "source", 4},       {DrawOp::line_width, "line_width", 1}, {DrawOp::dash, "dash", -1},
    {DrawOp::rectangle, "rectangle", 4}, {DrawOp::ellipse, "ellipse", 4},       {DrawOp::move_to, "move_to", 2},
    {DrawOp::line_to, "line_to", 2},     {DrawOp::curve_to, "curve_to", 6},     {DrawOp::stroke, "stroke", 0},
    {DrawOp::fill, "fill", 0},
};

const OpName *op_named(std::string_view name) {
    for (const OpName &o : op_names)
        if (name == o.name) return &o;
    return nullptr;
}

const OpName *op_coded(double code) {
    // Codes sit among the operands as doubles, so they are compared as doubles; a fraction or NaN
    // matches no row and gives null.
    for (const OpName &o : op_names)
        if (code == static_cast<double>(o.op)) return &o;
    return nullptr;
}

} // namespace

std::string drawing_to_text(const Drawing &d) {
    std::string out = "size " + number_text(d.width) + " " + number_text(d.height) + "\n";
    const std::vector<double> &v = d.ops;
    for (size_t i = 0; i < v.size();) {
        const OpName *o = op_coded(v[i++]);
        if (!o) break; // a record the canvas made is never malformed
        size_t n = o->operands >= 0 ? static_cast<size_t>(o->operands) : 0;
        // At this point i is at the offset and i + 1 at the count, and both are written along with
        // the lengths. A dash with two lengths thus has 2 + 2 = 4 numbers after its name.
        if (o->operands < 0 && i + 1 < v.size()) n = 2 + static_cast<size_t>(v[i + 1]);
        out += o->name;
        // The second condition stops at the end of the record if it holds fewer operands than the
        // call asks for.
        for (size_t k = 0; k < n && i < v.size(); ++k) {
            out += ' '; // appended, not " " + ...: GCC 12 at -O3 warns falsely (-Wrestrict) on that form
            out += number_text(v[i++]);
        }
        out += "\n";
    }
    return out;
}

Result<Drawing> drawing_from_text(const std::string &text) {
    Result<Drawing> r;
    size_t line = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        // The last line may lack its newline. Stepping to end + 1 then passes the end of the text,
        // which ends the loop.
        if (end == std::string::npos) end = text.size();
        const std::string_view l(text.data() + at, end - at);
        at = end + 1;
        ++line;
        std::vector<double> numbers;
        std::string_view name;
        // Only spaces separate words. A tab or carriage return stays part of its word, so a line
        // ending in one is refused.
        for (size_t i = 0; i < l.size();) {
            while (i < l.size() && l[i] == ' ') ++i;
            size_t j = i;
            while (j < l.size() && l[j] != ' ') ++j;
            if (j == i) break;
            const std::string_view word = l.substr(i, j - i);
            i = j;
            if (name.empty()) {
                name = word;
                continue;
            }
            double v = 0;
            const auto res = std::from_chars(word.data(), word.data() + word.size(), v);
            // The whole word has to be used up: from_chars reads 4 from "4x" but stops at the x,
            // so the word is refused.
            if (res.ec != std::errc() || res.ptr != word.data() + word.size()) {
                r.status = fail(Code::bad_argument,
                                "line " + std::to_string(line) + ": \"" + std::string(word) + "\" is not a number");
                return r;
            }
            numbers.push_back(v);
        }
        // Blank lines are skipped but were counted above, so line numbers in errors match the
        // text.
        if (name.empty()) continue;
        // A size line may stand anywhere, and the last one counts. With other than two numbers it
        // goes on to the table, which has no such name, and is refused.
        if (name == "size" && numbers.size() == 2) {
            r.value.width = numbers[0];
            r.value.height = numbers[1];
            continue;
        }
        const OpName *o = op_named(name);
        // For "dash 0 2 4 3" the second number is 2, so 2 + 2 = 4 numbers are wanted. A dash
        // without a usable count wants SIZE_MAX, which no line can meet.
        const size_t want = !o                                       ? 0
                            : o->operands >= 0                       ? static_cast<size_t>(o->operands)
                            : numbers.size() >= 2 && numbers[1] >= 0 ? 2 + static_cast<size_t>(numbers[1])
                                                                     : SIZE_MAX;
        if (!o || numbers.size() != want) {
            r.status = fail(Code::bad_argument,
                            "line " + std::to_string(line) + ": \"" + std::string(l) + "\" is no drawing call");
            return r;
        }
        // Code first, then operands, the same flat layout that drawing_to_text walks.
        r.value.ops.push_back(static_cast<double>(o->op));
        r.value.ops.insert(r.value.ops.end(), numbers.begin(), numbers.end());
    }
    return r;
}

Result<Picture> replay(const Drawing &d, double scale) {
    Result<Picture> r;
    Picture &pic = r.value;
    pic.scale = scale;
    pic.drawing = d;
    Canvas canvas(d.width, d.height, scale);
    // Here a canvas that cannot render is a failure, while paint_box still succeeds with the
    // recorded drawing alone.
    if (!canvas.rendering()) {
        pic.why_not = canvas.why_not();
        r.status = fail(Code::bad_argument, "cannot replay: " + pic.why_not);
        return r;
    }
    std::string error;
    if (!canvas.replay(d, &error)) {
        r.status = fail(Code::bad_argument, "cannot replay: " + error);
        return r;
    }
    pic.rendered = true;
    pic.width = canvas.pixel_width();
    pic.height = canvas.pixel_height();
    pic.argb = canvas.pixels();
    return r;
}

// The boxes marked since the last idle, in order of creation, each in every
// view it sits in.
int64_t Host::idle() {
    std::vector<uint64_t> marked;
    // Swapped out first, so that boxes marked by a paint go on a fresh list and the loop below
    // does not see its own vector change.
    marked.swap(vs().dirty);
    std::sort(marked.begin(), marked.end(), [](uint64_t a, uint64_t b) {
        return token_number(reinterpret_cast<const void *>(a)) < token_number(reinterpret_cast<const void *>(b));
    });
    int64_t made = 0;
    for (uint64_t token : marked) {
        Obj *o = box_by(Box{token});
        // The box may have been freed since it was marked, or its mark may already be cleared.
        if (!o || !o->redraw) continue;
        o->redraw = false; // a redraw asked for while painting waits for the next idle
        // A box whose class has no paint method just loses its mark and adds nothing to the count.
        if (!method_find(o->cls, names().paint)) continue;
        // The handles are copied because a paint runs module code, which may change o->places or
        // free the box or a view. Hence both are looked up again before each paint.
        std::vector<void *> views;
        for (const Place &p : o->places) views.push_back(p.view->handle);
        for (void *h : views) {
            Obj *live = box_by(Box{token});
            if (!live) break;
            if (ViewRec *v = view_of(h)) {
                // The returned status is dropped, and the paint counts as made even if it failed;
                // violations noted on the way stay in the host's list.
                paint_box(live, v, 0.0);
                ++made;
            }
        }
    }
    return made;
}

bool Host::redraw_pending(Box box) const {
    Obj *o = box_by(box);
    return o && o->redraw;
}

Status Host::mouse_down(Box box, t_patcherview *view, t_pt point, int32_t modifiers) {
    // A click on one of the host's own boxes is the host's to answer.
    if (Obj *o = box_by(box); o && o->cls->host_box != HostBox::None && view_of(view)) {
        // With a dead view this branch is not taken, and mouse below reports the view.
        const size_t before = st().violations.size();
        host_box_click(o);
        return status_since(before);
    }
    return mouse(names().mousedown, box, view, point, modifiers);
}
Status Host::mouse_move(Box box, t_patcherview *view, t_pt point, int32_t modifiers) {
    // Host boxes get no branch of their own here or in mouse_leave, so direct_method decides
    // whether their class takes the message.
    return mouse(names().mousemove, box, view, point, modifiers);
}
Status Host::mouse_leave(Box box, t_patcherview *view, t_pt point, int32_t modifiers) {
    return mouse(names().mouseleave, box, view, point, modifiers);
}

} // namespace zhost
