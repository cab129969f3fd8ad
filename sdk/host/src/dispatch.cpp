// dispatch.cpp: a message at inlet 0 calling the class's routine for its
// selector, with the arguments its type codes ask for; a message named
// after an attribute sets it.
#include "dispatch.h"
#include "attributes.h"
#include "classes.h"
#include "dict.h"
#include "host_state.h"
#include "module_calls.h"
#include "objects.h"
#include "presets.h"
#include "symbols.h"
#include "trace.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace zhost::detail {

namespace {

// The routine gets its own copy of the atoms, which it may write to.
void call_gimme(HostState &s, Obj *o, const MethodRec *m, t_symbol *selector, int32_t argc, const t_atom *argv) {
    const int16_t n = static_cast<int16_t>(std::clamp<int32_t>(argc, 0, INT16_MAX));
    t_atom small[16];
    std::vector<t_atom> big;
    t_atom *copy = small;
    if (n > 16) {
        big.assign(argv, argv + n);
        copy = big.data();
    } else if (n > 0) {
        std::copy(argv, argv + n, small);
    }
    ModuleCall call(s, o, m);
    reinterpret_cast<void (*)(void *, t_symbol *, int16_t, t_atom *)>(m->fn)(o->record, selector, n,
                                                                             n > 0 ? copy : nullptr);
}

// The argument of a long routine: a float is clamped to 32 bits first.
int32_t long_argument(const t_atom *first) {
    if (!first) return 0;
    if (first->type == ZELVO_TYPE_LONG) return static_cast<int32_t>(first->w.l);
    return static_cast<int32_t>(first->type == ZELVO_TYPE_FLOAT
                                    ? std::clamp<int64_t>(atom_long_impl(first), INT32_MIN, INT32_MAX)
                                    : atom_long_impl(first));
}

double float_argument(const t_atom *first) {
    if (!first) return 0.0;
    if (first->type == ZELVO_TYPE_FLOAT) return first->w.f;
    bool num = false;
    return atom_float_impl(*first, &num);
}

// Whether the atom is a number, as type codes 1 and 2 need.
bool is_number(const t_atom *a) { return a && (a->type == ZELVO_TYPE_LONG || a->type == ZELVO_TYPE_FLOAT); }

// Calls the method with the arguments its type codes ask for. A routine
// registered for one number is called only when the message brings one: a
// symbol there, or no atom, is not taken (argument_fault says why).
inline bool call_method(HostState &s, Obj *o, const MethodRec *m, t_symbol *selector, int32_t argc,
                        const t_atom *argv) {
    const zelvo_method fn = m->fn;
    const t_atom *first = argc > 0 ? argv : nullptr;
    switch (m->sig) {
    case Sig::None: {
        ModuleCall call(s, o, m);
        reinterpret_cast<zelvo_bang_routine>(fn)(o->record);
        return true;
    }
    case Sig::Long: {
        if (!is_number(first)) return false;
        const int32_t v = long_argument(first);
        ModuleCall call(s, o, m);
        reinterpret_cast<zelvo_long_routine>(fn)(o->record, v);
        return true;
    }
    case Sig::Float: {
        if (!is_number(first)) return false;
        const double v = float_argument(first);
        ModuleCall call(s, o, m);
        reinterpret_cast<zelvo_float_routine>(fn)(o->record, v);
        return true;
    }
    case Sig::Gimme: call_gimme(s, o, m, selector, argc, argv); return true;
    case Sig::Direct:
    case Sig::Other: return false; // direct methods answer the host's own requests, not messages
    }
    return false;
}

// The module answers "preset" with preset_int, so a "preset" message is
// answered as in a store of this one box, into a preset that is discarded.
bool dispatch_preset(HostState &s, Obj *o, const MethodRec *m, t_symbol *selector, int32_t argc, const t_atom *argv) {
    PresetStoring storing(s.presets, o, -1);
    return call_method(s, o, m, selector, argc, argv);
}

// A message named after an attribute, which the class has no method for,
// sets it: an attribute message ("outputs 3").
bool attribute_message(HostState &s, Obj *o, t_symbol *selector, int32_t argc, const t_atom *argv) {
    AttrRec *a = attr_find(o->cls, selector);
    if (!a) return false;
    attr_set_impl(s, o, a, argc, argv);
    return true;
}

} // namespace

bool dispatch(HostState &s, Obj *o, t_symbol *selector, int32_t argc, const t_atom *argv) {
    if (static_cast<t_jbox *>(o->record)->first_inlet != o->record) return false;
    const MethodRec *m = method_find(o->cls, selector);
    if (!m) return attribute_message(s, o, selector, argc, argv);
    if (selector == names().preset) return dispatch_preset(s, o, m, selector, argc, argv);
    return call_method(s, o, m, selector, argc, argv);
}

std::string argument_fault(const Obj *o, int64_t inlet, const t_symbol *selector, int32_t argc, const t_atom *argv) {
    if (inlet != 0 || o->cls->host_box != HostBox::None || o->inlets.empty() || o->inlets[0]->target) return {};
    const MethodRec *m = method_find(o->cls, selector);
    if (!m || (m->sig != Sig::Long && m->sig != Sig::Float)) return {};
    const t_atom *first = argc > 0 ? argv : nullptr;
    if (is_number(first)) return {};
    const std::string wants = "\"" + selector->text + "\" takes " + (m->sig == Sig::Long ? "an integer" : "a float") +
                              " (type code " + (m->sig == Sig::Long ? "1" : "2") + ")";
    if (!first) return wants + ", and the message holds no atom";
    if (first->type == ZELVO_TYPE_SYM && first->w.s)
        return wants + ", not the symbol " + escaped_quoted(printable(first->w.s->text));
    return wants + ", not an atom of type " + std::to_string(first->type);
}

} // namespace zhost::detail
