// patching.cpp: the commands of the script language that make and keep
// patches: the host's message and print boxes, cords between boxes, patch
// files, clicks placed by the box's geometry, and loops the host stopped.
#include "patch.h"
#include "runner.h"
#include "suggest.h"

#include "geometry.h" // the module's own layout of its contacts

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace sim {

// These commands build a patch box by box or from a file, act on it by its geometry, and write it
// back. A box that has been made goes through adopt, whose running number later gives save_patch
// the order of creation. Opening a file checks its names before build_patch makes anything, then
// adopts the built boxes within one event. Loops the host cut are turned into text by cord_text in
// report_stops, and expect_stopped builds its wanted text the same way, so the two can be compared
// as strings.
std::string Runner::no_attribute(const std::string &cls, const std::string &attr) {
    std::vector<std::string> names;
    if (const zhost::ClassInfo *c = zhost::find_class(cls))
        for (const zhost::AttrInfo &a : c->attrs)
            names.push_back(a.name);
    return cls + " has no attribute " + quoted(attr) + did_you_mean(attr, names);
}

// Takes over the box's handles, which the destructor or cmd_delete later frees. The name must have
// passed new_name, because the assignment at the end would replace an existing entry without
// freeing its box and view.
Runner::Box &Runner::adopt(const std::string &name, Box b) {
    b.order = ++next_order_;
    // A box with a sink of its own is listed under the box's name with both cursors at 0, so its
    // arrivals are printed and expect sink can name it. The true marks it as a print box, which
    // lets cmd_delete remove it again.
    if (zhost::Sink *s = zhost::box_sink(b.box))
        sinks_.push_back({name, s, 0, 0, true});
    ++tally_.boxes;
    return boxes_[name] = b;
}

std::string Runner::cord_text(void *from, int64_t outlet, void *to, int64_t inlet) const {
    return name_of(from) + " outlet " + std::to_string(outlet) + " -> " + name_of(to) + " inlet " +
           std::to_string(inlet);
}

void Runner::report_stops() {
    // Cleared on each call, and event() calls this once at its end, so last_stops_ describes the
    // latest event while tally_.stops keeps adding up.
    last_stops_.clear();
    for (const zhost::CordStop &s : zhost::cord_stops_take()) {
        last_stops_.push_back(cord_text(s.from, s.outlet, s.to, s.inlet));
        printer_.stopped(s.message, last_stops_.back());
        ++tally_.stops;
    }
}

// ===========================================================================
// Host boxes and cords between boxes

void Runner::cmd_message(const Line &l) {
    const std::string name = new_name(l, 1);
    zhost::Dict saved;
    saved.set("text", values_from(l, 2));
    create(name, "box " + name + " message " + l.rest(2), [&](std::string &) { return zhost::box_new("message", saved); },
           "message");
}

void Runner::cmd_print(const Line &l) {
    const std::string name = new_name(l, 1);
    create(name, "box " + name + " print", [&](std::string &) { return zhost::box_new("print", {}); }, "print");
}

void Runner::connect_boxes(const Line &l) {
    const Box &from = box_at(l, 1);
    const Box &to = box_at(l, 3);
    const int64_t outlet = long_at(l, 2, "outlet index");
    const int64_t inlet = long_at(l, 4, "inlet index");
    const std::string cord = l.words[1].text + " outlet " + l.words[2].text + " -> " + l.words[3].text + " inlet " +
                             l.words[4].text;
    // Both indexes are checked before the host is asked, so the refusal that remains can be
    // reported as a cord that exists already.
    if (outlet < 0 || outlet >= zhost::outlet_count(from.box))
        throw ScriptError(l.number, l.words[1].text + " has no outlet " + std::to_string(outlet));
    if (inlet < 0 || inlet >= zhost::inlet_count(to.box))
        throw ScriptError(l.number, l.words[3].text + " has no inlet " + std::to_string(inlet));
    if (!zhost::connect_boxes(from.box, outlet, to.box, inlet))
        throw ScriptError(l.number, "the cord " + cord + " exists already");
    printer_.event("cord " + cord);
}

// ===========================================================================
// Patch files

void Runner::cmd_open(const Line &l) {
    const std::string &file = l.words[1].text;
    fs::path path(file);
    // A relative name is looked up in in_dir, or in the working directory when in_dir is empty. An
    // absolute path is used as it is.
    if (path.is_relative() && !options_.in_dir.empty())
        path = fs::path(options_.in_dir) / path;
    Patch patch;
    try {
        patch = read_patch_file(path.string());
        for (size_t i = 0; i < patch.boxes.size(); ++i) {
            // A one-word line lets new_name apply the same rules to names from a file as to names
            // in a script. A bad third name is reported as $.boxes[2].name, before any box has
            // been built.
            Line named;
            named.number = l.number;
            named.words = {Word{patch.boxes[i].name}};
            try {
                new_name(named, 0);
            } catch (const ScriptError &e) {
                throw PatchError("$.boxes[" + std::to_string(i) + "].name: " + e.what());
            }
        }
    } catch (const PatchError &e) {
        throw ScriptError(l.number, "cannot open " + file + ": " + e.what());
    }
    std::vector<BuiltBox> built;
    event("open " + file, nullptr, [&] {
        try {
            built = build_patch(patch);
        } catch (const PatchError &e) {
            throw ScriptError(l.number, "cannot open " + file + ": " + e.what());
        }
        // Adoption happens inside the action because event() reads sinks_ and names stopped cords
        // once the action returns. Boxes adopted later would miss having their arrivals printed
        // under this event.
        for (const BuiltBox &b : built) {
            Box box;
            box.box = b.box;
            box.cls = b.cls;
            box.view = zhost::view_new();
            place(box);
            adopt(b.name, box);
        }
        return ": " + std::to_string(built.size()) + (built.size() == 1 ? " box, " : " boxes, ") +
               std::to_string(patch.cords.size()) + (patch.cords.size() == 1 ? " cord" : " cords");
    });
    for (const BuiltBox &b : built) {
        // The adopted entry is read back because place filled in the rectangle there; a BuiltBox
        // here supplies only name, class and handle.
        const Box &box = boxes_.at(b.name);
        const auto p = position(box);
        printer_.event("  box " + b.name + ": " + b.cls + ", " + std::to_string(zhost::outlet_count(b.box)) +
                       " outlets" + (p ? ", position " + std::to_string(*p) : std::string()) + ", " +
                       number_text(box.rect.width) + "x" + number_text(box.rect.height) + " at (" +
                       number_text(box.rect.x) + ", " + number_text(box.rect.y) + ")");
    }
    for (const PatchCord &c : patch.cords)
        printer_.event("  cord " + c.from + " outlet " + std::to_string(c.outlet) + " -> " + c.to + " inlet " +
                       std::to_string(c.inlet));
}

// A file name under --out: never absolute, never through "..".
static fs::path output_path(const Line &l, const std::string &out_dir, const std::string &name) {
    const fs::path p(name);
    // Three tests are needed on Windows, where "C:x" has a root name and "/x" a root directory
    // although neither is absolute.
    if (p.is_absolute() || p.has_root_name() || p.has_root_directory())
        throw ScriptError(l.number, quoted(name) + " is not a file name under the output folder (--out)");
    // The comparison is by path component, so "a..b.png" is accepted while "a/../b.png" is
    // refused.
    for (const fs::path &part : p)
        if (part == "..")
            throw ScriptError(l.number, quoted(name) + " leaves the output folder (--out) by \"..\"");
    return out_dir.empty() ? p : fs::path(out_dir) / p;
}

void Runner::save_patch(const Line &l) {
    const std::string &file = l.words[1].text;
    const fs::path path = output_path(l, options_.out_dir, file);
    // boxes_ is keyed by name, so the order numbers given by adopt are carried along and sorted on
    // to bring back the sequence of creation.
    std::vector<std::pair<uint64_t, BuiltBox>> ordered;
    for (const auto &[name, b] : boxes_)
        ordered.push_back({b.order, BuiltBox{name, b.cls, b.box}});
    std::sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<BuiltBox> boxes;
    for (auto &[order, b] : ordered)
        boxes.push_back(std::move(b));
    const Patch patch = capture_patch(boxes);
    const std::string text = write_patch(patch);
    // Written whole to a temporary file first, so that a failed save leaves
    // no half-written patch behind.
    std::error_code ec;
    // An error here is not reported by itself: if the folder is missing, opening the file below
    // fails and that is what the script sees.
    if (path.has_parent_path())
        fs::create_directories(path.parent_path(), ec);
    const fs::path temporary = path.string() + ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing before the test flushes the buffer, so a write that fails late, as on a full
        // disk, still shows in the stream's state.
        out.close();
        if (!out) {
            fs::remove(temporary, ec);
            throw ScriptError(l.number, "cannot write " + path.generic_string());
        }
    }
    // The temporary file lies in the same folder as the target, so this is a rename within one
    // file system that replaces an earlier save in one step.
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        throw ScriptError(l.number, "cannot write " + path.generic_string() + ": " + ec.message());
    }
    printer_.event("saved " + std::to_string(patch.boxes.size()) + (patch.boxes.size() == 1 ? " box, " : " boxes, ") +
                   std::to_string(patch.cords.size()) + (patch.cords.size() == 1 ? " cord" : " cords") + " -> " +
                   path.generic_string());
}

