// canvas.cpp: drawing a box's paint calls with Cairo, or nothing at all.
#include "canvas.h"

#include <cmath>

#ifdef ZELVO_HAVE_CAIRO
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#endif

namespace zhost::detail {

#ifdef ZELVO_HAVE_CAIRO

// ---------------------------------------------------------------------------
// Taming the module's numbers
//
// Cairo stops drawing for good once a context has an error, and the cost of
// a stroke grows with its length. So non-finite values are dropped, and
// finite ones are clamped to device_limit pixels either side of the origin:
// far beyond any surface (at most max_pixels), near enough that a hostile
// path stays cheap.

namespace {

constexpr double device_limit = 65536.0;

bool finite(double v) { return std::isfinite(v); }

// Side of the surface in pixels for size units at scale: ceil, at least 1
// (NaN and negative sizes included), at most Canvas::max_pixels.
int side_pixels(double size, double scale) {
    const double px = std::ceil(size * scale);
    if (!(px >= 1.0)) return 1;
    if (px >= Canvas::max_pixels) return Canvas::max_pixels;
    return static_cast<int>(px);
}

double unit(double v) { return finite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

} // namespace

// ---------------------------------------------------------------------------
// Canvas

Canvas::Canvas(double width, double height, double scale, Drawing *record) : record_(record) {
    if (!(scale > 0.0)) {
        why_not_ = "no scale was asked for: the drawing is recorded only";
        return;
    }
    if (!(scale >= min_scale && scale <= max_scale)) {
        why_not_ = "the scale lies outside 1/1024 to 1024 pixels per unit";
        return;
    }
    scale_ = scale;
    width_px_ = side_pixels(width, scale);
    height_px_ = side_pixels(height, scale);
    // A new image surface is cleared to transparent.
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_px_, height_px_);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        why_not_ = "Cairo could not make the image surface";
        return;
    }
    reapply();
}

Canvas::~Canvas() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
}

bool Canvas::can_render() { return true; }
bool Canvas::rendering() const { return why_not_ == nullptr; }

std::string Canvas::why_not() const { return why_not_ ? why_not_ : ""; }

// Makes a fresh context on the surface and hands it the colour, width and
// dash so far. Used at the start and whenever Cairo reports an error, so the
// calls after a failed one still draw (the failed call's path is lost).
void Canvas::reapply() {
    if (cr_) cairo_destroy(cr_);
    cr_ = cairo_create(surface_);
    cairo_scale(cr_, scale_, scale_);
    cairo_set_source_rgba(cr_, source_.red, source_.green, source_.blue, source_.alpha);
    cairo_set_line_width(cr_, line_width_);
    cairo_set_dash(cr_, dash_count_ > 0 ? dashes_ : nullptr, dash_count_, dash_offset_);
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) why_not_ = "Cairo could not draw on the image surface";
}

// Every drawing call ends here: a context in error is replaced.
void Canvas::check() {
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) reapply();
}

void Canvas::set_source(const t_jrgba &c) {
    note(DrawOp::source, {c.red, c.green, c.blue, c.alpha});
    if (!rendering()) return;
    source_ = {unit(c.red), unit(c.green), unit(c.blue), unit(c.alpha)};
    cairo_set_source_rgba(cr_, source_.red, source_.green, source_.blue, source_.alpha);
    check();
}

void Canvas::set_line_width(double w) {
    note(DrawOp::line_width, {w});
    if (!rendering() || !finite(w)) return;
    line_width_ = std::clamp(w, 0.0, device_limit / scale_);
    cairo_set_line_width(cr_, line_width_);
    check();
}

