// window.cpp: the window, its events, and what they become.
#include "window.h"

#include "attribute_panel.h"
#include "zelvo_host.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

namespace zview {

namespace {

constexpr std::array<double, 8> zoom_levels = {1, 1.5, 2, 3, 4, 5, 6, 8};
constexpr int select_flag = zhost::select_flag; // what Shift gives the box's mouse routines
int modifiers(guint state) { return state & GDK_SHIFT_MASK ? select_flag : 0; }
// The largest canvas: X windows end at 32767 pixels a side; what a patch
// places beyond that is not shown.
constexpr int max_canvas_px = 32767;

class Window {
public:
    Window(Session &session, const WindowOptions &options);
    int run(); // the exit status

private:
    // What the events become.
    void hover(double px, double py, int mods);
    void leave();
    void pointer_still(); // the patch moved under a pointer that did not
    void click(double px, double py, int mods);
    bool key(guint keyval); // false for a key it does not use
    void send_entry();
    void set_zoom(double zoom);
    void select(const std::optional<std::string> &name);
    void after();         // once a line has been played: repaint what asked for it
    void report_layout(); // when asked to: where things lie on the screen

    static gboolean on_draw(GtkWidget *, cairo_t *cr, gpointer self);
    static gboolean on_motion(GtkWidget *, GdkEventMotion *e, gpointer self);
    static gboolean on_press(GtkWidget *, GdkEventButton *e, gpointer self);
    static gboolean on_enter(GtkWidget *, GdkEventCrossing *e, gpointer self);
    static gboolean on_leave(GtkWidget *, GdkEventCrossing *e, gpointer self);
    static gboolean on_key(GtkWidget *, GdkEventKey *e, gpointer self);
    static gboolean on_tooltip(GtkWidget *, gint x, gint y, gboolean, GtkTooltip *tip, gpointer self);
    static gboolean on_report(gpointer self);

    std::string mouse_line(const char *kind, const BoxPoint &p, int mods) const;
    std::string name(size_t i) const { return Session::word(session_.scene().boxes()[i].name); }

