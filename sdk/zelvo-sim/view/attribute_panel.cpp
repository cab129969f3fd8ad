// attribute_panel.cpp: the inspector, editors for the selected box's attributes.
#include "attribute_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>

namespace zview {

// ---------------------------------------------------------------------------
// Editors

enum class EditorKind { Colour, Check, Choice, Spin, Text };

// The record behind one attribute's row in the inspector. Its address is handed to the GTK signals
// as their data, so it must not move or go away while its widgets live: show() therefore allocates
// each one on the heap and moves only the pointer into editors_. The widget pointers are borrowed,
// as the widgets belong to the grid.
struct Inspector::Editor {
    // The way back from the static signal handlers, which receive nothing but the Editor, to the
    // inspector that runs the edit.
    Inspector *owner = nullptr;
    AttrSpec attr;
    EditorKind kind = EditorKind::Text;
    GtkWidget *main = nullptr;    // the spin, check, combo or text field
    GtkWidget *chooser = nullptr; // colour button
    GtkWidget *preview = nullptr; // rect_fill preview
    GtkWidget *refusal = nullptr; // why the last edit was refused
};

namespace {

// The order of the tests is the priority: style first, then the enum items, then type and size. A
// long with enum items therefore becomes a Choice rather than a Spin, and a float64 of size 4
// without the rgba style becomes Text, since a spin button holds a single number.
EditorKind kind_of(const AttrSpec &a) {
    if (a.style == "rgba") return EditorKind::Colour;
    if (a.style == "onoff") return EditorKind::Check;
    if (!a.enum_items.empty()) return EditorKind::Choice;
    const bool integer = a.type == "atom_long" || a.type == "long" || a.type == "int32" || a.type == "char";
    const bool real = a.type == "float64" || a.type == "float32";
    if (a.size == 1 && (integer || real)) return EditorKind::Spin;
    return EditorKind::Text;
}

// Needs at least four components; the callers check for exactly four. Each is clamped so that it
// fills exactly two hex digits: {1, 0.5, 0, 1} gives #ff8000ff, as 0.5 * 255 = 127.5 rounds to
// 128, which is 80 in hex.
std::string hex_colour(const std::vector<double> &c) {
    char text[16];
    auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", byte(c[0]), byte(c[1]), byte(c[2]), byte(c[3]));
    return text;
}

// "#rrggbb", "#rrggbbaa" or four numbers from 0 to 1; the values as a
// script writes them, or "" when the text is none of these.
std::string colour_values(const std::string &text) {
    std::vector<double> c;
    // Other lengths after a #, such as #fff, drop to the number branch, where the # cannot be read
    // and the result is "".
    if (!text.empty() && text[0] == '#' && (text.size() == 7 || text.size() == 9)) {
        for (size_t i = 1; i < text.size(); i += 2) {
            const std::string pair = text.substr(i, 2);
            // Checked before std::stoi, which would accept 1g as 1 and throw on gg.
            if (pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return "";
            c.push_back(std::stoi(pair, nullptr, 16) / 255.0);
        }
        // Without an alpha pair the colour is opaque, so #ff0000 and #ff0000ff yield the same
        // text.
        if (c.size() == 3) c.push_back(1.0);
    } else {
        std::istringstream in(text);
        for (double v; in >> v;) c.push_back(v);
        // Reading stops at the first thing that is not a number. Only when that was the end of the
        // text, with exactly four values read, is it a colour: "1 0 0" and "1 0 0 x" both fail.
        if (!in.eof() || c.size() != 4) return "";
    }
    std::string out;
    for (double v : c) out += (out.empty() ? "" : " ") + Session::number(v);
    return out;
}

} // namespace

// The GTK signal handlers, each turning an edit into values for the setter.
struct EditorSignals {
    static void colour_set(GtkColorButton *button, gpointer data) {
        auto *e = static_cast<Inspector::Editor *>(data);
        GdkRGBA c;
        gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(button), &c);
        e->owner->edit(*e, Session::number(c.red) + " " + Session::number(c.green) + " " + Session::number(c.blue) +
                               " " + Session::number(c.alpha));
    }
    static void colour_text(GtkEntry *entry, gpointer data) {
        auto *e = static_cast<Inspector::Editor *>(data);
        const std::string values = colour_values(gtk_entry_get_text(entry));
        // Text that is no colour never reaches edit(). It is refused here, and the field goes back
        // to the box's colour.
        if (values.empty()) {
            e->owner->refused(*e, gtk_entry_get_text(entry),
                              "a colour is #rrggbb, #rrggbbaa or four numbers from 0 to 1");
            return;
        }
        e->owner->edit(*e, values);
    }
    // Leaving a field applies what it holds, when that is not the value already.
    static gboolean left(GtkWidget *field, GdkEvent *, gpointer data) {
        auto *e = static_cast<Inspector::Editor *>(data);
        // Compared with the box's present value, so tabbing through the fields makes no edits.
        const std::string typed = gtk_entry_get_text(GTK_ENTRY(field)), shown = e->owner->shown_text(*e);
        if (e->kind == EditorKind::Colour) {
            // "#ff0000" is the "#ff0000ff" shown: the same colour, no edit.
            const std::string values = colour_values(typed);
            // Both sides go through colour_values, so only a real change of colour counts. It also
            // protects precision: a component of 0.5 is shown as 80, and applying that on leaving
            // would change it to 128/255, about 0.502. Text that is no colour is passed on as
            // well, so that it gets its refusal.
            if (values.empty() || values != colour_values(shown)) colour_text(GTK_ENTRY(field), data);
        } else if (typed != shown) text(GTK_ENTRY(field), data);
        // FALSE lets GTK carry on with its own handling of the lost focus.
        return FALSE;
    }
    static void spun(GtkSpinButton *spin, gpointer data) {
        auto *e = static_cast<Inspector::Editor *>(data);
        const double v = gtk_spin_button_get_value(spin);
        // Zero digits marks an integer attribute, as set in make_field. Its value is rounded and
        // written as plain digits, which a script reads as an integer and not as a float.
        e->owner->edit(*e,
                       gtk_spin_button_get_digits(spin) == 0 ? std::to_string(std::llround(v)) : Session::number(v));
    }
    static void toggled(GtkToggleButton *check, gpointer data) {
        auto *e = static_cast<Inspector::Editor *>(data);
        e->owner->edit(*e, gtk_toggle_button_get_active(check) ? "1" : "0");
    }
    static void chosen(GtkComboBox *combo, gpointer data) {
        auto *e = static_cast<Inspector::Editor *>(data);
        const int i = gtk_combo_box_get_active(combo);
        // GTK reports -1 when no item is active. Otherwise the value sent is the item's position,
        // which matches enum_items because the list was filled in that order.
        if (i >= 0) e->owner->edit(*e, std::to_string(i));
    }
    static void text(GtkEntry *entry, gpointer data) {
        auto *e = static_cast<Inspector::Editor *>(data);
        e->owner->edit(*e, gtk_entry_get_text(entry));
    }
    // The "rect_fill" preview: the colour filled over a checkerboard, so
    // that its alpha shows.
    static gboolean preview(GtkWidget *w, cairo_t *cr, gpointer data) {
        auto *e = static_cast<Inspector::Editor *>(data);
        const int width = gtk_widget_get_allocated_width(w), height = gtk_widget_get_allocated_height(w);
        for (int y = 0; y < height; y += 4)
            for (int x = 0; x < width; x += 4) {
                // Squares of 4 pixels alternate along both axes: (0,0) gives 0 and is white, (4,0)
                // gives 1 and is grey, (4,4) gives 2 and is white again.
                const double shade = ((x + y) / 4) % 2 ? 0.8 : 1.0;
                cairo_set_source_rgb(cr, shade, shade, shade);
                cairo_rectangle(cr, x, y, 4, 4);
                cairo_fill(cr);
            }
        // The colour is read from the scene at each drawing and not kept in the editor, so
        // update() only has to queue a redraw. box_ holds a name here, because show() builds
        // editors only for a box it has found.
        const auto scene_box = e->owner->session_.scene().find(*e->owner->box_);
        if (scene_box) {
            const std::vector<double> c =
                host::attr_numbers(e->owner->session_.scene().boxes()[*scene_box].box, e->attr.name);
            if (c.size() == 4) {
                cairo_set_source_rgba(cr, c[0], c[1], c[2], c[3]);
                cairo_rectangle(cr, 0, 0, width, height);
                cairo_fill(cr);
            }
        }
        return TRUE;
    }
};

// ---------------------------------------------------------------------------
// The inspector

// A box's name may be of any length: cut short with an ellipsis, it never
// widens the inspector (and the window) past the screen.
void shorten(GtkWidget *label, int chars) {
    // The two settings work together: ellipsizing lets the label shrink below its text, and the
    // character limit caps the width it asks for.
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_label_set_max_width_chars(GTK_LABEL(label), chars);
}

Inspector::Inspector(Session &session, std::function<bool(Edit)> apply, std::function<void()> after)
    : session_(session), apply_(std::move(apply)), after_(std::move(after)) {
    frame_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_widget_set_size_request(frame_, 330, -1);
    gtk_container_set_border_width(GTK_CONTAINER(frame_), 8);
    title_ = gtk_label_new(nullptr);
    shorten(title_, 40);
    gtk_label_set_xalign(GTK_LABEL(title_), 0);
    gtk_box_pack_start(GTK_BOX(frame_), title_, FALSE, FALSE, 0);
    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    // There is no sideways scrolling, so the rows set the width, while a long list of attributes
    // scrolls vertically.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    grid_ = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid_), 4);
    gtk_grid_set_column_spacing(GTK_GRID(grid_), 8);
    gtk_container_add(GTK_CONTAINER(scroll), grid_);
    gtk_box_pack_start(GTK_BOX(frame_), scroll, TRUE, TRUE, 0);
    // Starts with no box, which puts the prompt into the title.
    show(std::nullopt);
}

Inspector::~Inspector() {
    // A queued update holds a bare pointer to this inspector and must not run after it is gone.
    if (update_later_) g_source_remove(update_later_);
}

// The field of one attribute's editor, by its kind, with its signals; a
// colour's preview and chooser go into the cell before it.
static void make_field(Inspector::Editor &e, GtkWidget *cell) {
    const AttrSpec &a = e.attr;
    switch (e.kind) {
    case EditorKind::Colour:
        if (a.preview == "rect_fill") {
            e.preview = gtk_drawing_area_new();
            gtk_widget_set_size_request(e.preview, 24, 18);
            g_signal_connect(e.preview, "draw", G_CALLBACK(EditorSignals::preview), &e);
            gtk_box_pack_start(GTK_BOX(cell), e.preview, FALSE, FALSE, 0);
        }
        e.chooser = gtk_color_button_new();
        gtk_color_button_set_title(GTK_COLOR_BUTTON(e.chooser), a.label.c_str()); // the dialog's title
        gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(e.chooser), TRUE);
        g_signal_connect(e.chooser, "color-set", G_CALLBACK(EditorSignals::colour_set), &e);
        gtk_box_pack_start(GTK_BOX(cell), e.chooser, FALSE, FALSE, 0);
        e.main = gtk_entry_new();
        gtk_entry_set_width_chars(GTK_ENTRY(e.main), 10);
        g_signal_connect(e.main, "activate", G_CALLBACK(EditorSignals::colour_text), &e);
        g_signal_connect(e.main, "focus-out-event", G_CALLBACK(EditorSignals::left), &e);
        break;
    case EditorKind::Check:
        e.main = gtk_check_button_new();
        g_signal_connect(e.main, "toggled", G_CALLBACK(EditorSignals::toggled), &e);
        break;
    case EditorKind::Choice:
        e.main = gtk_combo_box_text_new();
        for (const std::string &item : a.enum_items)
            gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(e.main), item.c_str());
        g_signal_connect(e.main, "changed", G_CALLBACK(EditorSignals::chosen), &e);
        break;
    case EditorKind::Spin: {
        const bool integer = a.type != "float64" && a.type != "float32";
        // The attribute's own limits win where given; otherwise an integer gets the 32-bit range
        // and a float plus or minus 1e9.
        e.main = gtk_spin_button_new_with_range(a.min.value_or(integer ? -2147483648.0 : -1e9),
                                                a.max.value_or(integer ? 2147483647.0 : 1e9), integer ? 1 : 0.01);
        // Must follow the creation, which derives the digits from the step: 0.01 would show two
        // decimals, and three are wanted.
        gtk_spin_button_set_digits(GTK_SPIN_BUTTON(e.main), integer ? 0 : 3);
        g_signal_connect(e.main, "value-changed", G_CALLBACK(EditorSignals::spun), &e);
        break;
    }
    case EditorKind::Text:
        e.main = gtk_entry_new();
        g_signal_connect(e.main, "activate", G_CALLBACK(EditorSignals::text), &e);
        g_signal_connect(e.main, "focus-out-event", G_CALLBACK(EditorSignals::left), &e);
        break;
    }
}

