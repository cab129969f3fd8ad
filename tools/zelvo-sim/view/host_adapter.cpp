// host_adapter.cpp: the window's reads of the stand-in host, through its
// control API.
#include "host_adapter.h"

#include "printer.h"
#include "zelvo_host.h"

#include <map>
#include <sstream>

namespace zview::host {

namespace {

// The window's view of each box, apart from the Runner's own (in which the
// mouse events happen) so that the window may paint at any size.
std::map<BoxHandle, t_patcherview *> &views() {
    // One map for the whole process, built on first call, which paint() fills and forget_views()
    // empties. The key is the box pointer itself, so an entry left behind after its box is gone
    // could be taken for a new box at the same address.
    static std::map<BoxHandle, t_patcherview *> v;
    return v;
}

// Every kind but Float is read from v.l, so a symbol must be filtered out by the caller, as
// attr_numbers() does.
double number(const zhost::Value &v) {
    return v.kind == zhost::Value::Kind::Float ? v.f : static_cast<double>(v.l);
}

// Returns the first entry with that key. The pointer leads into a.meta, so it is good only while
// that AttrInfo stays in place and unchanged.
const zhost::MetaEntry *meta(const zhost::AttrInfo &a, const std::string &key) {
    for (const zhost::MetaEntry &m : a.meta)
        if (m.key == key)
            return &m;
    return nullptr;
}

std::optional<double> meta_number(const zhost::AttrInfo &a, const std::string &key) {
    const zhost::MetaEntry *m = meta(a, key);
    if (!m)
        return std::nullopt;
    // Only the leading number is read: "0 127" gives 0, while text that starts with no number
    // gives nullopt.
    std::istringstream in(m->text);
    double v = 0;
    if (!(in >> v))
        return std::nullopt;
    return v;
}

} // namespace

std::string start(const std::string &module, const std::string &cls) {
    zhost::reset();
    const zhost::LoadResult r = zhost::load_module(module);
    if (!r.ok)
        return r.error;
    // A module can load without error and still register its class under another name, so loading
    // alone does not count as success.
    if (!zhost::find_class(cls))
        return module + " registered no class \"" + cls + "\" in the box name space";
    return "";
}

void stop() {
    // The views must be freed while the host that made them still stands, so this comes before the
    // reset.
    forget_views();
    zhost::reset();
}

bool live(BoxHandle box) { return zhost::box_live(box); }

BoxKind kind(BoxHandle) { return BoxKind::Module; }

Rect patching_rect(BoxHandle box) {
    const std::vector<double> r = attr_numbers(box, "patching_rect");
    // A missing attribute, or one with a symbol among its elements, does not yield four numbers
    // and gives the all-zero rectangle.
    if (r.size() != 4)
        return {};
    return {r[0], r[1], r[2], r[3]};
}

int64_t inlets(BoxHandle box) { return zhost::inlet_count(box); }
int64_t outlets(BoxHandle box) { return zhost::outlet_count(box); }

std::vector<CordEnd> cords(BoxHandle, int64_t) { return {}; }

Pixels paint(BoxHandle box, double width, double height, double zoom) {
    // Indexing adds a null entry for a box not seen before. The reference is to the map's own
    // slot, so the view made below is stored there and found again by the next paint.
    t_patcherview *&view = views()[box];
    if (!view)
        view = zhost::view_new();
    // Placed anew for each paint, since the window may ask for another size each time; the origin
    // stays at 0, 0.
    zhost::view_place(view, box, t_rect{0, 0, width, height});
    zhost::Picture p = zhost::paint(box, view, zoom);
    Pixels out;
    if (!p.rendered) {
        // Width and height stay 0 and argb stays empty here, so the reason is all the caller gets.
        out.why_not = p.why_not;
        return out;
    }
    out.width = p.width;
    out.height = p.height;
    out.argb = std::move(p.argb);
    return out;
}

void forget_views() {
    for (auto &[box, view] : views())
        zhost::view_free(view);
    // The freed pointers must leave the map too, or the next paint() would use one instead of
    // making a new view.
    views().clear();
}

bool redraw_pending(BoxHandle box) { return zhost::redraw_pending(box); }

void idle() { zhost::idle(); }

std::vector<AttrSpec> class_attrs(const std::string &cls) {
    std::vector<AttrSpec> out;
    const zhost::ClassInfo *c = zhost::find_class(cls);
    if (!c)
        return out;
    for (const zhost::AttrInfo &a : c->attrs) {
        AttrSpec s;
        s.name = a.name;
        s.type = a.type;
        s.size = a.size;
        s.category = a.category;
        if (const zhost::MetaEntry *m = meta(a, "label"))
            s.label = m->text;
        if (const zhost::MetaEntry *m = meta(a, "style"))
            s.style = m->text;
        if (const zhost::MetaEntry *m = meta(a, "preview"))
            s.preview = m->text;
        // An absent or unreadable entry counts as 0, hence not basic.
        s.basic = meta_number(a, "basic").value_or(0) != 0;
        // The bounds stay optional so that no limit differs from a limit of 0.
        s.min = meta_number(a, "min");
        s.max = meta_number(a, "max");
        if (const zhost::MetaEntry *m = meta(a, "enumvals")) {
            // Items are split at white space, keeping their order: "Off On Auto" gives three.
            std::istringstream in(m->text);
            for (std::string item; in >> item;)
                s.enum_items.push_back(item);
        }
        out.push_back(std::move(s));
    }
    return out;
}

std::string class_of(BoxHandle, const std::string &module_class) { return module_class; }

// Symbols are skipped without a placeholder, so later numbers move up: 1, a symbol, 3 comes back
// as 1, 3.
std::vector<double> attr_numbers(BoxHandle box, const std::string &name) {
    std::vector<double> out;
    if (const auto v = zhost::attr_get(box, name))
        for (const zhost::Value &x : *v)
            if (x.kind != zhost::Value::Kind::Symbol)
                out.push_back(number(x));
    return out;
}

std::string attr_text(BoxHandle box, const std::string &name) {
    const auto v = zhost::attr_get(box, name);
    return v ? zhost::to_text(*v) : std::string();
}

std::optional<std::string> assist(BoxHandle box, bool inlet, int64_t index) {
    // The host is told the side by number: 1 for an inlet, 2 for an outlet.
    return zhost::assist(box, inlet ? 1 : 2, static_cast<int32_t>(index));
}

std::string sink_name(SinkHandle sink) { return zhost::sink_name(static_cast<zhost::Sink *>(sink)); }

std::string sink_last(SinkHandle sink) {
    const auto &got = zhost::sink_received(static_cast<zhost::Sink *>(sink));
    // back() is undefined on an empty list, hence the test first.
    return got.empty() ? std::string() : sim::received_text(got.back());
}

SinkHandle print_sink(BoxHandle) { return nullptr; }

} // namespace zview::host
