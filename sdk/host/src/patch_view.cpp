// patch_view.cpp: a whole view painted as a patch: every box at its place
// (module boxes through their own paint routines, the host's boxes by the
// host), their tabs, and the cords above them, as zelvo_patch_layout.h
// draws them for the window too.
#include "classes.h"
#include "dict.h"
#include "handles.h"
#include "host_state.h"
#include "objects.h"
#include "views.h"
#include "wiring.h"

#if defined(ZELVO_HAVE_CAIRO)
#include "canvas.h"

#include <cairo.h>

#include "zelvo_patch_layout.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#endif

namespace zhost {

using namespace detail;

#if defined(ZELVO_HAVE_CAIRO)

namespace {

// Paints a whole view into one ARGB32 picture. Host::paint_view checks the view and the scale,
// gathers the boxes that have a place in the view together with their rectangles, and sizes the
// canvas to hold them. It then draws in layers over the background: the boxes, then their ports,
// then the cords. The helpers work from that one list, which must not grow while they run, because
// cords keeps pointers into it. Without Cairo, paint_view only reports why there is no picture.
struct Placed {
    Obj *o;
    t_rect r;
};

void host_box(HostState &s, cairo_t *cr, const Placed &p) {
    // Any kind other than Message is drawn as a print box labelled with its class name. paint_view
    // sends only boxes whose kind is not None here.
    if (p.o->cls->host_box == HostBox::Message)
        layout::draw_message_box(cr, p.r,
                                 to_text(values_of(s, static_cast<int64_t>(p.o->message.size()), p.o->message.data())));
    else layout::draw_print_box(cr, p.r, p.o->cls->info.name, "");
}

void module_box(HostState &state, cairo_t *cr, const Placed &p, ViewRec *view, double scale) {
    Result<Picture> painted = paint_box(state, p.o, view, scale);
    Picture &pic = painted.value;
    // A box that gave no picture leaves its place bare, but its ports and cords are still drawn.
    if (!pic.rendered) return;
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, pic.width);
    // Picture rows are packed at four bytes a pixel with no padding, so Cairo may read them
    // directly only when its own stride agrees. A width Cairo can't handle yields -1 and stops
    // here too.
    if (stride != pic.width * 4) return;
    // The surface borrows the pixels without copying them, so it must be destroyed before
    // `painted` goes out of scope.
    cairo_surface_t *s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(pic.argb.data()),
                                                             CAIRO_FORMAT_ARGB32, pic.width, pic.height, stride);
    cairo_save(cr);
    cairo_identity_matrix(cr); // the picture is in pixels already
    // Rounding to whole pixels keeps the picture from being resampled and blurred: x 10.3 at scale
    // 2 gives 20.6, so it lands at 21.
    cairo_set_source_surface(cr, s, std::round(p.r.x * scale), std::round(p.r.y * scale));
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(s);
}

void ports(cairo_t *cr, const std::vector<Placed> &placed) {
    layout::set_colour(cr, layout::port_colour);
    for (const Placed &p : placed)
        layout::add_ports(cr, p.r, static_cast<int64_t>(p.o->inlets.size()), static_cast<int64_t>(p.o->outlets.size()));
    cairo_fill(cr);
}

void cords(cairo_t *cr, const std::vector<Placed> &placed, double scale) {
    // Where each box is, by its object: one look-up per cord, however many boxes.
    std::unordered_map<const Obj *, const Placed *> where;
    for (const Placed &p : placed) where.emplace(p.o, &p);
    layout::set_colour(cr, layout::cord_colour);
    // Widths are in view units, so 1 / scale is one pixel. At scale 0.25 that is 4 units, which
    // keeps cords visible when the view is painted small.
    cairo_set_line_width(cr, std::max(layout::cord_width, 1 / scale));
    for (const Placed &from : placed) {
        const int64_t outlets = static_cast<int64_t>(from.o->outlets.size());
        for (int64_t i = 0; i < outlets; ++i) {
            const t_pt a = layout::outlet_point(from.r, i, outlets);
            // The slot is dereferenced without a null check, which relies on paint_view having
            // compacted the outlets of each box it placed.
            for (const Cord *c = from.o->outlets[static_cast<size_t>(i)]->head; c; c = c->out_next) {
                const auto to = where.find(c->to);
                // A cord is left out when its far end is missing or is not among the boxes painted
                // here.
                if (!c->to || to == where.end()) continue;
                const Placed &end = *to->second;
                layout::add_cord(cr, a,
                                 layout::inlet_point(end.r, c->inlet, static_cast<int64_t>(end.o->inlets.size())));
            }
        }
    }
    cairo_stroke(cr);
}

} // namespace

