// window.cpp: the window, its events, and what they become.
#include "window.h"

#include "attribute_panel.h"
#include "edits.h"
#include "patch.h"
#include "zelvo_host.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

namespace zview {

namespace {

// Kept in rising order: zoom_step finds the current zoom by walking up this list and clamps at its
// two ends. A value is canvas pixels to a patch unit, so 1.5 is shown as 150%.
constexpr std::array<double, 8> zoom_levels = {1, 1.5, 2, 3, 4, 5, 6, 8};
constexpr int select_flag = zhost::select_flag; // what Shift gives the box's mouse routines
// Shift is the one modifier that gets through. Ctrl, Alt or a held button leave the result as it
// was, so that hover does not take them for a change worth another mousemove.
int modifiers(guint state) { return state & GDK_SHIFT_MASK ? select_flag : 0; }
// The largest canvas: X windows end at 32767 pixels a side; what a patch
// places beyond that is not shown.
constexpr int max_canvas_px = 32767;
// Counted by heard as GTK counts lines, where the empty line after the last line break is one too:
// a full pane holds at most 199 lines of text.
constexpr size_t console_lines = 200; // kept in the console pane
// In patch units, not pixels: at zoom 2 the copy is asked for 32 pixels from the original.
constexpr double paste_offset = 16;   // a pasted or duplicated box lands this far right and down

// Decides who gets the mouse: in Edit it selects, drags and connects here and no box hears of it,
// in Run it becomes mouse lines for the boxes. File, zoom and mode keys work in both.
enum class Mode { Edit, Run };

// A drag under way in edit mode.
struct Drag {
    // None also stands for a press that leads to no drag, such as one on a cord or a Shift press
    // that deselects a box; edit_motion then does nothing. Move drags the selection, Cord pulls
    // from an outlet, Marquee spans a rectangle.
    enum Kind { None, Move, Cord, Marquee } kind = None;
    double x0 = 0, y0 = 0; // where it started, in canvas pixels
    double x = 0, y = 0;   // where it is now
    Port from;             // a cord's outlet
};

// Turns GTK events into script lines for the Session, which plays them and reports back through
// its listener to heard. Mouse and key handlers go to hover, click or the edit methods by mode;
// changes to the patch go through apply, so that they can be undone. Whatever plays a line ends
// with after(), which fits selection, canvas size and fields to the scene as it now stands and
// queues the drawing. The scene is painted in on_draw, for the part that is shown.
class Window {
public:
    Window(Session &session, const WindowOptions &options);
    int run(); // the exit status

private:
    // Run mode: what the mouse becomes for the boxes.
    void hover(double px, double py, int mods);
    // Besides sending mouseleave it forgets the pointer, so that the next zoom goes about the
    // selection and a new box goes to its default place.
    void leave();
    void pointer_still(); // the patch moved under a pointer that did not
    void click(double px, double py, int mods);
    // Edit mode.
    void edit_press(double px, double py, bool shift);
    void edit_motion(double px, double py);
    void edit_release(double px, double py);
    void new_box_here();
    void place_new_box();
    void delete_selection();
    void copy();
    void paste(const Clip &clip, double dx, double dy);
    // The way in for undoable edits, from the mouse, the keys and the inspector alike. It does not
    // call after(): the callers in this class do that once they have set the selection they want.
    bool apply(Edit edit);
    void undo(bool redo);
    void set_mode(Mode mode);

    bool key(GdkEventKey *e); // false for a key it does not use
    void send_entry();
    void zoom_step(int step);
    void set_zoom(double zoom);
    void select(std::vector<std::string> boxes);
    std::vector<size_t> selected_indices() const;
    void after(); // once a line has been played: repaint what asked for it
    void report_layout();
    // Writes one line to the console pane. Session calls it through the listener, and the window
    // calls it directly for refusals of its own that were not played as a line.
    void heard(const std::string &line, bool refused, const std::string &why);
    void retitle();

    // Files.
    bool save(bool as); // false when not saved
    void open();
    bool may_discard(const char *doing); // asks over unsaved changes
    std::optional<std::string> choose_file(bool for_saving);
    int ask(GtkWidget *dialog); // runs a dialog; its answer

    static gboolean on_draw(GtkWidget *, cairo_t *cr, gpointer self);
    static gboolean on_motion(GtkWidget *, GdkEventMotion *e, gpointer self);
    static gboolean on_press(GtkWidget *, GdkEventButton *e, gpointer self);
    static gboolean on_release(GtkWidget *, GdkEventButton *e, gpointer self);
    static gboolean on_enter(GtkWidget *, GdkEventCrossing *e, gpointer self);
    static gboolean on_leave(GtkWidget *, GdkEventCrossing *e, gpointer self);
    static gboolean on_key(GtkWidget *, GdkEventKey *e, gpointer self);
    static gboolean on_close(GtkWidget *, GdkEvent *, gpointer self);
    static gboolean on_tooltip(GtkWidget *, gint x, gint y, gboolean, GtkTooltip *tip, gpointer self);
    static gboolean on_report(gpointer self);

    std::string mouse_line(const char *kind, const BoxPoint &p, int mods) const;
    std::string name(size_t i) const { return Session::word(session_.scene().boxes()[i].name); }
    GtkAdjustment *hadj() const { return gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scroll_)); }
    GtkAdjustment *vadj() const { return gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroll_)); }

    // Held by reference, and its listener captures this window: the session has to outlive the
    // window, and run() clears the listener before it returns.
    Session &session_;
    WindowOptions options_;
    // Canvas pixels to a patch unit: canvas positions are divided by it to reach the patch, patch
    // positions multiplied by it to reach the canvas.
    double zoom_;
    Mode mode_ = Mode::Edit;
    History history_;
    Clip clip_;
    // The path that Save writes to without asking. Empty until a save or an open succeeds, unless
    // the options gave one; the title says Untitled until then.
    std::string file_;
    bool names_ = false;
    Inspector inspector_;
    GtkWidget *window_ = nullptr, *canvas_ = nullptr, *scroll_ = nullptr, *overlay_ = nullptr;
    GtkWidget *zoom_label_ = nullptr, *mode_button_ = nullptr, *names_button_ = nullptr;
    GtkWidget *inlet_ = nullptr, *entry_ = nullptr, *target_ = nullptr, *send_ = nullptr;
    GtkWidget *console_ = nullptr, *new_box_ = nullptr, *hint_ = nullptr;
    GtkTextBuffer *console_text_ = nullptr;
    // Names and not indices, since a box's index changes when one made before it goes.
    // selected_indices looks them up afresh, and names that are gone drop out in after().
    std::vector<std::string> selected_;   // boxes, by name
    // An index, good only until the cords are read anew: apply and undo therefore clear it, and
    // after() drops it when it runs past the end.
    std::optional<size_t> selected_cord_; // index into the scene's cords
    Drag drag_;
    Rect new_box_at_; // where the box being typed goes, in patch units
    // Run mode: the box under the mouse, with the last point and flags it was told.
    std::optional<std::string> hover_;
    BoxPoint hover_point_;
    // -1 stands for nothing told yet. It differs from what modifiers() gives, so setting it makes
    // the next hover over a box play a mousemove even at the same point.
    int hover_mods_ = -1;
    // The pointer while over the canvas, in the viewport's own pixels (the
    // canvas's less the scroll), and the flags of the event that told it:
    // what a zoom or a scroll puts under it is known without asking the
    // display server, whose answer may already be a later key's.
    std::optional<std::pair<double, double>> pointer_;
    int pointer_mods_ = 0;
    // The scroll a zoom wants, in canvas pixels. It waits here because the scroll bars cannot go
    // past the canvas's old size until GTK has given it the new one.
    std::optional<std::pair<double, double>> scroll_to_; // after the next allocation
    // The port whose assist text is in tip_text_. GTK asks for the tooltip again and again as the
    // mouse moves; while the port stays the same the kept text answers, and no further assist line
    // is played.
    std::optional<Port> tip_port_;
    std::string tip_text_;
    // Set by whatever moves things on the screen (mode, zoom, scroll, selection) and cleared by
    // the draw that queues a report, so that several changes before one draw give one report.
    bool layout_due_ = true;
    int stopped_by_ = 0;          // the signal that ended the run, if one did
    // Set by ask() for as long as its dialog runs, and null otherwise; the signal handler in run()
    // looks here for a dialog to end.
    GtkWidget *asking_ = nullptr; // a dialog under way, which a signal cancels
};