    Session &session_;
    WindowOptions options_;
    double zoom_;
    Inspector inspector_;
    GtkWidget *window_ = nullptr, *canvas_ = nullptr, *zoom_label_ = nullptr;
    GtkWidget *inlet_ = nullptr, *entry_ = nullptr, *target_ = nullptr, *send_ = nullptr;
    std::optional<std::string> selected_;
    // The box under the mouse, with the last point and flags it was told.
    std::optional<std::string> hover_;
    BoxPoint hover_point_;
    int hover_mods_ = -1;
    std::optional<std::pair<double, double>> pointer_; // in the canvas, while over it
    std::optional<Port> tip_port_;
    std::string tip_text_;
    bool layout_due_ = true;
    int stopped_by_ = 0; // the signal that ended the run, if one did
};

Window::Window(Session &session, const WindowOptions &options)
    : session_(session), options_(options), zoom_(options.zoom), inspector_(session, [this] { after(); }) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), options_.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), 1040, 720);
    g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key), this);
    g_signal_connect(window_, "key-release-event", G_CALLBACK(on_key), this);

    GtkWidget *left = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    GtkWidget *bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    GtkWidget *out = gtk_button_new_with_label("\u2212");
    GtkWidget *in = gtk_button_new_with_label("+");
    zoom_label_ = gtk_label_new(nullptr);
    gtk_widget_set_size_request(zoom_label_, 56, -1);
    g_signal_connect_swapped(out, "clicked", G_CALLBACK(+[](Window *w) { w->key(GDK_KEY_minus); }), this);
    g_signal_connect_swapped(in, "clicked", G_CALLBACK(+[](Window *w) { w->key(GDK_KEY_plus); }), this);
    gtk_widget_set_can_focus(out, FALSE);
    gtk_widget_set_can_focus(in, FALSE);
    GtkWidget *hint = gtk_label_new("Shift: select flag   b: bang   0\u20139: int   + \u2212: zoom");
    gtk_widget_set_opacity(hint, 0.7);
    gtk_box_pack_start(GTK_BOX(bar), out, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar), zoom_label_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar), in, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar), hint, FALSE, FALSE, 12);
    gtk_box_pack_start(GTK_BOX(left), bar, FALSE, FALSE, 0);

    canvas_ = gtk_drawing_area_new();
    gtk_widget_set_can_focus(canvas_, TRUE);
    gtk_widget_add_events(canvas_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_ENTER_NOTIFY_MASK |
                                       GDK_LEAVE_NOTIFY_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK);
    gtk_widget_set_has_tooltip(canvas_, TRUE);
    g_signal_connect(canvas_, "draw", G_CALLBACK(on_draw), this);
    g_signal_connect(canvas_, "motion-notify-event", G_CALLBACK(on_motion), this);
    g_signal_connect(canvas_, "button-press-event", G_CALLBACK(on_press), this);
    g_signal_connect(canvas_, "enter-notify-event", G_CALLBACK(on_enter), this);
    g_signal_connect(canvas_, "leave-notify-event", G_CALLBACK(on_leave), this);
    g_signal_connect(canvas_, "query-tooltip", G_CALLBACK(on_tooltip), this);
    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scroll), canvas_);
    for (GtkAdjustment *a : {gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scroll)),
                             gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroll))})
        g_signal_connect_swapped(a, "value-changed", G_CALLBACK(+[](Window *w) { w->pointer_still(); }), this);
    gtk_box_pack_start(GTK_BOX(left), scroll, TRUE, TRUE, 0);

    GtkWidget *line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    target_ = gtk_label_new(nullptr);
    shorten(target_, 16);
    inlet_ = gtk_spin_button_new_with_range(0, 1, 1);
    entry_ = gtk_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), "a message to the inlet: bang, 3, 1.5, hello 1 2 ...");
    send_ = gtk_button_new_with_label("Send");
    g_signal_connect_swapped(entry_, "activate", G_CALLBACK(+[](Window *w) { w->send_entry(); }), this);
    g_signal_connect_swapped(send_, "clicked", G_CALLBACK(+[](Window *w) { w->send_entry(); }), this);
    gtk_box_pack_start(GTK_BOX(line), target_, FALSE, FALSE, 4);
    gtk_box_pack_start(GTK_BOX(line), gtk_label_new("inlet"), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(line), inlet_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(line), entry_, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(line), send_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(left), line, FALSE, FALSE, 0);

    GtkWidget *top = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_pack_start(GTK_BOX(top), left, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(top), gtk_separator_new(GTK_ORIENTATION_VERTICAL), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(top), inspector_.widget(), FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window_), top);

    // The first module box made (else the first box) starts out selected,
    // so that keys reach a switch at once.
    const auto &boxes = session_.scene().boxes();
    const auto first =
        std::find_if(boxes.begin(), boxes.end(), [](const auto &b) { return b.kind == BoxKind::Module; });
    select(boxes.empty()          ? std::nullopt
           : first != boxes.end() ? std::optional<std::string>(first->name)
                                  : std::optional<std::string>(boxes.front().name));
    set_zoom(zoom_);
}

// Stopped from outside (Ctrl-C where it was started, a kill), the window
// ends as if it were closed, so that everything is put away, the scratch
// folder of the pictures too; the status then tells the signal, as a shell does.
int Window::run() {
    struct Stop {
        Window *w;
        int signal;
    };
    std::vector<std::pair<guint, std::unique_ptr<Stop>>> stops;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        auto stop = std::make_unique<Stop>(Stop{this, signal});
        const guint id = g_unix_signal_add(
            signal,
            +[](gpointer data) -> gboolean {
                const auto *s = static_cast<Stop *>(data);
                s->w->stopped_by_ = s->signal;
                gtk_main_quit();
                return G_SOURCE_CONTINUE;
            },
            stop.get());
        stops.emplace_back(id, std::move(stop));
    }
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(canvas_);
    gtk_main();
    for (const auto &[id, stop] : stops) g_source_remove(id);
    return stopped_by_ ? 128 + stopped_by_ : 0;
}

// ---------------------------------------------------------------------------
// Events

std::string Window::mouse_line(const char *kind, const BoxPoint &p, int mods) const {
    return std::string(kind) + " " + name(p.box) + " " + Session::number(p.x) + " " + Session::number(p.y) +
           (mods & select_flag ? " select" : "");
}

