// window.h: the GTK window of zelvo-sim view.
//
// The patch on the left, at a zoom the user picks; the inspector of the
// selected box on the right; below the patch a bar (the mode, the zoom, an
// entry line that sends a message to a chosen inlet of the selected box)
// and the console pane: the recent lines and every refusal.
//
// Two modes, Ctrl+E to switch, the mode shown in the bar:
// - Edit: a click selects a box (Shift adds to the selection, or takes
//   away), a drag moves the selection, a drag from an outlet to an inlet
//   makes a cord, a click on a cord selects it, a drag over the empty patch
//   selects what it covers. Delete (or Backspace) removes the selection. N
//   puts a new box at the mouse: its class and arguments are typed in place
//   ("message hello 1", "print", or a class of the module). Ctrl+D
//   duplicates, Ctrl+X, Ctrl+C and Ctrl+V cut, copy and paste, Ctrl+Z and
//   Ctrl+Shift+Z (or Ctrl+Y) undo and redo every edit, the inspector's too.
// - Run: the mouse reaches a box in its own coordinates: moving over it is
//   "mousemove", pressing the first button "mousedown", going off it
//   "mouseleave". Shift held down is the select flag (2): it lights up the
//   contact under the mouse and a click picks it. Keys go to the last box
//   clicked: b sends bang, a digit sends that int.
// In both: Ctrl+O, Ctrl+S and Ctrl+Shift+S open, save and save as; the
// title names the file, with a * while there are unsaved changes, and
// closing or opening another file over them asks first. = and - (or Ctrl+=
// and Ctrl+-) zoom about the mouse, or the selection when the mouse is not
// over the patch; Ctrl+L shows the boxes' names.
#ifndef ZELVO_VIEW_WINDOW_H
#define ZELVO_VIEW_WINDOW_H

#include "session.h"

#include <string>

namespace zview {

struct WindowOptions {
    std::string title;
    double zoom = 2;
    // Print where the canvas, the boxes and the inspector's editors lie on
    // the screen whenever that changes, for scripts that drive the window.
    bool report_layout = false;
    std::string file;      // the patch file the window shows, "" for a new patch
    bool run_mode = false; // start in run mode (else edit mode)
};

// Shows the window until it is closed; returns the exit status.
int run_window(Session &session, const WindowOptions &options);

} // namespace zview

#endif