// Cairo rejects negative and all-zero patterns; those, like a count <= 0 or
// a null array, turn dashing off.
void Canvas::set_dash(const double *dashes, int32_t count, double offset) {
    if (record_) {
        const int32_t n = dashes && count > 0 ? count : 0;
        auto &ops = record_->ops;
        ops.insert(ops.end(), {static_cast<double>(DrawOp::dash), offset, static_cast<double>(n)});
        ops.insert(ops.end(), dashes, dashes + n);
    }
    if (!rendering()) return;
    dash_count_ = 0;
    dash_offset_ = 0.0;
    if (dashes && count > 0) {
        const int n = std::min<int32_t>(count, max_dashes);
        bool usable = false;
        for (int i = 0; i < n; ++i) {
            const double d = dashes[i];
            if (!finite(d) || d < 0.0) {
                usable = false;
                break;
            }
            dashes_[i] = std::min(d, device_limit / scale_);
            usable = usable || dashes_[i] > 0.0;
        }
        if (usable) {
            dash_count_ = n;
            dash_offset_ = finite(offset) ? offset : 0.0;
        }
    }
    cairo_set_dash(cr_, dash_count_ > 0 ? dashes_ : nullptr, dash_count_, dash_offset_);
    check();
}

namespace {
double clamp_to(double v, double limit) { return std::clamp(v, -limit, limit); }
} // namespace

void Canvas::rectangle(double x, double y, double w, double h) {
    note(DrawOp::rectangle, {x, y, w, h});
    if (!rendering() || !finite(x) || !finite(y) || !finite(w) || !finite(h)) return;
    const double lim = device_limit / scale_;
    cairo_rectangle(cr_, clamp_to(x, lim), clamp_to(y, lim), clamp_to(w, lim), clamp_to(h, lim));
    check();
}

// The ellipse inscribed in the rectangle, as a closed sub-path of its own: a
// unit circle under a scale. An ellipse with (next to) no width or height
// adds nothing, since Cairo cannot invert a scale by zero.
void Canvas::ellipse(double x, double y, double w, double h) {
    note(DrawOp::ellipse, {x, y, w, h});
    if (!rendering() || !finite(x) || !finite(y) || !finite(w) || !finite(h)) return;
    const double lim = device_limit / scale_;
    const double rx = clamp_to(w, lim) * 0.5, ry = clamp_to(h, lim) * 0.5;
    if (std::fabs(rx * scale_) < 1e-6 || std::fabs(ry * scale_) < 1e-6) return;
    const double cx = clamp_to(x, lim) + rx, cy = clamp_to(y, lim) + ry;
    cairo_new_sub_path(cr_);
    cairo_save(cr_);
    cairo_translate(cr_, cx, cy);
    cairo_scale(cr_, rx, ry);
    cairo_arc(cr_, 0.0, 0.0, 1.0, 0.0, 2.0 * std::numbers::pi);
    cairo_restore(cr_);
    cairo_close_path(cr_);
    check();
}

void Canvas::move_to(double x, double y) {
    note(DrawOp::move_to, {x, y});
    if (!rendering() || !finite(x) || !finite(y)) return;
    const double lim = device_limit / scale_;
    cairo_move_to(cr_, clamp_to(x, lim), clamp_to(y, lim));
    check();
}

void Canvas::line_to(double x, double y) {
    note(DrawOp::line_to, {x, y});
    if (!rendering() || !finite(x) || !finite(y)) return;
    const double lim = device_limit / scale_;
    cairo_line_to(cr_, clamp_to(x, lim), clamp_to(y, lim));
    check();
}

void Canvas::curve_to(double x1, double y1, double x2, double y2, double x3, double y3) {
    note(DrawOp::curve_to, {x1, y1, x2, y2, x3, y3});
    if (!rendering()) return;
    if (!finite(x1) || !finite(y1) || !finite(x2) || !finite(y2) || !finite(x3) || !finite(y3)) return;
    const double lim = device_limit / scale_;
    cairo_curve_to(cr_, clamp_to(x1, lim), clamp_to(y1, lim), clamp_to(x2, lim), clamp_to(y2, lim), clamp_to(x3, lim),
                   clamp_to(y3, lim));
    check();
}

namespace {

// Length of the current path, flattened, in user units.
double path_length(cairo_t *cr) {
    cairo_path_t *path = cairo_copy_path_flat(cr);
    double length = 0.0, x = 0.0, y = 0.0, x0 = 0.0, y0 = 0.0;
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t *d = &path->data[i];
        if (d->header.type == CAIRO_PATH_MOVE_TO) {
            x = x0 = d[1].point.x;
            y = y0 = d[1].point.y;
        } else if (d->header.type == CAIRO_PATH_LINE_TO) {
            length += std::hypot(d[1].point.x - x, d[1].point.y - y);
            x = d[1].point.x;
            y = d[1].point.y;
        } else if (d->header.type == CAIRO_PATH_CLOSE_PATH) {
            length += std::hypot(x0 - x, y0 - y);
            x = x0;
            y = y0;
        }
    }
    cairo_path_destroy(path);
    return length;
}

} // namespace

