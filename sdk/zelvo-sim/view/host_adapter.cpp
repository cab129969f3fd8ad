// host_adapter.cpp: the window's reads of the stand-in host, through its
// control API.
#include "host_adapter.h"

#include "patch.h"
#include "printer.h"
#include "runner.h"
#include "zelvo_host.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace zview::host {

namespace {

// The host, and the window's view of each box, apart from the Runner's own
// (in which the mouse events happen), so that the window may paint at any size.
struct Link {
    // Views are made by this host and freed through it, so they must be given back before it goes.
    // The map holds bare pointers and frees nothing itself.
    zhost::Host host;
    std::map<BoxHandle, t_patcherview *> views;
};
// Null before start() and after stop(). h() does not check, so the functions that use it need a
// start() first; forget_views() does its own check.
std::unique_ptr<Link> link;

zhost::Host &h() { return link->host; }
zhost::Box box_of(BoxHandle b) { return zhost::Box{b}; }

// Anything but a Float is read as a long, so callers must leave symbols out first, as
// attr_numbers() does.
double number(const zhost::Value &v) { return v.kind == zhost::Value::Kind::Float ? v.f : static_cast<double>(v.l); }

// Gives the first entry with the key. The pointer reaches into a.meta and is good only as long as
// that is.
const zhost::MetaEntry *meta(const zhost::AttrInfo &a, const std::string &key) {
    for (const zhost::MetaEntry &m : a.meta)
        if (m.key == key) return &m;
    return nullptr;
}

// Text that does not begin with a number gives nullopt, just like a missing entry; what follows
// the number is ignored, so "0.5 1" gives 0.5.
std::optional<double> meta_number(const zhost::AttrInfo &a, const std::string &key) {
    const zhost::MetaEntry *m = meta(a, key);
    if (!m) return std::nullopt;
    std::istringstream in(m->text);
    double v = 0;
    if (!(in >> v)) return std::nullopt;
    return v;
}

} // namespace

std::string start(const std::string &module) {
    // The old host is destroyed before the new one is built. Assigning over it would build the new
    // one first, and two would exist for a moment.
    link.reset();
    link = std::make_unique<Link>();
    if (const zhost::Status loaded = h().load_module(module); !loaded) return loaded.reason;
    if (h().class_names("box").empty()) return module + " registered no class in the box name space";
    return "";
}

void stop() {
    // Has to come before the reset, since freeing a view is a call to the host.
    forget_views();
    link.reset();
}

std::unique_ptr<sim::Runner> runner(sim::Printer &printer, const sim::Options &options) {
    return std::make_unique<sim::Runner>(h(), printer, options);
}

// The cords come from the host, every cord of every outlet in the order
// they deliver; those to sinks the patch does not name (a print box's own)
// are left to the scene.
Patch patch_of(const sim::Runner &runner) {
    Patch p;
    for (const sim::Runner::NamedBox &b : runner.named_boxes()) {
        p.boxes.push_back({b.name, b.box.id, b.cls});
        // Cords are read from their outlet end only, so each appears once, grouped by source box
        // and then by outlet.
        for (int64_t k = 0; k < h().outlet_count(b.box); ++k)
            for (const zhost::CordEnd &end : h().cords_from(b.box, k))
                p.cords.push_back({b.box.id, k, end.box.id, end.inlet, end.sink.id});
    }
    for (const auto &[name, sink] : runner.named_sinks()) p.sinks.emplace_back(name, sink.id);
    return p;
}

std::string save_patch(const sim::Runner &runner, const std::string &path) {
    std::vector<sim::BuiltBox> boxes;
    for (const sim::Runner::NamedBox &b : runner.named_boxes()) boxes.push_back({b.name, b.cls, b.box});
    std::string text;
    try {
        // The whole text is made before any file is opened, so a patch that cannot be captured
        // leaves the disk untouched.
        text = sim::write_patch(sim::capture_patch(h(), boxes));
    } catch (const sim::PatchError &e) {
        return e.what();
    }
    const std::string temporary = path + ".saving";
    {
        // The inner block closes the stream before the rename. Binary mode keeps line ends as
        // write_patch made them.
        std::ofstream out(temporary, std::ios::out | std::ios::trunc | std::ios::binary);
        out << text;
        // Written text may still sit in the stream's buffer; flushing brings a write error out
        // here, before the file at path is replaced.
        if (!out.flush()) return "cannot write " + temporary;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        // This overwrites ec, which is harmless as the failure is already decided and the message
        // does not use it.
        std::filesystem::remove(temporary, ec);
        return "cannot write " + path;
    }
    return "";
}

std::vector<std::string> box_classes() { return h().class_names("box"); }

bool live(BoxHandle box) { return h().box_live(box_of(box)); }

