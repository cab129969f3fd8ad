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
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {
class Printer;
class Runner;
struct Options;
} // namespace sim

namespace zview {

// A box or a sink as the host names them; opaque to the window.
using BoxHandle = uint64_t;
using SinkHandle = uint64_t;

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

// A cord from a box's outlet to an inlet of a box, or to a sink.
struct PatchCord {
    BoxHandle from = 0;
    int64_t outlet = 0;
    BoxHandle to = 0; // 0 for a sink
    int64_t inlet = 0;
    SinkHandle sink = 0;
};

// The patch as the Runner holds it: boxes with their classes and sinks, each
// in the order made, and the cords.
struct PatchBox {
    std::string name;
    BoxHandle box = 0;
    std::string cls;
};
struct Patch {
    std::vector<PatchBox> boxes;
    std::vector<std::pair<std::string, SinkHandle>> sinks;
    std::vector<PatchCord> cords;
};

namespace host {

// A fresh host (the one Host of the process) with the module loaded; the
// error text, or "" when it loaded and registered a box class.
std::string start(const std::string &module);
// The host goes, every box with it.
void stop();
// A Runner playing on the host.
std::unique_ptr<sim::Runner> runner(sim::Printer &printer, const sim::Options &options);
Patch patch_of(const sim::Runner &runner);

// The patch that the Runner's boxes make, written to a patch file at path
// (through a temporary file, renamed into place); "" or why not.
std::string save_patch(const sim::Runner &runner, const std::string &path);
// The box classes the module registered.
std::vector<std::string> box_classes();

bool live(BoxHandle box);
BoxKind kind_of_class(const std::string &cls);
Rect patching_rect(BoxHandle box);
int64_t inlets(BoxHandle box);
int64_t outlets(BoxHandle box);

// The box painted in the window's own view of it, width x height units at
// zoom pixels per unit. Each box gets one view, made on first use.
Pixels paint(BoxHandle box, double width, double height, double zoom);
// Forgets the window's views (before the boxes go).
void forget_views();
bool redraw_pending(BoxHandle box);
// Lets the host clear its redraw marks, as it does when it idles.
void idle();

// The attributes a class registers (empty for an unknown class), in the
// order added: the module's class, or the host's "message" and "print".
std::vector<AttrSpec> class_attrs(const std::string &cls);
// An attribute's value as numbers (symbols give nothing) and as text.
std::vector<double> attr_numbers(BoxHandle box, const std::string &name);
std::string attr_text(BoxHandle box, const std::string &name);

// The assist text of an inlet or outlet, nullopt when the box wrote none.
std::optional<std::string> assist(BoxHandle box, bool inlet, int64_t index);

// The last message that reached a sink ("" before any).
std::string sink_last(SinkHandle sink);
// The sink of a print box, 0 for any other box.
SinkHandle print_sink(BoxHandle box);

} // namespace host
} // namespace zview

#endif