// Asks for the same number of characters as least and greatest width, so that a longer text is cut
// with an ellipsis instead of widening the bar. That is why after() also gives the target label
// its full text as a tooltip.
GtkWidget *fixed_label(const char *text, int chars) {
    GtkWidget *l = gtk_label_new(text);
    gtk_label_set_width_chars(GTK_LABEL(l), chars);
    gtk_label_set_max_width_chars(GTK_LABEL(l), chars);
    gtk_label_set_ellipsize(GTK_LABEL(l), PANGO_ELLIPSIZE_END);
    gtk_label_set_xalign(GTK_LABEL(l), 0);
    return l;
}

// Builds the widgets first, then fills the console, sets the listener and picks a selection, and
// calls set_mode and set_zoom at the end: both go through after(), which touches the inlet, entry,
// target label and canvas and so needs them all made.
Window::Window(Session &session, const WindowOptions &options)
    : session_(session), options_(options), zoom_(options.zoom), file_(options.file),
      inspector_(
          session, [this](Edit e) { return apply(std::move(e)); }, [this] { after(); }) {
    mode_ = options.run_mode ? Mode::Run : Mode::Edit;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 1040, 760);
    g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_close), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key), this);
    // Releases go to the same handler as presses for the sake of Shift, whose release has to reach
    // the box under the mouse; on_key drops the other releases.
    g_signal_connect(window_, "key-release-event", G_CALLBACK(on_key), this);

    GtkWidget *left = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);

    canvas_ = gtk_drawing_area_new();
    // A drawing area takes no keyboard focus by default. With the focus on the canvas rather than
    // on a text field, on_key reads plain keys as commands.
    gtk_widget_set_can_focus(canvas_, TRUE);
    // A drawing area is not sent pointer or key events unless it asks; without these masks the
    // handlers connected below would stay silent.
    gtk_widget_add_events(canvas_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                       GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_KEY_PRESS_MASK |
                                       GDK_KEY_RELEASE_MASK);
    gtk_widget_set_has_tooltip(canvas_, TRUE);
    g_signal_connect(canvas_, "draw", G_CALLBACK(on_draw), this);
    g_signal_connect(canvas_, "motion-notify-event", G_CALLBACK(on_motion), this);
    g_signal_connect(canvas_, "button-press-event", G_CALLBACK(on_press), this);
    g_signal_connect(canvas_, "button-release-event", G_CALLBACK(on_release), this);
    g_signal_connect(canvas_, "enter-notify-event", G_CALLBACK(on_enter), this);
    g_signal_connect(canvas_, "leave-notify-event", G_CALLBACK(on_leave), this);
    g_signal_connect(canvas_, "query-tooltip", G_CALLBACK(on_tooltip), this);
    // A zoom about a point scrolls once the canvas has its new size.
    g_signal_connect_swapped(canvas_, "size-allocate", G_CALLBACK(+[](Window *w) {
                                 // Most allocations come from something other than a zoom and have
                                 // no scroll waiting; they leave the scroll bars where the user
                                 // put them.
                                 if (!w->scroll_to_) return;
                                 gtk_adjustment_set_value(w->hadj(), w->scroll_to_->first);
                                 gtk_adjustment_set_value(w->vadj(), w->scroll_to_->second);
                                 w->scroll_to_.reset();
                                 w->layout_due_ = true;
                                 // The scroll bars may not have moved at all, and then no
                                 // value-changed tells the box. If they did, this second call
                                 // finds the same point and flags, and hover plays nothing more.
                                 w->pointer_still();
                             }),
                             this);
    scroll_ = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scroll_), canvas_);
    for (GtkAdjustment *a : {hadj(), vadj()})
        g_signal_connect_swapped(a, "value-changed", G_CALLBACK(+[](Window *w) {
                                     w->layout_due_ = true;
                                     w->pointer_still();
                                 }),
                                 this);
    // The new box's text field floats over the patch where the box goes.
    overlay_ = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay_), scroll_);
    new_box_ = gtk_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(new_box_), "class and arguments");
    gtk_entry_set_width_chars(GTK_ENTRY(new_box_), 24);
    gtk_widget_set_halign(new_box_, GTK_ALIGN_START);
    gtk_widget_set_valign(new_box_, GTK_ALIGN_START);
    // run() shows the whole window with gtk_widget_show_all, which would bring this field up too;
    // it is to appear when new_box_here shows it.
    gtk_widget_set_no_show_all(new_box_, TRUE);
    g_signal_connect_swapped(new_box_, "activate", G_CALLBACK(+[](Window *w) { w->place_new_box(); }), this);
    g_signal_connect(new_box_, "key-press-event",
                     G_CALLBACK(+[](GtkWidget *entry, GdkEventKey *e, gpointer) -> gboolean {
                         // Escape drops the new box without playing anything. Returning TRUE ends
                         // the key there; FALSE lets the entry handle other keys as text.
                         if (e->keyval != GDK_KEY_Escape) return FALSE;
                         gtk_widget_hide(entry);
                         return TRUE;
                     }),
                     nullptr);
    // Clicking elsewhere abandons the box being typed. FALSE is returned so that GTK's own focus
    // handling still runs and the entry learns that it lost the focus.
    g_signal_connect(new_box_, "focus-out-event", G_CALLBACK(+[](GtkWidget *entry, GdkEvent *, gpointer) -> gboolean {
                         gtk_widget_hide(entry);
                         return FALSE;
                     }),
                     nullptr);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), new_box_);
    gtk_box_pack_start(GTK_BOX(left), overlay_, TRUE, TRUE, 0);

    // The bar below the patch: every part a fixed width, so that nothing
    // moves with the length of a box's name.
    GtkWidget *bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    mode_button_ = gtk_button_new_with_label("");
    gtk_widget_set_size_request(mode_button_, 110, -1);
    // A button that took the focus on a click would draw the following keys to itself: space would
    // press it again. Without focus the keys go on to the canvas; the zoom buttons and Names below
    // are treated alike.
    gtk_widget_set_can_focus(mode_button_, FALSE);
    gtk_widget_set_tooltip_text(mode_button_, "Ctrl+E switches between edit and run mode");
    g_signal_connect_swapped(
        mode_button_, "clicked",
        G_CALLBACK(+[](Window *w) { w->set_mode(w->mode_ == Mode::Edit ? Mode::Run : Mode::Edit); }), this);
    GtkWidget *out = gtk_button_new_with_label("\u2212");
    GtkWidget *in = gtk_button_new_with_label("+");
    zoom_label_ = fixed_label(nullptr, 5);
    g_signal_connect_swapped(out, "clicked", G_CALLBACK(+[](Window *w) { w->zoom_step(-1); }), this);
    g_signal_connect_swapped(in, "clicked", G_CALLBACK(+[](Window *w) { w->zoom_step(1); }), this);
    names_button_ = gtk_check_button_new_with_label("Names");
    gtk_widget_set_tooltip_text(names_button_, "Ctrl+L shows each box's name above it");
    g_signal_connect_swapped(names_button_, "toggled", G_CALLBACK(+[](Window *w) {
                                 w->names_ = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w->names_button_));
                                 gtk_widget_queue_draw(w->canvas_);
                             }),
                             this);
    for (GtkWidget *w : {out, in, names_button_}) gtk_widget_set_can_focus(w, FALSE);
    target_ = fixed_label(nullptr, 14);
    // A placeholder range: after() sets the real one from the selected box's inlets whenever the
    // selection or the patch changes.
    inlet_ = gtk_spin_button_new_with_range(0, 1, 1);
    gtk_entry_set_width_chars(GTK_ENTRY(inlet_), 2);
    entry_ = gtk_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), "a message to the inlet: bang, 3, 1.5, hello 1 2 ...");
    gtk_entry_set_width_chars(GTK_ENTRY(entry_), 12);
    send_ = gtk_button_new_with_label("Send");
    g_signal_connect_swapped(entry_, "activate", G_CALLBACK(+[](Window *w) { w->send_entry(); }), this);
    g_signal_connect_swapped(send_, "clicked", G_CALLBACK(+[](Window *w) { w->send_entry(); }), this);
    gtk_box_pack_start(GTK_BOX(bar), mode_button_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar), out, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar), zoom_label_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar), in, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar), names_button_, FALSE, FALSE, 4);
    GtkWidget *hint = gtk_label_new(nullptr);
    gtk_widget_set_opacity(hint, 0.7);
    gtk_label_set_ellipsize(GTK_LABEL(hint), PANGO_ELLIPSIZE_END);
    hint_ = hint;
    gtk_box_pack_start(GTK_BOX(bar), hint, TRUE, TRUE, 4);
    gtk_box_pack_start(GTK_BOX(left), bar, FALSE, FALSE, 0);
    GtkWidget *line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_box_pack_start(GTK_BOX(line), target_, FALSE, FALSE, 4);
    gtk_box_pack_start(GTK_BOX(line), gtk_label_new("inlet"), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(line), inlet_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(line), entry_, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(line), send_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(left), line, FALSE, FALSE, 0);

    // The console pane: the lines as a script would hold them, refusals marked.
    console_ = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(console_), FALSE);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(console_), TRUE);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(console_), GTK_WRAP_CHAR);
    gtk_widget_set_can_focus(console_, FALSE);
    console_text_ = gtk_text_view_get_buffer(GTK_TEXT_VIEW(console_));
    // heard marks refusals by this tag's name, so the tag has to be in the buffer before the first
    // refusal is written.
    gtk_text_buffer_create_tag(console_text_, "refused", "foreground", "#b00020", nullptr);
    GtkWidget *console_scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_widget_set_size_request(console_scroll, -1, 110);
    gtk_container_add(GTK_CONTAINER(console_scroll), console_);
    gtk_box_pack_start(GTK_BOX(left), console_scroll, FALSE, FALSE, 0);

    GtkWidget *top = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_pack_start(GTK_BOX(top), left, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(top), gtk_separator_new(GTK_ORIENTATION_VERTICAL), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(top), inspector_.widget(), FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window_), top);

    // The pane starts with the lines the window opened with.
    std::istringstream opened(session_.opened_script());
    // The listener is not set yet, so these lines, which the session was opened with, are written
    // here by hand. Blank lines of the script are left out.
    for (std::string l; std::getline(opened, l);)
        if (!l.empty()) heard(l, false, "");
    session_.listener = [this](const std::string &line, bool refused, const std::string &why) {
        heard(line, refused, why);
    };
    // The first module box made (else the first box) starts out selected,
    // so that keys reach a switch at once.
    const auto &boxes = session_.scene().boxes();
    const auto first =
        std::find_if(boxes.begin(), boxes.end(), [](const auto &b) { return b.kind == BoxKind::Module; });
    if (first != boxes.end()) select({first->name});
    else if (!boxes.empty()) select({boxes.front().name});
    // Called with the values already held, so as to set the labels and the canvas size. The zoom
    // counts as unchanged in set_zoom, and no scroll is left waiting.
    set_mode(mode_);
    set_zoom(zoom_);
    retitle();
}

