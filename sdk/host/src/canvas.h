// canvas.h: the surface behind a graphics context.
//
// The host forwards every drawing call a module makes inside its paint method
// to a Canvas. Where the host is built with Cairo (ZELVO_HAVE_CAIRO) and the
// painter asked for a scale, the Canvas draws with Cairo into an image
// surface; otherwise every call is a cheap no-op and only the host's trace
// keeps the drawing.
//
// Paths follow the context's rules: fill and stroke clear the path, so no
// call ever starts a new path explicitly; ellipse and rectangle each begin a
// sub-path of their own; line_to and curve_to continue from the current
// point. Values Cairo cannot take (NaN, infinities, negative dashes) are
// dropped or tamed here, so a module's bad arguments never put the surface
// into an error state and never stop the rest of the picture.
#ifndef ZHOST_CANVAS_H
#define ZHOST_CANVAS_H

#include "zelvo.h"      // t_jrgba
#include "zelvo_host.h" // Drawing

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Cairo's own types, declared here so the header builds without Cairo.
struct _cairo;
struct _cairo_surface;

namespace zhost::detail {

// The opcodes of a Drawing, each followed by its operands: source r g b a,
// line_width w, dash offset n d1..dn, rectangle and ellipse x y w h, move_to
// and line_to x y, curve_to x1 y1 x2 y2 x3 y3, stroke, fill.
enum class DrawOp : int { source = 1, line_width, dash, rectangle, ellipse, move_to, line_to, curve_to, stroke, fill };

class Canvas {
public:
    // width, height in box units; scale > 0 renders with Cairo at scale
    // pixels per unit (where the host has Cairo). Every call is also
    // appended to *record when given, exactly as it came.
    Canvas(double width, double height, double scale, Drawing *record = nullptr);
    ~Canvas();
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    static bool can_render();    // whether this build renders at all
    bool rendering() const;      // false without Cairo, with scale <= 0 or outside the bounds below
    std::string why_not() const; // reason when not rendering ("this host was built without Cairo", ...)

    void set_source(const t_jrgba &c);
    void set_line_width(double w);
    void set_dash(const double *dashes, int32_t count, double offset); // count 0 (or null) turns dashing off
    void rectangle(double x, double y, double w, double h);
    void ellipse(double x, double y, double w, double h);
    void move_to(double x, double y);
    void line_to(double x, double y);
    void curve_to(double x1, double y1, double x2, double y2, double x3, double y3);
    void stroke(); // strokes with colour, width, dash; clears the path
    void fill();   // fills; clears the path

    int pixel_width() const;
    int pixel_height() const;
    std::vector<uint32_t> pixels() const; // premultiplied ARGB32 row-major (Cairo's format), empty when not rendering

    // Bounds that keep hostile sizes cheap: a surface has at most
    // max_pixels on each side, and scales outside [min_scale, max_scale]
    // are not rendered (the control API's limits of a render).
    static constexpr int max_pixels = max_render_pixels;
    static constexpr double min_scale = min_render_scale;
    static constexpr double max_scale = max_render_scale;
    static constexpr int max_dashes = 64;
    static constexpr double dash_budget = 320000.0; // dashes x (12 + pixels of width) per stroke

    // Makes the calls a drawing recorded. False (with *error) on a malformed one.
    bool replay(const Drawing &d, std::string *error);

private:
    void note(DrawOp op, std::initializer_list<double> operands);
    void reapply(); // a fresh Cairo context with the state so far
    void check();   // reapply() when the context has an error

    Drawing *record_ = nullptr;
    const char *why_not_ = nullptr; // null while rendering
    // The rest is Cairo's, unused in a host built without it (the browser's,
    // whose clang says so).
    [[maybe_unused]] double scale_ = 0.0;
    [[maybe_unused]] int width_px_ = 0, height_px_ = 0;
    [[maybe_unused]] _cairo_surface *surface_ = nullptr;
    [[maybe_unused]] _cairo *cr_ = nullptr;

    // What the context holds, kept so a fresh context can take it over.
    [[maybe_unused]] t_jrgba source_ = {0.0, 0.0, 0.0, 1.0};
    [[maybe_unused]] double line_width_ = 2.0; // Cairo's default
    [[maybe_unused]] double dashes_[max_dashes] = {};
    [[maybe_unused]] int dash_count_ = 0;
    [[maybe_unused]] double dash_offset_ = 0.0;
};

// Writes argb (as above) as a PNG file. False, with *error set, when it cannot (or without Cairo).
bool write_png(int width, int height, const std::vector<uint32_t> &argb, const std::string &path, std::string *error);

} // namespace zhost::detail

#endif // ZHOST_CANVAS_H
