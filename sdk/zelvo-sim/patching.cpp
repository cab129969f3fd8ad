// patching.cpp: the commands of the script language that make and keep
// patches: the host's message and print boxes, cords between boxes, patch
// files, clicks, and loops the host stopped.
#include "file_path.h"
#include "patch.h"
#include "runner.h"
#include "suggest.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace sim {

// Enters a made box in the runner's tables: by name in boxes_, by host box in names_, and in order
// of making in made_. Takes the box by value and moves it in, so the steps that read b.box and
// b.cls have to come before the move.
void Runner::adopt(const std::string &name, Box b) {
    if (const zhost::Sink s = host_.box_sink(b.box)) {
        // The index is the size of sinks_ before sink_add runs, so it has to be read first; taken
        // afterwards it would no longer be the old size.
        sink_index_[name] = sinks_.size();
        sink_add({name, s, 0, 0, true});
    }
    names_[b.box] = name;
    made_.push_back({name, b.box, b.cls});
    boxes_[name] = std::move(b);
    ++tally_.boxes;
}

// The wording here also serves as a key: expect_stopped finds a stop by comparing whole strings,
// so both it and report_stops must build theirs through this function.
std::string Runner::cord_text(zhost::Box from, int64_t outlet, zhost::Box to, int64_t inlet) const {
    return name_of(from) + " outlet " + std::to_string(outlet) + " -> " + name_of(to) + " inlet " +
           std::to_string(inlet);
}

// Takes the host's pending stops and prints and tallies each one. The list is cleared even when
// there are none, so expect_stopped sees only what the latest call found.
void Runner::report_stops() {
    last_stops_.clear();
    for (const zhost::CordStop &s : host_.cord_stops_take()) {
        last_stops_.push_back(cord_text(s.from, s.outlet, s.to, s.inlet));
        printer_.stopped(s.message, last_stops_.back(), s.limit);
        ++tally_.stops;
    }
}

// ===========================================================================
// Host boxes and cords between boxes

Runner::Action Runner::cmd_message(const Line &l) {
    const std::string name = new_name(l, 1);
    // Set while the line is turned into an action, before the box itself exists; create makes the
    // box only when the action runs.
    planned_[name] = "message";
    zhost::Dict saved;
    saved.set("text", values_from(l, 2));
    // The action outlives this call, so it owns copies of the name, the text and the saved state.
    // For "message go hello 1" the name is word 1 and the state's text starts at word 2.
    return [this, name, text = l.rest(2), saved = std::move(saved)] {
        create(
            name, "box " + name + " message" + (text.empty() ? std::string() : " " + text),
            [&](std::string &) { return host_.box_new("message", saved).value; }, "message");
    };
}

Runner::Action Runner::cmd_print(const Line &l) {
    const std::string name = new_name(l, 1);
    planned_[name] = "print";
    return [this, name] {
        create(
            name, "box " + name + " print", [&](std::string &) { return host_.box_new("print", {}).value; }, "print");
    };
}

// connect NAME OUTLET BOX INLET makes the cord, disconnect takes it away
// again: the same ends, checked the same way.
Runner::Action Runner::connect_boxes(const Line &l) { return cord_line(l, true); }

Runner::Action Runner::cmd_disconnect(const Line &l) { return cord_line(l, false); }

// Checks come in two stages. Signs are checked here, with the line's number; whether the boxes,
// outlets and inlets exist is checked when the action runs, as earlier actions may be what makes
// the boxes.
Runner::Action Runner::cord_line(const Line &l, bool make) {
    const int64_t outlet = long_at(l, 2, "the outlet index");
    const int64_t inlet = long_at(l, 4, "the inlet index");
    if (outlet < 0 || inlet < 0) throw ScriptError(l.number, "outlet and inlet indices must be 0 or more");
    return [this, from = l.words[1].text, to = l.words[3].text, outlet, inlet, make] {
        const Box &a = box_named(from);
        const Box &b = box_named(to);
        const std::string cord =
            from + " outlet " + std::to_string(outlet) + " -> " + to + " inlet " + std::to_string(inlet);
        // Indices count from 0: a box with 4 outlets takes 0 to 3, and 4 is refused.
        if (outlet >= host_.outlet_count(a.box))
            throw ScriptError(0, from + " has no outlet " + std::to_string(outlet));
        if (inlet >= host_.inlet_count(b.box)) throw ScriptError(0, to + " has no inlet " + std::to_string(inlet));
        if (!make) {
            if (!host_.disconnect_boxes(a.box, outlet, b.box, inlet)) throw ScriptError(0, "there is no cord " + cord);
            printer_.event("cord " + cord + " removed");
            return;
        }
        // Only a duplicate gets its own wording, since the cord's ends are known here; other
        // refusals pass on the host's reason.
        if (const zhost::Status made = host_.connect_boxes(a.box, outlet, b.box, inlet); !made)
            throw ScriptError(0, made.code == zhost::Code::duplicate ? "the cord " + cord + " exists already"
                                                                     : made.reason);
        printer_.event("cord " + cord);
    };
}