// Stopped from outside (Ctrl-C where it was started, a kill), the window
// ends as if it were closed, so that everything is put away, the scratch
// folder of the pictures too; the status then tells the signal, as a shell does.
int Window::run() {
    struct Stop {
        Window *w;
        int signal;
    };
    // GLib is handed a raw pointer to the Stop. Each one has its own allocation, so the pointer
    // stays good when the vector grows; the vector itself lives until the sources are removed
    // after the main loop.
    std::vector<std::pair<guint, std::unique_ptr<Stop>>> stops;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        auto stop = std::make_unique<Stop>(Stop{this, signal});
        // GLib runs this callback from the main loop and not inside the signal handler proper,
        // which is what allows it to call GTK.
        const guint id = g_unix_signal_add(
            signal,
            +[](gpointer data) -> gboolean {
                const auto *s = static_cast<Stop *>(data);
                s->w->stopped_by_ = s->signal;
                // A dialog runs a loop of its own inside gtk_main. The response ends that inner
                // loop and gtk_main_quit the outer one; with the quit alone the program would wait
                // for the dialog to be answered.
                if (s->w->asking_) gtk_dialog_response(GTK_DIALOG(s->w->asking_), GTK_RESPONSE_CANCEL);
                gtk_main_quit();
                // Keeping the source alive lets a second signal be caught as well, and leaves the
                // id valid for g_source_remove after the loop.
                return G_SOURCE_CONTINUE;
            },
            stop.get());
        stops.emplace_back(id, std::move(stop));
    }
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(canvas_);
    gtk_main();
    for (const auto &[id, stop] : stops) g_source_remove(id);
    // The session goes on after the window, and its listener holds a pointer to this object: a
    // line played later would call into a window that is gone.
    session_.listener = nullptr;
    // With SIGINT, which is 2, the status is 130; with SIGTERM, 15, it is 143. A window closed by
    // hand gives 0.
    return stopped_by_ ? 128 + stopped_by_ : 0;
}

// ---------------------------------------------------------------------------
// Run mode

std::string Window::mouse_line(const char *kind, const BoxPoint &p, int mods) const {
    // The point is in the box's own coordinates, whatever the zoom. For a box c with Shift held a
    // press reads as mousedown c X Y select; without Shift the last word is left off.
    return std::string(kind) + " " + name(p.box) + " " + Session::number(p.x) + " " + Session::number(p.y) +
           (mods & select_flag ? " select" : "");
}

