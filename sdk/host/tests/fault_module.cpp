// fault_module.cpp: the one module the host's own tests load. Its class
// "probe" is a well-behaved box with two inlets and two outlets, plus
// messages that break the host's contract on request; every other class
// commits one fault of its own, on request or in its definition. The tests
// drive it through the control API, see each violation recorded and the
// host survive it, and (checks_test.cpp) see each check that a test can
// switch off catch its fault, and miss it once off.
//
//   probe          well-behaved; the messages grow_unbracketed,
//                  drop_unbracketed, free_twice, free_foreign,
//                  preset_outside, bad_handles, leak, alloc_late,
//                  odd_colour, late_setmethod, overrun_block,
//                  overrun_leak and overrun_record each break one rule
//   stale_outlet   "swap" deletes an outlet, appends another and aims the data
//                  inlet at the one deleted
//   stale_record   keeps the record, the saved-state dictionary and the
//                  graphics context of the box made before it, and uses them
//   far_field      attributes whose fields lie past any record, over the box
//                  header, and from inside the record past its end
//   wrong_codes    registers every direct routine with the code for "int"
//   early_free     "free_now" calls jbox_free outside the free routine
//                  ("count" on any box gives the free routines run so far)
//   faulty_free    its free routine gives back a block it never took
//   keeps_box      its free routine never calls jbox_free
//   refusing       a setter, getvalueof and preset that return errors, and a
//                  creation routine that refuses on request
//   getter         an attribute read through its getter
//   foreign_preset asked for its preset, records one for the first box of
//                  its class instead
//   handover       getvalueof and the getter of "given" hand over atoms as
//                  its attribute "mode" says: 0 rightly, 1 in memory that is
//                  no block, 2 more than their block holds, 3 written past
//                  their block
//   wordy          its assist text runs past its room (mode 1) or has no
//                  terminating zero (mode 2)
//   sloppy         a definition with a null type and wrong sticky calls
//   recoded        "int" registered for an integer, then again for a list;
//                  "float" for an integer and "bang" for a float
//
// What the routines did is kept in counters the tests read as attributes.
#include "zelvo.h"

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#define FAULT_EXPORT __declspec(dllexport)
#else
#define FAULT_EXPORT __attribute__((visibility("default")))
#endif

