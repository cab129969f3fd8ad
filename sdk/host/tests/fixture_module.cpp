// fixture_module.cpp: a small module for the host's own tests. Its class
// "probe" is a well-behaved box with two inlets and two outlets, plus a few
// messages that break the host's contract on request, so that the tests can
// see each violation recorded and the host survive it.
#include "zelvo.h"

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#define FIXTURE_EXPORT __declspec(dllexport)
#else
#define FIXTURE_EXPORT __attribute__((visibility("default")))
#endif

namespace {

struct probe {
    t_jbox box;
    int64_t last_int;  // attribute "last": the last "int" or "float" (truncated)
    double last_float; // attribute "lastf"
    int64_t bangs;     // attribute "bangs"
    int64_t value;     // attribute "value": no setter, written by the host
    t_jrgba colour;    // styled, palette entry "bgcolor" by its map
    t_jrgba accent;    // styled, map "accentcolor"
    t_jrgba plain;     // styled, but no palette entry of its name
    t_inlet *data_inlet;
    t_outlet *outs[8];
    int64_t out_count;
    void *block; // taken before object_alloc, given back in free
    t_pt last_click;
    int64_t self; // attribute "self": the record's own address, for tests that call the host as a module would
};

t_class *probe_class;

t_object *box_object(probe *x) {
    t_object *b = nullptr;
    object_obex_lookup(x, gensym("#B"), &b);
    return b;
}

void dynlet(probe *x, const char *which) {
    t_object *b = box_object(x);
    t_symbol *s = gensym(which);
    object_method_imp(b, s, 0, 0, 0, 0, 0, 0, 0, 0);
}

void *probe_new(t_symbol *, int16_t argc, t_atom *argv) {
    t_dictionary *d = object_dictionaryarg(argc, argv);
    void *block = sysmem_newptr(100);
    probe *x = static_cast<probe *>(object_alloc(probe_class));
    if (!x) {
        sysmem_freeptr(block);
        return nullptr;
    }
    x->block = block;
    x->self = static_cast<int64_t>(reinterpret_cast<intptr_t>(x));
    jbox_new(&x->box, 0, argc, argv);
    // On request, give up after jbox_new: properly (jbox_free first) or not.
    const bool give_up = d && dictionary_hasentry(d, gensym("give_up"));
    if (give_up || (d && dictionary_hasentry(d, gensym("abandon")))) {
        if (give_up) jbox_free(&x->box);
        sysmem_freeptr(block);
        return nullptr;
    }
    if (!d || !dictionary_hasentry(d, gensym("no_first_inlet"))) x->box.first_inlet = x;
    x->data_inlet = inlet4(x, 0, 0, 0);
    dynlet(x, "dynlet_begin");
    x->outs[0] = outlet_append(x, 0, 0);
    x->outs[1] = outlet_append(x, 0, 0);
    x->out_count = 2;
    dynlet(x, "dynlet_end");
    inlet_to(x->data_inlet, x->outs[0]);
    if (d) attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}

void probe_free(probe *x) {
    jbox_free(&x->box);
    sysmem_freeptr(x->block);
}

void probe_bang(probe *x) { ++x->bangs; }
void probe_int(probe *x, int32_t n) { x->last_int = n; }
void probe_float(probe *x, double f) { x->last_float = f; }

// Appends an outlet inside the bracket and aims the data inlet at it.
void probe_grow(probe *x) {
    if (x->out_count == 8) return;
    dynlet(x, "dynlet_begin");
    x->outs[x->out_count] = outlet_append(x, 0, 0);
    dynlet(x, "dynlet_end");
    inlet_to(x->data_inlet, x->outs[x->out_count]);
    ++x->out_count;
}

// Deletes outlet 0 inside the bracket.
void probe_drop_first(probe *x) {
    dynlet(x, "dynlet_begin");
    outlet_delete(x->outs[0]);
    dynlet(x, "dynlet_end");
    for (int64_t i = 1; i < x->out_count; ++i) x->outs[i - 1] = x->outs[i];
    --x->out_count;
}

// In one bracket: deletes the outlets at odd positions, lowest first, then
// appends one.
// Tells the host the box changed, as a box does after a user edit.
void probe_modified(probe *x) { object_notify(x, gensym("modified"), nullptr); }

void probe_thin(probe *x) {
    dynlet(x, "dynlet_begin");
    int64_t kept = 0;
    for (int64_t i = 0; i < x->out_count; ++i) {
        if (i % 2) outlet_delete(x->outs[i]);
        else x->outs[kept++] = x->outs[i];
    }
    x->outs[kept++] = outlet_append(x, 0, 0);
    x->out_count = kept;
    dynlet(x, "dynlet_end");
}

// Each of these breaks one rule of the host.
void probe_grow_unbracketed(probe *x) { outlet_append(x, 0, 0); }
void probe_drop_unbracketed(probe *x) { outlet_delete(x->outs[1]); }
void probe_free_twice(probe *) {
    void *p = sysmem_newptr(8);
    sysmem_freeptr(p);
    sysmem_freeptr(p);
}
void probe_free_foreign(probe *x) { sysmem_freeptr(&x->value); }
void probe_preset_outside(probe *x) { preset_int(x, 7); }
void probe_bad_handles(probe *x) {
    inlet_to(reinterpret_cast<t_inlet *>(x->outs[0]), x->outs[0]); // an outlet passed as an inlet
    jbox_redraw(reinterpret_cast<t_jbox *>(&x->value));            // inside the record, not a box
    dictionary_hasentry(reinterpret_cast<t_dictionary *>(x), gensym("a"));
    object_method_imp(nullptr, gensym("dynlet_begin"), 0, 0, 0, 0, 0, 0, 0, 0);
    object_method_imp(&x->last_int, gensym("dynlet_begin"), 0, 0, 0, 0, 0, 0, 0, 0);
    patcherview_get_jgraphics(reinterpret_cast<t_patcherview *>(x));
    jgraphics_fill(reinterpret_cast<t_jgraphics *>(x));
}
void probe_leak(probe *) { sysmem_newptr(24); }
void probe_alloc_late(probe *) { object_alloc(probe_class); }
void probe_redraw(probe *x) { jbox_redraw(&x->box); }
// Hands the host's colour setter numbers that are no colour.
void probe_odd_colour(probe *x) {
    const double v[4] = {NAN, 0.5, INFINITY, -1};
    t_atom a[4];
    for (int i = 0; i < 4; ++i) {
        a[i].type = ZELVO_TYPE_FLOAT;
        a[i].w.f = v[i];
    }
    jgraphics_attr_setrgba(x, class_attr_get(probe_class, gensym("colour")), 4, a);
}

t_zelvo_err probe_preset(probe *x) { return preset_int(x, x->last_int); }

void probe_paint(probe *x, t_patcherview *view) {
    t_jgraphics *g = patcherview_get_jgraphics(view);
    t_rect r;
    jbox_get_rect_for_view(x, view, &r);
    t_jrgba c;
    object_attr_getjrgba(x, gensym("colour"), &c);
    jgraphics_set_source_jrgba(g, &c);
    jgraphics_rectangle(g, 0, 0, r.width, r.height);
    jgraphics_fill(g);
    double dash[2] = {2, 2};
    jgraphics_set_dash(g, dash, 2, 0);
    jgraphics_set_dash(g, nullptr, 0, 0);
}

void probe_mousedown(probe *x, t_patcherview *, t_pt pt, int32_t modifiers) {
    x->last_click = pt;
    x->last_int = modifiers;
}

void probe_assist(probe *, void *, int32_t kind, int32_t index, char *text) {
    if (kind != 1) return;
    const char *names[] = {"control", "data"};
    if (index == 0 || index == 1) strcpy(text, names[index]);
    else if (index == 2) text[0] = '\0'; // an empty text, but written
}

t_zelvo_err probe_getvalueof(probe *x, int32_t *argc, t_atom **argv) {
    if (*argc == 0 || !*argv) *argv = static_cast<t_atom *>(sysmem_newptr(2 * sizeof(t_atom)));
    *argc = 2;
    atom_setlong(&(*argv)[0], x->last_int);
    atom_setlong(&(*argv)[1], x->bangs);
    return 0;
}

t_zelvo_err probe_setvalueof(probe *x, int32_t argc, t_atom *argv) {
    if (argc > 0) x->last_int = atom_getlong(argv);
    return 0;
}

// Returns 0 when it wrote the value, else the count it was given, so that
// the tests see the routine's result passed on.
t_zelvo_err probe_stdargs(t_dictionary *d, t_symbol *, int32_t argc, t_atom *argv) {
    if (!d || argc < 1) return argc;
    dictionary_appendlong(d, gensym("value"), atom_getlong(argv));
    return 0;
}

t_zelvo_err probe_last_set(probe *x, void *, int32_t argc, t_atom *argv) {
    if (argc > 0) x->last_int = atom_getlong(argv) * 10; // so that the tests see the setter ran
    return 0;
}

template <class F> zelvo_method fn(F f) { return reinterpret_cast<zelvo_method>(f); }

void colour_attr(const char *name, size_t offset) {
    class_addattr(probe_class, attr_offset_array_new(name, gensym("float64"), 4, 0, 0, 0, 0, offset));
    t_object *a = class_attr_get(probe_class, gensym(name));
    t_symbol *setmethod = gensym("setmethod");
    t_symbol *set = gensym("set");
    object_method_imp(a, setmethod, set, reinterpret_cast<void *>(fn(&jgraphics_attr_setrgba)), 0, 0, 0, 0, 0, 0);
    class_attr_setstyle(probe_class, name);
    class_attr_addattr_parse(probe_class, name, "paint", gensym("long"), 0, "1");
}

} // namespace

