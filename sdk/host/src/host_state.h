// host_state.h: the HostState that gathers every part's state, owned by
// the live Host (host.cpp), and the inline checks that need it.
//
// One HostState holds everything a module can see. The public zelvo.h
// functions are thin wrappers: they count the call, write the trace line,
// check every handle and then call an internal routine of the host. The
// host's own code calls the internal routines only, so nothing it does on
// its own shows up in the trace.
#ifndef ZHOST_HOST_STATE_H
#define ZHOST_HOST_STATE_H

#include "attributes.h"
#include "classes.h"
#include "dict.h"
#include "handles.h"
#include "module_calls.h"
#include "objects.h"
#include "presets.h"
#include "symbols.h"
#include "sysmem.h"
#include "trace.h"
#include "views.h"
#include "wiring.h"
#include "zelvo_host.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zhost::detail {

struct HostState {
    bool defining = false; // ext_main is running
    bool trace_on = false;
    uint32_t checks_off = 0; // bit c: Check c is switched off (Host::disable_check)
    Counters counters;
    std::vector<std::string> violations;
    std::vector<std::string> trace;
    FrameStack frames;
    Handles handles;
    Memory memory;
    Classes classes;
    Objects objects;
    Views views;
    Presets presets;
    std::vector<std::unique_ptr<DictRec>> dicts; // live ones; a freed one is null until the patch is cleared
    std::vector<void *> modules;                 // in order of loading
};

// The live Host's state, for the entry points alone: the zelvo.h functions
// a module calls (which cannot be handed it) take it here and pass it on,
// the handle checks and failure texts included; the control API's Host
// members use their own. The cold halves of an entry (trace_lazy, the
// failure reports of the checks on a module's hot host calls, and
// object_notify's listing) find it as the entry does, so that the entry
// keeps no register for it across its checks. While no Host is live it
// points to the orphan state (host.cpp), which holds no live handle, so
// that a stray call from a module is reported as a bad handle to a state
// nothing reads, and crashes nothing.
extern HostState *g_host;
inline HostState &st() { return *g_host; }

inline ModuleCall::ModuleCall(HostState &s, Obj *o, const Routine *r, Creation *creating) : state_(s) {
    outer_ = g_running.load(std::memory_order_relaxed);
    if (g_stopping) [[unlikely]]
        stop_if_listed(*r);
    ++s.counters.module_calls;
    s.frames.push(Frame{o, creating});
    outer_obj_ = s.frames.innermost_obj;
    s.frames.innermost_obj = o;
    g_running.store(r, std::memory_order_relaxed);
}
inline ModuleCall::ModuleCall(HostState &s, Obj *o, const MethodRec *m) : ModuleCall(s, o, &m->routine) {}
inline ModuleCall::~ModuleCall() {
    FrameStack &f = state_.frames;
    f.pop();
    f.innermost_obj = outer_obj_;
    g_running.store(outer_, std::memory_order_relaxed);
}

inline Obj *obj_by(HostState &s, Box b) {
    return token_get<Obj>(s.handles, reinterpret_cast<const void *>(static_cast<uintptr_t>(b.id)), Kind::Box);
}
inline Obj *box_by(HostState &s, Box b) {
    Obj *o = obj_by(s, b);
    return o && o->boxed && !o->freeing ? o : nullptr;
}

// A symbol the host made, or a violation naming the routine and the argument.
inline bool need_symbol(const char *fn, const char *what, const t_symbol *p) {
    if (is_symbol(p)) return true;
    bad_handle_cold(fn, what, p);
    return false;
}

// An attribute object the host made, or a violation naming the routine.
inline AttrRec *need_attr(HostState &s, const char *fn, const void *a) {
    AttrRec *r = token_get<AttrRec>(s.handles, a, Kind::Attr);
    if (!r) bad_handle(s, fn, "attribute", a);
    return r;
}

// Whether check c is on: every one is, unless a test switched it off.
inline bool checking(const HostState &s, Check c) { return !(s.checks_off >> static_cast<unsigned>(c) & 1u); }

// Releases the patch: every box (free routines included), view, sink,
// dictionary, preset and block; with keep_modules the classes and modules
// stay. Returns what the free routines raised and the memory left held.
Teardown release_patch_parts(HostState &s, bool keep_modules);

// Results of the control API. status_since: `ok` unless a violation was
// raised since there were violations_before of them.
Status status_since(const HostState &s, size_t violations_before, Status ok = {});
Status fail(Code code, std::string reason, int64_t result = 0);

} // namespace zhost::detail

#endif // ZHOST_HOST_STATE_H