// Rebuilds the whole grid for the box, or clears it when there is none or the scene does not hold
// the name. Every pointer to an old editor or its widgets is invalid afterwards.
void Inspector::show(const std::optional<std::string> &box) {
    box_ = box;
    GList *children = gtk_container_get_children(GTK_CONTAINER(grid_));
    // The widgets go before editors_ is cleared, since their signals still carry pointers to those
    // records. The list is a copy made by GTK, so destroying children while walking it is fine;
    // the copy itself must be freed.
    for (GList *c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
    g_list_free(children);
    editors_.clear();

    const auto index = box ? session_.scene().find(*box) : std::nullopt;
    if (!index) {
        gtk_label_set_markup(GTK_LABEL(title_), "<b>Inspector</b>: click a box");
        gtk_widget_set_tooltip_text(title_, nullptr);
        return;
    }
    const ShownBox &b = session_.scene().boxes()[*index];
    // The escaping variant is needed because the result is read as markup: a box name with < or &
    // would otherwise break the title.
    gchar *title = g_markup_printf_escaped("<b>%s</b> (%s)", b.name.c_str(), b.cls.c_str());
    gtk_label_set_markup(GTK_LABEL(title_), title);
    g_free(title);
    gtk_widget_set_tooltip_text(title_, b.name.c_str());

    // Counts grid rows: a heading takes one, each attribute two, for the field and its refusal. A
    // first group of two attributes has its heading in row 0, fields in 1 and 3 and refusals in 2
    // and 4, so the next heading lands in row 5.
    int row = 0;
    for (const Group &g : inspector_groups(host::class_attrs(b.cls))) {
        GtkWidget *heading = gtk_label_new(nullptr);
        gchar *text = g_markup_printf_escaped("<b>%s</b>", g.category.empty() ? "Other" : g.category.c_str());
        gtk_label_set_markup(GTK_LABEL(heading), text);
        g_free(text);
        gtk_label_set_xalign(GTK_LABEL(heading), 0);
        gtk_widget_set_margin_top(heading, row ? 8 : 0);
        gtk_grid_attach(GTK_GRID(grid_), heading, 0, row++, 2, 1);
        for (const AttrSpec &a : g.attrs) {
            auto e = std::make_unique<Editor>();
            e->owner = this;
            e->attr = a;
            e->kind = kind_of(a);
            GtkWidget *label = gtk_label_new(a.label.c_str());
            gtk_label_set_xalign(GTK_LABEL(label), 0);
            gtk_widget_set_tooltip_text(label, a.name.c_str());
            GtkWidget *cell = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
            make_field(*e, cell);
            gtk_box_pack_start(GTK_BOX(cell), e->main, TRUE, TRUE, 0);
            gtk_grid_attach(GTK_GRID(grid_), label, 0, row, 1, 1);
            gtk_grid_attach(GTK_GRID(grid_), cell, 1, row++, 1, 1);
            // The refusal of an edit, under its field, until the next edit.
            e->refusal = gtk_label_new(nullptr);
            gtk_label_set_xalign(GTK_LABEL(e->refusal), 0);
            gtk_label_set_line_wrap(GTK_LABEL(e->refusal), TRUE);
            gtk_label_set_max_width_chars(GTK_LABEL(e->refusal), 30);
            // Keeps the empty refusal hidden when the grid is shown as a whole below; refused()
            // shows it explicitly.
            gtk_widget_set_no_show_all(e->refusal, TRUE);
            gtk_grid_attach(GTK_GRID(grid_), e->refusal, 1, row++, 1, 1);
            editors_.push_back(std::move(e));
        }
    }
    gtk_widget_show_all(grid_);
    // Fills the new fields from the box, as they were built without its values.
    update();
}

void Inspector::update() {
    // Inside an editor's own signal the values wait until it is over: a spin
    // button whose value is written from its "value-changed" handler runs
    // that signal again afterwards, playing the edit a second time.
    if (editing_) {
        // One queued update is enough for any number of requests, because it reads the box's
        // values when it runs.
        if (!update_later_)
            update_later_ = g_idle_add(
                +[](gpointer self) -> gboolean {
                    auto *inspector = static_cast<Inspector *>(self);
                    // Cleared first, because the source ends when this function returns: a later
                    // request can queue again, and the destructor will not remove a source that no
                    // longer exists.
                    inspector->update_later_ = 0;
                    inspector->update();
                    return G_SOURCE_REMOVE;
                },
                this);
        return;
    }
    // The inspector keeps the box's name and looks up its position on each use, so it does not
    // rely on an old index. If the box is gone, the fields are left as they are.
    const auto index = box_ ? session_.scene().find(*box_) : std::nullopt;
    if (!index) return;
    const BoxHandle box = session_.scene().boxes()[*index].box;
    // Setting a check, combo or spin fires the same signals as a user's change. With this flag up
    // edit() returns at once, so showing a value does not send it back as an edit.
    updating_ = true;
    for (const auto &e : editors_) {
        const std::vector<double> n = host::attr_numbers(box, e->attr.name);
        switch (e->kind) {
        case EditorKind::Colour:
            if (n.size() == 4) {
                const GdkRGBA c{n[0], n[1], n[2], n[3]};
                gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(e->chooser), &c);
                // A field with the focus is skipped, so that an update does not wipe out what is
                // being typed.
                if (!gtk_widget_has_focus(e->main)) gtk_entry_set_text(GTK_ENTRY(e->main), hex_colour(n).c_str());
            }
            if (e->preview) gtk_widget_queue_draw(e->preview);
            break;
        case EditorKind::Check:
            if (!n.empty()) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(e->main), n[0] != 0);
            break;
        case EditorKind::Choice:
            if (!n.empty()) gtk_combo_box_set_active(GTK_COMBO_BOX(e->main), static_cast<int>(n[0]));
            break;
        case EditorKind::Spin:
            if (!n.empty()) gtk_spin_button_set_value(GTK_SPIN_BUTTON(e->main), n[0]);
            break;
        case EditorKind::Text:
            if (!gtk_widget_has_focus(e->main))
                gtk_entry_set_text(GTK_ENTRY(e->main), host::attr_text(box, e->attr.name).c_str());
            break;
        }
    }
    updating_ = false;
}

