// zelvo_patch_layout.h: how a patch looks around its boxes, in one place.
//
// The host's picture of a patch (Host::paint_view, the `picture` line) and
// zelvo-sim view's window both draw from here, so that a picture of a
// patch and a screenshot of it agree: the tabs of the inlets (just above a
// box) and outlets (just below it), outside the box so that they never cover
// its own drawing; the cords, straight from the middle of an outlet's tab
// to the middle of an inlet's, drawn above the boxes; the host's own
// message and print boxes; and the colours of all of these. All sizes are in
// patch units.
//
// The geometry needs nothing; the drawing routines are there for a file
// that includes <cairo.h> first.
#ifndef ZELVO_PATCH_LAYOUT_H
#define ZELVO_PATCH_LAYOUT_H

#include "zelvo.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace zhost::layout {

constexpr double port_width = 7, port_height = 2;
// A box whose patching_rect is no rectangle is shown this size.
constexpr double default_box_width = 39, default_box_height = 32;
constexpr double font_size = 7;
constexpr double cord_width = 1;

struct Rgb {
    double r, g, b;
};
constexpr Rgb background{0.93, 0.93, 0.92};
constexpr Rgb port_colour{0.25, 0.25, 0.27};
constexpr Rgb cord_colour{0.35, 0.35, 0.38};
constexpr Rgb frame_colour{0.55, 0.55, 0.58};
constexpr Rgb text_colour{0.1, 0.1, 0.12};
constexpr Rgb message_fill{0.86, 0.86, 0.86};
constexpr Rgb print_fill{1, 1, 1};

// Tab index of count along the box's edge, spread from its left edge to its
// right one; narrower than port_width where many share a narrow box.
inline t_rect port_rect(const t_rect &box, bool inlet, int64_t index, int64_t count) {
    const double w = std::min(port_width, box.width / static_cast<double>(std::max<int64_t>(count, 1)));
    const double x =
        count > 1 ? box.x + static_cast<double>(index) * (box.width - w) / static_cast<double>(count - 1) : box.x;
    return {x, inlet ? box.y - port_height : box.y + box.height, w, port_height};
}

// Where cords meet a box: the middle of the outlet tab's bottom edge, of the
// inlet tab's top edge.
inline t_pt outlet_point(const t_rect &box, int64_t outlet, int64_t outlets) {
    const t_rect p = port_rect(box, false, outlet, outlets);
    return {p.x + p.width / 2, p.y + p.height};
}
inline t_pt inlet_point(const t_rect &box, int64_t inlet, int64_t inlets) {
    const t_rect p = port_rect(box, true, inlet, inlets);
    return {p.x + p.width / 2, p.y};
}

// What a box covers with its tabs.
inline t_rect footprint(const t_rect &box) {
    return {box.x, box.y - port_height, box.width, box.height + 2 * port_height};
}

#if defined(CAIRO_H)

inline void set_colour(cairo_t *cr, const Rgb &c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// Text in a rectangle, left-aligned and clipped to it, in the context's font.
inline void draw_label(cairo_t *cr, const t_rect &r, const std::string &text) {
    cairo_save(cr);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_clip(cr);
    set_colour(cr, text_colour);
    cairo_move_to(cr, r.x + 4, r.y + r.height / 2 + font_size * 0.35);
    cairo_show_text(cr, text.c_str());
    cairo_restore(cr);
}

// Once per frame, before any label: choosing a font is dear.
inline void choose_font(cairo_t *cr) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, font_size);
}

inline void draw_framed(cairo_t *cr, const t_rect &r, const Rgb &fill) {
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    set_colour(cr, fill);
    cairo_fill_preserve(cr);
    set_colour(cr, frame_colour);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// The host's own boxes: a message box shows its message, a print box its
// name until something arrives, then the last arrival.
inline void draw_message_box(cairo_t *cr, const t_rect &r, const std::string &text) {
    draw_framed(cr, r, message_fill);
    draw_label(cr, r, text);
}
inline void draw_print_box(cairo_t *cr, const t_rect &r, const std::string &name, const std::string &last) {
    draw_framed(cr, r, print_fill);
    draw_label(cr, r, last.empty() ? name : last);
}

// The tabs of a box; filled by the caller (cairo_fill) with port_colour, so
// that the tabs of many boxes make one path.
inline void add_ports(cairo_t *cr, const t_rect &box, int64_t inlets, int64_t outlets) {
    for (int64_t k = 0; k < inlets; ++k) {
        const t_rect p = port_rect(box, true, k, inlets);
        cairo_rectangle(cr, p.x, p.y, p.width, p.height);
    }
    for (int64_t k = 0; k < outlets; ++k) {
        const t_rect p = port_rect(box, false, k, outlets);
        cairo_rectangle(cr, p.x, p.y, p.width, p.height);
    }
}

// A cord's line, stroked by the caller with cord_colour at cord_width
// (at least a pixel wide: cairo_set_line_width(cr, std::max(cord_width, 1 / zoom))).
inline void add_cord(cairo_t *cr, const t_pt &from, const t_pt &to) {
    cairo_move_to(cr, from.x, from.y);
    cairo_line_to(cr, to.x, to.y);
}

#endif

} // namespace zhost::layout

#endif