namespace {

template <class F> zelvo_method fn(F f) { return reinterpret_cast<zelvo_method>(f); }

// ===========================================================================
// probe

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
    double level; // attribute "level": saved, no setter, written by the host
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

// Sets the setter of "colour" again, after ext_main has returned.
void probe_late_setmethod(probe *) {
    t_object *a = class_attr_get(probe_class, gensym("colour"));
    object_method_imp(a, gensym("setmethod"), gensym("set"), reinterpret_cast<void *>(fn(&jgraphics_attr_setrgba)), 0,
                      0, 0, 0, 0, 0);
}

// Each writes one byte past the end: of a block it then gives back, of a
// block it keeps until the patch is cleared, and of its record.
void probe_overrun_block(probe *) {
    unsigned char *p = static_cast<unsigned char *>(sysmem_newptr(8));
    if (!p) return;
    p[8] = 1;
    sysmem_freeptr(p);
}
void probe_overrun_leak(probe *) {
    unsigned char *p = static_cast<unsigned char *>(sysmem_newptr(8));
    if (p) p[8] = 1;
}
void probe_overrun_record(probe *x) { reinterpret_cast<unsigned char *>(x)[sizeof(probe)] = 1; }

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

void colour_attr(const char *name, size_t offset) {
    class_addattr(probe_class, attr_offset_array_new(name, gensym("float64"), 4, 0, 0, 0, 0, offset));
    t_object *a = class_attr_get(probe_class, gensym(name));
    t_symbol *setmethod = gensym("setmethod");
    t_symbol *set = gensym("set");
    object_method_imp(a, setmethod, set, reinterpret_cast<void *>(fn(&jgraphics_attr_setrgba)), 0, 0, 0, 0, 0, 0);
    class_attr_setstyle(probe_class, name);
    class_attr_addattr_parse(probe_class, name, "paint", gensym("long"), 0, "1");
}

// ===========================================================================
// The classes that commit one fault each, on a record of their own

struct fault {
    t_jbox box;
    int64_t calls; // attribute "calls": routines run that should not have been
    int64_t frees; // attribute "frees": times the free routine ran
    int64_t value; // attribute "value"
    t_inlet *data;
    t_outlet *outs[4];
};

// What each box of stale_record keeps of the one made before it.
void *g_last_record = nullptr;
t_dictionary *g_last_dict = nullptr;
t_jgraphics *g_last_context = nullptr;
int64_t g_frees = 0; // free routines run, across all boxes

t_object *box_object(fault *x) {
    t_object *b = nullptr;
    object_obex_lookup(x, gensym("#B"), &b);
    return b;
}

void dynlet(fault *x, const char *which) { object_method_imp(box_object(x), gensym(which), 0, 0, 0, 0, 0, 0, 0, 0); }

// A box with two inlets and two outlets, the data inlet aimed at outlet 0.
fault *make(t_class *c, int16_t argc, t_atom *argv) {
    fault *x = static_cast<fault *>(object_alloc(c));
    if (!x) return nullptr;
    jbox_new(&x->box, 0, argc, argv);
    x->box.first_inlet = x;
    x->data = inlet4(x, 0, 0, 0);
    dynlet(x, "dynlet_begin");
    x->outs[0] = outlet_append(x, 0, 0);
    x->outs[1] = outlet_append(x, 0, 0);
    dynlet(x, "dynlet_end");
    inlet_to(x->data, x->outs[0]);
    jbox_ready(&x->box);
    return x;
}

// The same, with its saved attributes (its "mode") applied.
fault *make_with_mode(t_class *c, int16_t argc, t_atom *argv) {
    t_dictionary *d = object_dictionaryarg(argc, argv);
    fault *x = make(c, argc, argv);
    if (x && d) attr_dictionary_process(x, d);
    return x;
}

void fault_free(fault *x) {
    ++g_frees;
    jbox_free(&x->box);
}

// "count": the free routines run so far, into the attribute "frees".
void fault_count(fault *x) { x->frees = g_frees; }

void add_long(t_class *c, const char *name, size_t offset) {
    class_addattr(c, attr_offset_new(name, gensym("atom_long"), 0, 0, 0, static_cast<int64_t>(offset)));
}

t_class *define(const char *name, zelvo_method mnew, zelvo_method mfree) {
    t_class *c = class_new(name, mnew, mfree, sizeof(fault), nullptr, ZELVO_TYPE_GIMME, ZELVO_CLASS_NEW_END);
    c->flags |= ZELVO_CLASS_FLAG_DICTIONARY_ARG;
    jbox_initclass(c, 0);
    add_long(c, "calls", offsetof(fault, calls));
    add_long(c, "frees", offsetof(fault, frees));
    class_addmethod(c, fn(&fault_count), "count", ZELVO_TYPE_END);
    return c;
}

// ---------------------------------------------------------------------------
// stale_outlet

t_class *c_stale_outlet;

void *stale_outlet_new(t_symbol *, int16_t argc, t_atom *argv) { return make(c_stale_outlet, argc, argv); }

// Deletes outlet 1, appends a new one (which a host reusing storage puts at
// the same address) and aims the data inlet at the outlet it deleted.
void stale_outlet_swap(fault *x) {
    t_outlet *gone = x->outs[1];
    dynlet(x, "dynlet_begin");
    outlet_delete(gone);
    x->outs[1] = outlet_append(x, 0, 0);
    dynlet(x, "dynlet_end");
    inlet_to(x->data, gone);
}

// ---------------------------------------------------------------------------
// stale_record

t_class *c_stale_record;

// Keeps its record and dictionary for the next box, after checking the
// dictionary kept from the box before (given back when that box was made).
void *stale_record_new(t_symbol *, int16_t argc, t_atom *argv) {
    t_dictionary *d = object_dictionaryarg(argc, argv);
    if (g_last_dict) dictionary_hasentry(g_last_dict, gensym("value"));
    fault *x = make(c_stale_record, argc, argv);
    g_last_dict = d;
    return x;
}

// Asks for a redraw of the box made before this one, which is gone.
void stale_record_poke(fault *x) {
    if (g_last_record) jbox_redraw(static_cast<t_jbox *>(g_last_record));
    g_last_record = x;
}

// Draws with the context of the paint before, then keeps this one.
void stale_record_paint(fault *, t_patcherview *view) {
    if (g_last_context) jgraphics_fill(g_last_context);
    g_last_context = patcherview_get_jgraphics(view);
}

// ---------------------------------------------------------------------------
// far_field

t_class *c_far_field;

void *far_field_new(t_symbol *, int16_t argc, t_atom *argv) { return make(c_far_field, argc, argv); }

// ---------------------------------------------------------------------------
// wrong_codes: every direct routine, registered as if it took an int.

t_class *c_wrong_codes;

void *wrong_codes_new(t_symbol *, int16_t argc, t_atom *argv) { return make(c_wrong_codes, argc, argv); }

// Whatever it is called with: a host that calls it at all counts.
void wrong_codes_any(fault *x) { ++x->calls; }

// Leaves a mark in the dictionary, where a test can see that it ran.
t_zelvo_err wrong_codes_stdargs(t_dictionary *d, t_symbol *, int32_t, t_atom *) {
    if (d) dictionary_appendlong(d, gensym("ran"), 1);
    return 0;
}

// ---------------------------------------------------------------------------
// early_free

t_class *c_early_free;

void *early_free_new(t_symbol *, int16_t argc, t_atom *argv) { return make(c_early_free, argc, argv); }

void early_free_now(fault *x) { jbox_free(&x->box); }

void early_free_free(fault *x) {
    ++g_frees;
    jbox_free(&x->box);
}

// ---------------------------------------------------------------------------
// faulty_free

t_class *c_faulty_free;

void *faulty_free_new(t_symbol *, int16_t argc, t_atom *argv) { return make(c_faulty_free, argc, argv); }

void faulty_free_free(fault *x) {
    static int64_t not_a_block[4];
    sysmem_freeptr(not_a_block);
    jbox_free(&x->box);
}

// ---------------------------------------------------------------------------
// refusing

t_class *c_refusing;

void *refusing_new(t_symbol *, int16_t argc, t_atom *argv) {
    t_dictionary *d = object_dictionaryarg(argc, argv);
    if (d && dictionary_hasentry(d, gensym("refuse"))) return nullptr;
    return make(c_refusing, argc, argv);
}

t_zelvo_err refusing_set(fault *x, void *, int32_t argc, t_atom *argv) {
    if (argc > 0) x->value = atom_getlong(argv);
    return 7;
}

t_zelvo_err refusing_getvalueof(fault *, int32_t *, t_atom **) { return 5; }

t_zelvo_err refusing_preset(fault *x) { return x->value == 0 ? 0 : 3; }

// ---------------------------------------------------------------------------
// getter

t_class *c_getter;

void *getter_new(t_symbol *, int16_t argc, t_atom *argv) {
    fault *x = make(c_getter, argc, argv);
    if (x) x->value = 1; // the field; the getter answers ten times it
    return x;
}

t_zelvo_err getter_get(fault *x, void *, int32_t *argc, t_atom **argv) {
    t_atom *a = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom)));
    if (!a) return -1;
    atom_setlong(a, x->value * 10);
    *argc = 1;
    *argv = a;
    return 0;
}

