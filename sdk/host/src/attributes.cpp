// attributes.cpp: attribute values: the host's reads and writes of a box's
// fields, the module's setters and getters, the host's colour setter and the
// styled colours' palette.
#include "attributes.h"
#include "classes.h"
#include "dict.h"
#include "handles.h"
#include "host_boxes.h"
#include "host_state.h"
#include "module_calls.h"
#include "objects.h"
#include "symbols.h"
#include "sysmem.h"
#include "trace.h"
#include "views.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zhost::detail {

namespace {

// Address of element i: record start, plus the attribute's offset, plus i times the element size.
// With offset 16 and 8-byte elements, i = 2 gives byte 32. There is no bounds check here, so
// callers test field_ok and keep i below info.size.
char *field_at(Obj *o, const AttrRec *a, int64_t i) {
    return static_cast<char *>(o->record) + a->info.offset + i * static_cast<int64_t>(field_size(a->field));
}

// Reads up to four numbers from the front of the atoms, stopping at the
// first that is none; returns how many.
int leading_numbers(int32_t argc, const t_atom *argv, double v[4]) {
    // A null list gives 0. Slots of v past the returned count keep what the caller put there.
    int n = 0;
    for (int32_t i = 0; argv && i < argc && n < 4; ++i) {
        bool num = false;
        const double d = atom_float_impl(argv[i], &num);
        if (!num) break;
        v[n++] = d;
    }
    return n;
}

// Copies bytes rather than dereferencing a cast pointer, so the field's alignment in the module's
// record does not matter.
template <class T> T load(const char *f) {
    T v;
    std::memcpy(&v, f, sizeof v);
    return v;
}
// T comes from the argument and sets how many bytes are written, so callers cast to the field's
// exact width first; a wider value would spill into the next field.
template <class T> void store(char *f, T v) { std::memcpy(f, &v, sizeof v); }

// Writes the atoms into the bound field, element by element.
void field_write(Obj *o, const AttrRec *a, int32_t argc, const t_atom *argv) {
    if (!a->field_ok || !argv) return;
    // The shorter of the two counts wins: two atoms for a field of size 4 change elements 0 and 1,
    // and surplus atoms are ignored.
    for (int64_t i = 0; i < argc && i < a->info.size; ++i) {
        char *f = field_at(o, a, i);
        const t_atom &at = argv[i];
        bool num = true;
        double d = 0;
        switch (a->field) {
        case Field::Long: store(f, atom_long_impl(&at)); break;
        case Field::Int32: store(f, static_cast<int32_t>(atom_long_impl(&at))); break;
        // The cast keeps the low 8 bits, so 300 is stored as 44.
        case Field::Char: store(f, static_cast<int8_t>(atom_long_impl(&at))); break;
        case Field::Float64:
        case Field::Float32:
            d = atom_float_impl(at, &num);
            // Nor a float that saved state could not hold (JSON has no NaN).
            if (!num || (a->saved && !std::isfinite(d))) return; // the rest stays as it was
            if (a->field == Field::Float64) store(f, d);
            else store(f, static_cast<float>(d));
            break;
        case Field::Symbol:
            // An atom that is no known symbol ends the write. Elements before it keep their new
            // values, and the caller is not told.
            if (at.type != ZELVO_TYPE_SYM || !is_symbol(at.w.s)) return;
            store(f, at.w.s);
            break;
        case Field::Object:
        case Field::None: break;
        }
    }
}

} // namespace

// The order of the branches matters: host-owned attributes have no field in the module's record to
// fall back on, and the direct field write is reached just when no setter is registered.
t_zelvo_err attr_apply(HostState &state, Obj *o, AttrRec *a, int32_t argc, t_atom *argv) {
    if (a->info.host_owned) {
        if (a->info.name == "patching_rect") {
            double v[4];
            // Three numbers, or a symbol among the first four atoms, are refused; a fifth atom is
            // ignored.
            if (leading_numbers(argc, argv, v) != 4) return ZELVO_ERR_GENERIC;
            const t_rect r{v[0], v[1], v[2], v[3]};
            if (rect_fault(r)) return ZELVO_ERR_GENERIC; // by every path, as a patch file holds it
            o->patching_rect = r;
        } else if (a->info.name == "style") {
            if (!argv || argc < 1 || argv[0].type != ZELVO_TYPE_SYM || !is_symbol(argv[0].w.s))
                return ZELVO_ERR_GENERIC;
            // The symbol's pointer is kept, not a copy of its text; attr_read follows it later.
            o->style = argv[0].w.s;
        } else if (!host_attr_apply(o, a, argc, argv)) {
            return ZELVO_ERR_GENERIC;
        }
        return ZELVO_ERR_NONE;
    }
    // The host's own setter is recognised by address and run directly, ahead of the general
    // branch, which would call it as if it were module code.
    if (a->setter == host_routine_setrgba()) return setrgba_impl(o, a, argc, argv);
    if (a->setter) {
        DescribedCall call(state, o, {"attribute setter", &o->cls->info.name, &a->info.name});
        return reinterpret_cast<zelvo_setter_routine>(a->setter)(o->record, a->handle, argc, argv);
    }
    field_write(o, a, argc, argv);
    // field_write reports nothing, so a write that stopped early still returns success.
    return ZELVO_ERR_NONE;
}

