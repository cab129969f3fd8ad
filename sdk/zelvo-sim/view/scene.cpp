// scene.cpp: laying out and drawing the patch.
#include <cairo.h>

#include "scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <unordered_set>

namespace zview {

namespace layout = zhost::layout;

namespace {

// All of these sizes are in patch units, so on the screen they grow with the zoom.
constexpr double sink_width = 48, sink_height = 14;
constexpr double sink_drop = 36; // from the bottom of a box to the sinks below it
constexpr double gap = 12;       // between boxes moved apart
constexpr layout::Rgb selection_colour{0.2, 0.45, 0.9};

t_rect tr(const Rect &r) { return {r.x, r.y, r.width, r.height}; }
Rect rc(const t_rect &r) { return {r.x, r.y, r.width, r.height}; }

// The comparisons are strict, so rectangles that only touch do not overlap: spans 0 to 20 and 20
// to 40 are apart. The loops that move boxes aside rely on this to come to rest.
bool overlaps(const Rect &a, const Rect &b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// What a box covers with its ports.
Rect footprint(const Rect &r) { return rc(layout::footprint(tr(r))); }

// Rounds up, so a box that covers part of a pixel gets the whole of it: 10.25 units at zoom 2 is
// 20.5, hence 21 pixels.
int pixels(double units, double zoom) { return saturated_px(std::ceil(units * zoom)); }

bool same(const Rect &a, const Rect &b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

} // namespace

// ---------------------------------------------------------------------------
// The grid

template <class F> void BoxGrid::cells_of(const Rect &r, F &&f) {
    // Cells are counted in 32 bits each way; a box far out shares the edge cells.
    const auto index = [](double v) {
        // The clamp comes before the cast, because casting a double that does not fit the integer
        // type is undefined.
        return static_cast<int64_t>(std::clamp(std::floor(v / cell), -2147483647.0, 2147483647.0));
    };
    // Both end cells are included, so a rectangle ending exactly on a cell's edge is also kept in
    // the next cell.
    const int64_t x0 = index(r.x), x1 = index(r.x + r.width), y0 = index(r.y), y1 = index(r.y + r.height);
    // A rectangle over very many cells (a box thousands of units wide) is
    // kept in its corner cells and those between, at most 64 a side.
    const int64_t step_x = std::max<int64_t>(1, (x1 - x0) / 64), step_y = std::max<int64_t>(1, (y1 - y0) / 64);
    // The step is cut short at x1, so the last column is visited whatever the step. With x0 = 0
    // and x1 = 200 the step is 3 and the columns are 0, 3, ... 198, 200. The test for the end
    // comes after the visit, so a rectangle within one cell still yields that cell.
    for (int64_t x = x0;; x = std::min(x + step_x, x1)) {
        for (int64_t y = y0;; y = std::min(y + step_y, y1)) {
            // Column in the upper half, row in the lower. The casts to 32 unsigned bits keep a
            // negative row from spreading its sign over the column: row -1 becomes 0xFFFFFFFF and
            // stays in its half.
            f((static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) | static_cast<uint32_t>(y));
            if (y == y1) break;
        }
        if (x == x1) break;
    }
}

// Boxes are filed by their position in boxes_, not by handle, so an entry is good only while that
// position holds the same box at the same place.
void BoxGrid::add(size_t box, const Rect &r) {
    cells_of(r, [&](uint64_t key) { cells_[key].push_back(box); });
}

// Needs the very rectangle that was given to add, since the cells are worked out again from it;
// another one would leave stale entries behind. Emptied cells are erased so that the map does not
// grow as boxes move about.
void BoxGrid::remove(size_t box, const Rect &r) {
    cells_of(r, [&](uint64_t key) {
        const auto it = cells_.find(key);
        if (it == cells_.end()) return;
        auto &v = it->second;
        v.erase(std::remove(v.begin(), v.end(), box), v.end());
        if (v.empty()) cells_.erase(it);
    });
}

// Gives candidates only: boxes that share a cell with r, which the caller must still test for
// overlap. The result is ascending and free of duplicates, though a box sits in several cells;
// drawing and box_at depend on that order.
std::vector<size_t> BoxGrid::near(const Rect &r) const {
    std::vector<size_t> out;
    cells_of(r, [&](uint64_t key) {
        const auto it = cells_.find(key);
        if (it != cells_.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    });
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The limit of 2^29 leaves room to add two results, such as an origin and a width in box_at,
// without overflowing an int.
int saturated_px(double v) {
    constexpr double limit = 1 << 29;
    if (!(v > -limit)) return -static_cast<int>(limit); // NaN too
    return static_cast<int>(std::min(v, limit));
}

// ---------------------------------------------------------------------------
// The patch as it stands

void Scene::sync(const Patch &patch) {
    // The old boxes are kept by handle, so that one still in the patch carries over its picture,
    // its layout and what it was painted at, and need not be painted again. Their order is kept
    // apart, because the grid knows boxes by position.
    std::map<BoxHandle, ShownBox> before;
    std::vector<BoxHandle> old_order;
    for (ShownBox &b : boxes_) {
        old_order.push_back(b.box);
        before[b.box] = std::move(b);
    }
    // Where each old box was laid out, by its old position: the grid was filled with exactly these
    // pairs and can only be emptied with them.
    std::vector<Rect> old_laid;
    for (const BoxHandle h : old_order) old_laid.push_back(before[h].laid);
    boxes_.clear();
    // SIZE_MAX stands for no change at all.
    size_t first_changed = SIZE_MAX;
    for (const PatchBox &pb : patch.boxes) {
        const BoxHandle handle = pb.box;
        // A box that is gone takes no position, so those after it move up by one and count as
        // changed below.
        if (!host::live(handle)) continue;
        ShownBox b;
        const auto it = before.find(handle);
        const bool known = it != before.end();
        if (known) b = std::move(it->second);
        b.name = pb.name;
        b.box = handle;
        b.cls = pb.cls;
        b.kind = host::kind_of_class(pb.cls);
        Rect r = host::patching_rect(handle);
        // Written as a negated test so that NaN falls back to the default size as well as zero and
        // negative sizes. Both sides are replaced even if only one is bad.
        if (!(r.width > 0) || !(r.height > 0))
            r.width = layout::default_box_width, r.height = layout::default_box_height;
        const size_t i = boxes_.size();
        // A box is unchanged only if it is known, holds its old position and has the same
        // patching_rect. With A, B, C before and B deleted, C arrives at position 1, where B was,
        // so layout starts again from 1. This must run before b.from is overwritten.
        if (first_changed == SIZE_MAX &&
            (!known || i >= old_order.size() || old_order[i] != handle || !same(r, b.from)))
            first_changed = i;
        b.from = r;
        b.inlets = host::inlets(handle);
        b.outlets = host::outlets(handle);
        if (b.kind == BoxKind::Message) b.text = host::attr_text(handle, "text");
        if (b.kind == BoxKind::Print) b.text = host::sink_last(host::print_sink(handle));
        boxes_.push_back(std::move(b));
    }
    // Catches boxes lost from the end, which the loop cannot notice: A, B, C becoming A, B gives
    // 2, so that C still leaves the grid.
    if (first_changed == SIZE_MAX && boxes_.size() != old_order.size()) first_changed = boxes_.size();
    // The grid loses the boxes from the first changed one on, as they were.
    if (first_changed != SIZE_MAX)
        for (size_t i = first_changed; i < old_laid.size(); ++i) grid_.remove(i, footprint(old_laid[i]));
    // If two boxes share a name, the later one is found.
    by_name_.clear();
    for (size_t i = 0; i < boxes_.size(); ++i) by_name_[boxes_[i].name] = i;

    sinks_.clear();
    for (const auto &[name, handle] : patch.sinks) sinks_.push_back({name, handle, {}, host::sink_last(handle)});

    // Cords refer to boxes and sinks by position, so they are rebuilt whenever the positions may
    // have changed.
    cords_.clear();
    std::unordered_map<BoxHandle, size_t> box_index;
    std::unordered_map<SinkHandle, size_t> sink_index;
    for (size_t i = 0; i < boxes_.size(); ++i) box_index[boxes_[i].box] = i;
    for (size_t i = 0; i < sinks_.size(); ++i) sink_index[sinks_[i].sink] = i;
    for (const PatchCord &pc : patch.cords) {
        const auto from = box_index.find(pc.from);
        if (from == box_index.end()) continue;
        Cord c{from->second, pc.outlet, std::nullopt, pc.inlet, std::nullopt};
        // Each cord kept has exactly one of to_box and to_sink set; cord_ends reads to_sink
        // unchecked when to_box is empty.
        if (const auto to = box_index.find(pc.to); pc.to && to != box_index.end()) c.to_box = to->second;
        else if (const auto s = sink_index.find(pc.sink); pc.sink && s != sink_index.end()) c.to_sink = s->second;
        else continue; // a sink the patch does not name (a print box's own)
        cords_.push_back(c);
    }
    // With SIZE_MAX no box is laid out anew, but the shift, the extent and the sinks are still
    // worked out.
    lay_out(first_changed);
}

// Boxes go where their patching_rect says; one that would cover a box laid
// out before it (ports included) moves down below it, until it covers none.
// Only the boxes from the first one that changed on are laid out anew: a box
// gives way to those before it only. A sink hangs below the first outlet
// corded to it; sinks with no cord line up below everything.
void Scene::lay_out(size_t first_changed) {
    for (size_t i = first_changed; i < boxes_.size(); ++i) {
        Rect &r = boxes_[i].laid;
        // Starts from the patching_rect rather than the last place, so a box that was pushed down
        // goes back once the way is clear.
        r = boxes_[i].from;
        for (bool moved = true; moved;) {
            moved = false;
            // The candidates are those for the place at the start of the pass. After any move
            // another pass looks them up afresh, and since moves only go down, the search ends.
            for (const size_t j : grid_.near(footprint(r))) {
                if (j >= i) continue;
                const Rect other = footprint(boxes_[j].laid);
                if (overlaps(footprint(r), other)) {
                    // port_height makes room for this box's own inlets, so the gap is left between
                    // the two footprints: if the other ends at 100, this box starts at 112 plus
                    // port_height.
                    r.y = other.y + other.height + Scene::port_height + gap;
                    moved = true;
                }
            }
        }
        grid_.add(i, footprint(r));
    }
    // A patch that reaches left of or above the origin moves as a whole, so
    // that every box can be seen and clicked.
    double min_x = 0, min_top = 0;
    // The extent is measured again from zero, so the canvas can shrink as well as grow.
    right_ = bottom_ = 0;
    for (const ShownBox &b : boxes_) {
        min_x = std::min(min_x, b.laid.x);
        min_top = std::min(min_top, footprint(b.laid).y);
    }
    // With the leftmost box at -30 the shift is margin + 30, which puts that box at margin. The
    // vertical shift measures from the footprint, so that the inlets are in view too.
    shift_x_ = min_x < 0 ? margin - min_x : 0;
    shift_y_ = min_top < 0 ? margin - min_top : 0;
    // Every box gets its place again, not just those laid out anew, because the shift applies to
    // all of them and may have changed.
    for (ShownBox &b : boxes_) {
        b.at = shown(b.laid);
        right_ = std::max(right_, b.at.x + b.at.width);
        bottom_ = std::max(bottom_, b.at.y + b.at.height + port_height);
    }
    // Comes last, as sinks are placed from the boxes' shown places and need the shift and bottom_.
    lay_out_sinks();
}

void Scene::lay_out_sinks() {
    // The bottom of the boxes alone, taken before any sink extends it, so that sinks without a
    // cord share one row.
    double bottom = std::max(margin, bottom_);
    std::vector<Rect> placed;
    // Finds a free place for a sink: it moves right past another sink but down below a box, and
    // starts over after any move until it meets neither.
    auto put = [&](Rect r) {
        for (bool moved = true; moved;) {
            moved = false;
            for (const Rect &p : placed)
                if (overlaps(r, p)) {
                    r.x = p.x + p.width + gap / 2;
                    moved = true;
                }
            // Sinks are placed in shown coordinates while the grid holds unshifted ones, so the
            // shift is taken off for the lookup only.
            const Rect laid{r.x - shift_x_, r.y - shift_y_, r.width, r.height};
            for (const size_t j : grid_.near(laid)) {
                const Rect &b = boxes_[j].at;
                if (overlaps(r, footprint(b))) {
                    r.y = b.y + b.height + sink_drop;
                    moved = true;
                }
            }
        }
        placed.push_back(r);
        return r;
    };
    std::vector<bool> done(sinks_.size(), false);
    for (const Cord &c : cords_) {
        // Only the first cord to a sink decides where it hangs; later ones just lead there.
        if (!c.to_sink || done[*c.to_sink]) continue;
        const Rect port = port_rect({c.from, false, c.outlet});
        const ShownBox &b = boxes_[c.from];
        sinks_[*c.to_sink].at = put({port.x, b.at.y + b.at.height + sink_drop, sink_width, sink_height});
        done[*c.to_sink] = true;
    }
    double x = margin;
    for (size_t i = 0; i < sinks_.size(); ++i) {
        if (done[i]) continue;
        sinks_[i].at = put({x, bottom + sink_drop, sink_width, sink_height});
        // Continues from where the sink really landed, as put may have moved it. With nothing in
        // the way sinks stand 54 units apart: 48 of width and half the gap of 12.
        x = sinks_[i].at.x + sink_width + gap / 2;
    }
    for (const ShownSink &s : sinks_) {
        right_ = std::max(right_, s.at.x + s.at.width);
        bottom_ = std::max(bottom_, s.at.y + s.at.height);
    }
}

// Applies the rule of lay_out to a rectangle that is not in the scene and records nothing. Takes
// and returns shown coordinates. The boxes whose positions are in ignoring are no obstacle.
Rect Scene::free_place(Rect r, const std::vector<size_t> &ignoring) const {
    Rect laid{r.x - shift_x_, r.y - shift_y_, r.width, r.height};
    for (bool moved = true; moved;) {
        moved = false;
        for (const size_t j : grid_.near(footprint(laid))) {
            if (std::find(ignoring.begin(), ignoring.end(), j) != ignoring.end()) continue;
            const Rect other = footprint(boxes_[j].laid);
            if (overlaps(footprint(laid), other)) {
                laid.y = other.y + other.height + Scene::port_height + gap;
                moved = true;
            }
        }
    }
    return shown(laid);
}

// Refreshes the texts that change while the patch plays, without a new layout. False means the
// layout no longer fits the host: a box is gone, its ports changed in number or a module's
// rectangle changed. The texts may then be only partly refreshed.
bool Scene::update_shown() {
    for (ShownBox &b : boxes_) {
        if (!host::live(b.box) || host::inlets(b.box) != b.inlets || host::outlets(b.box) != b.outlets) return false;
        if (b.kind == BoxKind::Print) b.text = host::sink_last(host::print_sink(b.box));
        else if (b.kind == BoxKind::Module && host::redraw_pending(b.box)) {
            const Rect r = host::patching_rect(b.box);
            // An unusable size is passed over, because sync puts the default size in from;
            // comparing the two would report a change every time.
            if (!same(r, b.from) && r.width > 0 && r.height > 0) return false;
        }
    }
    for (ShownSink &s : sinks_) s.last = host::sink_last(s.sink);
    return true;
}

std::optional<size_t> Scene::find(const std::string &name) const {
    const auto it = by_name_.find(name);
    if (it == by_name_.end()) return std::nullopt;
    return it->second;
}

// Tests the boxes' bodies without their ports, in shown coordinates. Callers that care about ports
// widen r themselves.
std::vector<size_t> Scene::boxes_in(const Rect &r) const {
    std::vector<size_t> out;
    for (const size_t i :
         grid_.near({r.x - shift_x_, r.y - shift_y_ - port_height, r.width, r.height + 2 * port_height}))
        if (i < boxes_.size() && overlaps(boxes_[i].at, r)) out.push_back(i);
    return out;
}

// ---------------------------------------------------------------------------
// Painting

int Scene::refresh(double zoom, const std::optional<Rect> &region) {
    // Counts the boxes painted, which is what the method returns.
    int made = 0;
    std::vector<bool> shown;
    if (region) {
        shown.assign(boxes_.size(), false);
        for (const size_t i : boxes_in(*region)) shown[i] = true;
    }
    for (size_t i = 0; i < boxes_.size(); ++i) {
        ShownBox &b = boxes_[i];
        if (b.kind != BoxKind::Module) continue;
        // Only size matters here: a box that merely moved keeps its picture, which does not depend
        // on its place.
        const bool resized = b.painted_size.width != b.at.width || b.painted_size.height != b.at.height;
        const bool asked = host::redraw_pending(b.box);
        if (b.painted_zoom == zoom && !resized && !asked) continue;
        // Zero matches no zoom in use, so the box stays due for painting even if the host's
        // request is no longer pending when it comes into view.
        if (region && !shown[i]) {
            if (asked) b.painted_zoom = 0; // painted when it is shown
            continue;
        }
        b.picture = host::paint(b.box, b.at.width, b.at.height, zoom);
        b.picture_zoom = zoom;
        // The host paints a picture only so large: a box larger than that at
        // this zoom is painted whole at the zoom that fits, and shown enlarged.
        const int want_w = pixels(b.at.width, zoom), want_h = pixels(b.at.height, zoom);
        if (!b.picture.argb.empty() && (b.picture.width < want_w || b.picture.height < want_h)) {
            // The tighter side decides. If 8000 by 1000 pixels are wanted at zoom 4 and 4000 by
            // 1000 come back, the ratio is 0.5, the box is painted at zoom 2, and draw_box
            // enlarges it twofold.
            b.picture_zoom = zoom * std::min(static_cast<double>(b.picture.width) / want_w,
                                             static_cast<double>(b.picture.height) / want_h);
            b.picture = host::paint(b.box, b.at.width, b.at.height, b.picture_zoom);
        }
        // Records the zoom asked for, not the reduced one; otherwise an oversized box would look
        // out of date at every refresh.
        b.painted_zoom = zoom;
        b.painted_size = b.at;
        ++made;
    }
    host::idle();
    return made;
}

// Leaves the pictures in place, so draw has something to show until the next refresh replaces
// them.
void Scene::invalidate() {
    for (ShownBox &b : boxes_) b.painted_zoom = 0;
}

// Drawing and box_at both take a box's origin from here, so a click falls on the same pixel of the
// box as was drawn there.
int Scene::origin_x_px(size_t i, double zoom) const { return saturated_px(std::round(boxes_[i].at.x * zoom)); }
int Scene::origin_y_px(size_t i, double zoom) const { return saturated_px(std::round(boxes_[i].at.y * zoom)); }

int Scene::width_px(double zoom) const { return pixels(right_ + margin, zoom); }
int Scene::height_px(double zoom) const { return pixels(bottom_ + margin, zoom); }

Rect Scene::port_rect(const Port &p) const {
    const ShownBox &b = boxes_[p.box];
    return rc(layout::port_rect(tr(b.at), p.inlet, p.index, p.inlet ? b.inlets : b.outlets));
}

// In shown patch units. A cord to a sink ends at the middle of its top edge: a sink at x = 100, 48
// wide, is met at 124.
std::pair<t_pt, t_pt> Scene::cord_ends(const Cord &c) const {
    const ShownBox &f = boxes_[c.from];
    const t_pt a = layout::outlet_point(tr(f.at), c.outlet, f.outlets);
    if (c.to_box) return {a, layout::inlet_point(tr(boxes_[*c.to_box].at), c.inlet, boxes_[*c.to_box].inlets)};
    const Rect &s = sinks_[*c.to_sink].at;
    return {a, {s.x + s.width / 2, s.y}};
}

// Has no width when the cord is vertical and no height when it is horizontal, so callers pad it
// before testing.
Rect Scene::cord_bounds(const Cord &c) const {
    const auto [a, b] = cord_ends(c);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(a.x - b.x), std::fabs(a.y - b.y)};
}

// Draws what meets the context's clip: GTK clips each frame to the part of
// the canvas on the screen, so a frame costs what it shows.
void Scene::draw(cairo_t *cr, double zoom, const Marks &marks) const {
    layout::set_colour(cr, layout::background);
    cairo_paint(cr);
    layout::choose_font(cr);
    double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    // The clip comes in pixels and is turned into patch units with one unit to spare on each side:
    // pixels 200 to 600 at zoom 2 become 99 to 301.
    const Rect clip{cx0 / zoom - 1, cy0 / zoom - 1, (cx1 - cx0) / zoom + 2, (cy1 - cy0) / zoom + 2};
    // boxes_in ignores ports, so the area is widened by their height; a box just outside the clip
    // may still have its ports inside.
    const Rect near{clip.x - port_height, clip.y - port_height, clip.width + 2 * port_height,
                    clip.height + 2 * port_height};
    const std::vector<size_t> shown = boxes_in(near);

    cairo_save(cr);
    cairo_scale(cr, zoom, zoom);
    for (const ShownSink &s : sinks_) {
        if (!overlaps(s.at, clip)) continue;
        layout::draw_framed(cr, tr(s.at), layout::print_fill);
        layout::draw_label(cr, tr(s.at), s.name + (s.last.empty() ? std::string() : ": " + s.last));
    }
    cairo_restore(cr);

    // Drawn without the zoom scale in force, because draw_box sets its own and places pictures in
    // whole pixels.
    for (const size_t i : shown) draw_box(cr, i, zoom);

    cairo_save(cr);
    cairo_scale(cr, zoom, zoom);
    layout::set_colour(cr, layout::port_colour);
    for (const size_t i : shown) layout::add_ports(cr, tr(boxes_[i].at), boxes_[i].inlets, boxes_[i].outlets);
    cairo_fill(cr);
    // Cords above the boxes, so that no box hides where a cord goes.
    const double line = std::max(layout::cord_width, 1 / zoom);
    // The line is at least one pixel wide at any zoom, as 1 / zoom units make one pixel.
    draw_cords(cr, line, clip, marks.selected_cord);
    draw_marks(cr, zoom, line, marks, shown);
    cairo_restore(cr);
}

// A module's box is the picture the host rendered; the host's own boxes
// are drawn here.
void Scene::draw_box(cairo_t *cr, size_t i, double zoom) const {
    const ShownBox &b = boxes_[i];
    cairo_save(cr);
    if (b.kind == BoxKind::Module && !b.picture.argb.empty()) {
        // The picture lands on whole pixels, unscaled: the very pixels the host rendered.
        auto *data = reinterpret_cast<unsigned char *>(const_cast<uint32_t *>(b.picture.argb.data()));
        // The surface borrows the picture's memory without a copy and is only read from, so the
        // picture must stay put while it is in use. A row is width * 4 bytes, one 32-bit value per
        // pixel with no padding.
        cairo_surface_t *s = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, b.picture.width,
                                                                 b.picture.height, b.picture.width * 4);
        cairo_translate(cr, origin_x_px(i, zoom), origin_y_px(i, zoom));
        // Scaling after the translation keeps the origin on its whole pixel. This also stretches a
        // picture left from another zoom until refresh paints a new one.
        if (b.picture_zoom != zoom) cairo_scale(cr, zoom / b.picture_zoom, zoom / b.picture_zoom);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_paint(cr);
        // Gives up this function's reference; the context holds its own until the cairo_restore
        // below.
        cairo_surface_destroy(s);
    } else {
        cairo_scale(cr, zoom, zoom);
        if (b.kind == BoxKind::Message) layout::draw_message_box(cr, tr(b.at), b.text);
        else if (b.kind == BoxKind::Print) layout::draw_print_box(cr, tr(b.at), b.cls, b.text);
        else {
            layout::draw_framed(cr, tr(b.at), {0.7, 0.7, 0.7}); // a box the host could not render
            layout::draw_label(cr, tr(b.at), b.name);
        }
    }
    cairo_restore(cr);
}

// The cords that meet the clip, but the selected one, which draw_marks draws.
void Scene::draw_cords(cairo_t *cr, double line, const Rect &clip, std::optional<size_t> selected) const {
    layout::set_colour(cr, layout::cord_colour);
    cairo_set_line_width(cr, line);
    for (size_t k = 0; k < cords_.size(); ++k) {
        const Cord &c = cords_[k];
        const Rect bounds = cord_bounds(c);
        // With nothing selected, comparing k to the empty optional is false, so no cord is
        // skipped. The padding of one unit lets straight vertical and horizontal cords, whose
        // bounds are flat, meet the clip.
        if (k == selected || !overlaps({bounds.x - 1, bounds.y - 1, bounds.width + 2, bounds.height + 2}, clip))
            continue;
        const auto [a, b] = cord_ends(c);
        layout::add_cord(cr, a, b);
    }
    cairo_stroke(cr);
}

// The selection, the cord being drawn, the marquee, the ghosts of a drag
// and the boxes' names, in patch units.
void Scene::draw_marks(cairo_t *cr, double zoom, double line, const Marks &marks,
                       const std::vector<size_t> &shown) const {
    layout::set_colour(cr, selection_colour);
    // The selection is kept by position by the caller, so it is checked against the cords there
    // are now.
    if (marks.selected_cord && *marks.selected_cord < cords_.size()) {
        const auto [a, b] = cord_ends(cords_[*marks.selected_cord]);
        cairo_set_line_width(cr, 2 * line);
        layout::add_cord(cr, a, b);
        cairo_stroke(cr);
    }
    if (marks.rubber) {
        // The cord starts at the bottom middle of the first rectangle; of the second only the
        // corner is used, as the loose end.
        const Rect &from = marks.rubber->first, &to = marks.rubber->second;
        cairo_set_line_width(cr, line);
        layout::add_cord(cr, {from.x + from.width / 2, from.y + from.height}, {to.x, to.y});
        cairo_stroke(cr);
    }
    // The selection just outside each box, so that the box's own pixels stay its own.
    const double w = 1.0 / zoom * std::max(1.0, std::floor(zoom / 2));
    // The outline is one pixel wide below zoom 4, two from 4 and four at 8.
    cairo_set_line_width(cr, w);
    for (const size_t i : marks.selected) {
        if (i >= boxes_.size()) continue;
        const Rect &r = boxes_[i].at;
        // A stroke lies half on each side of its path, so the path is w / 2 further out than the
        // one clear pixel around the box. At zoom 4 the path runs 2 pixels out and the stroke
        // covers pixels 1 to 3.
        cairo_rectangle(cr, r.x - w / 2 - 1.0 / zoom, r.y - w / 2 - 1.0 / zoom, r.width + w + 2.0 / zoom,
                        r.height + w + 2.0 / zoom);
    }
    cairo_stroke(cr);
    cairo_set_line_width(cr, 1 / zoom);
    if (marks.marquee)
        cairo_rectangle(cr, marks.marquee->x, marks.marquee->y, marks.marquee->width, marks.marquee->height);
    for (const Rect &g : marks.ghosts) cairo_rectangle(cr, g.x, g.y, g.width, g.height);
    cairo_stroke(cr);
    if (marks.names) {
        // Above the inlets, where no box draws.
        layout::set_colour(cr, layout::text_colour);
        for (const size_t i : shown) {
            const Rect &r = boxes_[i].at;
            cairo_move_to(cr, r.x, r.y - port_height - 1.5);
            cairo_show_text(cr, boxes_[i].name.c_str());
        }
    }
}

// ---------------------------------------------------------------------------
// Hit testing

std::optional<BoxPoint> Scene::box_at(double px, double py, double zoom) const {
    // Looks a unit around the point, because rounding to whole pixels can put a drawn edge
    // slightly off the true one.
    const std::vector<size_t> near = boxes_in({px / zoom - 1, py / zoom - 1, 2, 2});
    // Goes backwards because boxes are drawn in ascending order, so the last one that holds the
    // point is the one on top.
    for (size_t k = near.size(); k-- > 0;) {
        const size_t i = near[k];
        const int ox = origin_x_px(i, zoom), oy = origin_y_px(i, zoom);
        const int w = pixels(boxes_[i].at.width, zoom), h = pixels(boxes_[i].at.height, zoom);
        // The far edges are excluded. The point returned is in units from the box's drawn corner:
        // at zoom 2 with the origin at 40, pixel 47 gives 3.5.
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
    // Takes the middle of the pixel as the point; cord_at does the same.
    const double x = (px + 0.5) / zoom, y = (py + 0.5) / zoom;
    // Reaches the height of a port and the extra unit of port_target above and below, so boxes
    // whose ports stick out to the point are found.
    for (const size_t i : boxes_in({x - 1, y - port_height - 1, 2, 2 * port_height + 2})) {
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

std::optional<size_t> Scene::cord_at(double px, double py, double zoom) const {
    // The reach is 3 pixels on the screen at any zoom, which is 1.5 units at zoom 2.
    const double x = (px + 0.5) / zoom, y = (py + 0.5) / zoom, reach = 3 / zoom;
    std::optional<size_t> best;
    double best_d = reach;
    for (size_t k = 0; k < cords_.size(); ++k) {
        const Cord &c = cords_[k];
        const Rect b = cord_bounds(c);
        // A cheap test that spares most cords the distance below.
        if (x < b.x - reach || x > b.x + b.width + reach || y < b.y - reach || y > b.y + b.height + reach) continue;
        const auto [p, q] = cord_ends(c);
        const double dx = q.x - p.x, dy = q.y - p.y, len = dx * dx + dy * dy;
        // How far along the cord the nearest point lies, from 0 to 1, held to the ends. For a cord
        // from (0, 0) to (10, 0) and the point (5, 1), t is 50 / 100 = 0.5 and the distance 1. A
        // cord of no length is measured from its start, avoiding a division by zero.
        const double t = len > 0 ? std::clamp(((x - p.x) * dx + (y - p.y) * dy) / len, 0.0, 1.0) : 0;
        const double d = std::hypot(x - (p.x + t * dx), y - (p.y + t * dy));
        // A cord exactly at the reach still counts, and of two equally near the later one wins.
        if (d <= best_d) best_d = d, best = k;
    }
    return best;
}

} // namespace zview