// ---------------------------------------------------------------------------
// keeps_box

t_class *c_keeps_box;

void *keeps_box_new(t_symbol *, int16_t argc, t_atom *argv) { return make(c_keeps_box, argc, argv); }

void keeps_box_free(fault *) { ++g_frees; }

// ---------------------------------------------------------------------------
// foreign_preset

t_class *c_foreign_preset;
fault *g_first_foreign = nullptr; // the first box of the class, while it lives

void *foreign_preset_new(t_symbol *, int16_t argc, t_atom *argv) {
    fault *x = make(c_foreign_preset, argc, argv);
    if (x && !g_first_foreign) g_first_foreign = x;
    return x;
}

void foreign_preset_free(fault *x) {
    if (g_first_foreign == x) g_first_foreign = nullptr;
    jbox_free(&x->box);
}

t_zelvo_err foreign_preset_preset(fault *x) { return preset_int(g_first_foreign ? g_first_foreign : x, 1); }

// ---------------------------------------------------------------------------
// handover

t_class *c_handover;

void *handover_new(t_symbol *, int16_t argc, t_atom *argv) { return make_with_mode(c_handover, argc, argv); }

// One atom, 7, handed over as the box's mode says.
t_zelvo_err handover_atoms(fault *x, int32_t *argc, t_atom **argv) {
    static t_atom not_a_block[1];
    if (x->value == 1) {
        atom_setlong(not_a_block, 7);
        *argc = 1;
        *argv = not_a_block;
        return 0;
    }
    t_atom *a = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom)));
    if (!a) return -1;
    atom_setlong(a, 7);
    if (x->value == 3) atom_setlong(a + 1, 8); // past the block
    *argc = x->value == 2 ? 2 : 1;
    *argv = a;
    return 0;
}

