/*
 * gate.cpp: a gate box, an example module built against the installed
 * stand-in host (the ZelvoAPI SDK).
 *
 * A gate box has two inlets and one outlet. Inlet 0 (the control inlet)
 * opens and closes the gate; inlet 1 (the data inlet) is aimed by the host
 * at the outlet while the gate is open and at nothing while it is closed,
 * so data passes, or is dropped, without reaching the module. The box is
 * drawn as a bar that is broken while the gate is open.
 */
#include "zelvo.h"

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define GATE_EXPORT __declspec(dllexport)
#else
#define GATE_EXPORT __attribute__((visibility("default")))
#endif

/* The record of one box. The host reads the attribute open in place. */
typedef struct gate_instance {
    t_jbox box;   /* the host's box header; must come first */
    int64_t open; /* 1 open, 0 closed; attribute open */
    t_outlet *outlet;
    t_inlet *data_inlet; /* inlet 1, aimed at outlet while open */
} gate_instance;

static t_class *gate_class;
static t_symbol *sym_modified;

static const t_jrgba gate_background = {0.2, 0.2, 0.2, 1.0};
static const t_jrgba gate_bar = {0.95, 0.95, 0.95, 1.0};

/* ========================================================================
 * The gate
 * ===================================================================== */

/* The one way the gate opens or closes: any non-zero value opens it.
 * Re-aims the data inlet and tells the host that open changed, when it
 * did. Sends no notification and asks for no redraw. */
static void gate_set(gate_instance *x, int64_t value) {
    const int64_t open = value != 0;
    if (open == x->open) return;
    x->open = open;
    inlet_to(x->data_inlet, open ? x->outlet : nullptr);
    object_attr_touch(x, gensym("open"));
}

static void gate_changed(gate_instance *x) {
    object_notify(x, sym_modified, nullptr);
    jbox_redraw(&x->box);
}

/* The host calls this for "bang" on the control inlet: the gate flips. */
static void gate_bang(gate_instance *x) {
    gate_set(x, !x->open);
    gate_changed(x);
}

/* The host calls this for "int" on the control inlet: 0 closes the gate,
 * anything else opens it. */
static void gate_int(gate_instance *x, int32_t n) {
    gate_set(x, n);
    gate_changed(x);
}

/* The setter of open: the host calls it when the attribute is set, and
 * with the saved value during creation. Only the first atom counts. */
static t_zelvo_err gate_open_set(gate_instance *x, void *attr, int32_t argc, t_atom *argv) {
    (void)attr;
    if (argc <= 0 || !argv) return 0;
    gate_set(x, atom_getlong(argv));
    gate_changed(x);
    return 0;
}

/* ========================================================================
 * Creation and release
 * ===================================================================== */

/* The host calls this to make a box, with the box's saved-state dictionary
 * among the creation arguments; without one no box is made. The gate
 * starts closed; a saved open follows through the setter. */
