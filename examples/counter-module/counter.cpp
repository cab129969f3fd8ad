/*
 * counter.cpp: a counter box, an example module built against the installed
 * stand-in host (the ZelvoAPI SDK), and the example the module authors'
 * guide walks through.
 *
 * A counter box has one inlet and one outlet. Each bang adds the step to
 * the count and sends the count out of the outlet; an int sets the count,
 * sending nothing. The step (default 1) is an attribute, saved with the
 * patch; the count is not saved. The box is drawn as eight lamps showing the count's low eight
 * bits.
 */
#include "zelvo.h"

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define COUNTER_EXPORT __declspec(dllexport)
#else
#define COUNTER_EXPORT __attribute__((visibility("default")))
#endif

/* The record of one box. The host reads the attribute step in place. */
typedef struct counter_instance {
    t_jbox box;    /* the host's box header; must come first */
    int64_t count; /* not saved: a new box counts from 0 */
    int64_t step;  /* attribute step, saved */
    t_outlet *outlet;
} counter_instance;

static t_class *counter_class;

static const t_jrgba counter_background = {0.2, 0.2, 0.2, 1.0};
static const t_jrgba counter_lamp_on = {0.35, 0.65, 0.95, 1.0};
static const t_jrgba counter_lamp_off = {0.35, 0.35, 0.35, 1.0};

/* ========================================================================
 * Counting
 * ===================================================================== */

/* The host calls this for "bang": the count goes up by the step (wrapping
 * round at the ends of the 64-bit range) and is sent out of the outlet.
 * The record is up to date before the send, since what the outlet reaches
 * may send a bang straight back into this box before outlet_int returns. */
static void counter_bang(counter_instance *x) {
    x->count = static_cast<int64_t>(static_cast<uint64_t>(x->count) + static_cast<uint64_t>(x->step));
    jbox_redraw(&x->box);
    outlet_int(x->outlet, x->count);
}

/* The host calls this for "int": the count becomes n, and nothing is sent;
 * the next bang counts on from it. */
static void counter_int(counter_instance *x, int32_t n) {
    x->count = n;
    jbox_redraw(&x->box);
}

/* The setter of step: the host calls it when the attribute is set (in the
 * inspector, by a "step" message, from the saved state) with the atoms as
 * they came. The step is an integer: a float is read truncated. */
static t_zelvo_err counter_step_set(counter_instance *x, void *attr, int32_t argc, t_atom *argv) {
    (void)attr;
    if (argc > 0 && argv) x->step = atom_getlong(argv);
    return 0;
}

/* ========================================================================
 * Creation and release
 * ===================================================================== */

/* The host calls this to make a box, with the box's saved-state dictionary
 * among the creation arguments. The count starts at 0 and the step at 1; a
 * saved step follows through its setter. */
static void *counter_new(t_symbol *s, int16_t argc, t_atom *argv) {
    (void)s;
    counter_instance *const x = static_cast<counter_instance *>(object_alloc(counter_class));
    if (!x) return nullptr;
    jbox_new(&x->box, ZELVO_BOX_FLAG_NO_OUTLINE, argc, argv);
    x->box.first_inlet = x;
    x->step = 1;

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

    attr_dictionary_process(x, object_dictionaryarg(argc, argv));
    jbox_ready(&x->box);
    return x;
}

/* The host calls this when the box is deleted; the outlet goes with the
 * host side of the box. */
static void counter_free(counter_instance *x) { jbox_free(&x->box); }

/* ========================================================================
 * Display and descriptions
 * ===================================================================== */

/* The host calls this to draw the box: eight lamps in a row, the lowest
 * bit of the count on the right, lit where the bit is set. Changes nothing,
 * sends nothing, allocates nothing. */
static void counter_paint(counter_instance *x, t_patcherview *patcherview) {
    t_jgraphics *const g = patcherview_get_jgraphics(patcherview);
    t_rect rect = {};
    jbox_get_rect_for_view(x, patcherview, &rect);
    const double w = rect.width, h = rect.height;

    jgraphics_set_source_jrgba(g, &counter_background);
    jgraphics_rectangle(g, 0, 0, w, h);
    jgraphics_fill(g);

    const double cell = w / 8.0, lamp = cell * 0.7;
    for (int bit = 0; bit < 8; ++bit) {
        const bool on = (static_cast<uint64_t>(x->count) >> bit) & 1u;
        jgraphics_set_source_jrgba(g, on ? &counter_lamp_on : &counter_lamp_off);
        jgraphics_ellipse(g, w - cell * (bit + 1) + (cell - lamp) / 2, (h - lamp) / 2, lamp, lamp);
        jgraphics_fill(g);
    }
}

static void counter_write_text(char *text, const char *source) {
    while ((*text++ = *source++) != '\0') {}
}

/* The host asks this for the description of an inlet (kind 1) or an
 * outlet (kind 2). Writes nothing for a request it has no text for. */
static void counter_assist(counter_instance *x, void *b, int32_t kind, int32_t index, char *text) {
    (void)x;
    (void)b;
    if (!text) return;
    if (kind == 1 && index == 0) counter_write_text(text, "(bang) Count, (int) Set the count");
    else if (kind == 2 && index == 0) counter_write_text(text, "(int) The count");
}

/* ========================================================================
 * Entry and class definition
 * ===================================================================== */

template <typename Routine> static zelvo_method as_method(Routine routine) {
    return reinterpret_cast<zelvo_method>(routine);
}

/* The host calls this once after loading the module, before any instance
 * exists: every registration of the class, in one place. */
extern "C" COUNTER_EXPORT void ext_main(void *r) {
    (void)r;
    t_class *const c =
        class_new("counter", as_method(counter_new), as_method(counter_free),
                  static_cast<int64_t>(sizeof(counter_instance)), nullptr, ZELVO_TYPE_GIMME, ZELVO_CLASS_NEW_END);
    c->flags |= ZELVO_CLASS_FLAG_DICTIONARY_ARG;
    jbox_initclass(c, 0);

    class_addmethod(c, as_method(counter_bang), "bang", ZELVO_TYPE_END);
    class_addmethod(c, as_method(counter_int), "int", ZELVO_TYPE_LONG, ZELVO_TYPE_END);
    class_addmethod(c, as_method(counter_paint), "paint", ZELVO_TYPE_DIRECT, ZELVO_TYPE_END);
    class_addmethod(c, as_method(counter_assist), "assist", ZELVO_TYPE_DIRECT, ZELVO_TYPE_END);
    class_addmethod(c, as_method(jbox_notify), "notify", ZELVO_TYPE_DIRECT, ZELVO_TYPE_END);

    class_addattr(c, attr_offset_new("step", gensym("atom_long"), 0, nullptr, as_method(counter_step_set),
                                     offsetof(counter_instance, step)));
    class_attr_addattr_format(c, "step", "label", gensym("symbol"), 0, "s", gensym_tr("Step"));
    class_attr_addattr_parse(c, "step", "default", gensym("atom_long"), 0, "1");
    class_attr_addattr_parse(c, "step", "save", gensym("long"), 0, "1");

    counter_class = c;
    class_register(gensym("box"), c);
}