t_zelvo_err handover_getvalueof(fault *x, int32_t *argc, t_atom **argv) { return handover_atoms(x, argc, argv); }
t_zelvo_err handover_get(fault *x, void *, int32_t *argc, t_atom **argv) { return handover_atoms(x, argc, argv); }

// ---------------------------------------------------------------------------
// wordy

t_class *c_wordy;

void *wordy_new(t_symbol *, int16_t argc, t_atom *argv) { return make_with_mode(c_wordy, argc, argv); }

// Mode 1: 299 letters and a zero, past the 256 bytes promised; mode 2: eight
// letters and no zero.
void wordy_assist(fault *x, void *, int32_t, int32_t, char *text) {
    const size_t letters = x->value == 1 ? 299 : 8;
    memset(text, 'a', letters);
    if (x->value == 1) text[letters] = '\0';
}

// ---------------------------------------------------------------------------
// sloppy

t_class *c_sloppy;

void *sloppy_new(t_symbol *, int16_t argc, t_atom *argv) { return make(c_sloppy, argc, argv); }

// Definition calls that break the contract. What each returned is kept as a
// metadata entry of the attribute "results", where the tests can read it.
// ---------------------------------------------------------------------------
// recoded

t_class *c_recoded;

void *recoded_new(t_symbol *, int16_t argc, t_atom *argv) { return make(c_recoded, argc, argv); }

// "int" as a list: how many atoms came ("calls") and the first one ("value").
void recoded_int(fault *x, t_symbol *, int16_t argc, t_atom *argv) {
    x->calls = argc;
    x->value = argc > 0 ? atom_getlong(argv) : -1;
}
// "float" as an integer.
void recoded_float(fault *x, int32_t n) { x->value = n; }
// "bang" as a float, which a bang never brings.
void recoded_bang(fault *x, double) { ++x->calls; }

void define_recoded(t_symbol *box) {
    c_recoded = define("recoded", fn(&recoded_new), fn(&fault_free));
    add_long(c_recoded, "value", offsetof(fault, value));
    class_addmethod(c_recoded, fn(&recoded_float), "int", ZELVO_TYPE_LONG, ZELVO_TYPE_END);
    class_addmethod(c_recoded, fn(&recoded_int), "int", ZELVO_TYPE_GIMME, ZELVO_TYPE_END); // the one that holds
    class_addmethod(c_recoded, fn(&recoded_float), "float", ZELVO_TYPE_LONG, ZELVO_TYPE_END);
    class_addmethod(c_recoded, fn(&recoded_bang), "bang", ZELVO_TYPE_FLOAT, ZELVO_TYPE_END);
    class_register(box, c_recoded);
}