// Tells the boxes about the mouse when something has changed for them: first mouseleave to the box
// left, then mousemove to the one now under it. A point already told with the same flags plays
// nothing, so this may be called as often as one likes.
void Window::hover(double px, double py, int mods) {
    // Kept in both modes, before the test for run mode: zooming, pasting a new box's field and
    // pointer_still rely on it. Canvas pixel 500 with the view scrolled by 200 is kept as 300.
    pointer_ = {px - gtk_adjustment_get_value(hadj()), py - gtk_adjustment_get_value(vadj())};
    pointer_mods_ = mods;
    if (mode_ != Mode::Run) return;
    std::optional<BoxPoint> hit = session_.scene().box_at(px, py, zoom_);
    if (hit && session_.scene().boxes()[hit->box].kind != BoxKind::Module)
        hit.reset(); // the host's own boxes take clicks only
    const std::optional<std::string> now =
        hit ? std::optional<std::string>(session_.scene().boxes()[hit->box].name) : std::nullopt;
    bool played = false;
    if (hover_ && hover_ != now) {
        session_.run("mouseleave " + Session::word(*hover_));
        played = true;
        // The box entered next has to hear a mousemove, even if its point and flags happen to
        // equal the last ones told to the former box.
        hover_mods_ = -1;
    }
    hover_ = now;
    if (hit &&
        (hit->x != hover_point_.x || hit->y != hover_point_.y || mods != hover_mods_ || hit->box != hover_point_.box)) {
        session_.run(mouse_line("mousemove", *hit, mods));
        hover_point_ = *hit;
        hover_mods_ = mods;
        played = true;
    }
    if (played) after();
}

void Window::leave() {
    pointer_.reset();
    // In edit mode there is no hovered box, set_mode having sent its mouseleave, so that
    // forgetting the pointer is all that happens then.
    if (!hover_) return;
    session_.run("mouseleave " + Session::word(*hover_));
    hover_.reset();
    hover_mods_ = -1;
    after();
}

// Scrolling or zooming moves the patch under the pointer without a motion
// event: what is under it now is told, as if the mouse had moved there,
// with the flags of the last event that told where the pointer is.
void Window::pointer_still() {
    if (!pointer_) return;
    const auto [vx, vy] = *pointer_;
    // The kept viewport position plus the present scroll gives the canvas position: 300 kept and
    // the view now scrolled to 260 makes 560, where it was 500 with the scroll at 200.
    hover(vx + gtk_adjustment_get_value(hadj()), vy + gtk_adjustment_get_value(vadj()), pointer_mods_);
}

// Unlike hover, this lets the host's own message and print boxes through. The box clicked becomes
// the selection too, so that the bang and digit keys go to it from then on.
void Window::click(double px, double py, int mods) {
    const std::optional<BoxPoint> hit = session_.scene().box_at(px, py, zoom_);
    if (!hit) return;
    select({session_.scene().boxes()[hit->box].name});
    session_.run(mouse_line("mousedown", *hit, mods));
    after();
}

// ---------------------------------------------------------------------------
// Edit mode

void Window::edit_press(double px, double py, bool shift) {
    Scene &scene = session_.scene();
    drag_ = Drag{Drag::None, px, py, px, py, {}};
    // Outlets come first because their tabs lie at the edge of a box: tried after the box, a press
    // there would move the box instead of pulling a cord. A press on an inlet goes on to the tests
    // below.
    if (const auto port = scene.port_at(px, py, zoom_); port && !port->inlet) {
        drag_.kind = Drag::Cord;
        drag_.from = *port;
        return;
    }
    if (const auto hit = scene.box_at(px, py, zoom_)) {
        const std::string n = scene.boxes()[hit->box].name;
        std::vector<std::string> now = selected_;
        const auto it = std::find(now.begin(), now.end(), n);
        if (shift) {
            if (it != now.end()) now.erase(it);
            else now.push_back(n);
        } else if (it == now.end()) now = {n};
        select(now);
        selected_cord_.reset();
        // A Shift press that has just taken the box out of the selection starts no drag; otherwise
        // the other selected boxes would move while the mouse holds one that is not among them.
        if (std::find(selected_.begin(), selected_.end(), n) != selected_.end()) drag_.kind = Drag::Move;
        after();
        return;
    }
    if (const auto cord = scene.cord_at(px, py, zoom_)) {
        select({});
        selected_cord_ = cord;
        after();
        return;
    }
    // With Shift the selection is kept, and edit_release adds the boxes in the rectangle to it;
    // without Shift the rectangle starts from nothing.
    if (!shift) select({});
    selected_cord_.reset();
    drag_.kind = Drag::Marquee;
    after();
}

void Window::edit_motion(double px, double py) {
    if (drag_.kind == Drag::None) return;
    drag_.x = px;
    drag_.y = py;
    gtk_widget_queue_draw(canvas_);
}

void Window::edit_release(double px, double py) {
    Scene &scene = session_.scene();
    const Drag d = drag_;
    // Cleared before anything is applied, so that the frame drawn after the edit no longer shows
    // the ghosts, the loose cord or the rectangle.
    drag_ = Drag{};
    // Moves go by whole units, as a patch places its boxes.
    const double dx = std::round((px - d.x0) / zoom_), dy = std::round((py - d.y0) / zoom_);
    switch (d.kind) {
    case Drag::None: break;
    case Drag::Move:
        // A move that rounds to no units makes no edit: at zoom 4 a click that slips by one pixel
        // is 0.25 of a unit, which rounds to 0, and the history stays as it was.
        if (dx != 0 || dy != 0) apply(move_boxes(scene, selected_indices(), dx, dy));
        break;
    case Drag::Cord:
        if (const auto to = scene.port_at(px, py, zoom_); to && to->inlet) apply(connect(scene, d.from, *to));
        break;
    case Drag::Marquee: {
        // The drag may go in any direction, hence the smaller corner and the absolute size: from
        // pixel 300 back to 100 at zoom 2 gives x 50 and width 100.
        const Rect r{std::min(d.x0, px) / zoom_, std::min(d.y0, py) / zoom_, std::fabs(px - d.x0) / zoom_,
                     std::fabs(py - d.y0) / zoom_};
        if (r.width > 0 || r.height > 0) {
            std::vector<std::string> now = selected_;
            for (const size_t i : scene.boxes_in(r))
                if (std::find(now.begin(), now.end(), scene.boxes()[i].name) == now.end())
                    now.push_back(scene.boxes()[i].name);
            select(now);
        }
        break;
    }
    }
    after();
}

// The class and arguments are typed in a field where the box goes: at the
// mouse, or at the patch's top left when the mouse is elsewhere.
void Window::new_box_here() {
    double px = 20 * zoom_, py = 20 * zoom_;
    if (pointer_) {
        px = pointer_->first + gtk_adjustment_get_value(hadj());
        py = pointer_->second + gtk_adjustment_get_value(vadj());
    }
    // Stored in patch units, so that a zoom before Enter does not change where the box goes. The
    // size stays 0 because it is not known until the class has made its box.
    new_box_at_ = {std::round(px / zoom_), std::round(py / zoom_), 0, 0};
    gtk_widget_set_margin_start(new_box_, static_cast<int>(px - gtk_adjustment_get_value(hadj())));
    gtk_widget_set_margin_top(new_box_, static_cast<int>(py - gtk_adjustment_get_value(vadj())));
    gtk_entry_set_text(GTK_ENTRY(new_box_), "");
    gtk_widget_show(new_box_);
    gtk_widget_grab_focus(new_box_);
}

