// edits.cpp: the window's edits as script lines.
#include "edits.h"

#include "script.h"
#include "session.h"

#include <algorithm>
#include <cstdint>
#include <set>

namespace zview {

// Stops at the first line the session refuses, since later lines may rest on it: a rect line means
// nothing for a box that was not made. An empty list counts as played and gives true.
bool History::play(Session &session, const std::vector<std::string> &lines) {
    for (const std::string &l : lines)
        if (!session.run(l)) return false;
    return true;
}

// A window's edit is made of lines that the window checked against the
// patch; should one still be refused, the lines before it stay played
// (the console shows both) and the edit is not kept for undo.
bool History::apply(Session &session, Edit edit) {
    if (!play(session, edit.lines)) return false;
    record(std::move(edit));
    return true;
}

// edits_[0] to edits_[done_ - 1] are in force and whatever lies from done_ on could be redone. The
// resize cuts that tail before the new edit is added, so can_redo() is false afterwards.
void History::record(Edit edit) {
    edits_.resize(done_);
    // With three edits saved and two undone, done_ is 1 and saved_at_ 3. Two new edits would bring
    // done_ back to 3 with a different patch; SIZE_MAX keeps changed() true until the next
    // mark_saved() or clear().
    if (saved_at_ > done_) saved_at_ = SIZE_MAX; // the saved state can no longer be reached
    edits_.push_back(std::move(edit));
    ++done_;
}

bool History::undo(Session &session) {
    if (!can_undo()) return false;
    // Once lowered, done_ is the index of the edit being taken back, and redo() finds the same
    // edit at that index.
    --done_;
    return play(session, edits_[done_].undo);
}

bool History::redo(Session &session) {
    if (!can_redo()) return false;
    // The index is read before done_ is raised, so the edit played is the first undone one, and it
    // counts as in force again.
    return play(session, edits_[done_++].lines);
}

// Exactly one of line and why is filled: line when the text makes a box, why when it does not. For
// a box named b1, "message hello 1" becomes "message b1 hello 1", the name put in after the first
// word.
Typed new_box_line(const std::string &name, const std::string &typed, const std::vector<std::string> &classes) {
    Typed out;
    std::vector<sim::Word> words;
    try {
        words = sim::split_line(1, typed).words;
    } catch (const sim::ScriptError &e) {
        out.why = e.what();
        return out;
    }
    if (words.empty()) {
        out.why = "type a class and its arguments: message hello, print, or one of the module's";
        return out;
    }
    const std::string cls = words[0].text;
    std::string args;
    for (size_t i = 1; i < words.size(); ++i) {
        args += ' ';
        // A word typed in quotes goes through Session::word again so that it stays one argument;
        // an unquoted word is passed on as split.
        args += words[i].quoted ? Session::word(words[i].text) : words[i].text;
    }
    const std::string n = Session::word(name);
    // "message" and "print" are tested before the module's list, so a module class of either name
    // is not reached from here.
    if (cls == "message") out.line = "message " + n + args;
    else if (cls == "print") {
        if (!args.empty()) out.why = "a print box takes no arguments";
        else out.line = "print " + n;
    } else if (std::find(classes.begin(), classes.end(), cls) != classes.end())
        out.line = "box " + n + " " + Session::word(cls) + args;
    else {
        out.why = "no class " + sim::cut_quoted(cls) + ": message, print";
        for (const std::string &c : classes) out.why += ", " + c;
    }
    return out;
}

std::string free_name(const Scene &scene, const std::string &stem, const std::vector<std::string> &taken) {
    // taken holds names promised but not yet in the scene, as when paste() names several boxes
    // before any of them is made.
    const auto used = [&](const std::string &n) {
        return scene.find(n) || std::find(taken.begin(), taken.end(), n) != taken.end();
    };
    if (!used(stem)) return stem;
    // "sw2" taken goes on as "sw3", not "sw22".
    const std::string base = stem.substr(0, stem.find_last_not_of("0123456789") + 1);
    // Counting starts at 2 whatever number the stem had, so a taken "sw7" becomes "sw2" if that is
    // free. For a stem of digits alone, find_last_not_of gives npos, and npos + 1 wraps to 0: base
    // is empty and the whole stem is kept, "12" going on as "122".
    for (int k = 2;; ++k)
        if (const std::string n = (base.empty() ? stem : base) + std::to_string(k); !used(n)) return n;
}

// Takes r in patch units; a rectangle read from the scene has to pass through unshifted() first.
std::string rect_line(const std::string &box, const Rect &r) {
    return "set " + Session::word(box) + " patching_rect " + Session::number(r.x) + " " + Session::number(r.y) + " " +
           Session::number(r.width) + " " + Session::number(r.height);
}

// The window shows a box at its patching_rect plus the shift that moved the
// patch into sight; a place on the screen is that shift less.
static Rect unshifted(const Scene &scene, Rect r) {
    r.x -= scene.shift_x();
    r.y -= scene.shift_y();
    return r;
}

// The box line comes first because the set line names the box it makes. One delete is enough to
// undo both.
Edit make_box(const std::string &name, const std::string &line, const Rect &at) {
    return {"new box " + name, {line, rect_line(name, at)}, {"delete " + Session::word(name)}};
}

// boxes holds indices into scene.boxes(). Both the new and the old place are written whole, so
// undo does not depend on dx and dy. With a shift of 10, a box shown at x 50 and moved by 5 gets x
// 45, and its undo sets 40.
Edit move_boxes(const Scene &scene, const std::vector<size_t> &boxes, double dx, double dy) {
    Edit e{boxes.size() == 1 ? "move " + scene.boxes()[boxes[0]].name
                             : "move " + std::to_string(boxes.size()) + " boxes",
           {},
           {}};
    for (const size_t i : boxes) {
        const ShownBox &b = scene.boxes()[i];
        e.lines.push_back(rect_line(b.name, unshifted(scene, {b.at.x + dx, b.at.y + dy, b.at.width, b.at.height})));
        e.undo.push_back(rect_line(b.name, unshifted(scene, b.at)));
    }
    return e;
}

// Connect and disconnect lines share these words, so that an edit and its undo name the same cord.
static std::string cord_words(const std::string &from, int64_t outlet, const std::string &to, int64_t inlet) {
    return Session::word(from) + " " + std::to_string(outlet) + " " + Session::word(to) + " " + std::to_string(inlet);
}

Edit connect(const Scene &scene, const Port &from, const Port &to) {
    const std::string w = cord_words(scene.boxes()[from.box].name, from.index, scene.boxes()[to.box].name, to.index);
    return {"cord", {"connect " + w}, {"disconnect " + w}};
}

// The line that makes a cord again: to a box's inlet, or to a sink.
static std::string cord_line(const Scene &scene, const Cord &c) {
    const std::string from = scene.boxes()[c.from].name;
    if (c.to_box) return "connect " + cord_words(from, c.outlet, scene.boxes()[*c.to_box].name, c.inlet);
    return "connect " + Session::word(from) + " " + std::to_string(c.outlet) + " " +
           Session::word(scene.sinks()[*c.to_sink].name);
}

Edit delete_cord(const Scene &scene, size_t cord) {
    const Cord &c = scene.cords()[cord];
    const std::string make = cord_line(scene, c);
    if (!c.to_box) return {"delete cord", {}, {}}; // cords to sinks are the script's, not the window's
    // make begins with "connect", so putting "dis" in front gives the matching disconnect line.
    return {"delete cord", {"dis" + make}, {make}};
}

// Each box is saved just before it is deleted, because the reopen line in the undo needs that
// state. The reopen lines all come before the cord lines, as a cord needs both its boxes.
Edit delete_boxes(const Scene &scene, const std::vector<size_t> &boxes) {
    Edit e{boxes.size() == 1 ? "delete " + scene.boxes()[boxes[0]].name
                             : "delete " + std::to_string(boxes.size()) + " boxes",
           {},
           {}};
    // The set answers whether a cord's end is among the boxes that go. A cord between two of them
    // meets both tests but is still added once, since the loop runs over cords, not boxes.
    const std::set<size_t> going(boxes.begin(), boxes.end());
    for (const size_t i : boxes) {
        const std::string n = Session::word(scene.boxes()[i].name);
        e.lines.push_back("save " + n);
        e.lines.push_back("delete " + n);
        e.undo.push_back("reopen " + n);
    }
    // Every cord the boxes had, in the order the host delivers them.
    for (const Cord &c : scene.cords())
        if (going.count(c.from) || (c.to_box && going.count(*c.to_box))) e.undo.push_back(cord_line(scene, c));
    return e;
}

// Only builds the save lines; the caller has to play them before a paste can reopen the boxes.
std::pair<std::vector<std::string>, Clip> copy_boxes(const Scene &scene, const std::vector<size_t> &boxes) {
    std::vector<std::string> lines;
    Clip clip;
    std::vector<size_t> sorted = boxes;
    std::sort(sorted.begin(), sorted.end()); // in the order made, as they will be made again
    for (const size_t i : sorted) {
        lines.push_back("save " + Session::word(scene.boxes()[i].name));
        clip.boxes.push_back({scene.boxes()[i].name, scene.boxes()[i].at});
    }
    for (const Cord &c : scene.cords()) {
        // Cords to sinks are not copied, nor are those with just one end among the copied boxes.
        if (!c.to_box) continue;
        const auto from = std::find(sorted.begin(), sorted.end(), c.from);
        const auto to = std::find(sorted.begin(), sorted.end(), *c.to_box);
        // A clip's cord ends are positions in sorted, not scene indices, so they hold after the
        // scene changes. Copying boxes 5 and 2 sorts them to 2, 5, and a cord from 5 to 2 is kept
        // as from 1 to 0.
        if (from != sorted.end() && to != sorted.end())
            clip.cords.push_back({static_cast<size_t>(from - sorted.begin()), c.outlet,
                                  static_cast<size_t>(to - sorted.begin()), c.inlet});
    }
    return {lines, clip};
}

Edit paste(const Scene &scene, const Clip &clip, double dx, double dy, std::vector<std::string> *made) {
    Edit e{clip.boxes.size() == 1 ? "paste " + clip.boxes[0].name
                                  : "paste " + std::to_string(clip.boxes.size()) + " boxes",
           {},
           {}};
    std::vector<std::string> names;
    for (const Clip::Box &b : clip.boxes) {
        // Passing the names given so far keeps two pasted boxes apart: with "sw" and "sw2" in the
        // scene, their copies become "sw3" and then "sw4".
        const std::string n = free_name(scene, b.name, names);
        names.push_back(n);
        e.lines.push_back("reopen " + Session::word(b.name) + " " + Session::word(n));
        // The clip holds places as shown, shift included, so the shift is taken off here as in
        // move_boxes().
        e.lines.push_back(rect_line(n, unshifted(scene, {b.at.x + dx, b.at.y + dy, b.at.width, b.at.height})));
    }
    for (const Clip::Cord &c : clip.cords)
        e.lines.push_back("connect " + cord_words(names[c.from], c.outlet, names[c.to], c.inlet));
    // Deletes the new boxes last made first. The cords need no lines of their own, as they go with
    // their boxes.
    for (size_t k = names.size(); k-- > 0;) e.undo.push_back("delete " + Session::word(names[k]));
    if (made) *made = names;
    return e;
}

} // namespace zview