// ===========================================================================
// The mouse, by the box's geometry; every attribute; stopped loops

void Runner::cmd_click(const Line &l) {
    Box &b = box_at(l, 1);
    // Without a contact the click lands in the middle of the box: for a box of 100 by 20 that is
    // (50, 10), relative to the box's own corner.
    t_pt point{b.rect.width / 2, b.rect.height / 2};
    std::string head = l.words[1].text + ": click";
    size_t i = 2;
    if (i < l.words.size() && l.words[i].text == "contact") {
        // The contact layout belongs to the class under test, so message and print boxes are
        // refused here.
        if (b.cls != options_.class_name)
            throw ScriptError(l.number, l.words[1].text + " is a " + b.cls + " box, which has no contacts");
        const int64_t k = long_at(l, i + 1, "the contact");
        const int64_t n = zhost::outlet_count(b.box);
        if (k < 0 || k >= n)
            throw ScriptError(l.number, l.words[1].text + " has contacts 0 to " + std::to_string(n - 1) + ", not " +
                                            std::to_string(k));
        // The centre of the contact's circle, where the box draws it.
        const dorvex2_geometry g = dorvex2_geometry_of(b.rect.width, b.rect.height, n);
        // The vertical centre is the top of the contacts plus half a diameter: a top of 2 and a
        // diameter of 6 give 5.
        point = {dorvex2_contact_centre_x(&g, static_cast<double>(k)), g.contact_top + g.contact_diameter * 0.5};
        head += " contact " + std::to_string(k);
        i += 2;
    }
    int32_t mods = 0;
    if (i < l.words.size() && l.words[i].text == "select") {
        mods = 2; // the select flag
        ++i;
    }
    if (i < l.words.size())
        throw ScriptError(l.number, "unexpected " + quoted(l.words[i].text) + "; usage: click NAME [contact K] [select]");
    head += " (" + number_text(point.x) + ", " + number_text(point.y) + ")" + (mods ? " select" : "");
    // Passing &b lets event() add the position after the click to the printed line.
    event(head, &b, [&] {
        zhost::mouse_down(b.box, b.view, point, mods);
        return std::string();
    });
}

