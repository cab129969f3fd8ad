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
// a module calls (which cannot be handed it) take it here and pass it on;
// the control API's Host members use their own. While no Host is live it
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

inline void *token_data(const void *handle, Kind k) {
    const uint64_t t = token_of(handle);
    // The tag and the kind in one compare.
    if ((t >> token_bits::kind_shift) != (token_bits::tag << 4 | static_cast<uint64_t>(k))) return nullptr;
    const Handles &h = st().handles;
    const size_t slot = t & token_bits::slot_mask;
    return slot < h.slot_count && h.slots[slot].token == t ? h.slots[slot].data : nullptr;
}

inline Obj *obj_by(Box b) {
    return token_get<Obj>(reinterpret_cast<const void *>(static_cast<uintptr_t>(b.id)), Kind::Box);
}
inline Obj *box_by(Box b) {
    Obj *o = obj_by(b);
    return o && o->boxed && !o->freeing ? o : nullptr;
}

inline const RecordEntry *record_live(const void *p) {
    const Handles &h = st().handles;
    const size_t i = (reinterpret_cast<uintptr_t>(p) >> 4) % Handles::cache_slots;
    if (p && h.cache_key[i] == p) return h.cache_val[i];
    return record_lookup(p);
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

// ---------------------------------------------------------------------------
// The handle checks above, and the failure texts and listings of the host
// calls on the measured paths (inlet_to, object_notify, object_attr_touch,
// jbox_redraw, a module's send, the control API's send_*), still find the
// state through st(): these forms serve them until they take it as a
// parameter. Routing along cords and dispatch take it already. Nothing else
// calls them.

[[gnu::cold, gnu::noinline]] inline void violation(std::string text) { violation(st(), std::move(text)); }
template <class F> [[gnu::cold, gnu::noinline]] void violation_with(F text) { violation(st(), text()); }
[[gnu::cold, gnu::noinline]] inline void bad_handle(const char *fn, const char *what, const void *p) {
    bad_handle(st(), fn, what, p);
}
inline std::string handle_text(const void *p) { return handle_text(st().handles, p); }
inline bool checking(Check c) { return checking(st(), c); }
inline Status status_since(size_t violations_before, Status ok = {}) {
    return status_since(st(), violations_before, ok);
}
inline bool mem_known(const void *p, int64_t *size = nullptr) { return mem_known(st().memory, p, size); }
inline void note_active(Obj *o) {
    if (!o->listed_active) note_active(st(), o);
}
inline void mark_redraw(Obj *o) {
    if (!o->redraw) mark_redraw(st(), o);
}
inline Status no_box(Box b) { return no_box(st(), b); }

} // namespace zhost::detail

#endif // ZHOST_HOST_STATE_H