void Window::hover(double px, double py, int mods) {
    pointer_ = {px, py};
    std::optional<BoxPoint> hit = session_.scene().box_at(px, py, zoom_);
    if (hit && session_.scene().boxes()[hit->box].kind != BoxKind::Module)
        hit.reset(); // the host's own boxes take clicks only
    const std::optional<std::string> now =
        hit ? std::optional<std::string>(session_.scene().boxes()[hit->box].name) : std::nullopt;
    bool played = false;
    if (hover_ && hover_ != now) {
        session_.run("mouseleave " + Session::word(*hover_));
        played = true;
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
    if (!hover_) return;
    session_.run("mouseleave " + Session::word(*hover_));
    hover_.reset();
    hover_mods_ = -1;
    after();
}

// Scrolling or zooming moves the patch under the pointer without a motion
// event: what is under it now is told, as if the mouse had moved there.
void Window::pointer_still() {
    GdkWindow *canvas = gtk_widget_get_window(canvas_);
    if (!pointer_ || !canvas) return;
    GdkDevice *mouse = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(canvas_)));
    double x = 0, y = 0;
    GdkModifierType state{};
    gdk_window_get_device_position_double(canvas, mouse, &x, &y, &state);
    hover(x, y, modifiers(state));
}

void Window::click(double px, double py, int mods) {
    gtk_widget_grab_focus(canvas_);
    const std::optional<BoxPoint> hit = session_.scene().box_at(px, py, zoom_);
    if (!hit) return;
    select(session_.scene().boxes()[hit->box].name);
    session_.run(mouse_line("mousedown", *hit, mods));
    after();
}

bool Window::key(guint keyval) {
    const auto zoom_at = [&](int step) {
        size_t i = 0;
        while (i + 1 < zoom_levels.size() && zoom_levels[i] < zoom_) ++i;
        const int next = std::clamp(static_cast<int>(i) + step, 0, static_cast<int>(zoom_levels.size()) - 1);
        set_zoom(zoom_levels[static_cast<size_t>(next)]);
        return true;
    };
    if (keyval == GDK_KEY_plus || keyval == GDK_KEY_equal || keyval == GDK_KEY_KP_Add) return zoom_at(1);
    if (keyval == GDK_KEY_minus || keyval == GDK_KEY_KP_Subtract) return zoom_at(-1);
    const bool digit = keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9;
    if (!selected_ || (keyval != GDK_KEY_b && !digit)) return false;
    if (digit) session_.run("int " + Session::word(*selected_) + " " + std::to_string(keyval - GDK_KEY_0));
    else session_.run("bang " + Session::word(*selected_));
    after();
    return true;
}

// The entry line: any message to the chosen inlet.
void Window::send_entry() {
    if (!selected_) return;
    const std::string line = Session::message_line(
        *selected_, gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(inlet_)), gtk_entry_get_text(GTK_ENTRY(entry_)));
    if (line.empty()) return;
    if (session_.run(line)) gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
    after();
}

void Window::set_zoom(double zoom) {
    zoom_ = zoom;
    gchar *text = g_strdup_printf("%g%%", zoom * 100);
    gtk_label_set_text(GTK_LABEL(zoom_label_), text);
    g_free(text);
    hover_mods_ = -1;
    layout_due_ = true;
    after();
    pointer_still();
}

void Window::select(const std::optional<std::string> &box) {
    if (box == selected_) return;
    selected_ = box;
    inspector_.show(box);
    layout_due_ = true;
}

void Window::after() {
    Scene &scene = session_.scene();
    scene.refresh(zoom_);
    if (selected_ && !scene.find(*selected_)) select(std::nullopt);
    gtk_widget_set_size_request(canvas_, std::min(scene.width_px(zoom_), max_canvas_px),
                                std::min(scene.height_px(zoom_), max_canvas_px));
    inspector_.update();
    const auto i = selected_ ? scene.find(*selected_) : std::nullopt;
    const int64_t inlets = i ? scene.boxes()[*i].inlets : 0;
    gtk_spin_button_set_range(GTK_SPIN_BUTTON(inlet_), 0, std::max<int64_t>(inlets - 1, 0));
    gtk_label_set_text(GTK_LABEL(target_), selected_ ? selected_->c_str() : "(no box)");
    gtk_widget_set_tooltip_text(target_, selected_ ? selected_->c_str() : nullptr);
    // With no box there is no inlet to send to.
    for (GtkWidget *w : {inlet_, entry_, send_}) gtk_widget_set_sensitive(w, selected_.has_value());
    gtk_widget_queue_draw(canvas_);
}

