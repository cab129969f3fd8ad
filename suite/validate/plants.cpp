// plants.cpp: dorvex2 with one fault planted, to prove that the validator
// catches it. The module's own sources are built in unchanged, with their
// ext_main renamed; this file's ext_main defines the class through it and
// then swaps one routine of the class for a broken one. Which fault is
// planted is chosen by the one PLANT_* macro the fixture is built with.
#include "dorvex2.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

extern "C" void dorvex2_unplanted_ext_main(void *r);

namespace {

template <class F> zelvo_method fn(F f) { return reinterpret_cast<zelvo_method>(f); }

// A second method of the same name replaces the first.
[[maybe_unused]] void replace_method(const char *name, zelvo_method routine, int16_t code) {
    if (code) class_addmethod(dorvex2_class, routine, name, code, 0);
    else class_addmethod(dorvex2_class, routine, name, 0);
}

[[maybe_unused]] void replace_setter(const char *attribute, zelvo_method setter) {
    t_object *const attr = class_attr_get(dorvex2_class, gensym(attribute));
    object_method_imp(attr, gensym("setmethod"), gensym("set"), reinterpret_cast<void *>(setter), nullptr, nullptr,
                      nullptr, nullptr, nullptr, nullptr);
}

#if defined(PLANT_FORGETS_INLET_TO)
// "int" selects the outlet but never aims the data inlet at it.
void planted_int(dorvex2_instance *x, int32_t n) {
    int64_t i = n < 0 ? 0 : n;
    if (i >= x->outlet_count) i = x->outlet_count - 1;
    x->position = i;
    object_attr_touch(x, gensym("int"));
    dorvex2_notify_and_redraw(x);
}
void plant() { replace_method("int", fn(&planted_int), ZELVO_TYPE_LONG); }

#elif defined(PLANT_LEAKS_OUTLET_ARRAY)
// Before each resize the array is copied, and the resize frees the copy:
// the old array is never given back.
t_zelvo_err planted_outputs_set(dorvex2_instance *x, void *attr, int32_t argc, t_atom *argv) {
    const int64_t bytes = x->outlet_count * static_cast<int64_t>(sizeof(t_outlet *));
    t_outlet **const copy = static_cast<t_outlet **>(sysmem_newptr(bytes));
    if (copy && x->outlets) {
        memcpy(copy, x->outlets, static_cast<size_t>(bytes));
        x->outlets = copy;
    } else if (copy) {
        sysmem_freeptr(copy);
    }
    return dorvex2_outputs_set(x, attr, argc, argv);
}
void plant() { replace_setter("outputs", fn(&planted_outputs_set)); }

#elif defined(PLANT_STALE_OUTLET)
// After a resize the data inlet is aimed at the outlet selected before it,
// even when the shrink deleted that outlet.
t_zelvo_err planted_outputs_set(dorvex2_instance *x, void *attr, int32_t argc, t_atom *argv) {
    t_outlet *const selected = x->outlets ? x->outlets[x->position] : nullptr;
    const t_zelvo_err r = dorvex2_outputs_set(x, attr, argc, argv);
    if (selected) inlet_to(x->data_inlet, selected);
    return r;
}
void plant() { replace_setter("outputs", fn(&planted_outputs_set)); }

#elif defined(PLANT_WRITES_PAST_RECORD)
// "bang" writes 8 bytes just behind the end of the record.
void planted_bang(dorvex2_instance *x) {
    const int64_t stamp = 0x5a5a5a5a;
    void *const behind = reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(x) + sizeof(dorvex2_instance));
    memcpy(behind, &stamp, sizeof stamp);
    dorvex2_bang(x);
}
void plant() { replace_method("bang", fn(&planted_bang), 0); }

#elif defined(PLANT_ASSIST_OVERRUN)
// The outlet texts are followed by 40 bytes beyond the end of the host's
// 256-byte buffer.
void planted_assist(dorvex2_instance *x, void *b, int32_t kind, int32_t index, char *text) {
    dorvex2_assist(x, b, kind, index, text);
    if (text && kind == 2) memset(text + 256, '!', 40);
}
void plant() { replace_method("assist", fn(&planted_assist), ZELVO_TYPE_DIRECT); }

#elif defined(PLANT_ALLOCATES_IN_PAINT)
// paint takes a scratch block on every call.
void planted_paint(dorvex2_instance *x, t_patcherview *view) {
    void *const scratch = sysmem_newptr(64);
    dorvex2_paint(x, view);
    sysmem_freeptr(scratch);
}
void plant() { replace_method("paint", fn(&planted_paint), ZELVO_TYPE_DIRECT); }

#elif defined(PLANT_PAINTS_NAN)
// paint adds a stroke through a point computed as 0 / 0.
void planted_paint(dorvex2_instance *x, t_patcherview *view) {
    dorvex2_paint(x, view);
    t_jgraphics *const g = patcherview_get_jgraphics(view);
    volatile double zero = 0.0;
    jgraphics_move_to(g, 0, 0);
    jgraphics_line_to(g, zero / zero, 1);
    jgraphics_stroke(g);
}
void plant() { replace_method("paint", fn(&planted_paint), ZELVO_TYPE_DIRECT); }

