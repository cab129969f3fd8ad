// scene.h: the patch as the window shows it, drawn with Cairo.
//
// Each box is painted by its class's own paint routine into a picture at
// the window's zoom, repainted only when the box asked for a redraw (or the
// zoom or its size changed), and copied into the frame at whole pixels, so
// that a box in the window is the same pixels as a headless render of it
// (save a box too large for the host's pictures at that zoom: that one is
// painted at the zoom that fits, and enlarged).
// Around the boxes the host draws what a patching host draws: inlets above
// a box, outlets below it (both outside its rectangle, so they never cover
// the box's own drawing), the cords under everything, the host's own
// message and print boxes, and the sinks, each with the last message it
// received. Nothing here needs GTK: the window and the benchmark share it.
#ifndef ZELVO_VIEW_SCENE_H
#define ZELVO_VIEW_SCENE_H

#include "host_adapter.h"

#include <optional>
#include <string>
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

class Scene {
public:
    static constexpr double port_width = 7, port_height = 2;
    static constexpr double margin = 20;

    // Takes the patch as it stands: boxes and sinks in the order made, so
    // that a box made later gives way to the boxes it would cover. Keeps the
    // pictures of boxes that are still there; lays everything out anew.
    void sync(const Patch &patch);
    // Repaints the module boxes that need it at this zoom; returns how many.
    // Afterwards the host's redraw marks are cleared.
    int refresh(double zoom);
    // Every module box is painted anew at the next refresh, as after a zoom.
    void invalidate();
    // Draws the whole frame with its top left at the context's origin.
    void draw(_cairo *cr, double zoom, std::optional<size_t> selected) const;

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

    const std::vector<ShownBox> &boxes() const { return boxes_; }
    const std::vector<ShownSink> &sinks() const { return sinks_; }
    std::optional<size_t> find(const std::string &name) const;

private:
    void lay_out();

    std::vector<ShownBox> boxes_;
    std::vector<ShownSink> sinks_;
    std::vector<Cord> cords_;
    double right_ = 0, bottom_ = 0; // extent of everything, in patch units
};

} // namespace zview

#endif
