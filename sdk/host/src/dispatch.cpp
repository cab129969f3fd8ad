// dispatch.cpp: how the host calls a module's routines: messages at inlet
// 0 by their selector and type codes, and the requests the host makes of a
// box directly (preset, the value, stdargs, saving, assist), each only
// through a routine registered with the type codes it needs.
#include "host_internal.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace zhost::detail {

namespace {

Presets &presets() { return st().presets; }

} // namespace

namespace {

// The routine gets its own copy of the atoms, which it may write to.
void call_gimme(Obj *o, const MethodRec *m, t_symbol *selector, int32_t argc, const t_atom *argv) {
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
    ModuleCall call(o, {"message", &o->cls->info.name, &m->name});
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
inline bool call_method(Obj *o, const MethodRec *m, t_symbol *selector, int32_t argc, const t_atom *argv) {
    const zelvo_method fn = m->fn;
    const t_atom *first = argc > 0 ? argv : nullptr;
    switch (m->sig) {
    case Sig::None: {
        ModuleCall call(o, {"message", &o->cls->info.name, &m->name});
        reinterpret_cast<zelvo_bang_routine>(fn)(o->record);
        return true;
    }
    case Sig::Long: {
        if (!is_number(first)) return false;
        const int32_t v = long_argument(first);
        ModuleCall call(o, {"message", &o->cls->info.name, &m->name});
        reinterpret_cast<zelvo_long_routine>(fn)(o->record, v);
        return true;
    }
    case Sig::Float: {
        if (!is_number(first)) return false;
        const double v = float_argument(first);
        ModuleCall call(o, {"message", &o->cls->info.name, &m->name});
        reinterpret_cast<zelvo_float_routine>(fn)(o->record, v);
        return true;
    }
    case Sig::Gimme: call_gimme(o, m, selector, argc, argv); return true;
    case Sig::Direct:
    case Sig::Other: return false; // direct methods answer the host's own requests, not messages
    }
    return false;
}

// The module answers "preset" with preset_int, so a "preset" message is
// answered as in a store of this one box, into a preset that is discarded.
[[gnu::noinline]] bool dispatch_preset(Obj *o, const MethodRec *m, t_symbol *selector, int32_t argc,
                                       const t_atom *argv) {
    PresetStoring storing(o, -1);
    return call_method(o, m, selector, argc, argv);
}

// A message named after an attribute, which the class has no method for,
// sets it: an attribute message ("outputs 3").
[[gnu::noinline]] bool attribute_message(Obj *o, t_symbol *selector, int32_t argc, const t_atom *argv) {
    AttrRec *a = attr_find(o->cls, selector);
    if (!a) return false;
    attr_set_impl(o, a, argc, argv);
    return true;
}

} // namespace

bool dispatch(Obj *o, t_symbol *selector, int32_t argc, const t_atom *argv) {
    if (static_cast<t_jbox *>(o->record)->first_inlet != o->record) return false;
    const MethodRec *m = method_find(o->cls, selector);
    if (!m) return attribute_message(o, selector, argc, argv);
    if (selector == names().preset) [[unlikely]]
        return dispatch_preset(o, m, selector, argc, argv);
    return call_method(o, m, selector, argc, argv);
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

void preset_record(Obj *o, int64_t n) {
    Presets &p = presets();
    PresetSlot &s = p.target >= 0 ? p.slots[p.target] : p.scratch;
    s.entries.emplace_back(token_of(o->handle), n);
}

PresetStoring::PresetStoring(Obj *o, int64_t slot) : saved_obj_(presets().storing), saved_slot_(presets().target) {
    Presets &p = presets();
    if (slot < 0) p.scratch.entries.clear();
    p.storing = o;
    p.target = slot;
}

PresetStoring::~PresetStoring() {
    Presets &p = presets();
    p.storing = saved_obj_;
    p.target = saved_slot_;
}

} // namespace zhost::detail

using namespace zhost;
using namespace zhost::detail;

extern "C" ZELVO_API t_zelvo_err preset_int(void *x, int64_t n) {
    ZH_CALL("preset_int", x, n);
    Obj *o = box_of(x);
    if (!o) {
        bad_handle("preset_int", "box", x);
        return ZELVO_ERR_INVALID_HANDLE;
    }
    if (!presets().storing) {
        if (!checking(Check::PresetIntInStore)) return ZELVO_ERR_NONE; // unchecked: recorded nowhere
        violation("preset_int: " + handle_text(x) + " called it outside a preset store");
        return ZELVO_ERR_GENERIC;
    }
    if (presets().storing != o && checking(Check::PresetIntBox)) {
        violation("preset_int: " + handle_text(x) + " is not the box being stored (" +
                  handle_text(presets().storing->record) + ")");
        return ZELVO_ERR_GENERIC;
    }
    preset_record(o, n);
    return ZELVO_ERR_NONE;
}
namespace zhost::detail {
namespace {

// The routine's result as a status: an error from it is a refusal.
Status routine_result(const char *what, Obj *o, size_t before, int64_t r) {
    Status s = status_since(before, Status{Code::ok, "", r});
    if (s.ok() && r != ZELVO_ERR_NONE)
        s = fail(Code::refused,
                 std::string(what) + " of " + handle_text(o ? o->record : nullptr) + " returned " + std::to_string(r),
                 r);
    return s;
}

} // namespace
} // namespace zhost::detail

namespace zhost {

Result<StoredPreset> Host::preset_store() {
    Presets &p = presets();
    Result<StoredPreset> out;
    p.slots.emplace_back();
    const int64_t index = static_cast<int64_t>(p.slots.size()) - 1;
    out.value.index = index;
    const size_t before = st().violations.size();
    for (Box b : boxes()) {
        Obj *o = box_by(b);
        if (!o || !method_find(o->cls, names().preset)) continue;
        Status why;
        const MethodRec *m = direct_method(o->cls, names().preset, Sig::None, &why);
        if (!m) {
            if (out.status.ok()) out.status = why;
            continue;
        }
        t_zelvo_err r;
        {
            PresetStoring storing(o, index);
            ModuleCall call(o, {"message", &o->cls->info.name, &m->name});
            r = reinterpret_cast<zelvo_preset_routine>(m->fn)(o->record);
        }
        out.value.results.emplace_back(b, r);
        if (r != ZELVO_ERR_NONE && out.status.ok())
            out.status =
                fail(Code::refused, "preset of " + handle_text(o->record) + " returned " + std::to_string(r), r);
    }
    if (Status v = status_since(before); !v.ok() && out.status.ok()) out.status = v;
    return out;
}

Status Host::preset_recall(int64_t index) {
    Presets &p = presets();
    if (index < 0 || index >= static_cast<int64_t>(p.slots.size()))
        return fail(Code::bad_argument, "no preset " + std::to_string(index) + " was stored");
    const size_t before = st().violations.size();
    const auto entries = p.slots[index].entries;
    for (const auto &[token, value] : entries) {
        Obj *o = box_by(Box{token});
        if (!o) continue;
        t_atom a{};
        a.type = ZELVO_TYPE_LONG;
        a.w.l = value;
        deliver(o, 0, names().int_, 1, &a);
    }
    return status_since(before);
}

std::vector<PresetEntry> Host::preset_contents(int64_t index) const {
    std::vector<PresetEntry> out;
    Presets &p = presets();
    if (index < 0 || index >= static_cast<int64_t>(p.slots.size())) return out;
    for (const auto &[token, value] : p.slots[index].entries) out.push_back(PresetEntry{Box{token}, value});
    return out;
}

Status Host::call_getvalueof(Box box, int32_t *argc, t_atom **argv) {
    Obj *o = box_by(box);
    if (!o) return no_box(box);
    const size_t before = st().violations.size();
    Status why;
    const MethodRec *m = direct_method(o->cls, names().getvalueof, Sig::Direct, &why);
    if (!m) return why;
    t_zelvo_err r;
    {
        ModuleCall call(o, {"message", &o->cls->info.name, &m->name});
        r = reinterpret_cast<zelvo_getvalueof_routine>(m->fn)(o->record, argc, argv);
    }
    return routine_result("getvalueof", o, before, r);
}

Result<std::vector<Value>> Host::value_get(Box box) {
    Result<std::vector<Value>> out;
    Obj *o = box_by(box);
    if (!o) return {no_box(box), {}};
    const size_t before = st().violations.size();
    int32_t argc = 0;
    t_atom *argv = nullptr;
    out.status = call_getvalueof(box, &argc, &argv);
    if (out.status.code == Code::no_such_method || out.status.code == Code::wrong_type_codes) return out;
    if (!argv) return out;
    out.value = atoms_handed_over("getvalueof", o, nullptr, argc, argv);
    out.status = status_since(before, out.status);
    return out;
}

Status Host::call_setvalueof(Box box, int32_t argc, t_atom *argv) {
    Obj *o = box_by(box);
    if (!o) return no_box(box);
    const size_t before = st().violations.size();
    Status why;
    const MethodRec *m = direct_method(o->cls, names().setvalueof, Sig::Direct, &why);
    if (!m) return why;
    t_zelvo_err r;
    {
        ModuleCall call(o, {"message", &o->cls->info.name, &m->name});
        r = reinterpret_cast<zelvo_setvalueof_routine>(m->fn)(o->record, argc, argv);
    }
    return routine_result("setvalueof", o, before, r);
}

Status Host::value_set(Box box, const std::vector<Value> &values) {
    std::vector<t_atom> atoms = atoms_of(values);
    return call_setvalueof(box, static_cast<int32_t>(atoms.size()), atoms.data());
}

Result<Dict> Host::call_stdargs(const std::string &cls, const std::vector<Value> &args, int32_t argc, bool null_dict) {
    Result<Dict> out;
    ClassRec *c = class_lookup(cls, "box");
    if (!c) return {fail(Code::no_such_class, "no class \"" + cls + "\" is registered in \"box\""), {}};
    const size_t before = st().violations.size();
    const MethodRec *m = direct_method(c, names().stdargs, Sig::Direct, &out.status);
    if (!m) return out;
    // Room for every atom the routine may read, whatever argc claims.
    constexpr int64_t cap = 4096;
    std::vector<t_atom> atoms = atoms_of(args);
    const int64_t want = std::clamp<int64_t>(argc, 0, cap);
    if (static_cast<int64_t>(atoms.size()) < want) atoms.resize(want, t_atom{ZELVO_TYPE_LONG, {0}});
    DictRec *d = null_dict ? nullptr : dict_new(Dict{});
    t_zelvo_err r;
    {
        ModuleCall call(nullptr, {"message", &c->info.name, &m->name});
        r = reinterpret_cast<zelvo_stdargs_routine>(m->fn)(d ? static_cast<t_dictionary *>(d->handle) : nullptr,
                                                           sym(cls), std::min<int32_t>(argc, cap),
                                                           atoms.empty() ? nullptr : atoms.data());
    }
    if (d) {
        out.value = dict_export(d);
        dict_free(d);
    }
    out.status = status_since(before, Status{Code::ok, "", r});
    if (out.status.ok() && r != ZELVO_ERR_NONE)
        out.status = fail(Code::refused, "stdargs of \"" + cls + "\" returned " + std::to_string(r), r);
    return out;
}

Result<Box> Host::box_new_legacy(const std::string &cls, const std::vector<Value> &args, Dict *out_dict) {
    const Result<Dict> d =
        call_stdargs(cls, args, static_cast<int32_t>(std::min<size_t>(args.size(), INT32_MAX)), false);
    if (!d) return {d.status, {}};
    if (out_dict) *out_dict = d.value;
    return box_new(cls, d.value);
}

Result<Dict> Host::box_save(Box box) {
    Result<Dict> out;
    Obj *o = box_by(box);
    if (!o) return {no_box(box), {}};
    const size_t before = st().violations.size();
    Dict &d = out.value;
    const t_rect &r = o->patching_rect;
    d.set("patching_rect", {atom_float(r.x), atom_float(r.y), atom_float(r.width), atom_float(r.height)});
    for (const AttrRec *a : o->cls->attrs) {
        if (a->info.name == "patching_rect") continue;
        if (!a->saved) continue;
        Status why;
        std::vector<Value> v = attr_read(o, a, &why);
        if (why.ok()) d.set(a->info.name, std::move(v));
        else if (out.status.ok()) out.status = why;
        if (!box_by(box)) break; // a getter freed it
    }
    if (Status v = status_since(before); !v.ok()) out.status = v;
    return out;
}

Result<std::optional<std::string>> Host::assist(Box box, int32_t kind, int32_t index) {
    Result<std::optional<std::string>> out;
    Obj *o = box_by(box);
    if (!o) return {no_box(box), {}};
    const size_t before = st().violations.size();
    const MethodRec *m = direct_method(o->cls, names().assist, Sig::Direct, &out.status);
    if (!m) return out;
    // The module may write 256 bytes (zelvo.h); the rest is a guard.
    constexpr size_t size = 512, promised = 256;
    constexpr char sentinel = '\x7f';
    char text[size];
    std::memset(text, sentinel, size);
    {
        ModuleCall call(o, {"message", &o->cls->info.name, &m->name});
        reinterpret_cast<zelvo_assist_routine>(m->fn)(o->record, o->pbox.handle, kind, index, text);
    }
    if (checking(Check::AssistRoom) && !std::all_of(text + promised, text + size, [](char c) { return c == sentinel; }))
        violation("assist of " + handle_text(o->record) + " wrote past the " + std::to_string(promised) +
                  " bytes of the text buffer");
    if (!std::all_of(text, text + size, [](char c) { return c == sentinel; })) {
        const char *end = static_cast<const char *>(std::memchr(text, '\0', size));
        if (!end) {
            if (checking(Check::AssistTerminated))
                violation("assist of " + handle_text(o->record) + " wrote no terminating zero");
            out.value = std::string(text, size);
        } else {
            out.value = std::string(text, static_cast<size_t>(end - text));
        }
    }
    out.status = status_since(before);
    return out;
}

} // namespace zhost
