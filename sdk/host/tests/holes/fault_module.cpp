// fault_module.cpp: a module whose classes each commit one fault that a host
// must catch. Each class is small and does one wrong thing on request (or in
// its definition); the host's tests drive them through the control API.
//
//   stale_outlet  "swap" deletes an outlet, appends another and aims the data
//                 inlet at the one deleted
//   stale_record  keeps the record, the saved-state dictionary and the
//                 graphics context of the box made before it, and uses them
//   far_field     an attribute whose offset lies past any record, and one
//                 that lies over the box header
//   wrong_codes   registers every direct routine with the code for "int"
//   early_free    "free_now" calls jbox_free outside the free routine
//                 ("count" on any box gives the free routines run so far)
//   faulty_free   its free routine gives back a block it never took
//   refusing      a setter, getvalueof and preset that return errors, and a
//                 creation routine that refuses on request
//   getter        an attribute read through its getter
//
// What the routines did is kept in counters the tests read as attributes.
#include "zelvo.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if defined(_WIN32)
#define FAULT_EXPORT __declspec(dllexport)
#else
#define FAULT_EXPORT __attribute__((visibility("default")))
#endif

namespace {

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

template <class F> zelvo_method fn(F f) { return reinterpret_cast<zelvo_method>(f); }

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

} // namespace

extern "C" FAULT_EXPORT void ext_main(void *) {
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
}
