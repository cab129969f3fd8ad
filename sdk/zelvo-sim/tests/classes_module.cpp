// classes_module.cpp: a small module for zelvo-sim's own tests, which must
// take any class a module registers. Built twice: with one class,
// "counter", and with TWO_CLASSES also "pair", so that the tests see how a
// module of one class and a module of several are played, described and
// validated.
//
//   counter  one inlet, no outlet; "count" (atom_long, saved, default 0)
//            counts bangs, "int" sets it; its value (getvalueof) is the count.
//   pair     one inlet, no outlet; "gain" (float64, saved, default 0.5) and
//            "label" (symbol, saved, default "none"); no value.
#include "zelvo.h"

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define CLASSES_EXPORT __declspec(dllexport)
#else
#define CLASSES_EXPORT __attribute__((visibility("default")))
#endif

namespace {

template <typename Routine> zelvo_method as_method(Routine routine) { return reinterpret_cast<zelvo_method>(routine); }

// A box of either class from its saved state: the record, its header, the
// defaults (init), then the saved attributes through their setters.
template <typename Record, typename Init> void *new_box(t_class *c, int16_t argc, t_atom *argv, Init init) {
    t_dictionary *const d = object_dictionaryarg(argc, argv);
    if (!d) return nullptr;
    Record *const x = static_cast<Record *>(object_alloc(c));
    if (!x) return nullptr;
    jbox_new(&x->box, 0, argc, argv);
    x->box.first_inlet = x;
    init(x);
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}

// ===========================================================================
// counter

struct counter {
    t_jbox box;
    int64_t count;
};

t_class *counter_class;

void counter_changed(counter *x) {
    object_attr_touch(x, gensym("count"));
    object_notify(x, gensym("modified"), nullptr);
}

void counter_bang(counter *x) {
    ++x->count;
    counter_changed(x);
}

void counter_int(counter *x, int32_t n) {
    x->count = n;
    counter_changed(x);
}

// The setter of count: the first atom, as atom_getlong reads it (a float
// truncated toward zero).
t_zelvo_err counter_count_set(counter *x, void *, int32_t argc, t_atom *argv) {
    if (argc > 0 && argv) x->count = atom_getlong(argv);
    return 0;
}

t_zelvo_err counter_getvalueof(counter *x, int32_t *argc, t_atom **argv) {
    if (!argc || !argv) return 0;
    if (*argc <= 0 || !*argv) {
        t_atom *const a = static_cast<t_atom *>(sysmem_newptr(static_cast<int64_t>(sizeof(t_atom))));
        if (!a) return 0;
        *argv = a;
    }
    *argc = 1;
    atom_setlong(*argv, x->count);
    return 0;
}

void *counter_new(t_symbol *, int16_t argc, t_atom *argv) {
    return new_box<counter>(counter_class, argc, argv, [](counter *) {});
}

void counter_free(counter *x) { jbox_free(&x->box); }

void counter_setup() {
    t_class *const c = class_new("counter", as_method(counter_new), as_method(counter_free),
                                 static_cast<int64_t>(sizeof(counter)), nullptr, ZELVO_TYPE_GIMME, intptr_t{0});
    c->flags |= ZELVO_CLASS_FLAG_DICTIONARY_ARG;
    jbox_initclass(c, 0);
    class_addmethod(c, as_method(counter_bang), "bang", ZELVO_TYPE_END);
    class_addmethod(c, as_method(counter_int), "int", ZELVO_TYPE_LONG, ZELVO_TYPE_END);
    class_addmethod(c, as_method(counter_getvalueof), "getvalueof", ZELVO_TYPE_DIRECT, ZELVO_TYPE_END);
    class_addmethod(c, as_method(jbox_notify), "notify", ZELVO_TYPE_DIRECT, ZELVO_TYPE_END);
    class_addattr(c, attr_offset_new("count", gensym("atom_long"), 0, nullptr, as_method(counter_count_set),
                                     offsetof(counter, count)));
    class_attr_addattr_format(c, "count", "label", gensym("symbol"), 0, "s", gensym_tr("Count"));
    class_attr_addattr_parse(c, "count", "default", gensym("atom_long"), 0, "0");
    class_attr_addattr_parse(c, "count", "save", gensym("long"), 0, "1");
    counter_class = c;
    class_register(gensym("box"), c);
}

// ===========================================================================
// pair

#if defined(TWO_CLASSES)
struct pair {
    t_jbox box;
    double gain;
    t_symbol *label;
};

t_class *pair_class;

void *pair_new(t_symbol *, int16_t argc, t_atom *argv) {
    return new_box<pair>(pair_class, argc, argv, [](pair *x) {
        x->gain = 0.5;
        x->label = gensym("none");
    });
}

void pair_free(pair *x) { jbox_free(&x->box); }

void pair_setup() {
    t_class *const c = class_new("pair", as_method(pair_new), as_method(pair_free), static_cast<int64_t>(sizeof(pair)),
                                 nullptr, ZELVO_TYPE_GIMME, intptr_t{0});
    c->flags |= ZELVO_CLASS_FLAG_DICTIONARY_ARG;
    jbox_initclass(c, 0);
    class_addmethod(c, as_method(jbox_notify), "notify", ZELVO_TYPE_DIRECT, ZELVO_TYPE_END);
    class_addattr(c, attr_offset_new("gain", gensym("float64"), 0, nullptr, nullptr, offsetof(pair, gain)));
    class_attr_addattr_parse(c, "gain", "default", gensym("float64"), 0, "0.5");
    class_attr_addattr_parse(c, "gain", "save", gensym("long"), 0, "1");
    class_addattr(c, attr_offset_new("label", gensym("symbol"), 0, nullptr, nullptr, offsetof(pair, label)));
    class_attr_addattr_parse(c, "label", "default", gensym("symbol"), 0, "none");
    class_attr_addattr_parse(c, "label", "save", gensym("long"), 0, "1");
    pair_class = c;
    class_register(gensym("box"), c);
}
#endif

} // namespace

extern "C" CLASSES_EXPORT void ext_main(void *) {
    counter_setup();
#if defined(TWO_CLASSES)
    pair_setup();
#endif
}
