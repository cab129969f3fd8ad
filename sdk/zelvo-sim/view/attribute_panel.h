// attribute_panel.h: the inspector; the attributes of the selected box, made from the class
// registry alone: nothing in it knows a class.
//
// Attributes that carry a label are shown by it, grouped by category; the
// categories holding "basic" attributes come first, and in each category
// the basic attributes lead. The editor follows the attribute's style and
// type: a colour chooser, a "#rrggbbaa" field and (for "rect_fill") a
// filled preview for "rgba"; a check box for "onoff"; a list for an enum;
// a spin button for a long or a single float; a text field for anything
// else. An edit becomes `set BOX ATTR VALUE...`, which goes through the
// attribute's setter; the box repaints when the attribute carries "paint".
// A field's edit is applied on Enter and when the field loses focus; a
// refused one is shown beside the field, which shows the value again. A
// spin button's range is the attribute's "min" and "max" where it has them.
// Each edit can be undone: its undo sets the value the box had.
#ifndef ZELVO_VIEW_INSPECTOR_H
#define ZELVO_VIEW_INSPECTOR_H

#include "attr_groups.h"
#include "edits.h"
#include "session.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zview {

// Ellipsizes a label at the end, at most chars wide (the window's too).
void shorten(GtkWidget *label, int chars);

class Inspector {
public:
    // apply plays an edit (and keeps it for undo); after() runs once it has.
    Inspector(Session &session, std::function<bool(Edit)> apply, std::function<void()> after);
    ~Inspector();

    GtkWidget *widget() const { return frame_; }
    // Builds the editors for the named box (none: an empty inspector).
    void show(const std::optional<std::string> &box);
    // Reads every value back from the box into its editor.
    void update();
    // For the layout report: each attribute's editor ("editor ATTR": its
    // entry, spin button, check box or list) and colour button ("chooser ATTR").
    std::vector<std::pair<std::string, GtkWidget *>> editors() const;

    struct Editor; // one attribute's widgets

private:
    Session &session_;
    std::function<bool(Edit)> apply_;
    std::function<void()> after_;
    GtkWidget *frame_ = nullptr, *grid_ = nullptr, *title_ = nullptr;
    std::optional<std::string> box_;
    std::vector<std::unique_ptr<Editor>> editors_;
    bool updating_ = false;  // values being written into the editors, not edited
    bool editing_ = false;   // an edit is being played, inside its editor's signal
    guint update_later_ = 0; // the idle source that reads the values back after an edit

    void edit(const Editor &e, const std::string &values);
    void refused(const Editor &e, const std::string &typed, const std::string &why);
    std::string shown_text(const Editor &e) const; // the value as its field shows it
    friend struct EditorSignals;
};

} // namespace zview

#endif