void define_sloppy(t_symbol *box) {
    t_class *c = c_sloppy = define("sloppy", fn(&sloppy_new), fn(&fault_free));
    class_addattr(c, attr_offset_new("results", gensym("atom_long"), 0, 0, 0, offsetof(fault, calls)));
    class_addattr(c, attr_offset_new("value", gensym("atom_long"), 0, 0, 0, offsetof(fault, value)));
    class_attr_addattr_format(c, "value", "label", gensym("symbol"), 0, "s", gensym("Value"));
    auto keep = [c](const char *key, t_zelvo_err rc) {
        char text[24];
        snprintf(text, sizeof text, "%lld", static_cast<long long>(rc));
        class_attr_addattr_parse(c, "results", key, gensym("long"), 0, text);
    };
    static int64_t not_a_class;
    keep("parse_null_type", class_attr_addattr_parse(c, "value", "unit", nullptr, 0, "ms"));
    keep("format_null_type", class_attr_addattr_format(c, "value", "label", nullptr, 0, "s", gensym("Other")));
    keep("clear_bad_class",
         class_sticky_clear(reinterpret_cast<t_class *>(&not_a_class), gensym("sticky_attr"), gensym("category")));
    class_sticky(c, gensym("sticky_attr"), gensym("category"),
                 attribute_new_format("category", 0, 0, "s", gensym("Late")));
    keep("clear_bad_kind", class_sticky_clear(c, gensym("sticky"), gensym("category")));
    class_addattr(c, attr_offset_new("late", gensym("atom_long"), 0, 0, 0, offsetof(fault, frees)));
    keep("clear", class_sticky_clear(c, gensym("sticky_attr"), gensym("category")));
    class_register(box, c);
}

} // namespace

