// saving.cpp: a box's saved state: the dictionary a class's stdargs
// routine makes of legacy box arguments, and a box saved as the values of
// its saved attributes.
#include "attributes.h"
#include "classes.h"
#include "dict.h"
#include "host_state.h"
#include "module_calls.h"
#include "objects.h"
#include "symbols.h"
#include "trace.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace zhost {

using namespace detail;

// Converts between boxes and dictionaries. call_stdargs lets a class's stdargs routine turn legacy
// arguments into a dictionary, and box_new_legacy creates a box from it; box_save goes the other
// way, reading a live box's saved attributes. call_stdargs and box_save note the violation count
// before module code runs, so that their status also covers violations raised meanwhile.
Result<Dict> Host::call_stdargs(const std::string &cls, const std::vector<Value> &args, int32_t argc, bool null_dict) {
    HostState &s = *state_;
    Result<Dict> out;
    ClassRec *c = class_lookup(s, cls, "box");
    if (!c) return {fail(Code::no_such_class, "no class \"" + cls + "\" is registered in \"box\""), {}};
    const size_t before = s.violations.size();
    const MethodRec *m = direct_method(s, c, names().stdargs, Sig::Direct, &out.status);
    if (!m) return out;
    // Room for every atom the routine may read, whatever argc claims.
    constexpr int64_t cap = 4096;
    std::vector<t_atom> atoms = atoms_of(args);
    // With two arguments and an argc of 5, three zero longs are added. An argc of 10000 is passed
    // on as 4096, while a negative one adds nothing and reaches the routine unchanged.
    const int64_t want = std::clamp<int64_t>(argc, 0, cap);
    if (static_cast<int64_t>(atoms.size()) < want) atoms.resize(want, t_atom{ZELVO_TYPE_LONG, {0}});
    DictRec *d = null_dict ? nullptr : dict_new(s, Dict{});
    t_zelvo_err r;
    {
        ModuleCall call(s, nullptr, m);
        r = reinterpret_cast<zelvo_stdargs_routine>(m->fn)(d ? static_cast<t_dictionary *>(d->handle) : nullptr,
                                                           sym(cls), std::min<int32_t>(argc, cap),
                                                           atoms.empty() ? nullptr : atoms.data());
    }
    // The dictionary is exported before it is freed, and also when the routine fails, so the
    // caller can see what was filled in.
    if (d) {
        out.value = dict_export(s, d);
        dict_free(s, d);
    }
    out.status = status_since(s, before, Status{Code::ok, "", r});
    // A violation takes precedence: the routine's own error code becomes the status only if there
    // was none.
    if (out.status.ok() && r != ZELVO_ERR_NONE)
        out.status = fail(Code::refused, "stdargs of \"" + cls + "\" returned " + std::to_string(r), r);
    return out;
}

Result<Box> Host::box_new_legacy(const std::string &cls, const std::vector<Value> &args, Dict *out_dict) {
    const Result<Dict> d =
        call_stdargs(cls, args, static_cast<int32_t>(std::min<size_t>(args.size(), INT32_MAX)), false);
    if (!d) return {d.status, {}};
    // Handed out before box_new, so the caller has the dictionary even if creation fails. It is
    // left untouched when stdargs fails.
    if (out_dict) *out_dict = d.value;
    return box_new(cls, d.value);
}

Result<Dict> Host::box_save(Box box) {
    HostState &s = *state_;
    Result<Dict> out;
    Obj *o = box_by(*state_, box);
    if (!o) return {no_box(s, box), {}};
    const size_t before = s.violations.size();
    Dict &d = out.value;
    const t_rect &r = o->patching_rect;
    // Written first for every box and skipped in the loop below, so it is present whether or not
    // the class marks it as saved.
    d.set("patching_rect", {atom_float(r.x), atom_float(r.y), atom_float(r.width), atom_float(r.height)});
    for (const AttrRec *a : o->cls->attrs) {
        if (a->info.name == "patching_rect") continue;
        if (!a->saved) continue;
        Status why;
        std::vector<Value> v = attr_read(s, o, a, &why);
        // An attribute that can't be read is left out and the rest are still saved; the first such
        // error is kept.
        if (why.ok()) d.set(a->info.name, std::move(v));
        else if (out.status.ok()) out.status = why;
        if (!box_by(*state_, box)) break; // a getter freed it
    }
    // A violation replaces an attribute's read error here, whereas preset_store keeps the earlier
    // failure.
    if (Status v = status_since(s, before); !v.ok()) out.status = v;
    return out;
}

} // namespace zhost