extern "C" FIXTURE_EXPORT void ext_main(void *) {
    t_class *c = class_new("probe", fn(&probe_new), fn(&probe_free), sizeof(probe), nullptr, ZELVO_TYPE_GIMME,
                           ZELVO_CLASS_NEW_END);
    probe_class = c;
    c->flags |= ZELVO_CLASS_FLAG_DICTIONARY_ARG;
    jbox_initclass(c, 0);
    class_addmethod(c, fn(&probe_bang), "bang", 0);
    class_addmethod(c, fn(&probe_int), "int", ZELVO_TYPE_LONG, 0);
    class_addmethod(c, fn(&probe_float), "float", ZELVO_TYPE_FLOAT, 0);
    class_addmethod(c, fn(&probe_grow), "grow", 0);
    class_addmethod(c, fn(&probe_drop_first), "drop_first", 0);
    class_addmethod(c, fn(&probe_grow_unbracketed), "grow_unbracketed", 0);
    class_addmethod(c, fn(&probe_drop_unbracketed), "drop_unbracketed", 0);
    class_addmethod(c, fn(&probe_free_twice), "free_twice", 0);
    class_addmethod(c, fn(&probe_free_foreign), "free_foreign", 0);
    class_addmethod(c, fn(&probe_preset_outside), "preset_outside", 0);
    class_addmethod(c, fn(&probe_bad_handles), "bad_handles", 0);
    class_addmethod(c, fn(&probe_leak), "leak", 0);
    class_addmethod(c, fn(&probe_alloc_late), "alloc_late", 0);
    class_addmethod(c, fn(&probe_redraw), "redraw", 0);
    class_addmethod(c, fn(&probe_preset), "preset", 0);
    class_addmethod(c, fn(&probe_paint), "paint", ZELVO_TYPE_DIRECT, 0);
    class_addmethod(c, fn(&probe_mousedown), "mousedown", ZELVO_TYPE_DIRECT, 0);
    class_addmethod(c, fn(&probe_assist), "assist", ZELVO_TYPE_DIRECT, 0);
    class_addmethod(c, fn(&probe_getvalueof), "getvalueof", ZELVO_TYPE_DIRECT, 0);
    class_addmethod(c, fn(&probe_setvalueof), "setvalueof", ZELVO_TYPE_DIRECT, 0);
    class_addmethod(c, fn(&jbox_notify), "notify", ZELVO_TYPE_DIRECT, 0);
    class_addmethod(c, fn(&probe_stdargs), "stdargs", ZELVO_TYPE_DIRECT, 0);

    class_sticky(c, gensym("sticky_attr"), gensym("category"),
                 attribute_new_format("category", 0, 0, "s", gensym("Probe")));
    class_addattr(c,
                  attr_offset_new("last", gensym("atom_long"), 0, 0, fn(&probe_last_set), offsetof(probe, last_int)));
    class_addattr(c, attr_offset_new("value", gensym("atom_long"), 0, 0, 0, offsetof(probe, value)));
    class_sticky_clear(c, gensym("sticky_attr"), gensym("category"));
    class_addattr(c, attr_offset_new("bangs", gensym("atom_long"), 0, 0, 0, offsetof(probe, bangs)));
    class_addattr(c, attr_offset_new("lastf", gensym("float64"), 0, 0, 0, offsetof(probe, last_float)));
    class_attr_addattr_parse(c, "value", "save", gensym("long"), 0, "1");
    class_attr_addattr_format(c, "value", "label", gensym("symbol"), 0, "s", gensym("First"));
    class_attr_addattr_format(c, "value", "label", gensym("symbol"), 0, "s", gensym("Value"));
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "1. 2. 50. 40.");

    colour_attr("colour", offsetof(probe, colour));
    class_attr_stylemap(c, "colour", "bgcolor");
    colour_attr("accent", offsetof(probe, accent));
    class_attr_stylemap(c, "accent", "accentcolor");
    colour_attr("plain", offsetof(probe, plain));
    class_attr_addattr_parse(c, "colour", "save", gensym("long"), 0, "1");
    class_addmethod(c, fn(&probe_odd_colour), "odd_colour", 0); // last, so the routine numbers above stay
    class_addmethod(c, fn(&probe_thin), "thin", 0);
    class_addmethod(c, fn(&probe_modified), "modified", 0);
    class_addattr(c, attr_offset_new("self", gensym("atom_long"), 0, 0, 0, offsetof(probe, self)));

    class_register(gensym("box"), c);
    t_parameter_mapping m;
    memset(&m, 0, sizeof m);
    m.first_code = 3;
    m.second_code = 2;
    m.attribute = gensym("value");
    class_parameter_mappable(c, &m);

