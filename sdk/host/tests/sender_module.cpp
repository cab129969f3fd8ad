// sender_module.cpp: a small module for the host's tests of sending. Its
// class "sender" has one inlet and two outlets and sends out of them on
// request: "emit KIND ATOM..." makes the one call KIND names, a number
// arriving is sent on with the box's offset added, and "burst N" sends N
// bangs. A few messages break the rules of sending, so that the tests see
// each violation recorded, nothing sent and the host survive it.
#include "zelvo.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if defined(_WIN32)
#define FIXTURE_EXPORT __declspec(dllexport)
#else
#define FIXTURE_EXPORT __attribute__((visibility("default")))
#endif

namespace {

struct sender {
    t_jbox box;
    t_outlet *outs[2];
    t_outlet *gone; // an outlet made and deleted again: a stale handle
    int64_t offset; // attribute "offset": added to the numbers sent on
    int64_t bangs;  // attribute "bangs": bangs received
    int64_t result; // attribute "result": what the last send returned
};

t_class *sender_class;
t_symbol *sym_bang, *sym_int, *sym_float, *sym_list, *sym_anything; // the kinds "emit" names
t_outlet *newest_outlet; // outlet 0 of the box made last, for the foreign send

t_object *box_object(sender *x) {
    t_object *b = nullptr;
    object_obex_lookup(x, gensym("#B"), &b);
    return b;
}

void dynlet(sender *x, const char *which) { object_method_imp(box_object(x), gensym(which), 0, 0, 0, 0, 0, 0, 0, 0); }

void *sender_new(t_symbol *, int16_t argc, t_atom *argv) {
    sender *x = static_cast<sender *>(object_alloc(sender_class));
    if (!x) return nullptr;
    jbox_new(&x->box, 0, argc, argv);
    x->box.first_inlet = x;
    dynlet(x, "dynlet_begin");
    x->outs[0] = outlet_append(x, 0, 0);
    x->outs[1] = outlet_append(x, 0, 0);
    x->gone = outlet_append(x, 0, 0);
    outlet_delete(x->gone);
    dynlet(x, "dynlet_end");
    attr_dictionary_process(x, object_dictionaryarg(argc, argv));
    newest_outlet = x->outs[0];
    jbox_ready(&x->box);
    return x;
}

void sender_free(sender *x) { jbox_free(&x->box); }

void sender_bang(sender *x) {
    ++x->bangs;
    x->result = outlet_bang(x->outs[0]);
}

void sender_int(sender *x, int32_t n) { x->result = outlet_int(x->outs[0], n + x->offset); }

void sender_float(sender *x, double f) { x->result = outlet_float(x->outs[0], f + static_cast<double>(x->offset)); }

// "emit bang", "emit int N", "emit float F", "emit list ATOM...",
// "emit anything SELECTOR ATOM...": one call of the host, out of outlet 0.
void sender_emit(sender *x, t_symbol *, int16_t argc, t_atom *argv) {
    if (argc < 1 || argv[0].type != ZELVO_TYPE_SYM) return;
    const t_symbol *kind = argv[0].w.s;
    t_outlet *out = x->outs[0];
    if (kind == sym_bang) x->result = outlet_bang(out);
    else if (kind == sym_int && argc > 1) x->result = outlet_int(out, argv[1].w.l);
    else if (kind == sym_float && argc > 1) x->result = outlet_float(out, argv[1].w.f);
    else if (kind == sym_list) x->result = outlet_list(out, argc - 1, argv + 1);
    else if (kind == sym_anything && argc > 1 && argv[1].type == ZELVO_TYPE_SYM)
        x->result = outlet_anything(out, argv[1].w.s, argc - 2, argv + 2);
}

// Right to left, as boxes of patching hosts send: outlet 1 first.
void sender_both(sender *x) {
    outlet_int(x->outs[1], 1);
    x->result = outlet_int(x->outs[0], 0);
}

// "bangs": clears the count; a method named as the attribute "bangs" is.
void sender_bangs(sender *x) { x->bangs = 0; }

// "burst N": N bangs out of outlet 0, one call each.
void sender_burst(sender *x, int32_t n) {
    for (int32_t i = 0; i < n; ++i) x->result = outlet_bang(x->outs[0]);
}

// Each of these breaks one rule of sending.
void sender_send_null(sender *x) { x->result = outlet_bang(nullptr); }
void sender_send_stale(sender *x) { x->result = outlet_int(x->gone, 1); }
void sender_send_foreign(sender *x) { x->result = outlet_bang(newest_outlet); }
void sender_send_inlet(sender *x) { x->result = outlet_bang(reinterpret_cast<t_outlet *>(x)); }
void sender_send_negative_count(sender *x) {
    t_atom a[1];
    atom_setlong(a, 1);
    x->result = outlet_list(x->outs[0], -1, a);
}
void sender_send_null_atoms(sender *x) { x->result = outlet_list(x->outs[0], 2, nullptr); }
void sender_send_object_atom(sender *x) {
    t_atom a[2];
    atom_setlong(&a[0], 1);
    a[1].type = ZELVO_TYPE_OBJ;
    a[1].w.o = x;
    x->result = outlet_list(x->outs[0], 2, a);
}
void sender_send_odd_type(sender *x) {
    t_atom a[1];
    a[0].type = 7;
    a[0].w.l = 1;
    x->result = outlet_anything(x->outs[0], gensym("hello"), 1, a);
}
void sender_send_fake_symbol(sender *x) {
    t_atom a[1];
    a[0].type = ZELVO_TYPE_SYM;
    a[0].w.s = reinterpret_cast<t_symbol *>(&x->offset);
    x->result = outlet_list(x->outs[0], 1, a);
}
void sender_send_past_block(sender *x) {
    t_atom *block = static_cast<t_atom *>(sysmem_newptr(2 * sizeof(t_atom)));
    if (!block) return;
    atom_setlong(&block[0], 1);
    atom_setlong(&block[1], 2);
    x->result = outlet_list(x->outs[0], 3, block);
    sysmem_freeptr(block);
}
void sender_send_fake_selector(sender *x) {
    x->result = outlet_anything(x->outs[0], reinterpret_cast<t_symbol *>(&x->offset), 0, nullptr);
}

// Paints, and breaks the rule that a paint method only draws.
void sender_paint(sender *x, t_patcherview *view) {
    t_jgraphics *g = patcherview_get_jgraphics(view);
    jgraphics_rectangle(g, 0, 0, 10, 10);
    jgraphics_fill(g);
    x->result = outlet_bang(x->outs[0]);
}

// A click sends a bang: a send while no message is under way.
void sender_mousedown(sender *x, t_patcherview *, t_pt, int32_t) { x->result = outlet_bang(x->outs[0]); }

template <class F> zelvo_method fn(F f) { return reinterpret_cast<zelvo_method>(f); }

} // namespace

