// handles.h: the handle table and the records of real memory (handles.cpp).
// Every part of the host that takes a pointer from a module checks it here
// before using it.
//
// What a module may only pass back (inlets, outlets, dictionaries,
// views, graphics contexts, attribute and box objects) is a token, not an
// address: its bits name a slot of the handle table, the kind and a number
// never given out twice for that kind, so a released token stays stale
// whatever the allocator does, and no token is ever dereferenced. What a
// module reads or writes in place (class records, instance records, blocks
// of memory) is real memory; an instance record or block that was given
// back stays allocated, poisoned under ASan, until the patch is cleared, so
// that its address is not handed out again meanwhile.
#ifndef ZHOST_HANDLES_H
#define ZHOST_HANDLES_H

#include "zelvo.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace zhost::detail {

enum class Kind : uint8_t { Class, Box, BoxObject, Inlet, Outlet, Dict, Attr, View, Graphics, Block, Sink, Count };
const char *kind_word(Kind k); // "class", "box", ... as used in names and violations

// A token: 0xA in the top four bits (no address of either platform has
// them), then the kind, a 32-bit number counted per kind from 1 and never
// reused, and the 24-bit slot of the handle table.
namespace token_bits {
constexpr uint64_t tag = 0xA;
constexpr int kind_shift = 56, number_shift = 24;
constexpr uint64_t slot_mask = (uint64_t{1} << 24) - 1;
} // namespace token_bits

struct TokenSlot {
    uint64_t token = 0; // 0 while free
    void *data = nullptr;
};

// A record of real memory handed out: its kind, name number and what it is.
struct RecordEntry {
    Kind kind;
    uint32_t number;
    bool live;
    void *data;
};

struct Handles {
    std::vector<TokenSlot> slots;
    size_t slot_count = 0; // slots.size(), which every handle check compares with, in one load
    std::vector<uint32_t> free_slots;
    uint32_t next[static_cast<size_t>(Kind::Count)] = {};
    std::unordered_map<const void *, RecordEntry> records;
    std::unordered_map<const void *, uint32_t> routines;
    uint32_t next_routine = 0;
    // The live records found last, by address bits: a control message
    // checks the same box a few times. A slot is cleared when its record is
    // added or released.
    static constexpr size_t cache_slots = 8;
    const void *cache_key[cache_slots] = {};
    const RecordEntry *cache_val[cache_slots] = {};
};

// Tokens. token_new returns the handle (null when the table is full).
void *token_new(Handles &h, Kind k, void *data);
void token_release(Handles &h, const void *handle);
inline uint64_t token_of(const void *h) { return reinterpret_cast<uintptr_t>(h); }
inline bool token_shaped(const void *h) { return (token_of(h) >> 60) == token_bits::tag; }
inline Kind token_kind(const void *h) { return static_cast<Kind>((token_of(h) >> token_bits::kind_shift) & 0xF); }
inline uint32_t token_number(const void *h) {
    return static_cast<uint32_t>((token_of(h) >> token_bits::number_shift) & 0xFFFFFFFFu);
}
// What a live token of kind k stands for, or null.
inline void *token_data(const Handles &h, const void *handle, Kind k) {
    const uint64_t t = token_of(handle);
    // The tag and the kind in one compare.
    if ((t >> token_bits::kind_shift) != (token_bits::tag << 4 | static_cast<uint64_t>(k))) return nullptr;
    const size_t slot = t & token_bits::slot_mask;
    return slot < h.slot_count && h.slots[slot].token == t ? h.slots[slot].data : nullptr;
}
template <class T> T *token_get(const Handles &h, const void *handle, Kind k) {
    return static_cast<T *>(token_data(h, handle, k));
}

// Records of real memory.
void record_add(Handles &h, const void *p, Kind k, void *data, uint32_t number = 0); // number 0: the next of its kind
void record_release(Handles &h, const void *p);                   // stale from now on, keeps its name
void record_forget(Handles &h, const void *p);                    // no name either (its memory is going back)
const RecordEntry *record_lookup(Handles &h, const void *p);      // live records only, past the cache
const RecordEntry *record_named(const Handles &h, const void *p); // live or released
// Live records only, the cache first.
inline const RecordEntry *record_live(Handles &h, const void *p) {
    const size_t i = (reinterpret_cast<uintptr_t>(p) >> 4) % Handles::cache_slots;
    if (p && h.cache_key[i] == p) return h.cache_val[i];
    return record_lookup(h, p);
}
inline bool record_is(Handles &h, const void *p, Kind k) {
    const RecordEntry *r = record_live(h, p);
    return r && r->kind == k;
}

std::string handle_text(const Handles &h, const void *p);    // "box#1", "0" for null, "0x..." when unknown
std::string handle_name_of(const Handles &h, const void *p); // "box#1", "" when unknown
void handles_reset(Handles &h, bool keep_modules);           // keep_modules: classes, attributes and routines stay

// Routines handed over by a module: fn#N in order of first appearance.
void note_routine(Handles &h, zelvo_method fn);
std::string routine_text(Handles &h, zelvo_method fn); // "fn#3", "jbox_notify", "0"
zelvo_method host_routine_notify();
zelvo_method host_routine_setrgba();

} // namespace zhost::detail

#endif // ZHOST_HANDLES_H
