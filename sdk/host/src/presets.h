// presets.h: the stored presets and the box being stored (presets.cpp).
// Used by dispatch.cpp, which answers a "preset" message as a store of one
// box.
#ifndef ZHOST_PRESETS_H
#define ZHOST_PRESETS_H

#include "objects.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace zhost::detail {

struct PresetSlot {
    std::vector<std::pair<uint64_t, int64_t>> entries; // box token, value
};
struct Presets {
    std::vector<PresetSlot> slots;
    PresetSlot scratch;     // what a "preset" message records; never kept
    Obj *storing = nullptr; // the box being asked through "preset"
    int64_t target = -1;    // the slot preset_int records into; -1: scratch
};
void preset_record(HostState &s, Obj *o, int64_t n);
// The storing state for one box while it is asked through "preset": its
// preset_int calls go to preset `slot`, or with slot -1 to a scratch preset
// that is discarded (how a "preset" message is answered). Nests: the state
// before is restored at the end.
class PresetStoring {
public:
    PresetStoring(Presets &p, Obj *o, int64_t slot);
    ~PresetStoring();
    PresetStoring(const PresetStoring &) = delete;
    PresetStoring &operator=(const PresetStoring &) = delete;

private:
    Presets &presets_;
    Obj *saved_obj_;
    int64_t saved_slot_;
};

} // namespace zhost::detail

#endif // ZHOST_PRESETS_H