// Cairo builds and rasterizes every single dash, each for about the rows its
// width covers, so a long path with fine, wide dashes can take seconds.
// Measured: some 1.8 us per dash plus 0.15 us per pixel of width, up to the
// surface's diagonal. Past dash_budget (some 50 ms) the stroke is drawn solid
// with the colour's alpha scaled by the pattern's share of ink, which is what
// such a pattern looks like anyway.
void Canvas::stroke() {
    note(DrawOp::stroke, {});
    if (!rendering()) return;
    if (dash_count_ > 0) {
        double on = 0.0, period = 0.0;
        for (int i = 0; i < dash_count_; ++i) {
            period += dashes_[i];
            if (i % 2 == 0) on += dashes_[i];
        }
        const double ink = dash_count_ % 2 ? 0.5 : on / period; // an odd pattern repeats with roles swapped
        const double width_px = std::min(line_width_ * scale_, std::hypot(width_px_, height_px_));
        const double dashes = path_length(cr_) / period;
        if (dashes * (12.0 + width_px) > dash_budget) {
            cairo_set_dash(cr_, nullptr, 0, 0.0);
            cairo_set_source_rgba(cr_, source_.red, source_.green, source_.blue, source_.alpha * ink);
            cairo_stroke(cr_);
            cairo_set_source_rgba(cr_, source_.red, source_.green, source_.blue, source_.alpha);
            cairo_set_dash(cr_, dashes_, dash_count_, dash_offset_);
            check();
            return;
        }
    }
    cairo_stroke(cr_);
    check();
}

void Canvas::fill() {
    note(DrawOp::fill, {});
    if (!rendering()) return;
    cairo_fill(cr_);
    check();
}

int Canvas::pixel_width() const { return rendering() ? width_px_ : 0; }
int Canvas::pixel_height() const { return rendering() ? height_px_ : 0; }

std::vector<uint32_t> Canvas::pixels() const {
    if (!rendering()) return {};
    cairo_surface_flush(surface_);
    const unsigned char *data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    std::vector<uint32_t> out(static_cast<size_t>(width_px_) * static_cast<size_t>(height_px_));
    for (int y = 0; y < height_px_; ++y) {
        const auto *row = reinterpret_cast<const uint32_t *>(data + static_cast<size_t>(y) * stride);
        std::copy(row, row + width_px_, out.begin() + static_cast<ptrdiff_t>(y) * width_px_);
    }
    return out;
}

// ---------------------------------------------------------------------------
// PNG

bool write_png(int width, int height, const std::vector<uint32_t> &argb, const std::string &path, std::string *error) {
    auto fail = [&](const std::string &why) {
        if (error) *error = why;
        return false;
    };
    if (width <= 0 || height <= 0)
        return fail("cannot write a " + std::to_string(width) + " x " + std::to_string(height) + " picture");
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) != argb.size())
        return fail("the picture has " + std::to_string(argb.size()) + " pixels, not " + std::to_string(width) + " x " +
                    std::to_string(height));
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (stride != width * 4) return fail("a picture " + std::to_string(width) + " pixels wide is too wide");
    // Cairo only reads the pixels while it writes them out.
    auto *data = reinterpret_cast<unsigned char *>(const_cast<uint32_t *>(argb.data()));
    cairo_surface_t *surface = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, width, height, stride);
    cairo_status_t status = cairo_surface_status(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) return fail("cannot write \"" + path + "\": " + cairo_status_to_string(status));
    return true;
}

#else // without Cairo: the drawing lives only in the host's trace

Canvas::Canvas(double, double, double, Drawing *record)
    : record_(record), why_not_("this host was built without Cairo") {}