void Window::place_new_box() {
    const std::string typed = gtk_entry_get_text(GTK_ENTRY(new_box_));
    const std::string cls = typed.substr(0, typed.find(' '));
    // The stem gives the first name to try, by the first word typed: "message hello" starts from
    // m1, "counter count=2" from b1. free_name then finds one for this patch.
    const std::string stem = cls == "message" ? "m1" : cls == "print" ? "p1" : "b1";
    const Scene &scene = session_.scene();
    const std::string n = free_name(scene, stem);
    const Typed t = new_box_line(n, typed, session_.classes());
    if (!t.line) {
        heard(typed, true, t.why);
        return; // the field stays, to be mended
    }
    // A box gets its class's own size: the line makes it, then it goes where
    // the field was. Made and placed are one edit.
    gtk_widget_hide(new_box_);
    gtk_widget_grab_focus(canvas_);
    // Where the field was, in the patch as it was shown before the box came
    // (made at its class's place, the box may shift the whole patch for a moment).
    const double x = new_box_at_.x - scene.shift_x(), y = new_box_at_.y - scene.shift_y();
    if (!session_.run(*t.line)) return;
    const auto i = session_.scene().find(n);
    if (!i) return;
    // The scene has been brought up to date by the run above. from is the box's own patching_rect,
    // so its width and height are those the class chose.
    const ShownBox &b = session_.scene().boxes()[*i];
    Edit e = make_box(n, *t.line, {x, y, b.from.width, b.from.height});
    // The line that makes the box has been played already, so the second line alone is run here
    // and the pair is recorded as one edit. Handing it to apply instead would play the edit from
    // its start.
    if (session_.run(e.lines[1])) history_.record(std::move(e));
    retitle();
    select({n});
    after();
}

void Window::delete_selection() {
    const Scene &scene = session_.scene();
    // A selected cord goes before selected boxes. It is cleared afterwards in either case, also
    // when the cord leads to a sink and is refused.
    if (selected_cord_) {
        if (scene.cords()[*selected_cord_].to_sink)
            heard("delete cord", true, "a cord to a sink is the script's: it cannot be deleted here");
        else apply(delete_cord(scene, *selected_cord_));
        selected_cord_.reset();
    } else if (!selected_.empty()) apply(delete_boxes(scene, selected_indices()));
    after();
}

void Window::copy() {
    if (selected_.empty()) return;
    auto [lines, clip] = copy_boxes(session_.scene(), selected_indices());
    // The lines that copy_boxes gives are played like any other, and so reach the console and the
    // session's log. With nothing selected the return above keeps the earlier clip.
    for (const std::string &l : lines) session_.run(l);
    clip_ = std::move(clip);
}

void Window::paste(const Clip &clip, double dx, double dy) {
    if (clip.boxes.empty()) return;
    std::vector<std::string> made;
    // The qualified name is needed: inside the class a plain paste would mean this method. The new
    // boxes are selected only if the edit went through, ready to be dragged or pasted from.
    if (apply(zview::paste(session_.scene(), clip, dx, dy, &made))) select(made);
    after();
}

bool Window::apply(Edit edit) {
    selected_cord_.reset(); // the cords may be numbered anew
    const bool ok = history_.apply(session_, std::move(edit));
    retitle();
    return ok;
}

void Window::undo(bool redo) {
    // When there is nothing to undo or the step fails, the selection is left alone. When it
    // succeeds, boxes that the step removed are dropped from it and the others stay selected.
    if (redo ? history_.redo(session_) : history_.undo(session_)) {
        selected_cord_.reset();
        std::vector<std::string> still;
        for (const std::string &n : selected_)
            if (session_.scene().find(n)) still.push_back(n);
        select(still);
    }
    retitle();
    after();
}

void Window::set_mode(Mode mode) {
    // The hovered box has to get its mouseleave now: in edit mode hover returns before it would
    // send one, and the box would go on believing the mouse is over it.
    if (mode_ == Mode::Run && mode == Mode::Edit && hover_) leave();
    mode_ = mode;
    // The mode can change by key while the button is down. Dropping the drag keeps a release in
    // the new mode from finishing what was begun in the old one.
    drag_ = Drag{};
    gtk_button_set_label(GTK_BUTTON(mode_button_), mode == Mode::Edit ? "Edit mode" : "Run mode");
    gtk_label_set_text(GTK_LABEL(hint_), mode == Mode::Edit
                                             ? "n: new box   Delete   Ctrl+Z/D/X/C/V   drag an outlet to an inlet"
                                             : "Shift: select flag   b: bang   0\u20139: int");
    std::cout << "view: " << (mode == Mode::Edit ? "edit" : "run") << " mode" << std::endl;
    layout_due_ = true;
    after();
}

// The indices follow the order of selection, not of the patch, and hold until the scene is next
// synchronised; so callers ask for them just before use.
std::vector<size_t> Window::selected_indices() const {
    std::vector<size_t> out;
    for (const std::string &n : selected_)
        if (const auto i = session_.scene().find(n)) out.push_back(*i);
    return out;
}

// ---------------------------------------------------------------------------
// Keys

bool Window::key(GdkEventKey *e) {
    // With Shift held the key arrives as a capital. Lowered, Ctrl+Shift+Z and Ctrl+Shift+S meet
    // the same cases as without Shift, and shift tells them apart.
    const guint k = gdk_keyval_to_lower(e->keyval);
    const bool ctrl = e->state & GDK_CONTROL_MASK, shift = e->state & GDK_SHIFT_MASK;
    if (ctrl) {
        switch (k) {
        case GDK_KEY_e: set_mode(mode_ == Mode::Edit ? Mode::Run : Mode::Edit); return true;
        case GDK_KEY_s: save(shift); return true;
        case GDK_KEY_o: open(); return true;
        case GDK_KEY_l: gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(names_button_), !names_); return true;
        case GDK_KEY_equal:
        case GDK_KEY_plus: zoom_step(1); return true;
        case GDK_KEY_minus: zoom_step(-1); return true;
        default: break;
        }
        // What follows edits the patch. In run mode these keys are handed back to GTK as not used.
        if (mode_ != Mode::Edit) return false;
        switch (k) {
        case GDK_KEY_z: undo(shift); return true;
        case GDK_KEY_y: undo(true); return true;
        case GDK_KEY_c: copy(); return true;
        case GDK_KEY_x:
            copy();
            delete_selection();
            return true;
        case GDK_KEY_v: paste(clip_, paste_offset, paste_offset); return true;
        case GDK_KEY_d:
            copy();
            paste(clip_, paste_offset, paste_offset);
            return true;
        case GDK_KEY_a: {
            std::vector<std::string> all;
            for (const ShownBox &b : session_.scene().boxes()) all.push_back(b.name);
            select(all);
            after();
            return true;
        }
        default: return false;
        }
    }
    // Alt with a key is left to GTK, so that it does not count as a plain key here.
    if (e->state & GDK_MOD1_MASK) return false;
    if (k == GDK_KEY_equal || k == GDK_KEY_plus || k == GDK_KEY_KP_Add) {
        zoom_step(1);
        return true;
    }
    if (k == GDK_KEY_minus || k == GDK_KEY_KP_Subtract) {
        zoom_step(-1);
        return true;
    }
    if (mode_ == Mode::Edit) {
        if (k == GDK_KEY_Delete || k == GDK_KEY_BackSpace) {
            delete_selection();
            return true;
        }
        if (k == GDK_KEY_n) {
            new_box_here();
            return true;
        }
        return false;
    }
    const bool digit = k >= GDK_KEY_0 && k <= GDK_KEY_9;
    // Without exactly one box selected there is no single receiver. The digit keys have
    // consecutive key values, so that k less the value of 0 is the digit: key 7 plays int BOX 7.
    if (selected_.size() != 1 || (k != GDK_KEY_b && !digit)) return false;
    if (digit) session_.run("int " + Session::word(selected_[0]) + " " + std::to_string(k - GDK_KEY_0));
    else session_.run("bang " + Session::word(selected_[0]));
    after();
    return true;
}