// What the entry field should read for the box's present value, in the notation update() uses.
// left() compares against it and refused() restores it, so the formats must stay in step.
std::string Inspector::shown_text(const Editor &e) const {
    const auto index = box_ ? session_.scene().find(*box_) : std::nullopt;
    if (!index) return "";
    const BoxHandle box = session_.scene().boxes()[*index].box;
    if (e.kind == EditorKind::Colour) {
        const std::vector<double> n = host::attr_numbers(box, e.attr.name);
        return n.size() == 4 ? hex_colour(n) : "";
    }
    return host::attr_text(box, e.attr.name);
}

void Inspector::edit(const Editor &e, const std::string &values) {
    // Drops signals that are not a user's edit: those caused by update() filling in values, those
    // raised while another edit is still running, and any that come without a box.
    if (updating_ || editing_ || !box_) return;
    const auto index = session_.scene().find(*box_);
    if (!index) return;
    editing_ = true;
    const std::string head = "set " + Session::word(*box_) + " " + e.attr.name;
    // Has to be read before apply_ changes the box, as it forms the line that sets the old value
    // again.
    const std::string before = host::attr_text(session_.scene().boxes()[*index].box, e.attr.name);
    const std::string line = head + (values.empty() ? "" : " " + values);
    gtk_widget_hide(e.refusal);
    // The second line restores the old value. An empty value leaves out the blank too, so the line
    // ends at the attribute's name. When apply_ returns false, the session's last refusal supplies
    // the reason.
    if (!apply_(Edit{"set " + e.attr.label, {line}, {head + (before.empty() ? "" : " " + before)}}))
        refused(e, values, session_.last_refusal());
    // Runs after a refusal as well. editing_ is still set, so an update() reached from here is put
    // off until the signal is over.
    after_();
    editing_ = false;
}