Result<Picture> Host::paint_view(t_patcherview *view, double scale) {
    HostState &s = *state_;
    Result<Picture> out;
    Picture &pic = out.value;
    pic.scale = scale;
    ViewRec *v = view_of(s.handles, view);
    if (!v) {
        pic.why_not = "no such view";
        out.status = fail(Code::no_such_view, handle_text(s.handles, view) + " is not a live view");
        return out;
    }
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (!(scale >= Canvas::min_scale && scale <= Canvas::max_scale)) {
        pic.why_not = "the scale lies outside 1/1024 to 1024 pixels per unit";
        out.status = fail(Code::bad_argument, pic.why_not);
        return out;
    }
    std::vector<Placed> placed;
    // Both start at 0, so the picture runs from the view's origin and anything at negative
    // coordinates is cut off.
    double right = 0, bottom = 0;
    for (Obj *o : v->placed) {
        if (!o->boxed || o->freeing) continue;
        // The rectangle comes from the box's entry for this view, as a box can have places in
        // several.
        const auto place =
            std::find_if(o->places.begin(), o->places.end(), [&](const Place &q) { return q.view == v; });
        if (place == o->places.end()) continue;
        const t_rect r = place->rect;
        compact_outlets(o); // every outlet slot filled, in order
        placed.push_back({o, r});
        right = std::max(right, r.x + r.width);
        bottom = std::max(bottom, r.y + r.height + layout::port_height);
    }
    constexpr double margin = 12.0;
    // A box at x 100 with width 50 makes right 150; at scale 2 the picture is (150 + 12) * 2 = 324
    // pixels wide. A view with no boxes still gives a 24 by 24 picture at that scale.
    const double w = std::ceil((right + margin) * scale), h = std::ceil((bottom + margin) * scale);
    // Tested while still doubles, because casting a value beyond int's range would be undefined.
    if (!(w <= Canvas::max_pixels && h <= Canvas::max_pixels)) {
        pic.why_not = "the patch would be more than " + std::to_string(Canvas::max_pixels) + " pixels wide or high";
        out.status = fail(Code::bad_argument, pic.why_not);
        return out;
    }
    cairo_surface_t *surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
    cairo_t *cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    layout::set_colour(cr, layout::background);
    cairo_paint(cr);
    layout::choose_font(cr);
    for (const Placed &p : placed) {
        if (p.o->cls->host_box != HostBox::None) host_box(s, cr, p);
        else module_box(s, cr, p, v, scale);
    }
    ports(cr, placed);
    cords(cr, placed, scale); // above the boxes, so that no box hides where a cord goes
    cairo_destroy(cr);
    // Cairo requires a flush before its pixels are read directly.
    cairo_surface_flush(surface);
    pic.width = static_cast<int>(w);
    pic.height = static_cast<int>(h);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char *data = cairo_image_surface_get_data(surface);
    pic.argb.resize(static_cast<size_t>(pic.width) * static_cast<size_t>(pic.height));
    // Copied row by row because Cairo sets the surface's stride, while the picture's rows are
    // packed. This must finish before the surface is destroyed, as `data` points into it.
    for (int y = 0; y < pic.height; ++y)
        std::copy_n(reinterpret_cast<const uint32_t *>(data + static_cast<ptrdiff_t>(y) * stride), pic.width,
                    pic.argb.begin() + static_cast<ptrdiff_t>(y) * pic.width);
    cairo_surface_destroy(surface);
    // Set last, so that none of the early returns above claims a picture.
    pic.rendered = true;
    return out;
}

#else // without Cairo: nothing is painted

// Neither the view nor the scale is checked here, and the status is left untouched; the reason
// stands in why_not alone.
Result<Picture> Host::paint_view(t_patcherview *, double scale) {
    Result<Picture> out;
    out.value.scale = scale;
    out.value.why_not = "this host was built without Cairo";
    return out;
}

#endif

} // namespace zhost
