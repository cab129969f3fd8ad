// window.h: the GTK window of zelvo-sim view.
//
// The patch on the left, at a zoom the user picks; the inspector of the
// selected box on the right; below the patch an entry line that sends a
// message to a chosen inlet of the selected box.
//
// The mouse reaches a box in its own coordinates: moving over it is
// "mousemove", pressing the first button "mousedown", going off it
// "mouseleave". Shift held down is the select flag (2): it lights up the
// contact under the mouse and a click picks it, while a plain click steps.
// Pressing or releasing Shift over a box tells it at once, so the
// highlight follows the key too. Clicking a box also selects it. Keys over
// the patch: b sends bang, a digit sends that int, + and - zoom.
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
};

// Shows the window until it is closed; returns the exit status.
int run_window(Session &session, const WindowOptions &options);

} // namespace zview

#endif