extern "C" FAULT_EXPORT void ext_main(void *) {
    // probe first: the tests know its routines by number.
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
    class_addmethod(c, fn(&probe_late_setmethod), "late_setmethod", 0);
    class_addmethod(c, fn(&probe_overrun_block), "overrun_block", 0);
    class_addmethod(c, fn(&probe_overrun_leak), "overrun_leak", 0);
    class_addmethod(c, fn(&probe_overrun_record), "overrun_record", 0);
    class_addattr(c, attr_offset_new("self", gensym("atom_long"), 0, 0, 0, offsetof(probe, self)));
    class_addattr(c, attr_offset_new("level", gensym("float64"), 0, 0, 0, offsetof(probe, level)));
    class_attr_addattr_parse(c, "level", "save", gensym("long"), 0, "1");

    class_register(gensym("box"), c);
    t_parameter_mapping m;
    memset(&m, 0, sizeof m);
    m.first_code = 3;
    m.second_code = 2;
    m.attribute = gensym("value");
    class_parameter_mappable(c, &m);

    t_symbol *box = gensym("box");

    c_stale_outlet = define("stale_outlet", fn(&stale_outlet_new), fn(&fault_free));
    class_addmethod(c_stale_outlet, fn(&stale_outlet_swap), "swap", ZELVO_TYPE_END);
    class_register(box, c_stale_outlet);

    c_stale_record = define("stale_record", fn(&stale_record_new), fn(&fault_free));
    class_addmethod(c_stale_record, fn(&stale_record_poke), "poke", ZELVO_TYPE_END);
    class_addmethod(c_stale_record, fn(&stale_record_paint), "paint", ZELVO_TYPE_DIRECT, ZELVO_TYPE_END);
    class_register(box, c_stale_record);

    c_far_field = define("far_field", fn(&far_field_new), fn(&fault_free));
    class_addattr(c_far_field, attr_offset_new("far", gensym("atom_long"), 0, 0, 0, INT64_MAX - 4));
    class_addattr(c_far_field, attr_offset_array_new("wide", gensym("float64"), 4096, 0, 0, 0, 0, INT64_MAX / 2));
    class_addattr(c_far_field, attr_offset_new("header", gensym("atom_long"), 0, 0, 0, offsetof(t_jbox, first_inlet)));
    class_addattr(c_far_field,
                  attr_offset_array_new("overrun", gensym("float64"), 2, 0, 0, 0, 0, sizeof(fault) - sizeof(double)));
    class_register(box, c_far_field);

    c_wrong_codes = define("wrong_codes", fn(&wrong_codes_new), fn(&fault_free));
    const char *direct[] = {"paint", "mousedown", "mousemove", "mouseleave", "assist", "getvalueof", "setvalueof"};
    for (const char *name : direct)
        class_addmethod(c_wrong_codes, fn(&wrong_codes_any), name, ZELVO_TYPE_LONG, ZELVO_TYPE_END);
    class_addmethod(c_wrong_codes, fn(&wrong_codes_any), "preset", ZELVO_TYPE_DIRECT, ZELVO_TYPE_END);
    class_addmethod(c_wrong_codes, fn(&wrong_codes_stdargs), "stdargs", ZELVO_TYPE_LONG, ZELVO_TYPE_END);
    class_register(box, c_wrong_codes);

    c_early_free = define("early_free", fn(&early_free_new), fn(&early_free_free));
    class_addmethod(c_early_free, fn(&early_free_now), "free_now", ZELVO_TYPE_END);
    class_register(box, c_early_free);

    c_faulty_free = define("faulty_free", fn(&faulty_free_new), fn(&faulty_free_free));
    class_register(box, c_faulty_free);

    c_refusing = define("refusing", fn(&refusing_new), fn(&fault_free));
    class_addattr(c_refusing,
                  attr_offset_new("value", gensym("atom_long"), 0, 0, fn(&refusing_set), offsetof(fault, value)));
    class_addmethod(c_refusing, fn(&refusing_getvalueof), "getvalueof", ZELVO_TYPE_DIRECT, ZELVO_TYPE_END);
    class_addmethod(c_refusing, fn(&refusing_preset), "preset", ZELVO_TYPE_END);
    class_register(box, c_refusing);

    c_getter = define("getter", fn(&getter_new), fn(&fault_free));
    class_addattr(c_getter,
                  attr_offset_new("value", gensym("atom_long"), 0, fn(&getter_get), 0, offsetof(fault, value)));
    class_register(box, c_getter);

    c_keeps_box = define("keeps_box", fn(&keeps_box_new), fn(&keeps_box_free));
    class_register(box, c_keeps_box);

    c_foreign_preset = define("foreign_preset", fn(&foreign_preset_new), fn(&foreign_preset_free));
    class_addmethod(c_foreign_preset, fn(&foreign_preset_preset), "preset", ZELVO_TYPE_END);
    class_register(box, c_foreign_preset);

    c_handover = define("handover", fn(&handover_new), fn(&fault_free));
    class_addattr(c_handover, attr_offset_new("mode", gensym("atom_long"), 0, 0, 0, offsetof(fault, value)));
    class_addattr(c_handover,
                  attr_offset_new("given", gensym("atom_long"), 0, fn(&handover_get), 0, offsetof(fault, calls)));
    class_addmethod(c_handover, fn(&handover_getvalueof), "getvalueof", ZELVO_TYPE_DIRECT, ZELVO_TYPE_END);
    class_register(box, c_handover);

    c_wordy = define("wordy", fn(&wordy_new), fn(&fault_free));
    class_addattr(c_wordy, attr_offset_new("mode", gensym("atom_long"), 0, 0, 0, offsetof(fault, value)));
    class_addmethod(c_wordy, fn(&wordy_assist), "assist", ZELVO_TYPE_DIRECT, ZELVO_TYPE_END);
    class_register(box, c_wordy);

    define_sloppy(box);
    define_recoded(box);
}