// The entry line: any message to the chosen inlet.
void Window::send_entry() {
    if (selected_.size() != 1) return;
    // With box c at inlet 0, a typed 3 becomes "int c 3"; at inlet 1 it becomes "send c 3". An
    // empty entry gives no line, and nothing is played.
    const std::string line = Session::message_line(
        selected_[0], gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(inlet_)), gtk_entry_get_text(GTK_ENTRY(entry_)));
    if (line.empty()) return;
    // After a message that ran the text is selected, so that typing replaces it and Enter repeats
    // it. A refused one stays as it is, to be mended.
    if (session_.run(line)) gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
    after();
}

// ---------------------------------------------------------------------------
// The zoom, about the mouse or else the selection

void Window::zoom_step(int step) {
    // Finds the first level not below the present zoom, or the last one. From 2, at index 2, a
    // step up gives 3 and a step down 1.5; from 8 a step up is clamped to 8 again.
    size_t i = 0;
    while (i + 1 < zoom_levels.size() && zoom_levels[i] < zoom_) ++i;
    const int next = std::clamp(static_cast<int>(i) + step, 0, static_cast<int>(zoom_levels.size()) - 1);
    set_zoom(zoom_levels[static_cast<size_t>(next)]);
}

void Window::set_zoom(double zoom) {
    // The point that stays: under the mouse, else the selection's middle,
    // else the top left; in viewport pixels and in patch units.
    const double sx = gtk_adjustment_get_value(hadj()), sy = gtk_adjustment_get_value(vadj());
    double vx = 0, vy = 0;
    const std::vector<size_t> sel = selected_indices();
    if (pointer_) {
        vx = pointer_->first;
        vy = pointer_->second;
    } else if (!sel.empty()) {
        const Rect &r = session_.scene().boxes()[sel[0]].at;
        vx = (r.x + r.width / 2) * zoom_ - sx;
        vy = (r.y + r.height / 2) * zoom_ - sy;
    }
    // Worked out with the old zoom, before zoom_ changes. At zoom 2, scrolled by 100 with the
    // mouse at 300 in the viewport, the point is (300 + 100) / 2 = 200 units.
    const double ux = (vx + sx) / zoom_, uy = (vy + sy) / zoom_;
    const bool changed = zoom != zoom_;
    zoom_ = zoom;
    gchar *text = g_strdup_printf("%g%%", zoom * 100);
    gtk_label_set_text(GTK_LABEL(zoom_label_), text);
    g_free(text);
    // The box under the mouse is told its point once more after a zoom, even if that comes out the
    // same.
    hover_mods_ = -1;
    layout_due_ = true;
    after();
    // Continuing to zoom 3 with unit 200 under viewport pixel 300, the scroll becomes 200 * 3 -
    // 300 = 300. Near the top left the result can fall below 0, and the view then stays at the
    // edge. With the zoom unchanged nothing is stored, since it would wait for some later
    // allocation and make the view jump.
    if (changed) scroll_to_ = {std::max(0.0, ux * zoom - vx), std::max(0.0, uy * zoom - vy)};
    pointer_still();
}

// ---------------------------------------------------------------------------
// The rest of the window

void Window::select(std::vector<std::string> boxes) {
    // An equal selection is left alone, so that the inspector is not asked to show the same box
    // afresh each time. Nothing is redrawn here; that is left to after().
    if (boxes == selected_) return;
    selected_ = std::move(boxes);
    // The inspector shows one box or none: with several selected it is given none.
    inspector_.show(selected_.size() == 1 ? std::optional<std::string>(selected_[0]) : std::nullopt);
    layout_due_ = true;
}

// Brings everything outside the scene into line with it, and may be called when nothing has
// changed. The selection is pruned first, because the inlet range, the labels and the fields below
// are taken from it.
void Window::after() {
    Scene &scene = session_.scene(); // painted as it is drawn, as much as is shown
    std::vector<std::string> still;
    for (const std::string &n : selected_)
        if (scene.find(n)) still.push_back(n);
    if (still != selected_) select(still);
    if (selected_cord_ && *selected_cord_ >= scene.cords().size()) selected_cord_.reset();
    // A viewport's worth of room right and below the patch, so that a zoom
    // in about any point can bring that point where it was.
    GtkAllocation room{};
    gtk_widget_get_allocation(scroll_, &room);
    // Half the viewport is added on each axis: a patch 400 pixels wide in a viewport of 1000 asks
    // for 900. GTK acts on the request later, in an allocation, and the scroll of a zoom waits for
    // that.
    gtk_widget_set_size_request(canvas_, std::min(scene.width_px(zoom_) + room.width / 2, max_canvas_px),
                                std::min(scene.height_px(zoom_) + room.height / 2, max_canvas_px));
    inspector_.update();
    const auto i = selected_.size() == 1 ? scene.find(selected_[0]) : std::nullopt;
    const int64_t inlets = i ? scene.boxes()[*i].inlets : 0;
    // The highest inlet is one less than their number: 3 inlets give 0 to 2. With no inlet, or no
    // single box, the range shrinks to 0 alone instead of ending at -1.
    gtk_spin_button_set_range(GTK_SPIN_BUTTON(inlet_), 0, std::max<int64_t>(inlets - 1, 0));
    const std::string shown = selected_.empty()       ? "(no box)"
                              : selected_.size() == 1 ? selected_[0]
                                                      : std::to_string(selected_.size()) + " boxes";
    gtk_label_set_text(GTK_LABEL(target_), shown.c_str());
    gtk_widget_set_tooltip_text(target_, shown.c_str());
    // With no one box there is no inlet to send to.
    for (GtkWidget *w : {inlet_, entry_, send_}) gtk_widget_set_sensitive(w, i.has_value());
    gtk_widget_queue_draw(canvas_);
}

void Window::heard(const std::string &line, bool refused, const std::string &why) {
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(console_text_, &end);
    if (refused) {
        const std::string text = "refused: " + line + ": " + why + "\n";
        gtk_text_buffer_insert_with_tags_by_name(console_text_, &end, text.c_str(), -1, "refused", nullptr);
    } else {
        gtk_text_buffer_insert(console_text_, &end, (line + "\n").c_str(), -1);
    }
    // Lines are taken off the top until the count fits; a message that itself holds line breaks
    // counts for several, hence a loop.
    while (gtk_text_buffer_get_line_count(console_text_) > static_cast<gint>(console_lines)) {
        GtkTextIter a, b;
        gtk_text_buffer_get_iter_at_line(console_text_, &a, 0);
        gtk_text_buffer_get_iter_at_line(console_text_, &b, 1);
        gtk_text_buffer_delete(console_text_, &a, &b);
    }
    // Deleting text makes the iterator fetched above invalid, so the end is asked for again.
    gtk_text_buffer_get_end_iter(console_text_, &end);
    // Scrolling goes by a mark because a mark stays with its place while GTK is still working out
    // line heights. It has no name and is deleted at once, or one would be left in the buffer for
    // every line heard.
    GtkTextMark *mark = gtk_text_buffer_create_mark(console_text_, nullptr, &end, FALSE);
    gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(console_), mark);
    gtk_text_buffer_delete_mark(console_text_, mark);
    if (refused) std::cout << "view: refused: " << line << ": " << why << std::endl;
}

// The star means that the history holds changes since the last save or open. To be called after
// whatever alters the history or file_.
void Window::retitle() {
    const std::string name = file_.empty() ? "Untitled" : std::filesystem::path(file_).filename().string();
    const std::string title = (history_.changed() ? "*" : "") + name + " \u2014 zelvo-sim view";
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
}