namespace {

// The atoms a module's getter hands over: count and a block of
// sysmem_newptr, which becomes the host's.
std::vector<Value> getter_values(HostState &s, Obj *o, const AttrRec *a, Status *why) {
    // Both start empty, so a getter that returns without writing them yields no atoms rather than
    // stray memory.
    int32_t argc = 0;
    t_atom *argv = nullptr;
    t_zelvo_err r;
    {
        // The inner scope ends the described call before the host takes over the atoms.
        DescribedCall call(s, o, {"attribute getter", &o->cls->info.name, &a->info.name});
        r = reinterpret_cast<zelvo_getter_routine>(a->getter)(o->record, a->handle, &argc, &argv);
    }
    if (r != ZELVO_ERR_NONE)
        *why = fail(Code::refused, "the getter of \"" + a->info.name + "\" returned " + std::to_string(r), r);
    // Reached after a failed getter too, so a block it had already allocated is still handed over.
    return atoms_handed_over(s, "getter", o, a, argc, argv);
}

} // namespace

// An empty result is not by itself an error; *why tells a failed read from an attribute with no
// value.
std::vector<Value> attr_read(HostState &state, Obj *o, const AttrRec *a, Status *why) {
    std::vector<Value> out;
    if (a->info.host_owned) {
        if (a->info.name == "patching_rect") {
            const t_rect &r = o->patching_rect;
            return {atom_float(r.x), atom_float(r.y), atom_float(r.width), atom_float(r.height)};
        }
        if (host_attr_read(state, o, a, out)) return out;
        // A box without a style reads as an empty list.
        if (o->style) out.push_back(atom_sym(o->style->text));
        return out;
    }
    if (a->getter) return getter_values(state, o, a, why);
    // A negative offset means the value lives in the attribute's held atoms, not in the record.
    // This test must come before field_at, which would otherwise compute an address in front of
    // the record.
    if (a->info.offset < 0) return values_of(state, static_cast<int64_t>(a->held.size()), a->held.data());
    if (!a->field_ok) {
        *why = fail(Code::refused, "attribute \"" + a->info.name + "\" has no field the host can read");
        return out;
    }
    for (int64_t i = 0; i < a->info.size; ++i) {
        const char *f = field_at(o, a, i);
        switch (a->field) {
        case Field::Long: out.push_back(atom_long(load<int64_t>(f))); break;
        case Field::Int32: out.push_back(atom_long(load<int32_t>(f))); break;
        // Read as signed and widened: a byte holding 0xFF comes back as -1.
        case Field::Char: out.push_back(atom_long(load<int8_t>(f))); break;
        case Field::Float64: out.push_back(atom_float(load<double>(f))); break;
        case Field::Float32: out.push_back(atom_float(load<float>(f))); break;
        case Field::Symbol:
            // Null or unknown symbol pointers are skipped, so the list can be shorter than
            // info.size.
            if (const t_symbol *s = load<t_symbol *>(f); is_symbol(s)) out.push_back(atom_sym(s->text));
            break;
        case Field::Object:
        case Field::None:
            *why = fail(Code::refused, "attribute \"" + a->info.name + "\" is of a type the host cannot read");
            return {};
        }
    }
    return out;
}