// ---------------------------------------------------------------------------
// GTK's side

gboolean Window::on_draw(GtkWidget *, cairo_t *cr, gpointer self) {
    auto *w = static_cast<Window *>(self);
    Scene &scene = w->session_.scene();
    scene.refresh(w->zoom_);
    const auto selected = w->selected_ ? scene.find(*w->selected_) : std::nullopt;
    scene.draw(cr, w->zoom_, selected);
    if (w->options_.report_layout && w->layout_due_) {
        w->layout_due_ = false;
        g_idle_add(on_report, w);
    }
    return TRUE;
}

gboolean Window::on_motion(GtkWidget *, GdkEventMotion *e, gpointer self) {
    static_cast<Window *>(self)->hover(e->x, e->y, modifiers(e->state));
    return TRUE;
}

gboolean Window::on_press(GtkWidget *, GdkEventButton *e, gpointer self) {
    if (e->type == GDK_BUTTON_PRESS && e->button == 1)
        static_cast<Window *>(self)->click(e->x, e->y, modifiers(e->state));
    return TRUE;
}

// Entering is a move too: a pointer that jumps in may bring no motion event.
gboolean Window::on_enter(GtkWidget *, GdkEventCrossing *e, gpointer self) {
    static_cast<Window *>(self)->hover(e->x, e->y, modifiers(e->state));
    return FALSE;
}

gboolean Window::on_leave(GtkWidget *, GdkEventCrossing *e, gpointer self) {
    if (e->mode == GDK_CROSSING_NORMAL) static_cast<Window *>(self)->leave();
    return FALSE;
}

gboolean Window::on_key(GtkWidget *, GdkEventKey *e, gpointer self) {
    auto *w = static_cast<Window *>(self);
    const bool press = e->type == GDK_KEY_PRESS;
    if (press && (e->state & GDK_CONTROL_MASK) && (e->keyval == GDK_KEY_q || e->keyval == GDK_KEY_w)) {
        gtk_widget_destroy(w->window_);
        return TRUE;
    }
    // Shift going down or up over a box tells the box at once.
    if (e->keyval == GDK_KEY_Shift_L || e->keyval == GDK_KEY_Shift_R) {
        if (w->pointer_) w->hover(w->pointer_->first, w->pointer_->second, press ? select_flag : 0);
        return FALSE;
    }
    // Typing into a field is the field's.
    GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(w->window_));
    if (!press || (focus && GTK_IS_ENTRY(focus)) || (e->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK))) return FALSE;
    return w->key(e->keyval);
}

// Tooltips: an inlet or outlet shows the box's assist text for it. Asking
// is an event of its own, played (and so printed) when the port changes.
gboolean Window::on_tooltip(GtkWidget *, gint x, gint y, gboolean, GtkTooltip *tip, gpointer self) {
    auto *w = static_cast<Window *>(self);
    const std::optional<Port> port = w->session_.scene().port_at(x, y, w->zoom_);
    if (!port) {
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

void Window::report_layout() {
    int cx = 0, cy = 0, wx = 0, wy = 0;
    gdk_window_get_origin(gtk_widget_get_window(canvas_), &cx, &cy);
    gdk_window_get_origin(gtk_widget_get_window(window_), &wx, &wy);
    std::cout << "view: layout canvas " << cx << " " << cy << " zoom " << Session::number(zoom_) << '\n';
    const Scene &scene = session_.scene();
    for (size_t i = 0; i < scene.boxes().size(); ++i) {
        const ShownBox &b = scene.boxes()[i];
        std::cout << "view: layout box " << name(i) << " " << scene.origin_x_px(i, zoom_) << " "
                  << scene.origin_y_px(i, zoom_) << " " << std::ceil(b.at.width * zoom_) << " "
                  << std::ceil(b.at.height * zoom_) << '\n';
    }
    auto place = [&](const std::string &what, GtkWidget *widget) {
        int x = 0, y = 0;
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

int run_window(Session &session, const WindowOptions &options) {
    Window w(session, options);
    return w.run();
}

} // namespace zview