#elif defined(PLANT_LOOPS_FOREVER)
// "float" halves nothing: a negative number doubles for ever (it stays
// negative at -inf).
void planted_float(dorvex2_instance *x, double f) {
    volatile double v = f;
    while (v < 0.0) v = v * 2.0;
    dorvex2_float(x, f);
}
void plant() { replace_method("float", fn(&planted_float), ZELVO_TYPE_FLOAT); }

#elif defined(PLANT_CRASHES)
// "bang" writes through a null pointer.
int *volatile nowhere = nullptr;
void planted_bang(dorvex2_instance *x) {
    *nowhere = 1;
    dorvex2_bang(x);
}
void plant() { replace_method("bang", fn(&planted_bang), 0); }

#elif defined(PLANT_RANGE_AFTER_SHRINK)
// A resize keeps the position and the hover as they were, so that a shrink
// leaves them past the last outlet.
t_zelvo_err planted_outputs_set(dorvex2_instance *x, void *attr, int32_t argc, t_atom *argv) {
    const int64_t position = x->position;
    const int32_t hover = x->hover;
    const t_zelvo_err r = dorvex2_outputs_set(x, attr, argc, argv);
    x->position = position;
    x->hover = hover;
    return r;
}
void plant() { replace_setter("outputs", fn(&planted_outputs_set)); }

#elif defined(PLANT_WRONG_ARM)
// paint draws the arm to the contact after the selected one.
void planted_paint(dorvex2_instance *x, t_patcherview *view) {
    const int64_t position = x->position;
    x->position = (position + 1) % x->outlet_count;
    dorvex2_paint(x, view);
    x->position = position;
}
void plant() { replace_method("paint", fn(&planted_paint), ZELVO_TYPE_DIRECT); }

#elif defined(PLANT_READS_PAST_OUTLETS)
// paint reads the handle one past the end of the outlet array.
t_outlet *volatile last_seen = nullptr;
void planted_paint(dorvex2_instance *x, t_patcherview *view) {
    last_seen = x->outlets[x->outlet_count];
    dorvex2_paint(x, view);
}
void plant() { replace_method("paint", fn(&planted_paint), ZELVO_TYPE_DIRECT); }

#elif defined(PLANT_SPINS_IN_BANG)
// "bang" never returns.
void planted_bang(dorvex2_instance *) {
    volatile int spin = 0;
    while (spin == 0) {}
}
void plant() { replace_method("bang", fn(&planted_bang), 0); }

#elif defined(PLANT_EXT_MAIN_NEVER_RETURNS)
// ext_main defines the class, then never returns.
void plant() {
    volatile int spin = 0;
    while (spin == 0) {}
}

#elif defined(PLANT_EXT_MAIN_CRASHES)
// ext_main defines the class, then writes through a null pointer.
int *volatile nowhere = nullptr;
void plant() { *nowhere = 1; }

#elif defined(PLANT_SETTER_IGNORES_VALUE)
// The setter of "int" accepts any value and keeps none: a box selected
// through a message comes back from its saved state at outlet 0.
t_zelvo_err planted_int_set(dorvex2_instance *, void *, int32_t, t_atom *) { return ZELVO_ERR_NONE; }
void plant() { replace_setter("int", fn(&planted_int_set)); }

#elif defined(PLANT_CLASS_NAMED_MESSAGE) || defined(PLANT_CLASS_NAMED_PRINT) || defined(PLANT_CLASS_WITHOUT_MESSAGES)
// A second box class with no message at all: its record is the box header
// alone. Named "message" or "print", it takes the name of one of the host's
// own box classes.
#if defined(PLANT_CLASS_NAMED_MESSAGE)
const char *const bare_name = "message";
#elif defined(PLANT_CLASS_NAMED_PRINT)
const char *const bare_name = "print";
#else
const char *const bare_name = "dorvex2_bare";
#endif
t_class *bare_class;
struct bare {
    t_jbox box;
};
void *bare_new(t_symbol *, int16_t argc, t_atom *argv) {
    bare *x = static_cast<bare *>(object_alloc(bare_class));
    if (!x) return nullptr;
    jbox_new(&x->box, 0, argc, argv);
    x->box.first_inlet = x;
    jbox_ready(&x->box);
    return x;
}
void bare_free(bare *x) { jbox_free(&x->box); }
void plant() {
    bare_class = class_new(bare_name, fn(&bare_new), fn(&bare_free), static_cast<int64_t>(sizeof(bare)), nullptr,
                           ZELVO_TYPE_GIMME, ZELVO_CLASS_NEW_END);
    jbox_initclass(bare_class, 0);
    class_register(gensym("box"), bare_class);
}

#else
#error "build a fixture with one PLANT_* macro"
#endif

} // namespace

extern "C" DORVEX2_EXPORT void ext_main(void *r) {
    dorvex2_unplanted_ext_main(r);
    plant();
}