// Shared by attr_apply and jgraphics_attr_setrgba. Each refusal comes before the copy, so the
// field gets a whole colour or stays untouched.
t_zelvo_err setrgba_impl(Obj *o, AttrRec *a, int32_t argc, t_atom *argv) {
    if (!a->field_ok || a->field != Field::Float64 || a->info.size < 4) return ZELVO_ERR_GENERIC;
    double v[4] = {0, 0, 0, 1};
    const int n = leading_numbers(argc, argv, v);
    // Alpha may be left out and is then opaque: 1.5, -1, 0.5 ends up stored as 1, 0, 0.5, 1. Two
    // numbers are refused.
    if (n < 3) return ZELVO_ERR_GENERIC;
    if (n == 3) v[3] = 1.0;
    // Only a sound colour is kept, so that it can be saved and reopened.
    for (double &c : v) c = std::isnan(c) ? 0.0 : std::clamp(c, 0.0, 1.0);
    std::memcpy(field_at(o, a, 0), v, sizeof v);
    return ZELVO_ERR_NONE;
}

t_zelvo_err attr_set_impl(HostState &s, Obj *o, AttrRec *a, int32_t argc, const t_atom *argv) {
    // The atoms go to the setter as given, a null list or a negative count
    // included: how a setter takes those is part of what is being tested.
    // It gets a copy of its own, which it may write to.
    t_atom small[16];
    // Declared at function scope because copy may point into it until attr_apply has returned.
    std::vector<t_atom> big;
    t_atom *copy = small;
    // Up to 16 atoms fit the stack array; a 17th moves the copy to the heap.
    if (argv && argc > 16) {
        big.assign(argv, argv + argc);
        copy = big.data();
    } else if (argv && argc > 0) {
        std::copy(argv, argv + argc, small);
    }
    // Taken before the setter runs, since module code might remove the box. Looking the handle up
    // afterwards shows whether o may still be used for the redraw, which is asked for even when
    // the setter returned an error.
    const Box box = box_handle(o);
    const t_zelvo_err r = attr_apply(s, o, a, argc, argv && argc > 0 ? copy : const_cast<t_atom *>(argv));
    if (a->paints && box_by(s, box)) mark_redraw(s, o);
    return r;
}

// The colour is copied bytewise into fields of four doubles, in the order red, green, blue, alpha.
struct Palette {
    const char *name;
    t_jrgba colour;
};
constexpr Palette palette[] = {
    {"bgcolor", {0.2, 0.2, 0.2, 1.0}},
    {"color", {0.95, 0.95, 0.95, 1.0}},
    {"accentcolor", {0.35, 0.65, 0.95, 1.0}},
};

// Styled colour attributes start from the host's palette; saved values,
// applied after, override it.
void apply_palette(Obj *o) {
    for (AttrRec *a : o->cls->attrs) {
        if (!a->info.styled || !a->field_ok || a->field != Field::Float64 || a->info.size < 4) continue;
        // The stylemap names the palette entry; without one the attribute's own name is used, so a
        // styled "bgcolor" gets the 0.2 grey. A name not in the palette leaves the field as it
        // was.
        const std::string &entry = a->info.stylemap.empty() ? a->info.name : a->info.stylemap;
        for (const Palette &p : palette)
            if (entry == p.name) std::memcpy(field_at(o, a, 0), &p.colour, sizeof(t_jrgba));
    }
}

} // namespace zhost::detail

using namespace zhost;
using namespace zhost::detail;

extern "C" {

ZELVO_API t_zelvo_err jgraphics_attr_setrgba(void *x, void *attr, int32_t argc, t_atom *argv) {
    ZH_CALL("jgraphics_attr_setrgba", x, attr, argc, a_atoms(argc, argv));
    HostState &s = st();
    Obj *o = obj_of(s, x);
    if (!o) {
        bad_handle(s, "jgraphics_attr_setrgba", "object", x);
        return ZELVO_ERR_INVALID_HANDLE;
    }
    AttrRec *a = need_attr(s, "jgraphics_attr_setrgba", attr);
    if (!a) return ZELVO_ERR_INVALID_HANDLE;
    // An offset is valid just for the record layout of the class that owns the attribute; with
    // another class's attribute the colour would land on unrelated fields.
    if (a->owner != o->cls) {
        violation(s, "jgraphics_attr_setrgba: attribute \"" + a->info.name + "\" is not one of " +
                         handle_text(s.handles, x) + "'s");
        return ZELVO_ERR_GENERIC;
    }
    // Zero atoms with a null pointer pass here and are then refused by setrgba_impl, without a
    // violation.
    if (argc < 0 || (argc > 0 && !argv)) {
        violation(s, "jgraphics_attr_setrgba: " + std::to_string(argc) + " atoms at " + handle_text(s.handles, argv));
        return ZELVO_ERR_GENERIC;
    }
    return setrgba_impl(o, a, argc, argv);
}

// Reads the field directly, without running a registered getter. On each error return *c is left
// unwritten.
ZELVO_API t_zelvo_err object_attr_getjrgba(void *x, t_symbol *s, t_jrgba *c) {
    ZH_CALL("object_attr_getjrgba", x, s, a_out(c, "&rgba"));
    HostState &state = st();
    Obj *o = obj_of(state, x);
    if (!o) {
        bad_handle(state, "object_attr_getjrgba", "object", x);
        return ZELVO_ERR_INVALID_HANDLE;
    }
    if (!need_symbol("object_attr_getjrgba", "symbol", s)) return ZELVO_ERR_INVALID_HANDLE;
    if (!c) {
        violation(state, "object_attr_getjrgba: colour pointer 0");
        return ZELVO_ERR_GENERIC;
    }
    const AttrRec *a = attr_find(o->cls, s);
    // Four doubles are the least that the copy of a t_jrgba below reads.
    if (!a || !a->field_ok || a->field != Field::Float64 || a->info.size < 4) {
        violation(state, "object_attr_getjrgba: " + handle_text(state.handles, x) + " has no colour attribute \"" +
                             s->text + "\"");
        return ZELVO_ERR_GENERIC;
    }
    std::memcpy(c, field_at(o, a, 0), sizeof(t_jrgba));
    return ZELVO_ERR_NONE;
}

} // extern "C"