// ---------------------------------------------------------------------------
// Files

std::optional<std::string> Window::choose_file(bool for_saving) {
    GtkWidget *d =
        gtk_file_chooser_dialog_new(for_saving ? "Save the patch" : "Open a patch", GTK_WINDOW(window_),
                                    for_saving ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                    GTK_RESPONSE_CANCEL, for_saving ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileFilter *patches = gtk_file_filter_new();
    gtk_file_filter_set_name(patches, "Patches (*.zpatch)");
    gtk_file_filter_add_pattern(patches, "*.zpatch");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(d), patches);
    if (for_saving) {
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(d), TRUE);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), file_.empty() ? "untitled.zpatch" : file_.c_str());
    }
    std::optional<std::string> chosen;
    // ask() leaves the dialog alive, so that the chosen path can still be read from it; the path
    // is a copy owned here and freed, and the dialog is destroyed whatever the answer.
    if (ask(d) == GTK_RESPONSE_ACCEPT) {
        gchar *path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
        if (path) chosen = path;
        g_free(path);
    }
    gtk_widget_destroy(d);
    // A patch file is named as one, so that zelvo-sim knows it for one.
    if (chosen && for_saving && !sim::is_patch_file(*chosen)) *chosen += ".zpatch";
    return chosen;
}

int Window::ask(GtkWidget *dialog) {
    asking_ = dialog;
    const int answer = gtk_dialog_run(GTK_DIALOG(dialog));
    asking_ = nullptr;
    // A signal during the dialog counts as Cancel whatever was answered, so that ending the
    // program does not go on to save or open a file.
    return stopped_by_ ? GTK_RESPONSE_CANCEL : answer;
}

// Asks for a path when told to or when there is none yet. file_ and the saved mark change only
// after the file is written: a cancelled or refused save keeps the former path and the star in the
// title.
bool Window::save(bool as) {
    std::string path = file_;
    if (as || path.empty()) {
        const auto chosen = choose_file(true);
        if (!chosen) return false;
        path = *chosen;
    }
    if (!session_.save_file(path).empty()) return false;
    file_ = path;
    history_.mark_saved();
    retitle();
    // save_file may play lines that fix boxes where the layout had moved them, so the window is
    // brought up to date as after any other line.
    after();
    return true;
}

void Window::open() {
    if (!may_discard("opening another file")) return;
    const auto chosen = choose_file(false);
    if (!chosen) return;
    // Done before the file opens, as open_file deletes the boxes one by one and the inspector
    // should not be showing one of them.
    select({});
    selected_cord_.reset();
    if (session_.open_file(*chosen)) file_ = *chosen;
    // The recorded edits name boxes of the patch that has just been cleared away, so there is
    // nothing left for them to undo.
    history_.clear();
    retitle();
    after();
}

// Over unsaved changes: save them, lose them, or think again.
bool Window::may_discard(const char *doing) {
    if (!history_.changed()) return true;
    const std::string name = file_.empty() ? "Untitled" : std::filesystem::path(file_).filename().string();
    GtkWidget *d = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                          "Save the changes to %s before %s?", name.c_str(), doing);
    gtk_window_set_title(GTK_WINDOW(d), "Unsaved changes");
    gtk_dialog_add_buttons(GTK_DIALOG(d), "_Don't save", GTK_RESPONSE_REJECT, "_Cancel", GTK_RESPONSE_CANCEL, "_Save",
                           GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
    std::cout << "view: asked: save the changes to " << name << " before " << doing << "?" << std::endl;
    const int answer = ask(d);
    gtk_widget_destroy(d);
    // Saving may ask for a file name in turn, and a cancel there means stay, as does a save that
    // fails. Any answer but Save and Don't save, closing the dialog included, gives false too.
    if (answer == GTK_RESPONSE_ACCEPT) return save(false);
    return answer == GTK_RESPONSE_REJECT;
}

// ---------------------------------------------------------------------------
// GTK's side

gboolean Window::on_draw(GtkWidget *, cairo_t *cr, gpointer self) {
    auto *w = static_cast<Window *>(self);
    Scene &scene = w->session_.scene();
    Marks marks;
    marks.selected = w->selected_indices();
    marks.selected_cord = w->selected_cord_;
    marks.names = w->names_;
    const Drag &d = w->drag_;
    const double z = w->zoom_;
    // The port was noted at the press, and a key may delete boxes while the button is held; an
    // index past the end draws no loose cord.
    if (d.kind == Drag::Cord && d.from.box < scene.boxes().size())
        marks.rubber = std::pair<Rect, Rect>{scene.port_rect(d.from), Rect{d.x / z, d.y / z, 0, 0}};
    if (d.kind == Drag::Marquee)
        marks.marquee = Rect{std::min(d.x0, d.x) / z, std::min(d.y0, d.y) / z, std::fabs(d.x - d.x0) / z,
                             std::fabs(d.y - d.y0) / z};
    if (d.kind == Drag::Move)
        for (const size_t i : marks.selected) {
            const Rect &r = scene.boxes()[i].at;
            // Rounded just as edit_release rounds, so that a ghost shows the place the move will
            // ask for: 25 pixels at zoom 2 are 12.5 units, which round to 13 in both.
            marks.ghosts.push_back(
                {r.x + std::round((d.x - d.x0) / z), r.y + std::round((d.y - d.y0) / z), r.width, r.height});
        }
    // Drawn into an image surface of the part shown, then copied: the very
    // rasterizer, and the font options, of the host's picture of a patch, so
    // that cords and text come out the same pixels as there (an X surface
    // would have the display server draw them its own way).
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    // The clip is widened to whole pixels: from 10.4 to 20.2 it becomes left 10 and width 21 - 10
    // = 11, so that no partly covered pixel is missed.
    const int left = static_cast<int>(std::floor(x0)), top = static_cast<int>(std::floor(y0));
    const int width = static_cast<int>(std::ceil(x1)) - left, height = static_cast<int>(std::ceil(y1)) - top;
    if (width > 0 && height > 0) {
        // Has to come before draw, which copies the boxes' pictures and does not paint them. The
        // region is the clip in patch units, so boxes out of sight cost nothing until they are
        // scrolled in.
        scene.refresh(z, Rect{left / z, top / z, width / z, height / z});
        cairo_surface_t *frame = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        cairo_t *fc = cairo_create(frame);
        // Moves the scene's origin so that canvas pixel (left, top) falls on the frame's first
        // pixel; the frame is then put back at the same offset.
        cairo_translate(fc, -left, -top);
        scene.draw(fc, z, marks);
        cairo_destroy(fc);
        cairo_set_source_surface(cr, frame, left, top);
        cairo_paint(cr);
        cairo_surface_destroy(frame);
    }
    if (w->options_.report_layout && w->layout_due_) {
        // The report waits for an idle moment, after the drawing and pending layout, so that the
        // positions it reads are settled. Clearing the flag first keeps the next draw from queuing
        // the same report again.
        w->layout_due_ = false;
        g_idle_add(on_report, w);
    }
    return TRUE;
}

gboolean Window::on_motion(GtkWidget *, GdkEventMotion *e, gpointer self) {
    auto *w = static_cast<Window *>(self);
    // Goes first in both modes: hover notes where the pointer is even in edit mode, where it tells
    // the boxes nothing.
    w->hover(e->x, e->y, modifiers(e->state));
    if (w->mode_ == Mode::Edit) w->edit_motion(e->x, e->y);
    return TRUE;
}