// The refusal beside the field, and the field shows the box's value again.
void Inspector::refused(const Editor &e, const std::string &typed, const std::string &why) {
    const std::string text = "\u201c" + typed + "\u201d refused: " + why;
    gtk_label_set_text(GTK_LABEL(e.refusal), text.c_str());
    gtk_widget_show(e.refusal);
    const bool was = editing_;
    // Lowered for a moment so that update() below writes the values now instead of queuing; the
    // earlier state is put back because refused() is called both from within edit() and directly
    // by colour_text.
    editing_ = false;
    // A spin button is a GtkEntry too in GTK, so it has to be excluded by name; its number is set
    // through update().
    if (GTK_IS_ENTRY(e.main) && !GTK_IS_SPIN_BUTTON(e.main))
        gtk_entry_set_text(GTK_ENTRY(e.main), shown_text(e).c_str());
    else update();
    editing_ = was;
    std::cout << "view: inspector refused " << e.attr.name << ": " << why << "; the field shows "
              << (GTK_IS_ENTRY(e.main) ? gtk_entry_get_text(GTK_ENTRY(e.main)) : "the value") << " again" << std::endl;
}

// Gives each field a name built from its attribute, with a second entry for a colour's button. The
// widgets remain the grid's own and are valid only until the next show().
std::vector<std::pair<std::string, GtkWidget *>> Inspector::editors() const {
    std::vector<std::pair<std::string, GtkWidget *>> out;
    for (const auto &e : editors_) {
        out.emplace_back("editor " + e->attr.name, e->main);
        if (e->chooser) out.emplace_back("chooser " + e->attr.name, e->chooser);
    }
    return out;
}

} // namespace zview