// ===========================================================================
// Patch files

Runner::Action Runner::cmd_open(const Line &l) {
    // Works in three steps: read the patch and check its names, build and adopt the boxes inside
    // the event, then list boxes and cords. Names are checked before building, so a clash is
    // refused while the host still has none of the patch's boxes.
    return [this, file = l.words[1].text, number = l.number] {
        fs::path path = file_path(file);
        if (path.is_relative() && !options_.in_dir.empty()) path = file_path(options_.in_dir) / path;
        Patch patch;
        std::vector<BuiltBox> built;
        try {
            // Looked up by the name as the script wrote it, not by the joined path; an entry here
            // is used instead of the disk.
            const auto inside = options_.files.find(file);
            patch = inside != options_.files.end() ? read_patch(host_, inside->second)
                                                   : read_patch_file(host_, path_text(path));
            for (size_t i = 0; i < patch.boxes.size(); ++i) {
                // A one-word line lets new_name apply the script's own naming rules to a name from
                // the file, with the number of the open line.
                Line named;
                named.number = number;
                named.words = {Word{patch.boxes[i].name}};
                try {
                    new_name(named, 0);
                    not_taken(patch.boxes[i].name);
                } catch (const ScriptError &e) {
                    // Rethrown as a PatchError so that the outer catch adds the file's name: a
                    // clash in the third box reads "cannot open FILE: $.boxes[2].name: ...".
                    throw PatchError("$.boxes[" + std::to_string(i) + "].name: " + e.what());
                }
            }
        } catch (const PatchError &e) {
            throw ScriptError(0, "cannot open " + file + ": " + e.what());
        }
        // Has to be copied before build_patch is given the patch by move; the count and the
        // listing below still need the cords.
        const std::vector<PatchCord> cords = patch.cords; // the rest of the patch goes into the boxes
        event("open " + file, nullptr, [&] {
            try {
                built = build_patch(host_, std::move(patch));
            } catch (const PatchError &e) {
                throw ScriptError(0, "cannot open " + file + ": " + e.what());
            }
            for (const BuiltBox &b : built) {
                Box box;
                box.box = b.box;
                box.cls = b.cls;
                // Must come before adopt, which moves the box away.
                place(box);
                adopt(b.name, std::move(box));
            }
            return ": " + counted(built.size(), "box", "boxes") + ", " + counted(cords.size(), "cord");
        });
        for (const BuiltBox &b : built) {
            // Read back from boxes_, since a BuiltBox carries no rectangle.
            Box &box = boxes_.at(b.name);
            const auto v = value_text(box);
            printer_.event("  box " + b.name + ": " + b.cls + ", " + counted(host_.outlet_count(b.box), "outlet") +
                           (v ? ", value " + *v : std::string()) + ", " + number_text(box.rect.width) + "x" +
                           number_text(box.rect.height) + " at (" + number_text(box.rect.x) + ", " +
                           number_text(box.rect.y) + ")");
        }
        for (const PatchCord &c : cords)
            printer_.event("  cord " + c.from + " outlet " + std::to_string(c.outlet) + " -> " + c.to + " inlet " +
                           std::to_string(c.inlet));
    };
}

// The file name is checked at once, but the boxes are gathered when the action runs, so the patch
// holds the named boxes of that moment.
Runner::Action Runner::save_patch(const Line &l) {
    const std::string fault = patch_name_fault(l.words[1].text);
    if (!fault.empty()) throw ScriptError(l.number, fault);
    return [this, file = l.words[1].text] {
        std::vector<BuiltBox> boxes;
        for (const NamedBox &b : named_boxes()) boxes.push_back({b.name, b.cls, b.box});
        const Patch patch = capture_patch(host_, boxes);
        // The text is made and read back before write is called, so a patch that would not open
        // throws and no file is written for it.
        out_.write(file, write_patch_that_opens(host_, patch));
        printer_.event("saved " + counted(patch.boxes.size(), "box", "boxes") + ", " +
                       counted(patch.cords.size(), "cord") + " -> " + out_.path_of(file));
    };
}

// ===========================================================================
// Clicks; the whole patch's picture; every attribute; stopped loops

