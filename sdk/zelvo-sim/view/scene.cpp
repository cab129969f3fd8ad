// scene.cpp: laying out and drawing the patch.
#include "scene.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace zview {

namespace {

constexpr double sink_width = 48, sink_height = 14;
constexpr double sink_drop = 36; // from the bottom of a box to the sinks below it
constexpr double gap = 12;       // between boxes moved apart
constexpr double font_size = 7;

struct Colour {
    double r, g, b;
};
constexpr Colour patch_colour{0.93, 0.93, 0.92};
constexpr Colour port_colour{0.25, 0.25, 0.27};
constexpr Colour cord_colour{0.35, 0.35, 0.38};
constexpr Colour frame_colour{0.55, 0.55, 0.58};
constexpr Colour text_colour{0.1, 0.1, 0.12};
constexpr Colour selection_colour{0.2, 0.45, 0.9};

void set(cairo_t *cr, const Colour &c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

bool overlaps(const Rect &a, const Rect &b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// What a box covers with its ports.
Rect footprint(const Rect &r) { return {r.x, r.y - Scene::port_height, r.width, r.height + 2 * Scene::port_height}; }

int pixels(double units, double zoom) { return saturated_px(std::ceil(units * zoom)); }

// Text in a rectangle, left-aligned and clipped to it (patch units), in the
// font the frame chose once (choosing it is dear).
void label(cairo_t *cr, const Rect &r, const std::string &text) {
    cairo_save(cr);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_clip(cr);
    set(cr, text_colour);
    cairo_move_to(cr, r.x + 4, r.y + r.height / 2 + font_size * 0.35);
    cairo_show_text(cr, text.c_str());
    cairo_restore(cr);
}

void framed(cairo_t *cr, const Rect &r, double fill) {
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_set_source_rgb(cr, fill, fill, fill);
    cairo_fill_preserve(cr);
    set(cr, frame_colour);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

} // namespace

int saturated_px(double v) {
    constexpr double limit = 1 << 29;
    if (!(v > -limit)) return -static_cast<int>(limit); // NaN too
    return static_cast<int>(std::min(v, limit));
}

// ---------------------------------------------------------------------------
// The patch as it stands

void Scene::sync(const Patch &patch) {
    std::map<BoxHandle, ShownBox> before;
    for (ShownBox &b : boxes_) before[b.box] = std::move(b);
    boxes_.clear();
    for (const PatchBox &pb : patch.boxes) {
        const BoxHandle handle = pb.box;
        if (!host::live(handle)) continue;
        ShownBox b;
        if (auto it = before.find(handle); it != before.end()) b = std::move(it->second);
        b.name = pb.name;
        b.box = handle;
        b.cls = pb.cls;
        b.kind = host::kind_of_class(pb.cls);
        b.at = host::patching_rect(handle);
        b.inlets = host::inlets(handle);
        b.outlets = host::outlets(handle);
        if (b.kind == BoxKind::Message) b.text = host::attr_text(handle, "text");
        if (b.kind == BoxKind::Print) b.text = host::sink_last(host::print_sink(handle));
        boxes_.push_back(std::move(b));
    }
    sinks_.clear();
    for (const auto &[name, handle] : patch.sinks) sinks_.push_back({name, handle, {}, host::sink_last(handle)});

    cords_.clear();
    std::map<BoxHandle, size_t> box_index;
    std::map<SinkHandle, size_t> sink_index;
    for (size_t i = 0; i < boxes_.size(); ++i) box_index[boxes_[i].box] = i;
    for (size_t i = 0; i < sinks_.size(); ++i) sink_index[sinks_[i].sink] = i;
    for (const PatchCord &pc : patch.cords) {
        if (!box_index.count(pc.from)) continue;
        Cord c{box_index[pc.from], pc.outlet, std::nullopt, pc.inlet, std::nullopt};
        if (pc.to && box_index.count(pc.to)) c.to_box = box_index[pc.to];
        else if (pc.sink && sink_index.count(pc.sink)) c.to_sink = sink_index[pc.sink];
        else continue; // a sink the patch does not name (a print box's own)
        cords_.push_back(c);
    }
    lay_out();
}

// Boxes go where their patching_rect says; one that would cover a box laid
// out before it (ports included) moves down below it, until it covers none. A sink hangs below the
// first outlet corded to it; sinks with no cord line up below everything.
void Scene::lay_out() {
    for (size_t i = 0; i < boxes_.size(); ++i) {
        Rect &r = boxes_[i].at;
        if (!(r.width > 0) || !(r.height > 0)) r.width = r.height = 20;
        for (bool moved = true; moved;) {
            moved = false;
            for (size_t j = 0; j < i; ++j) {
                const Rect other = footprint(boxes_[j].at);
                if (overlaps(footprint(r), other)) {
                    r.y = other.y + other.height + Scene::port_height + gap;
                    moved = true;
                }
            }
        }
    }
    // A patch that reaches left of or above the origin moves as a whole, so
    // that every box can be seen and clicked.
    double min_x = 0, min_top = 0;
    for (const ShownBox &b : boxes_) {
        min_x = std::min(min_x, b.at.x);
        min_top = std::min(min_top, footprint(b.at).y);
    }
    for (ShownBox &b : boxes_) {
        if (min_x < 0) b.at.x += margin - min_x;
        if (min_top < 0) b.at.y += margin - min_top;
    }
    double bottom = margin, left = margin;
    for (const ShownBox &b : boxes_) bottom = std::max(bottom, b.at.y + b.at.height + port_height);
    std::vector<Rect> placed;
    auto put = [&](Rect r) {
        for (bool moved = true; moved;) {
            moved = false;
            for (const Rect &p : placed)
                if (overlaps(r, p)) {
                    r.x = p.x + p.width + gap / 2;
                    moved = true;
                }
            for (const ShownBox &b : boxes_)
                if (overlaps(r, footprint(b.at))) {
                    r.y = b.at.y + b.at.height + sink_drop;
                    moved = true;
                }
        }
        placed.push_back(r);
        return r;
    };
    std::vector<bool> done(sinks_.size(), false);
    for (const Cord &c : cords_) {
        if (!c.to_sink || done[*c.to_sink]) continue;
        const Rect port = port_rect({c.from, false, c.outlet});
        const ShownBox &b = boxes_[c.from];
        sinks_[*c.to_sink].at = put({port.x, b.at.y + b.at.height + sink_drop, sink_width, sink_height});
        done[*c.to_sink] = true;
    }
    double x = left;
    for (size_t i = 0; i < sinks_.size(); ++i) {
        if (done[i]) continue;
        sinks_[i].at = put({x, bottom + sink_drop, sink_width, sink_height});
        x = sinks_[i].at.x + sink_width + gap / 2;
    }
    right_ = bottom_ = 0;
    for (const ShownBox &b : boxes_) {
        right_ = std::max(right_, b.at.x + b.at.width);
        bottom_ = std::max(bottom_, b.at.y + b.at.height + port_height);
    }
    for (const ShownSink &s : sinks_) {
        right_ = std::max(right_, s.at.x + s.at.width);
        bottom_ = std::max(bottom_, s.at.y + s.at.height);
    }
}

std::optional<size_t> Scene::find(const std::string &name) const {
    for (size_t i = 0; i < boxes_.size(); ++i)
        if (boxes_[i].name == name) return i;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Painting

int Scene::refresh(double zoom) {
    int made = 0;
    for (ShownBox &b : boxes_) {
        if (b.kind != BoxKind::Module) continue;
        const bool resized = b.painted_size.width != b.at.width || b.painted_size.height != b.at.height;
        if (b.painted_zoom == zoom && !resized && !host::redraw_pending(b.box)) continue;
        b.picture = host::paint(b.box, b.at.width, b.at.height, zoom);
        b.picture_zoom = zoom;
        // The host paints a picture only so large: a box larger than that at
        // this zoom is painted whole at the zoom that fits, and shown enlarged.
        const int want_w = pixels(b.at.width, zoom), want_h = pixels(b.at.height, zoom);
        if (!b.picture.argb.empty() && (b.picture.width < want_w || b.picture.height < want_h)) {
            b.picture_zoom = zoom * std::min(static_cast<double>(b.picture.width) / want_w,
                                             static_cast<double>(b.picture.height) / want_h);
            b.picture = host::paint(b.box, b.at.width, b.at.height, b.picture_zoom);
        }
        b.painted_zoom = zoom;
        b.painted_size = b.at;
        ++made;
    }
    host::idle();
    return made;
}

void Scene::invalidate() {
    for (ShownBox &b : boxes_) b.painted_zoom = 0;
}

int Scene::origin_x_px(size_t i, double zoom) const { return saturated_px(std::round(boxes_[i].at.x * zoom)); }
int Scene::origin_y_px(size_t i, double zoom) const { return saturated_px(std::round(boxes_[i].at.y * zoom)); }

int Scene::width_px(double zoom) const { return pixels(right_ + margin, zoom); }
int Scene::height_px(double zoom) const { return pixels(bottom_ + margin, zoom); }

Rect Scene::port_rect(const Port &p) const {
    const ShownBox &b = boxes_[p.box];
    const int64_t n = p.inlet ? b.inlets : b.outlets;
    const double w = std::min(port_width, b.at.width / static_cast<double>(std::max<int64_t>(n, 1)));
    const double x =
        n > 1 ? b.at.x + static_cast<double>(p.index) * (b.at.width - w) / static_cast<double>(n - 1) : b.at.x;
    const double y = p.inlet ? b.at.y - port_height : b.at.y + b.at.height;
    return {x, y, w, port_height};
}

void Scene::draw(cairo_t *cr, double zoom, std::optional<size_t> selected) const {
    set(cr, patch_colour);
    cairo_paint(cr);
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, font_size);

    cairo_save(cr);
    cairo_scale(cr, zoom, zoom);
    // Cords first, so that nothing of a box is ever covered by one.
    set(cr, cord_colour);
    cairo_set_line_width(cr, std::max(1.0, zoom * 0.5) / zoom);
    for (const Cord &c : cords_) {
        const Rect from = port_rect({c.from, false, c.outlet});
        double tx = 0, ty = 0;
        if (c.to_box) {
            const Rect to = port_rect({*c.to_box, true, c.inlet});
            tx = to.x + to.width / 2;
            ty = to.y;
        } else {
            const Rect &s = sinks_[*c.to_sink].at;
            tx = s.x + s.width / 2;
            ty = s.y;
        }
        const double fx = from.x + from.width / 2, fy = from.y + from.height;
        const double bend = std::max(12.0, std::fabs(ty - fy) / 2);
        cairo_move_to(cr, fx, fy);
        cairo_curve_to(cr, fx, fy + bend, tx, ty - bend, tx, ty);
        cairo_stroke(cr);
    }
    for (const ShownSink &s : sinks_) {
        framed(cr, s.at, 1.0);
        label(cr, s.at, s.name + (s.last.empty() ? std::string() : ": " + s.last));
    }
    cairo_restore(cr);

    for (size_t i = 0; i < boxes_.size(); ++i) {
        const ShownBox &b = boxes_[i];
        cairo_save(cr);
        if (b.kind == BoxKind::Module && !b.picture.argb.empty()) {
            // The picture lands on whole pixels, unscaled: the very pixels the host rendered.
            auto *data = reinterpret_cast<unsigned char *>(const_cast<uint32_t *>(b.picture.argb.data()));
            cairo_surface_t *s = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, b.picture.width,
                                                                     b.picture.height, b.picture.width * 4);
            cairo_translate(cr, origin_x_px(i, zoom), origin_y_px(i, zoom));
            if (b.picture_zoom != zoom) cairo_scale(cr, zoom / b.picture_zoom, zoom / b.picture_zoom);
            cairo_set_source_surface(cr, s, 0, 0);
            cairo_paint(cr);
            cairo_surface_destroy(s);
        } else {
            cairo_scale(cr, zoom, zoom);
            if (b.kind == BoxKind::Message) {
                framed(cr, b.at, 0.86);
                label(cr, b.at, b.text);
            } else if (b.kind == BoxKind::Print) {
                framed(cr, b.at, 1.0);
                label(cr, b.at, b.text.empty() ? std::string("print") : b.text); // the last arrival
            } else {
                framed(cr, b.at, 0.7); // a box the host could not render
                label(cr, b.at, b.name);
            }
        }
        cairo_restore(cr);
    }

    cairo_save(cr);
    cairo_scale(cr, zoom, zoom);
    if (selected && *selected < boxes_.size()) {
        // Just outside the box, so that the box's own pixels stay its own.
        const Rect &r = boxes_[*selected].at;
        const double w = 1.0 / zoom * std::max(1.0, std::floor(zoom / 2));
        set(cr, selection_colour);
        cairo_set_line_width(cr, w);
        cairo_rectangle(cr, r.x - w / 2 - 1.0 / zoom, r.y - w / 2 - 1.0 / zoom, r.width + w + 2.0 / zoom,
                        r.height + w + 2.0 / zoom);
        cairo_stroke(cr);
    }
    set(cr, port_colour);
    for (size_t i = 0; i < boxes_.size(); ++i) {
        for (int64_t k = 0; k < boxes_[i].inlets; ++k) {
            const Rect p = port_rect({i, true, k});
            cairo_rectangle(cr, p.x, p.y, p.width, p.height);
        }
        for (int64_t k = 0; k < boxes_[i].outlets; ++k) {
            const Rect p = port_rect({i, false, k});
            cairo_rectangle(cr, p.x, p.y, p.width, p.height);
        }
    }
    cairo_fill(cr);
    cairo_restore(cr);
}

// ---------------------------------------------------------------------------
// Hit testing

std::optional<BoxPoint> Scene::box_at(double px, double py, double zoom) const {
    for (size_t i = boxes_.size(); i-- > 0;) {
        const int ox = origin_x_px(i, zoom), oy = origin_y_px(i, zoom);
        const int w = pixels(boxes_[i].at.width, zoom), h = pixels(boxes_[i].at.height, zoom);
        if (px >= ox && px < ox + w && py >= oy && py < oy + h) return BoxPoint{i, (px - ox) / zoom, (py - oy) / zoom};
    }
    return std::nullopt;
}

// A port is a small target: it is found within a unit of its tab.
Rect Scene::port_target(const Port &p) const {
    const Rect r = port_rect(p);
    return {r.x, r.y - 1, r.width, r.height + 2};
}

std::optional<Port> Scene::port_at(double px, double py, double zoom) const {
    const double x = (px + 0.5) / zoom, y = (py + 0.5) / zoom;
    for (size_t i = 0; i < boxes_.size(); ++i) {
        for (bool inlet : {true, false}) {
            const int64_t n = inlet ? boxes_[i].inlets : boxes_[i].outlets;
            for (int64_t k = 0; k < n; ++k) {
                const Rect r = port_target({i, inlet, k});
                if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return Port{i, inlet, k};
            }
        }
    }
    return std::nullopt;
}

} // namespace zview
