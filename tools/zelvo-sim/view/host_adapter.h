// host_adapter.h: everything the window asks of the stand-in host.
//
// The window reaches the host in two ways only: what a person does (a
// click, a key, an inspector edit) becomes a zelvo-sim script line played
// by the Runner, so that it is printed as zelvo-sim prints it; and what the
// window needs in order to show the patch is read here. This file and its
// .cpp are the only ones under view/ that use the control API
// (zelvo_host.h), so a change of that API is ported here and nowhere else.
#ifndef ZELVO_VIEW_HOST_ADAPTER_H
#define ZELVO_VIEW_HOST_ADAPTER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zview {

// A box or a sink as the host hands them out; opaque to the window.
using BoxHandle = void *;
using SinkHandle = void *;

enum class BoxKind { Module, Message, Print };

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
};

// A box painted by its own paint routine: premultiplied ARGB32 pixels,
// row-major, as Cairo's image surfaces hold them.
struct Pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
    std::string why_not; // non-empty when nothing was painted
};

// One attribute of a class, as the inspector shows it.
struct AttrSpec {
    std::string name, label, category;
    std::string type;    // "atom_long", "float64", "symbol", "atom", ...
    int64_t size = 1;    // elements; 0 for any number
    std::string style;   // the "style" entry: "rgba", "onoff", "enumindex", ... or ""
    std::string preview; // the "preview" entry: "rect_fill" or ""
    bool basic = false;
    std::optional<double> min, max;
    std::vector<std::string> enum_items; // the "enumvals" entry, split
};

// The end of a cord leaving an outlet: an inlet of a box, or a sink.
struct CordEnd {
    BoxHandle box = nullptr;
    int64_t inlet = 0;
    SinkHandle sink = nullptr;
};

namespace host {

// A fresh host with the module loaded; the error text, or "" when it
// loaded and registered the class.
std::string start(const std::string &module, const std::string &cls);
// Back to a fresh host, every box gone.
void stop();

bool live(BoxHandle box);
BoxKind kind(BoxHandle box);
Rect patching_rect(BoxHandle box);
int64_t inlets(BoxHandle box);
int64_t outlets(BoxHandle box);
std::vector<CordEnd> cords(BoxHandle box, int64_t outlet);

// The box painted in the window's own view of it, width x height units at
// zoom pixels per unit. Each box gets one view, made on first use.
Pixels paint(BoxHandle box, double width, double height, double zoom);
// Forgets the window's views (before the boxes go).
void forget_views();
bool redraw_pending(BoxHandle box);
// Lets the host clear its redraw marks, as it does when it idles.
void idle();

// The attributes a class registers (empty for an unknown class), in the
// order added. The class of a box: the module's for a module box, the
// host's "message" or "print" for its own.
std::vector<AttrSpec> class_attrs(const std::string &cls);
std::string class_of(BoxHandle box, const std::string &module_class);
// An attribute's value as numbers (symbols give nothing) and as text.
std::vector<double> attr_numbers(BoxHandle box, const std::string &name);
std::string attr_text(BoxHandle box, const std::string &name);

// The assist text of an inlet or outlet, nullopt when the box wrote none.
std::optional<std::string> assist(BoxHandle box, bool inlet, int64_t index);

// A sink's name and the last message that reached it ("" before any).
std::string sink_name(SinkHandle sink);
std::string sink_last(SinkHandle sink);
// The sink of a print box, null for any other box.
SinkHandle print_sink(BoxHandle box);

} // namespace host
} // namespace zview

#endif