// A click where a person would make it: the middle of the box, or a point
// in the box's own coordinates.
Runner::Action Runner::cmd_click(const Line &l) {
    std::optional<t_pt> at;
    size_t i = 2;
    // A number in this place starts a point, and then the next word is read as y. For "click sw 10
    // 20 select", i goes from 2 to 4 to 5, the word count, so nothing is left over; "click sw
    // select 10 20" stops at 10 and is refused.
    if (i < l.words.size() && as_double(l.words[i])) {
        at = t_pt{double_at(l, i, "x"), double_at(l, i + 1, "y")};
        i += 2;
    }
    int32_t mods = 0;
    if (i < l.words.size() && l.words[i].text == "select") {
        mods = zhost::select_flag;
        ++i;
    }
    if (i < l.words.size())
        throw ScriptError(l.number, "unexpected " + cut_quoted(l.words[i].text) + "; usage: click NAME [X Y] [select]");
    return [this, name = l.words[1].text, at, mods] {
        Box &b = box_named(name);
        // Worked out at the time of the click, from the rectangle the box has then. The point is
        // relative to the box, so x and y of the rectangle are not added: a box of 78 by 48 is
        // clicked at (39, 24).
        const t_pt point = at ? *at : t_pt{b.rect.width / 2, b.rect.height / 2};
        const std::string head =
            name + ": click (" + number_text(point.x) + ", " + number_text(point.y) + ")" + (mods ? " select" : "");
        event(head, &b, [&] {
            // A click the host refuses does not end the script; its reason goes into the event's
            // line.
            if (const zhost::Status s = host_.mouse_down(b.box, view_, point, mods); !s) return " (" + s.reason + ")";
            return std::string();
        });
    };
}

Runner::Action Runner::cmd_picture(const Line &l) {
    const std::string file = l.words[1].text;
    double scale = 2;
    if (l.words.size() > 2) {
        if (l.words[2].text != "scale" || l.words.size() != 4)
            throw ScriptError(l.number, "usage: picture FILE.png [scale S]");
        scale = picture_scale(l, 3);
    }
    const std::string fault = picture_name_fault(file);
    if (!fault.empty()) throw ScriptError(l.number, fault);
    if (!zhost::can_render())
        throw ScriptError(l.number, "cannot render: this build of the host draws no pictures (it has no Cairo)");
    return [this, file, scale] {
        event("picture of the patch at scale " + number_text(scale), nullptr, [&] {
            // Every box has its place in the patcher's one view.
            const zhost::Picture picture = host_.paint_view(view_, scale).value;
            // Thrown before the write and the tally, so a failed picture leaves neither a file nor
            // a count.
            if (!picture.rendered) throw ScriptError(0, "picture drew nothing: " + picture.why_not);
            out_.write(file, png_bytes(picture));
            const std::string path = out_.path_of(file);
            tally_.pictures.push_back(path);
            return " -> " + path + " (" + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                   " pixels)";
        });
    };
}

Runner::Action Runner::get_all(const Line &l) {
    return [this, name = l.words[1].text] {
        const Box &b = box_named(name);
        // Follows the class's attribute list, with each value asked of the host at that moment.
        for (const zhost::AttrInfo &a : class_of(b).attrs) {
            const auto v = host_.attr_get(b.box, a.name);
            printer_.event(name + ": " + a.name + " is " + values_text(v));
        }
    };
}

// Passes if the stated cord is among the stops last reported, and uses that stop up.
Runner::Action Runner::expect_stopped(const Line &l) {
    if (l.words.size() != 6) throw ScriptError(l.number, "usage: expect stopped NAME OUTLET NAME INLET");
    const int64_t outlet = long_at(l, 3, "the outlet index");
    const int64_t inlet = long_at(l, 5, "the inlet index");
    return [this, from = l.words[2].text, to = l.words[4].text, outlet, inlet, number = l.number, stated = l.rest(1)] {
        const std::string want = cord_text(box_named(from).box, outlet, box_named(to).box, inlet);
        const auto it = std::find(last_stops_.begin(), last_stops_.end(), want);
        std::string got = "the last event stopped no loop";
        // Built before the erase below, so the message still lists the matched stop.
        if (!last_stops_.empty()) {
            got = "it stopped at";
            for (const std::string &s : last_stops_) got += " " + s;
        }
        const bool ok = it != last_stops_.end();
        if (ok) {
            // One entry goes per expectation. If the same cord stopped twice, the first
            // expectation leaves one entry and lowers the tally by 1, and a second one still
            // passes; a third would fail.
            last_stops_.erase(it);
            --tally_.stops; // stated, so not a fault of the run
        }
        check(number, stated, ok, got);
    };
}

} // namespace sim