static void *gate_new(t_symbol *s, int16_t argc, t_atom *argv) {
    (void)s;
    t_dictionary *const d = object_dictionaryarg(argc, argv);
    if (!d) return nullptr;
    gate_instance *const x = static_cast<gate_instance *>(object_alloc(gate_class));
    if (!x) return nullptr;

    jbox_new(&x->box, ZELVO_BOX_FLAG_NO_OUTLINE | ZELVO_BOX_FLAG_DRAW_FIRST_IN, argc, argv);
    x->box.first_inlet = x;
    x->data_inlet = inlet4(x, nullptr, nullptr, nullptr);

    /* Outlets are added only between dynlet_begin and dynlet_end. */
    t_object *b = nullptr;
    object_obex_lookup(x, gensym("#B"), &b);
    object_method_imp(b, gensym("dynlet_begin"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr);
    x->outlet = outlet_append(x, nullptr, nullptr);
    object_method_imp(b, gensym("dynlet_end"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!x->outlet) {
        jbox_free(&x->box);
        return nullptr;
    }

    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}

/* The host calls this when the box is deleted; its inlets and outlet go
 * with the host side of the box. */
static void gate_free(gate_instance *x) { jbox_free(&x->box); }

/* ========================================================================
 * Display and descriptions
 * ===================================================================== */

/* The host calls this to draw the box: a bar across the middle, broken in
 * the middle while the gate is open. Changes nothing, allocates nothing. */
static void gate_paint(gate_instance *x, t_patcherview *patcherview) {
    t_jgraphics *const g = patcherview_get_jgraphics(patcherview);
    t_rect rect = {};
    jbox_get_rect_for_view(x, patcherview, &rect);
    const double w = rect.width, h = rect.height;

    jgraphics_set_source_jrgba(g, &gate_background);
    jgraphics_rectangle(g, 0, 0, w, h);
    jgraphics_fill(g);

    jgraphics_set_source_jrgba(g, &gate_bar);
    jgraphics_set_line_width(g, h * 0.1);
    const double gap = x->open ? w * 0.2 : 0;
    jgraphics_move_to(g, w * 0.1, h * 0.5);
    jgraphics_line_to(g, w * 0.5 - gap, h * 0.5);
    jgraphics_move_to(g, w * 0.5 + gap, h * 0.5);
    jgraphics_line_to(g, w * 0.9, h * 0.5);
    jgraphics_stroke(g);
}

static void gate_write_text(char *text, const char *source) {
    while ((*text++ = *source++) != '\0') {}
}

/* The host asks this for the description of an inlet (kind 1) or an
 * outlet (kind 2). Writes nothing for a request it has no text for. */
static void gate_assist(gate_instance *x, void *b, int32_t kind, int32_t index, char *text) {
    (void)x;
    (void)b;
    if (!text) return;
    if (kind == 1 && index == 0) gate_write_text(text, "(bang/int) Open or close");
    else if (kind == 1 && index == 1) gate_write_text(text, "Data in");
    else if (kind == 2 && index == 0) gate_write_text(text, "Data out while open");
}

/* ========================================================================
 * Entry and class definition
 * ===================================================================== */

template <typename Routine> static zelvo_method as_method(Routine routine) {
    return reinterpret_cast<zelvo_method>(routine);
}

/* The host calls this once after loading the module, before any instance
 * exists: every registration of the class, in one place. */
extern "C" GATE_EXPORT void ext_main(void *r) {
    (void)r;
    t_class *const c = class_new("gate", as_method(gate_new), as_method(gate_free),
                                 static_cast<int64_t>(sizeof(gate_instance)), nullptr, ZELVO_TYPE_GIMME, intptr_t{0});
    c->flags |= ZELVO_CLASS_FLAG_DICTIONARY_ARG;
    jbox_initclass(c, 0);

    class_addmethod(c, as_method(gate_bang), "bang", ZELVO_TYPE_END);
    class_addmethod(c, as_method(gate_int), "int", ZELVO_TYPE_LONG, ZELVO_TYPE_END);
    class_addmethod(c, as_method(gate_paint), "paint", ZELVO_TYPE_DIRECT, ZELVO_TYPE_END);
    class_addmethod(c, as_method(gate_assist), "assist", ZELVO_TYPE_DIRECT, ZELVO_TYPE_END);
    class_addmethod(c, as_method(jbox_notify), "notify", ZELVO_TYPE_DIRECT, ZELVO_TYPE_END);

    class_addattr(c, attr_offset_new("open", gensym("atom_long"), 0, nullptr, as_method(gate_open_set),
                                     offsetof(gate_instance, open)));
    class_attr_addattr_format(c, "open", "label", gensym("symbol"), 0, "s", gensym_tr("Open"));
    class_attr_addattr_parse(c, "open", "default", gensym("atom_long"), 0, "0");
    class_attr_addattr_parse(c, "open", "save", gensym("long"), 0, "1");

    gate_class = c;
    class_register(gensym("box"), c);
    sym_modified = gensym("modified");
}