Canvas::~Canvas() = default;
bool Canvas::can_render() { return false; }
bool Canvas::rendering() const { return false; }
std::string Canvas::why_not() const { return why_not_; }
void Canvas::reapply() {}
void Canvas::check() {}
void Canvas::set_source(const t_jrgba &c) { note(DrawOp::source, {c.red, c.green, c.blue, c.alpha}); }
void Canvas::set_line_width(double w) { note(DrawOp::line_width, {w}); }
void Canvas::set_dash(const double *dashes, int32_t count, double offset) {
    if (!record_) return;
    const int32_t n = dashes && count > 0 ? count : 0;
    auto &ops = record_->ops;
    ops.insert(ops.end(), {static_cast<double>(DrawOp::dash), offset, static_cast<double>(n)});
    ops.insert(ops.end(), dashes, dashes + n);
}
void Canvas::rectangle(double x, double y, double w, double h) { note(DrawOp::rectangle, {x, y, w, h}); }
void Canvas::ellipse(double x, double y, double w, double h) { note(DrawOp::ellipse, {x, y, w, h}); }
void Canvas::move_to(double x, double y) { note(DrawOp::move_to, {x, y}); }
void Canvas::line_to(double x, double y) { note(DrawOp::line_to, {x, y}); }
void Canvas::curve_to(double x1, double y1, double x2, double y2, double x3, double y3) {
    note(DrawOp::curve_to, {x1, y1, x2, y2, x3, y3});
}
void Canvas::stroke() { note(DrawOp::stroke, {}); }
void Canvas::fill() { note(DrawOp::fill, {}); }
int Canvas::pixel_width() const { return 0; }
int Canvas::pixel_height() const { return 0; }
std::vector<uint32_t> Canvas::pixels() const { return {}; }

bool write_png(int, int, const std::vector<uint32_t> &, const std::string &, std::string *error) {
    if (error) *error = "this host was built without Cairo";
    return false;
}

#endif

// ---------------------------------------------------------------------------
// The drawing record

void Canvas::note(DrawOp op, std::initializer_list<double> operands) {
    if (!record_) return;
    record_->ops.push_back(static_cast<double>(op));
    record_->ops.insert(record_->ops.end(), operands);
}

bool Canvas::replay(const Drawing &d, std::string *error) {
    const std::vector<double> &v = d.ops;
    size_t i = 0;
    auto take = [&](size_t n) -> const double * {
        if (v.size() - i < n) return nullptr;
        const double *p = v.data() + i;
        i += n;
        return p;
    };
    while (i < v.size()) {
        const double code = v[i++];
        const double *a = nullptr;
        switch (static_cast<DrawOp>(static_cast<int>(code))) {
        case DrawOp::source:
            if ((a = take(4))) set_source(t_jrgba{a[0], a[1], a[2], a[3]});
            break;
        case DrawOp::line_width:
            if ((a = take(1))) set_line_width(a[0]);
            break;
        case DrawOp::dash: {
            const double *head = take(2);
            if (!head || !(head[1] >= 0 && head[1] == std::floor(head[1]))) break;
            a = take(static_cast<size_t>(head[1]));
            if (a) set_dash(head[1] > 0 ? a : nullptr, static_cast<int32_t>(head[1]), head[0]);
            break;
        }
        case DrawOp::rectangle:
            if ((a = take(4))) rectangle(a[0], a[1], a[2], a[3]);
            break;
        case DrawOp::ellipse:
            if ((a = take(4))) ellipse(a[0], a[1], a[2], a[3]);
            break;
        case DrawOp::move_to:
            if ((a = take(2))) move_to(a[0], a[1]);
            break;
        case DrawOp::line_to:
            if ((a = take(2))) line_to(a[0], a[1]);
            break;
        case DrawOp::curve_to:
            if ((a = take(6))) curve_to(a[0], a[1], a[2], a[3], a[4], a[5]);
            break;
        case DrawOp::stroke:
            a = v.data();
            stroke();
            break;
        case DrawOp::fill:
            a = v.data();
            fill();
            break;
        }
        if (!a) {
            if (error) *error = "call " + std::to_string(static_cast<int>(code)) + " is unknown or cut short";
            return false;
        }
    }
    return true;
}

} // namespace zhost::detail