gboolean Window::on_press(GtkWidget *, GdkEventButton *e, gpointer self) {
    auto *w = static_cast<Window *>(self);
    // On a double click GTK sends an extra event of another type besides the two presses; counted
    // as a press it would click the box a third time. Other buttons do nothing.
    if (e->type != GDK_BUTTON_PRESS || e->button != 1) return TRUE;
    // Takes the focus from any text field, so that the following keys are commands again; the new
    // box's field hides itself when it loses it.
    gtk_widget_grab_focus(w->canvas_);
    if (w->mode_ == Mode::Edit) w->edit_press(e->x, e->y, e->state & GDK_SHIFT_MASK);
    else w->click(e->x, e->y, modifiers(e->state));
    return TRUE;
}

gboolean Window::on_release(GtkWidget *, GdkEventButton *e, gpointer self) {
    auto *w = static_cast<Window *>(self);
    if (e->button == 1 && w->mode_ == Mode::Edit) w->edit_release(e->x, e->y);
    return TRUE;
}

// Entering is a move too: a pointer that jumps in may bring no motion event.
gboolean Window::on_enter(GtkWidget *, GdkEventCrossing *e, gpointer self) {
    static_cast<Window *>(self)->hover(e->x, e->y, modifiers(e->state));
    return FALSE;
}

gboolean Window::on_leave(GtkWidget *, GdkEventCrossing *e, gpointer self) {
    // Crossings also come when a grab starts or ends, with the mouse still where it was. Those do
    // not count as leaving, or the box would get a mouseleave under a resting mouse.
    if (e->mode == GDK_CROSSING_NORMAL) static_cast<Window *>(self)->leave();
    return FALSE;
}

gboolean Window::on_key(GtkWidget *, GdkEventKey *e, gpointer self) {
    auto *w = static_cast<Window *>(self);
    const bool press = e->type == GDK_KEY_PRESS;
    if (press && (e->state & GDK_CONTROL_MASK) && (e->keyval == GDK_KEY_q || e->keyval == GDK_KEY_w)) {
        if (w->may_discard("closing")) gtk_widget_destroy(w->window_);
        return TRUE;
    }
    // Shift going down or up over a box tells the box at once.
    if (e->keyval == GDK_KEY_Shift_L || e->keyval == GDK_KEY_Shift_R) {
        if (w->pointer_) {
            // Set from the press itself and not from the event's state, which gives the modifiers
            // as they were before this key: it would lack Shift on the way down and still have it
            // on the way up.
            w->pointer_mods_ = press ? select_flag : 0;
            w->pointer_still();
        }
        return FALSE;
    }
    // Typing into a field is the field's, save the keys of the window itself.
    GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(w->window_));
    // A spin button is an entry as well, so the inlet number is covered along with the message,
    // the new box and such fields of the inspector.
    const bool typing = focus && GTK_IS_ENTRY(focus);
    if (!press) return FALSE;
    if (typing) {
        const guint k = gdk_keyval_to_lower(e->keyval);
        const bool window_key = (e->state & GDK_CONTROL_MASK) && (k == GDK_KEY_s || k == GDK_KEY_o || k == GDK_KEY_e);
        // FALSE hands the key on to the field, so that Ctrl+C there copies text and Delete removes
        // a letter instead of a box. Save, open and the mode switch still work while typing.
        if (!window_key) return FALSE;
    }
    return w->key(e);
}

gboolean Window::on_close(GtkWidget *, GdkEvent *, gpointer self) {
    return !static_cast<Window *>(self)->may_discard("closing"); // TRUE keeps the window
}

// Tooltips: an inlet or outlet shows the box's assist text for it. Asking
// is an event of its own, played (and so printed) when the port changes.
gboolean Window::on_tooltip(GtkWidget *, gint x, gint y, gboolean, GtkTooltip *tip, gpointer self) {
    auto *w = static_cast<Window *>(self);
    const std::optional<Port> port = w->session_.scene().port_at(x, y, w->zoom_);
    if (!port) {
        // Forgetting the port makes a return to it ask, and play the assist line, again.
        w->tip_port_.reset();
        return FALSE;
    }
    if (port != w->tip_port_) {
        const ShownBox &b = w->session_.scene().boxes()[port->box];
        const std::string what = std::string(port->inlet ? "inlet " : "outlet ") + std::to_string(port->index);
        w->session_.run("assist " + w->name(port->box) + " " + what);
        const std::optional<std::string> text = host::assist(b.box, port->inlet, port->index);
        w->tip_text_ = what + ": " + (text ? *text : std::string("(no assist text)"));
        w->tip_port_ = port;
    }
    // The tip belongs to the port's area: leaving it moves the tip on with the mouse.
    const Rect r = w->session_.scene().port_target(*port);
    const double z = w->zoom_;
    const int left = saturated_px(std::floor(r.x * z)), top = saturated_px(std::floor(r.y * z));
    // Rounded outwards, so that the area covers the whole target. The saturated corners lie within
    // 2^29 either way, so their difference is at most 2^30 and fits an int.
    GdkRectangle area{left, top, saturated_px(std::ceil((r.x + r.width) * z)) - left,
                      saturated_px(std::ceil((r.y + r.height) * z)) - top};
    gtk_tooltip_set_tip_area(tip, &area);
    gtk_tooltip_set_text(tip, w->tip_text_.c_str());
    return TRUE;
}

gboolean Window::on_report(gpointer self) {
    static_cast<Window *>(self)->report_layout();
    return G_SOURCE_REMOVE;
}

// Prints where things are, for a reader of the standard output. Boxes are given in canvas pixels,
// to be added to the canvas origin printed first; widgets are given in screen pixels, with the
// window's origin already added. The closing line tells that the report is whole, and flushes it.
void Window::report_layout() {
    int cx = 0, cy = 0, wx = 0, wy = 0;
    gdk_window_get_origin(gtk_widget_get_window(canvas_), &cx, &cy);
    gdk_window_get_origin(gtk_widget_get_window(window_), &wx, &wy);
    std::cout << "view: layout canvas " << cx << " " << cy << " zoom " << Session::number(zoom_) << " mode "
              << (mode_ == Mode::Edit ? "edit" : "run") << '\n';
    const Scene &scene = session_.scene();
    for (size_t i = 0; i < scene.boxes().size(); ++i) {
        const ShownBox &b = scene.boxes()[i];
        std::cout << "view: layout box " << name(i) << " " << scene.origin_x_px(i, zoom_) << " "
                  << scene.origin_y_px(i, zoom_) << " " << std::ceil(b.at.width * zoom_) << " "
                  << std::ceil(b.at.height * zoom_) << '\n';
    }
    auto place = [&](const std::string &what, GtkWidget *widget) {
        int x = 0, y = 0;
        // Gives the widget's top left within the window, whatever containers lie between them.
        gtk_widget_translate_coordinates(widget, window_, 0, 0, &x, &y);
        std::cout << "view: layout " << what << " " << wx + x << " " << wy + y << " "
                  << gtk_widget_get_allocated_width(widget) << " " << gtk_widget_get_allocated_height(widget) << '\n';
    };
    place("window", window_);
    for (const auto &[what, widget] : inspector_.editors()) place(what, widget);
    place("entry", entry_);
    place("inlet", inlet_);
    std::cout << "view: layout done" << std::endl;
}

} // namespace

// Blocks until the window is closed or a signal ends it, and returns the exit status. GTK has to
// be initialised before this, since the constructor makes widgets at once.
int run_window(Session &session, const WindowOptions &options) {
    Window w(session, options);
    return w.run();
}

} // namespace zview
