// trace.h: contract violations, the checks a test may switch off, and the
// trace of module calls (trace.cpp). Every public zelvo.h function starts
// with ZH_CALL.
#ifndef ZHOST_TRACE_H
#define ZHOST_TRACE_H

#include "zelvo.h"
#include "zelvo_host.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>

namespace zhost::detail {

struct HostState;
inline HostState &st(); // host_state.h

void violation(HostState &s, std::string text);

// The contract checks a test may switch off, one at a time, to show that
// each is needed (Host::disable_check): with it off, the fault it is there
// for goes through unreported. A check whose absence would let the host
// itself use a dead handle is not among them. check_name gives the name the
// control API knows it by.
enum class Check : uint8_t {
    FreeRoutineFreesBox, // the free routine calls jbox_free
    JboxFreeInFree,      // jbox_free only in the free routine, or by a creation routine giving up
    AllocInCreation,     // object_alloc only in a creation routine
    SetmethodInExtMain,  // an attribute's routines are set while ext_main runs
    FieldInRecord,       // an attribute's field lies inside the record, behind its header
    DynletBracket,       // outlets come and go only between dynlet_begin and dynlet_end
    PresetIntInStore,    // preset_int only while a preset is stored
    PresetIntBox,        // preset_int only for the box being stored
    AtomsInBlock,        // atoms handed over lie in a block of sysmem_newptr
    AtomsFitBlock,       // and no more of them than the block holds
    BlockLive,           // sysmem_freeptr gets a live block
    BlockGuard,          // nothing is written past the end of a block
    RecordGuard,         // nothing is written past the end of an instance record
    AssistRoom,          // an assist text fits the room it is promised
    AssistTerminated,    // and ends with a zero
    Count
};
const char *check_name(Check c);
// A violation with the text made only then and out of the way of the hot
// paths, which then need no room for making it.
template <class F> [[gnu::cold, gnu::noinline]] void violation_with(HostState &s, F text) { violation(s, text()); }
template <class F> [[gnu::cold, gnu::noinline]] Status failing(F make) { return make(); }
// "fn: what VALUE is not a live what"
void bad_handle(HostState &s, const char *fn, const char *what, const void *p);
// The failure halves of the checks on the hot paths (a module's host
// calls), out of line: they find the state as trace_lazy does, so that the
// entry keeps no register for it across its checks.
[[gnu::cold, gnu::noinline]] inline void bad_handle_cold(const char *fn, const char *what, const void *p) {
    bad_handle(st(), fn, what, p);
}
template <class F> [[gnu::cold, gnu::noinline]] void violation_cold(F text) {
    HostState &s = st();
    violation(s, text(s));
}

// One argument of a trace line, formatted when it is made (only when
// tracing). What names a handle is formatted by trace_arg, which knows the
// host's names.
struct Arg {
    std::string s;
    Arg(const char *text);
    Arg(double d);
    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0> Arg(T v) : s(std::to_string(v)) {}
    static Arg raw(std::string text);

private:
    struct RawTag {};
    Arg(RawTag, std::string text) : s(std::move(text)) {}
};
// Arguments that name handles, passed on as they are to trace_arg.
struct RoutineArg {
    zelvo_method fn;
};
struct AtomsArg {
    int64_t argc;
    const t_atom *argv;
};
struct AtomArg {
    const t_atom *a;
};
struct MappingArg {
    const t_parameter_mapping *m;
};
inline RoutineArg a_routine(zelvo_method fn) { return {fn}; }
inline AtomsArg a_atoms(int64_t argc, const t_atom *argv) { return {argc, argv}; }
inline AtomArg a_atom(const t_atom *a) { return {a}; }
inline MappingArg a_mapping(const t_parameter_mapping *m) { return {m}; }
Arg trace_arg(HostState &s, const void *handle); // a symbol's text in quotes, or the handle's name
Arg trace_arg(HostState &s, const t_symbol *sym);
Arg trace_arg(HostState &s, RoutineArg r);
Arg trace_arg(HostState &s, AtomsArg a);
Arg trace_arg(HostState &s, AtomArg a);
Arg trace_arg(HostState &s, MappingArg m);
template <class T, std::enable_if_t<
                       std::is_arithmetic_v<T> || std::is_same_v<T, Arg> || std::is_same_v<T, const char *>, int> = 0>
Arg trace_arg(HostState &, T v) {
    return Arg(v);
}
Arg a_out(const void *p, const char *what); // "&long", or 0 for null
Arg a_rgba(const t_jrgba *c);
Arg a_rect(const t_rect &r);
Arg a_pt(const t_pt &p);
Arg a_doubles(const double *d, int64_t count);
void trace_call(HostState &s, const char *name, std::initializer_list<Arg> args);
// The same, out of the way of the call it traces: the arguments are
// formatted only here, so that a call made while tracing is off costs a
// count and a test. It is the cold half of ZH_CALL, so of an entry point,
// and finds the state as the entry does: handed over, the state would keep
// a register busy across every entry that traces its arguments.
template <class... T> [[gnu::noinline, gnu::cold]] void trace_lazy(const char *name, T... args) {
    HostState &s = st();
    trace_call(s, name, {trace_arg(s, args)...});
}

// Every public zelvo.h function starts with this.
#define ZH_CALL(name, ...)                                                                                             \
    do {                                                                                                               \
        ::zhost::detail::HostState &zh_state = ::zhost::detail::st();                                                  \
        ++zh_state.counters.host_calls;                                                                                \
        if (__builtin_expect(zh_state.trace_on, 0)) ::zhost::detail::trace_lazy(name __VA_OPT__(, ) __VA_ARGS__);      \
    } while (0)

} // namespace zhost::detail

#endif // ZHOST_TRACE_H
