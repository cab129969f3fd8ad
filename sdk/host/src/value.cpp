// value.cpp: the value exchange: a box's getvalueof and setvalueof
// routines, called directly by the host.
#include "classes.h"
#include "dict.h"
#include "handles.h"
#include "host_state.h"
#include "module_calls.h"
#include "objects.h"
#include "symbols.h"
#include "sysmem.h"
#include "trace.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zhost::detail {
namespace {

// The routine's result as a status: an error from it is a refusal.
Status routine_result(HostState &state, const char *what, Obj *o, size_t before, int64_t r) {
    Status s = status_since(state, before, Status{Code::ok, "", r});
    if (s.ok() && r != ZELVO_ERR_NONE)
        s = fail(Code::refused,
                 std::string(what) + " of " + handle_text(state.handles, o ? o->record : nullptr) + " returned " +
                     std::to_string(r),
                 r);
    return s;
}

// Calls the box's routine for selector (getvalueof or setvalueof), which
// the host calls directly, with the box's record and args.
template <class Routine, class... Args>
Status call_value_routine(HostState &s, Box box, t_symbol *selector, const char *what, Args... args) {
    Obj *o = box_by(s, box);
    if (!o) return no_box(s, box);
    const size_t before = s.violations.size();
    Status why;
    const MethodRec *m = direct_method(s, o->cls, selector, Sig::Direct, &why);
    if (!m) return why;
    t_zelvo_err r;
    {
        ModuleCall call(s, o, m);
        r = reinterpret_cast<Routine>(m->fn)(o->record, args...);
    }
    return routine_result(s, what, o, before, r);
}

} // namespace
} // namespace zhost::detail

namespace zhost {

using namespace detail;

Status Host::call_getvalueof(Box box, int32_t *argc, t_atom **argv) {
    return call_value_routine<zelvo_getvalueof_routine>(*state_, box, names().getvalueof, "getvalueof", argc, argv);
}

Result<std::vector<Value>> Host::value_get(Box box) {
    HostState &s = *state_;
    Result<std::vector<Value>> out;
    Obj *o = box_by(s, box);
    if (!o) return {no_box(s, box), {}};
    const size_t before = s.violations.size();
    int32_t argc = 0;
    t_atom *argv = nullptr;
    out.status = call_getvalueof(box, &argc, &argv);
    if (out.status.code == Code::no_such_method || out.status.code == Code::wrong_type_codes) return out;
    if (!argv) return out;
    out.value = atoms_handed_over(s, "getvalueof", o, nullptr, argc, argv);
    out.status = status_since(s, before, out.status);
    return out;
}

Status Host::call_setvalueof(Box box, int32_t argc, t_atom *argv) {
    return call_value_routine<zelvo_setvalueof_routine>(*state_, box, names().setvalueof, "setvalueof", argc, argv);
}

Status Host::value_set(Box box, const std::vector<Value> &values) {
    std::vector<t_atom> atoms = atoms_of(values);
    return call_setvalueof(box, static_cast<int32_t>(atoms.size()), atoms.data());
}

} // namespace zhost