// Any name other than these two counts as a module class; whether it is registered is not checked.
BoxKind kind_of_class(const std::string &cls) {
    return cls == "message" ? BoxKind::Message : cls == "print" ? BoxKind::Print : BoxKind::Module;
}

Rect patching_rect(BoxHandle box) {
    const std::vector<double> r = attr_numbers(box, "patching_rect");
    // A failed read gives no numbers, and symbols are dropped, so anything but four numbers
    // becomes a rectangle of zeros.
    if (r.size() != 4) return {};
    return {r[0], r[1], r[2], r[3]};
}

int64_t inlets(BoxHandle box) { return h().inlet_count(box_of(box)); }
int64_t outlets(BoxHandle box) { return h().outlet_count(box_of(box)); }

Pixels paint(BoxHandle box, double width, double height, double zoom) {
    Pixels out;
    // A reference into the map: the first paint of a box inserts a null pointer, and the view made
    // next is stored through it for later paints.
    t_patcherview *&view = link->views[box];
    if (!view) view = h().view_new();
    // Placed anew at each paint because the size may have changed, and at 0, 0 because the picture
    // holds this box alone.
    if (const zhost::Status placed = h().view_place(view, box_of(box), t_rect{0, 0, width, height}); !placed) {
        out.why_not = placed.reason;
        return out;
    }
    zhost::Result<zhost::Picture> p = h().paint(box_of(box), view, zoom);
    // Two ways to fail: the call itself, with its reason in status, or a call that went through
    // but rendered nothing, with its reason in the picture.
    if (!p || !p->rendered) {
        out.why_not = p ? p->why_not : p.status.reason;
        return out;
    }
    out.width = p->width;
    out.height = p->height;
    out.argb = std::move(p->argb);
    return out;
}

void forget_views() {
    if (!link) return;
    for (auto &[box, view] : link->views) h().view_free(view);
    // Without this the next paint would find a freed view in the map instead of making a new one.
    link->views.clear();
}

bool redraw_pending(BoxHandle box) { return h().redraw_pending(box_of(box)); }

// Marks must be read with redraw_pending() before this call, or the repaints they ask for are
// missed.
void idle() { h().idle(); }

std::vector<AttrSpec> class_attrs(const std::string &cls) {
    std::vector<AttrSpec> out;
    const zhost::ClassInfo *c = h().find_class(cls);
    if (!c) return out;
    for (const zhost::AttrInfo &a : c->attrs) {
        AttrSpec s;
        s.name = a.name;
        s.type = a.type;
        s.size = a.size;
        s.category = a.category;
        // A missing entry leaves the field an empty string, which is how the inspector learns that
        // the class gave none.
        if (const zhost::MetaEntry *m = meta(a, "label")) s.label = m->text;
        if (const zhost::MetaEntry *m = meta(a, "style")) s.style = m->text;
        if (const zhost::MetaEntry *m = meta(a, "preview")) s.preview = m->text;
        // True only for a number other than 0: "1" is basic, while "0", a missing entry or text
        // that is no number is not.
        s.basic = meta_number(a, "basic").value_or(0) != 0;
        s.min = meta_number(a, "min");
        s.max = meta_number(a, "max");
        if (const zhost::MetaEntry *m = meta(a, "enumvals")) {
            // Items are split at white space and keep their order: "low mid high" gives three.
            std::istringstream in(m->text);
            for (std::string item; in >> item;) s.enum_items.push_back(item);
        }
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<double> attr_numbers(BoxHandle box, const std::string &name) {
    std::vector<double> out;
    // A failed read gives an empty list, the same as a value made of symbols alone.
    if (const auto v = h().attr_get(box_of(box), name))
        for (const zhost::Value &x : *v)
            if (x.kind != zhost::Value::Kind::Symbol) out.push_back(number(x));
    return out;
}

std::string attr_text(BoxHandle box, const std::string &name) {
    const auto v = h().attr_get(box_of(box), name);
    // An attribute that cannot be read gives the empty string, not an error.
    return v ? zhost::to_text(*v) : std::string();
}

std::optional<std::string> assist(BoxHandle box, bool inlet, int64_t index) {
    // The host takes 1 for an inlet and 2 for an outlet.
    const auto text = h().assist(box_of(box), inlet ? 1 : 2, static_cast<int32_t>(index));
    // The result wraps an optional, so a failed call and a box that wrote no text both end as
    // nullopt.
    return text ? *text : std::nullopt;
}

std::string sink_last(SinkHandle sink) {
    const auto &got = h().sink_received(zhost::Sink{sink});
    // back() needs at least one message, hence the test for an empty list.
    return got.empty() ? std::string() : sim::received_text(got.back());
}

SinkHandle print_sink(BoxHandle box) { return h().box_sink(box_of(box)).id; }

} // namespace zview::host
