// patch_view.cpp: a whole view painted as a patch: the cords, every box at
// its place (module boxes through their own paint routines, the host's
// boxes by the host), and the inlets and outlets of each.
#include "host_internal.h"

#if defined(ZELVO_HAVE_CAIRO)
#include "canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#endif

namespace zhost {

using namespace detail;

namespace {

constexpr double port_width = 8.0;
[[maybe_unused]] constexpr double port_height = 3.0; // drawn with Cairo only

// Where port i of n sits along a box edge: spread from the left edge to the
// right one, as patching hosts draw them.
double port_x(const t_rect &r, int64_t i, int64_t n) {
    if (n <= 1) return r.x;
    return r.x + static_cast<double>(i) * (r.width - port_width) / static_cast<double>(n - 1);
}

} // namespace

t_pt outlet_point(const t_rect &r, int64_t outlet, int64_t outlets) {
    return t_pt{port_x(r, outlet, outlets) + port_width / 2, r.y + r.height};
}

t_pt inlet_point(const t_rect &r, int64_t inlet, int64_t inlets) {
    return t_pt{port_x(r, inlet, inlets) + port_width / 2, r.y};
}

#if defined(ZELVO_HAVE_CAIRO)

namespace {

struct Placed {
    Obj *o;
    t_rect r;
};

void rgb(cairo_t *cr, double v) { cairo_set_source_rgb(cr, v, v, v); }

void host_box(cairo_t *cr, const Placed &p) {
    const t_rect &r = p.r;
    rgb(cr, p.o->cls->host_box == HostBox::Message ? 0.30 : 0.24);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_fill(cr);
    rgb(cr, 0.55);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, r.x + 0.5, r.y + 0.5, r.width - 1, r.height - 1);
    cairo_stroke(cr);
    const std::string text = p.o->cls->host_box == HostBox::Message
                                 ? to_text(values_of(static_cast<int64_t>(p.o->message.size()), p.o->message.data()))
                                 : p.o->cls->info.name;
    cairo_save(cr);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_clip(cr);
    rgb(cr, 0.95);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11.0);
    cairo_move_to(cr, r.x + 5, r.y + r.height / 2 + 4);
    cairo_show_text(cr, text.c_str());
    cairo_restore(cr);
}

void module_box(cairo_t *cr, const Placed &p, ViewRec *view, double scale) {
    Result<Picture> painted = paint_box(p.o, view, scale);
    Picture &pic = painted.value;
    if (!pic.rendered) return;
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, pic.width);
    if (stride != pic.width * 4) return;
    cairo_surface_t *s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(pic.argb.data()),
                                                             CAIRO_FORMAT_ARGB32, pic.width, pic.height, stride);
    cairo_save(cr);
    cairo_identity_matrix(cr); // the picture is in pixels already
    cairo_set_source_surface(cr, s, std::round(p.r.x * scale), std::round(p.r.y * scale));
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(s);
}

void ports(cairo_t *cr, const Placed &p) {
    rgb(cr, 0.08);
    const int64_t inlets = static_cast<int64_t>(p.o->inlets.size());
    const int64_t outlets = static_cast<int64_t>(p.o->outlets.size());
    for (int64_t i = 0; i < inlets; ++i) cairo_rectangle(cr, port_x(p.r, i, inlets), p.r.y, port_width, port_height);
    for (int64_t i = 0; i < outlets; ++i)
        cairo_rectangle(cr, port_x(p.r, i, outlets), p.r.y + p.r.height - port_height, port_width, port_height);
    cairo_fill(cr);
}

void cords(cairo_t *cr, const std::vector<Placed> &placed) {
    // Where each box is, by its object: one look-up per cord, however many boxes.
    std::unordered_map<const Obj *, const Placed *> where;
    for (const Placed &p : placed) where.emplace(p.o, &p);
    rgb(cr, 0.2);
    cairo_set_line_width(cr, 1.5);
    for (const Placed &from : placed) {
        const int64_t outlets = static_cast<int64_t>(from.o->outlets.size());
        for (int64_t i = 0; i < outlets; ++i) {
            const t_pt a = outlet_point(from.r, i, outlets);
            for (const Cord *c = from.o->outlets[static_cast<size_t>(i)]->head; c; c = c->out_next) {
                const auto to = where.find(c->to);
                if (!c->to || to == where.end()) continue;
                const Placed &end = *to->second;
                const t_pt b = inlet_point(end.r, c->inlet, static_cast<int64_t>(end.o->inlets.size()));
                cairo_move_to(cr, a.x, a.y);
                cairo_line_to(cr, b.x, b.y);
                cairo_stroke(cr);
            }
        }
    }
}

} // namespace

Result<Picture> Host::paint_view(t_patcherview *view, double scale) {
    Result<Picture> out;
    Picture &pic = out.value;
    pic.scale = scale;
    ViewRec *v = view_of(view);
    if (!v) {
        pic.why_not = "no such view";
        out.status = fail(Code::no_such_view, handle_text(view) + " is not a live view");
        return out;
    }
    if (!(scale >= Canvas::min_scale && scale <= Canvas::max_scale)) {
        pic.why_not = "the scale lies outside 1/1024 to 1024 pixels per unit";
        out.status = fail(Code::bad_argument, pic.why_not);
        return out;
    }
    std::vector<Placed> placed;
    double right = 0, bottom = 0;
    for (Obj *o : v->placed) {
        if (!o->boxed || o->freeing) continue;
        const auto place =
            std::find_if(o->places.begin(), o->places.end(), [&](const Place &q) { return q.view == v; });
        if (place == o->places.end()) continue;
        const t_rect r = place->rect;
        compact_outlets(o); // every outlet slot filled, in order
        placed.push_back({o, r});
        right = std::max(right, r.x + r.width);
        bottom = std::max(bottom, r.y + r.height);
    }
    constexpr double margin = 12.0;
    const double w = std::ceil((right + margin) * scale), h = std::ceil((bottom + margin) * scale);
    if (!(w <= Canvas::max_pixels && h <= Canvas::max_pixels)) {
        pic.why_not = "the patch would be more than " + std::to_string(Canvas::max_pixels) + " pixels wide or high";
        out.status = fail(Code::bad_argument, pic.why_not);
        return out;
    }
    cairo_surface_t *surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
    cairo_t *cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    rgb(cr, 0.86);
    cairo_paint(cr);
    cords(cr, placed);
    for (const Placed &p : placed) {
        if (p.o->cls->host_box != HostBox::None) host_box(cr, p);
        else module_box(cr, p, v, scale);
        ports(cr, p);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    pic.width = static_cast<int>(w);
    pic.height = static_cast<int>(h);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char *data = cairo_image_surface_get_data(surface);
    pic.argb.resize(static_cast<size_t>(pic.width) * static_cast<size_t>(pic.height));
    for (int y = 0; y < pic.height; ++y)
        std::copy_n(reinterpret_cast<const uint32_t *>(data + static_cast<ptrdiff_t>(y) * stride), pic.width,
                    pic.argb.begin() + static_cast<ptrdiff_t>(y) * pic.width);
    cairo_surface_destroy(surface);
    pic.rendered = true;
    return out;
}

#else // without Cairo: nothing is painted

Result<Picture> Host::paint_view(t_patcherview *, double scale) {
    Result<Picture> out;
    out.value.scale = scale;
    out.value.why_not = "this host was built without Cairo";
    return out;
}

#endif

} // namespace zhost
