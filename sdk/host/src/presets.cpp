// presets.cpp: presets: storing every box's answer to "preset" (its
// preset_int calls) into a slot, and recalling a slot as int messages.
#include "presets.h"
#include "classes.h"
#include "handles.h"
#include "host_state.h"
#include "module_calls.h"
#include "objects.h"
#include "symbols.h"
#include "trace.h"
#include "wiring.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zhost::detail {

namespace {} // namespace

// Stores the numbers boxes give when asked through "preset", and plays them back as int messages.
// Host::preset_store opens a slot and calls each box's routine under a PresetStoring, which names
// the current box and slot in the shared Presets state. The routine calls back into preset_int,
// which checks the caller against that state before recording; a negative target records into
// scratch. Entries hold box tokens, not pointers, so a recall can look boxes up again and pass
// over those that are gone.
void preset_record(HostState &state, Obj *o, int64_t n) {
    Presets &p = state.presets;
    PresetSlot &s = p.target >= 0 ? p.slots[p.target] : p.scratch;
    s.entries.emplace_back(token_of(o->handle), n);
}

PresetStoring::PresetStoring(Presets &p, Obj *o, int64_t slot)
    : presets_(p), saved_obj_(p.storing), saved_slot_(p.target) {
    // Scratch is reused, so what an earlier "preset" message recorded is cleared first.
    if (slot < 0) p.scratch.entries.clear();
    p.storing = o;
    p.target = slot;
}

PresetStoring::~PresetStoring() {
    Presets &p = presets_;
    // For the outermost store this puts back null and -1, so a later preset_int counts as outside
    // a store again.
    p.storing = saved_obj_;
    p.target = saved_slot_;
}

} // namespace zhost::detail

using namespace zhost;
using namespace zhost::detail;

extern "C" ZELVO_API t_zelvo_err preset_int(void *x, int64_t n) {
    ZH_CALL("preset_int", x, n);
    HostState &s = st();
    Obj *o = box_of(s, x);
    if (!o) {
        bad_handle(s, "preset_int", "box", x);
        return ZELVO_ERR_INVALID_HANDLE;
    }
    if (!s.presets.storing) {
        if (!checking(s, Check::PresetIntInStore)) return ZELVO_ERR_NONE; // unchecked: recorded nowhere
        violation(s, "preset_int: " + handle_text(s.handles, x) + " called it outside a preset store");
        return ZELVO_ERR_GENERIC;
    }
    // With this check off, another box's call is accepted, and its value is recorded under the
    // caller, not under the box being stored.
    if (s.presets.storing != o && checking(s, Check::PresetIntBox)) {
        violation(s, "preset_int: " + handle_text(s.handles, x) + " is not the box being stored (" +
                         handle_text(s.handles, s.presets.storing->record) + ")");
        return ZELVO_ERR_GENERIC;
    }
    preset_record(s, o, n);
    return ZELVO_ERR_NONE;
}

namespace zhost {

Result<StoredPreset> Host::preset_store() {
    HostState &s = *state_;
    Presets &p = s.presets;
    Result<StoredPreset> out;
    p.slots.emplace_back();
    // The slot is kept by index because a reference into `slots` would dangle if the vector grew.
    // It stays even when no box records anything or some fail.
    const int64_t index = static_cast<int64_t>(p.slots.size()) - 1;
    out.value.index = index;
    const size_t before = s.violations.size();
    for (Box b : boxes()) {
        // Looked up afresh, as a routine called earlier in the loop may have freed this box.
        Obj *o = box_by(*state_, b);
        if (!o || !method_find(o->cls, names().preset)) continue;
        Status why;
        const MethodRec *m = direct_method(s, o->cls, names().preset, Sig::None, &why);
        if (!m) {
            if (out.status.ok()) out.status = why;
            continue;
        }
        t_zelvo_err r;
        {
            PresetStoring storing(s.presets, o, index);
            ModuleCall call(s, o, m);
            r = reinterpret_cast<zelvo_preset_routine>(m->fn)(o->record);
        }
        out.value.results.emplace_back(b, r);
        // The first failure becomes the status, while the results keep every return code and the
        // loop goes on.
        if (r != ZELVO_ERR_NONE && out.status.ok())
            out.status = fail(Code::refused,
                              "preset of " + handle_text(s.handles, o->record) + " returned " + std::to_string(r), r);
    }
    if (Status v = status_since(s, before); !v.ok() && out.status.ok()) out.status = v;
    return out;
}

Status Host::preset_recall(int64_t index) {
    HostState &s = *state_;
    Presets &p = s.presets;
    if (index < 0 || index >= static_cast<int64_t>(p.slots.size()))
        return fail(Code::bad_argument, "no preset " + std::to_string(index) + " was stored");
    const size_t before = s.violations.size();
    // A copy, so the loop does not depend on the slot staying unchanged while deliver runs.
    const auto entries = p.slots[index].entries;
    for (const auto &[token, value] : entries) {
        Obj *o = box_by(*state_, Box{token});
        // A box freed since the store is skipped without an error.
        if (!o) continue;
        t_atom a{};
        a.type = ZELVO_TYPE_LONG;
        a.w.l = value;
        // Values go out in recorded order: a box that stored 3 and then 7 gets int 3, then int 7.
        deliver(s, o, 0, names().int_, 1, &a);
    }
    return status_since(s, before);
}

std::vector<PresetEntry> Host::preset_contents(int64_t index) const {
    HostState &s = *state_;
    std::vector<PresetEntry> out;
    Presets &p = s.presets;
    // A bad index gives the same empty list as a slot with no entries.
    if (index < 0 || index >= static_cast<int64_t>(p.slots.size())) return out;
    for (const auto &[token, value] : p.slots[index].entries) out.push_back(PresetEntry{Box{token}, value});
    return out;
}

} // namespace zhost