namespace zhost {

Status Host::attr_set_atoms(Box box, const std::string &name, int32_t argc, t_atom *argv) {
    HostState &state = *state_;
    Obj *o = box_by(*state_, box);
    if (!o) return no_box(state, box);
    AttrRec *a = attr_find(o->cls, name);
    if (!a)
        return fail(Code::no_such_attribute,
                    handle_text(state.handles, o->record) + " has no attribute \"" + name + "\"");
    // The count before the call lets status_since pick out violations raised during it.
    const size_t before = state.violations.size();
    const t_zelvo_err r = attr_set_impl(state, o, a, argc, argv);
    Status s = status_since(state, before, Status{Code::ok, "", r});
    // A failure found by status_since takes precedence; the setter's own error code becomes the
    // status just when nothing else went wrong.
    if (s.ok() && r != ZELVO_ERR_NONE)
        s = fail(Code::refused, "the setter of \"" + name + "\" returned " + std::to_string(r), r);
    return s;
}

// Reports the first faulty part by index: 0 and 1 are the position, which may be negative, 2 and 3
// the size, which may not.
std::optional<RectFault> rect_fault(const t_rect &r) {
    const double v[4] = {r.x, r.y, r.width, r.height};
    for (size_t i = 0; i < 4; ++i) {
        // Written as a negated comparison so that NaN, for which <= is false, is caught as well.
        // Exactly 1000000 is accepted.
        if (!(std::fabs(v[i]) <= 1e6)) return RectFault{i, "is beyond +-1000000"};
        if (i >= 2 && v[i] < 0) return RectFault{i, "a size cannot be negative"};
    }
    return std::nullopt;
}

// Empty text means the rectangle is sound. For {0, 0, -5, 10} the fault has index 2 and the text
// is "width: a size cannot be negative".
std::string rect_fault_text(const t_rect &r) {
    static const char *const parts[4] = {"x", "y", "width", "height"};
    const auto f = rect_fault(r);
    return f ? std::string(parts[f->index]) + ": " + f->why : std::string();
}

Status Host::attr_set(Box box, const std::string &name, const std::vector<Value> &values) {
    // Kept in a local so the atoms outlive the call that is given their address.
    std::vector<t_atom> atoms = atoms_of(values);
    return attr_set_atoms(box, name, static_cast<int32_t>(atoms.size()), atoms.data());
}

Result<std::vector<Value>> Host::attr_get(Box box, const std::string &name) {
    HostState &s = *state_;
    Obj *o = box_by(*state_, box);
    if (!o) return {no_box(s, box), {}};
    const AttrRec *a = attr_find(o->cls, name);
    if (!a)
        return {fail(Code::no_such_attribute, handle_text(s.handles, o->record) + " has no attribute \"" + name + "\""),
                {}};
    const size_t before = s.violations.size();
    Status why;
    std::vector<Value> v = attr_read(s, o, a, &why);
    // The values are returned beside the status even when it is a failure, so callers must check
    // the status before relying on them.
    Result<std::vector<Value>> r{status_since(s, before, why), std::move(v)};
    return r;
}

} // namespace zhost