#ifdef HOST_FIXTURE_SLOPPY
    // Definition calls that break the contract. What each returned is kept
    // as a metadata entry of "bangs", where the tests can read it.
    auto keep = [](const char *key, t_zelvo_err rc) {
        char text[24];
        snprintf(text, sizeof text, "%lld", static_cast<long long>(rc));
        class_attr_addattr_parse(probe_class, "bangs", key, gensym("long"), 0, text);
    };
    keep("parse_null_type", class_attr_addattr_parse(c, "value", "unit", nullptr, 0, "ms"));
    keep("format_null_type", class_attr_addattr_format(c, "value", "label", nullptr, 0, "s", gensym("Other")));
    keep("clear_bad_class",
         class_sticky_clear(reinterpret_cast<t_class *>(&m), gensym("sticky_attr"), gensym("category")));
    class_sticky(c, gensym("sticky_attr"), gensym("category"),
                 attribute_new_format("category", 0, 0, "s", gensym("Late")));
    keep("clear_bad_kind", class_sticky_clear(c, gensym("sticky"), gensym("category")));
    class_addattr(c, attr_offset_new("late", gensym("atom_long"), 0, 0, 0, offsetof(probe, bangs)));
    keep("clear", class_sticky_clear(c, gensym("sticky_attr"), gensym("category")));
#endif
}