extern "C" FIXTURE_EXPORT void ext_main(void *) {
    t_class *c = class_new("sender", fn(&sender_new), fn(&sender_free), sizeof(sender), nullptr, ZELVO_TYPE_GIMME,
                           ZELVO_CLASS_NEW_END);
    sender_class = c;
    c->flags |= ZELVO_CLASS_FLAG_DICTIONARY_ARG;
    jbox_initclass(c, 0);
    class_addmethod(c, fn(&sender_bang), "bang", 0);
    class_addmethod(c, fn(&sender_int), "int", ZELVO_TYPE_LONG, 0);
    class_addmethod(c, fn(&sender_float), "float", ZELVO_TYPE_FLOAT, 0);
    class_addmethod(c, fn(&sender_emit), "emit", ZELVO_TYPE_GIMME, 0);
    class_addmethod(c, fn(&sender_both), "both", 0);
    class_addmethod(c, fn(&sender_burst), "burst", ZELVO_TYPE_LONG, 0);
    class_addmethod(c, fn(&sender_bangs), "bangs", 0);
    class_addmethod(c, fn(&sender_send_null), "send_null", 0);
    class_addmethod(c, fn(&sender_send_stale), "send_stale", 0);
    class_addmethod(c, fn(&sender_send_foreign), "send_foreign", 0);
    class_addmethod(c, fn(&sender_send_inlet), "send_inlet", 0);
    class_addmethod(c, fn(&sender_send_negative_count), "send_negative_count", 0);
    class_addmethod(c, fn(&sender_send_null_atoms), "send_null_atoms", 0);
    class_addmethod(c, fn(&sender_send_object_atom), "send_object_atom", 0);
    class_addmethod(c, fn(&sender_send_odd_type), "send_odd_type", 0);
    class_addmethod(c, fn(&sender_send_fake_symbol), "send_fake_symbol", 0);
    class_addmethod(c, fn(&sender_send_past_block), "send_past_block", 0);
    class_addmethod(c, fn(&sender_send_fake_selector), "send_fake_selector", 0);
    class_addmethod(c, fn(&sender_paint), "paint", ZELVO_TYPE_DIRECT, 0);
    class_addmethod(c, fn(&sender_mousedown), "mousedown", ZELVO_TYPE_DIRECT, 0);
    class_addattr(c, attr_offset_new("offset", gensym("atom_long"), 0, 0, 0, offsetof(sender, offset)));
    class_attr_addattr_parse(c, "offset", "save", gensym("long"), 0, "1");
    class_addattr(c, attr_offset_new("bangs", gensym("atom_long"), 0, 0, 0, offsetof(sender, bangs)));
    class_addattr(c, attr_offset_new("result", gensym("atom_long"), 0, 0, 0, offsetof(sender, result)));
    class_register(gensym("box"), c);
    sym_bang = gensym("bang");
    sym_int = gensym("int");
    sym_float = gensym("float");
    sym_list = gensym("list");
    sym_anything = gensym("anything");
}
