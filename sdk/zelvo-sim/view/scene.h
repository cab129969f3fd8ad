// scene.h: the patch as the window shows it, drawn with Cairo.
//
// Each box is painted by its class's own paint routine into a picture at
// the window's zoom, repainted only when the box asked for a redraw (or the
// zoom or its size changed), and copied into the frame at whole pixels, so
// that a box in the window is the same pixels as a headless render of it
// (save a box too large for the host's pictures at that zoom: that one is
// painted at the zoom that fits, and enlarged).
// Around the boxes the host's patch layout (zelvo_patch_layout.h) draws
// what the host's own picture of a patch draws: the tabs of the inlets and
// outlets, the host's message and print boxes, the cords above them all;
// and the sinks, each with the last message it received. Nothing here
// needs GTK: the window and the benchmark share it.
//
// The layout is incremental: a box keeps its place until it, or a box made
// before it, changes; overlaps are found through a grid of the boxes' tabs
// and rectangles, and a frame draws only the boxes in its clip.
#ifndef ZELVO_VIEW_SCENE_H
#define ZELVO_VIEW_SCENE_H

#include "host_adapter.h"
#include "zelvo_patch_layout.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct _cairo;

namespace zview {

struct ShownBox {
    std::string name;
    BoxHandle box = 0;
    std::string cls;
    BoxKind kind = BoxKind::Module;
    Rect at; // where the window shows it, in patch units
    int64_t inlets = 0, outlets = 0;
    Pixels picture;          // a module box's last paint
    double painted_zoom = 0; // the zoom it was painted at; 0 for not yet
    double picture_zoom = 0; // the picture's pixels per unit, below the zoom for a box too large
    Rect painted_size;       // the size it was painted at
    std::string text;        // a message box's message, a print box's last arrival
    Rect from;               // its patching_rect when it was laid out
    Rect laid;               // where the layout put it, before the patch moved into sight
};

struct ShownSink {
    std::string name;
    SinkHandle sink = 0;
    Rect at;
    std::string last;
};

struct Cord {
    size_t from = 0; // box index
    int64_t outlet = 0;
    std::optional<size_t> to_box; // a box's inlet...
    int64_t inlet = 0;
    std::optional<size_t> to_sink; // ...or a sink
};

// A point inside a box, in the box's own coordinates.
struct BoxPoint {
    size_t box = 0;
    double x = 0, y = 0;
};

struct Port {
    size_t box = 0;
    bool inlet = true;
    int64_t index = 0;
    bool operator==(const Port &) const = default;
};

// A pixel coordinate, saturated to 2^29 either way: a patch may place a box
// anywhere, and what lies that far out is never on the screen.
int saturated_px(double v);

// What a frame shows besides the patch itself.
struct Marks {
    std::vector<size_t> selected;        // boxes, outlined
    std::optional<size_t> selected_cord; // drawn thicker, in the selection's colour
    bool names = false;                  // each box's name above it
    // A cord being drawn, from an outlet to the mouse (patch units).
    std::optional<std::pair<Rect, Rect>> rubber; // from the outlet tab to a point (x, y; no size)
    std::optional<Rect> marquee;                 // a rectangle being dragged out
    std::vector<Rect> ghosts;                    // where boxes being dragged would go
};

// A grid over the patch: which boxes cover each cell, found in time that
// grows with the boxes near a rectangle, not with all of them.
class BoxGrid {
public:
    void clear() { cells_.clear(); }
    void add(size_t box, const Rect &r);
    void remove(size_t box, const Rect &r);
    // The boxes whose rectangles (as added) may meet r, each once, in order.
    std::vector<size_t> near(const Rect &r) const;

private:
    static constexpr double cell = 64;
    template <class F> static void cells_of(const Rect &r, F &&f);
    std::unordered_map<uint64_t, std::vector<size_t>> cells_;
};

class Scene {
public:
    static constexpr double port_width = zhost::layout::port_width, port_height = zhost::layout::port_height;
    static constexpr double margin = 20;

    // Takes the patch as it stands: boxes and sinks in the order made, so
    // that a box made later gives way to the boxes it would cover. Keeps the
    // pictures of boxes that are still there; lays everything out anew.
    void sync(const Patch &patch);
    // After an event: reads what an event changes (the texts of the host's
    // boxes, what reached the sinks) and checks that the boxes are as they
    // were (still there, the same ports, the same places where a box asked
    // to be shown anew); false when they are not, and sync is due.
    bool update_shown();
    // Repaints the module boxes that need it at this zoom, of those that meet
    // the region (patch units; every box when none is given); returns how
    // many. Afterwards the host's redraw marks are cleared: a box outside the
    // region that asked is painted when it comes into a region.
    int refresh(double zoom, const std::optional<Rect> &region = std::nullopt);
    // Every module box is painted anew at the next refresh, as after a zoom.
    void invalidate();
    // Draws the frame with its top left at the context's origin, as much of
    // it as the context's clip shows (refresh that region first).
    void draw(_cairo *cr, double zoom, const Marks &marks = {}) const;

    int width_px(double zoom) const;
    int height_px(double zoom) const;
    // The pixel of the frame where box i's picture starts.
    int origin_x_px(size_t i, double zoom) const;
    int origin_y_px(size_t i, double zoom) const;

    // What lies under a pixel of the frame (px, py at the pixel's top left).
    std::optional<BoxPoint> box_at(double px, double py, double zoom) const;
    std::optional<Port> port_at(double px, double py, double zoom) const;
    Rect port_rect(const Port &p) const; // in patch units
    // Where the mouse finds a port: its tab and a unit above and below it.
    Rect port_target(const Port &p) const;

    // The boxes whose rectangles meet r (patch units, as shown), in the order made.
    std::vector<size_t> boxes_in(const Rect &r) const;
    // The cord nearest the pixel, within a few pixels of it.
    std::optional<size_t> cord_at(double px, double py, double zoom) const;
    // Where a box of that size would be shown if its patching_rect put it at
    // r: below whatever box it would cover, as the layout puts a box made last.
    Rect free_place(Rect r, const std::vector<size_t> &ignoring = {}) const;
    // The shift that moved the patch into sight: shown = patching_rect + shift.
    double shift_x() const { return shift_x_; }
    double shift_y() const { return shift_y_; }

    const std::vector<ShownBox> &boxes() const { return boxes_; }
    const std::vector<Cord> &cords() const { return cords_; }
    const std::vector<ShownSink> &sinks() const { return sinks_; }
    std::optional<size_t> find(const std::string &name) const;

private:
    void lay_out(size_t first_changed);
    void lay_out_sinks();
    Rect shown(const Rect &laid) const { return {laid.x + shift_x_, laid.y + shift_y_, laid.width, laid.height}; }
    std::pair<t_pt, t_pt> cord_ends(const Cord &c) const;
    Rect cord_bounds(const Cord &c) const;
    void draw_box(_cairo *cr, size_t i, double zoom) const;
    void draw_cords(_cairo *cr, double line, const Rect &clip, std::optional<size_t> selected) const;
    void draw_marks(_cairo *cr, double zoom, double line, const Marks &marks, const std::vector<size_t> &shown) const;

    std::vector<ShownBox> boxes_;
    std::vector<ShownSink> sinks_;
    std::vector<Cord> cords_;
    double right_ = 0, bottom_ = 0; // extent of everything, in patch units
    double shift_x_ = 0, shift_y_ = 0;
    BoxGrid grid_; // the boxes' footprints as laid, before the shift
    std::unordered_map<std::string, size_t> by_name_;
};

} // namespace zview

#endif