void Runner::cmd_picture(const Line &l) {
    const std::string &file = l.words[1].text;
    double scale = 2;
    if (l.words.size() > 2) {
        if (l.words[2].text != "scale" || l.words.size() != 4)
            throw ScriptError(l.number, "usage: picture FILE.png [scale S]");
        scale = double_at(l, 3, "scale");
    }
    // Written as a negated range so that a scale that is not a number, for which both comparisons
    // are false, is refused too.
    if (!(scale > 0 && scale <= 16))
        throw ScriptError(l.number, "picture needs a scale above 0 and at most 16");
    const fs::path path = output_path(l, options_.out_dir, file);
    event("picture of the patch at scale " + number_text(scale), nullptr, [&] {
        // A view made for this picture holds the boxes at their patch rectangles. It is freed
        // before keep_picture, which can throw.
        t_patcherview *view = zhost::view_new();
        for (const auto &[name, b] : boxes_)
            zhost::view_place(view, b.box, b.rect);
        const zhost::Picture picture = zhost::paint_view(view, scale);
        zhost::view_free(view);
        return keep_picture(l, picture, path);
    });
}

void Runner::get_all(const Line &l) {
    const Box &b = box_at(l, 1);
    const zhost::ClassInfo *c = zhost::find_class(b.cls);
    if (!c)
        throw ScriptError(l.number, "no class " + quoted(b.cls));
    for (const zhost::AttrInfo &a : c->attrs) {
        const auto v = zhost::attr_get(b.box, a.name);
        // An attribute that gives no value is listed as unreadable, so one such attribute does not
        // end the listing.
        printer_.event(l.words[1].text + ": " + a.name + " is " + (v ? zhost::to_text(*v) : std::string("unreadable")));
    }
}

void Runner::expect_stopped(const Line &l) {
    if (l.words.size() != 6)
        throw ScriptError(l.number, "usage: expect stopped NAME OUTLET NAME INLET");
    const Box &from = box_at(l, 2);
    const Box &to = box_at(l, 4);
    const std::string want =
        cord_text(from.box, long_at(l, 3, "outlet index"), to.box, long_at(l, 5, "inlet index"));
    const auto it = std::find(last_stops_.begin(), last_stops_.end(), want);
    std::string got = "the last event stopped no loop";
    if (!last_stops_.empty()) {
        got = "it stopped at";
        for (const std::string &s : last_stops_)
            got += " " + s;
    }
    const bool ok = it != last_stops_.end();
    if (ok) {
        // A stop can be stated once: its entry goes, and the tally gives back the one that
        // report_stops added. Two equal stops therefore need two lines, and the count cannot fall
        // below zero this way.
        last_stops_.erase(it);
        --tally_.stops; // stated, so not a fault of the run
    }
    check(l.number, l.rest(1), ok, got);
}

} // namespace sim
