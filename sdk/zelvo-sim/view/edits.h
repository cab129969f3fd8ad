// edits.h: the window's edits of a patch, as script lines, and their undo.
//
// Every edit (a box made, moved, corded, deleted, pasted) is the script lines
// that make it and the lines that take it back, so that the console shows
// undo and redo as the lines they play, and a session replays to the same
// patch whatever was undone on the way. Nothing here needs GTK.
#ifndef ZELVO_VIEW_EDITS_H
#define ZELVO_VIEW_EDITS_H

#include "scene.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zview {

class Session;

struct Edit {
    std::string what; // for the undo menu and the console: "move", "delete 2 boxes"
    std::vector<std::string> lines, undo;
};

// Applied edits, with undo and redo: an edit applied after an undo drops
// what could have been redone.
class History {
public:
    // Plays the edit's lines; kept for undo when every line ran. A line that
    // is refused takes back the lines before it, and false is returned.
    bool apply(Session &session, Edit edit);
    // Keeps an edit whose lines ran already.
    void record(Edit edit);
    bool undo(Session &session);
    bool redo(Session &session);
    bool can_undo() const { return done_ > 0; }
    bool can_redo() const { return done_ < edits_.size(); }
    // Edits since the patch was last saved (or opened): unsaved changes.
    bool changed() const { return done_ != saved_at_; }
    void mark_saved() { saved_at_ = done_; }
    void clear() { edits_.clear(), done_ = saved_at_ = 0; }

private:
    static bool play(Session &session, const std::vector<std::string> &lines);
    std::vector<Edit> edits_;
    size_t done_ = 0;
    size_t saved_at_ = 0;
};

// What the box line typed into a new box becomes: "message hello 1",
// "print", or a class the module registers and its arguments
// ("dorvex2 outputs=4"). Its rectangle follows as a set line. nullopt with
// why when the text is no box.
struct Typed {
    std::optional<std::string> line;
    std::string why;
};
Typed new_box_line(const std::string &name, const std::string &typed, const std::vector<std::string> &classes);

// A name no box has: the stem itself, or with the first number that is free
// in place of its own ("sw" -> "sw2", "b1" -> "b2", ...).
std::string free_name(const Scene &scene, const std::string &stem, const std::vector<std::string> &taken = {});

std::string rect_line(const std::string &box, const Rect &r);
// A box made by its line, then placed at (patch units, not shifted into sight).
Edit make_box(const std::string &name, const std::string &line, const Rect &at);
Edit move_boxes(const Scene &scene, const std::vector<size_t> &boxes, double dx, double dy);
Edit connect(const Scene &scene, const Port &from, const Port &to);
Edit delete_cord(const Scene &scene, size_t cord);
// The boxes go with every cord to or from them; undo makes them again from
// their saved state, cords and all.
Edit delete_boxes(const Scene &scene, const std::vector<size_t> &boxes);

// Copied boxes: their names (each saved with a save line when copied), places
// and the cords among them. Pasting reopens them from that state under new
// names, moved by an offset, with those cords.
struct Clip {
    struct Box {
        std::string name;
        Rect at;
    };
    std::vector<Box> boxes;
    struct Cord {
        size_t from;
        int64_t outlet;
        size_t to;
        int64_t inlet;
    };
    std::vector<Cord> cords;
};
// The save lines that keep the boxes' state, and the clip.
std::pair<std::vector<std::string>, Clip> copy_boxes(const Scene &scene, const std::vector<size_t> &boxes);
Edit paste(const Scene &scene, const Clip &clip, double dx, double dy, std::vector<std::string> *made = nullptr);

} // namespace zview

#endif
