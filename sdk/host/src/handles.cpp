// handles.cpp: the handle table of tokens, the records of real memory the
// host hands out, their names, and the routines a module has handed over.
// Every pointer a module passes in is checked here before the host uses it.
#include "handles.h"
#include "host_state.h"
#include "symbols.h"
#include "sysmem.h"

#include <charconv>

namespace zhost::detail {

namespace {

// Gives out, checks and names the handles a module sees. They come in two sorts: tokens, which
// pack a kind, a number and a slot into a pointer value, and addresses of real memory, kept in a
// map of records. Both draw numbers from the same counters, one per kind, so names such as box#3
// are formed alike. record_lookup puts live records in a small cache, and whatever changes or
// drops a record has to clear its cache entry. Module routines are numbered apart, in the order
// they are first noted.
size_t cache_slot(const void *p) { return (reinterpret_cast<uintptr_t>(p) >> 4) % Handles::cache_slots; }

void forget_cached(Handles &h, const void *p) {
    const size_t i = cache_slot(p);
    // Several addresses share a slot, so the entry is cleared only if it belongs to p.
    if (h.cache_key[i] == p) {
        h.cache_key[i] = nullptr;
        h.cache_val[i] = nullptr;
    }
}

std::string hex(const void *p) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, reinterpret_cast<uintptr_t>(p), 16);
    return "0x" + std::string(buf, r.ptr);
}

const void *as_ptr(zelvo_method fn) { return reinterpret_cast<const void *>(fn); }

std::string name(Kind k, uint32_t number) { return std::string(kind_word(k)) + "#" + std::to_string(number); }

// A token the table gave out, live or not: its number was counted.
bool token_given(const Handles &table, const void *h) {
    if (!token_shaped(h)) return false;
    const Kind k = token_kind(h);
    // A pointer that merely looks like a token can carry a kind past the last one, so the kind is
    // checked before it indexes the counters.
    return k < Kind::Count && token_number(h) > 0 && token_number(h) <= table.next[static_cast<size_t>(k)];
}

} // namespace

const char *kind_word(Kind k) {
    switch (k) {
    case Kind::Class: return "class";
    case Kind::Box: return "box";
    case Kind::BoxObject: return "pbox";
    case Kind::Inlet: return "inlet";
    case Kind::Outlet: return "outlet";
    case Kind::Dict: return "dict";
    case Kind::Attr: return "attr";
    case Kind::View: return "view";
    case Kind::Graphics: return "jgraphics";
    case Kind::Block: return "block";
    case Kind::Sink: return "sink";
    case Kind::Count: break;
    }
    return "?";
}

// ---------------------------------------------------------------------------
// Tokens

void *token_new(Handles &h, Kind k, void *data) {
    uint32_t slot;
    if (!h.free_slots.empty()) {
        // A freed slot is used again, but with a new number, so an old token for it no longer
        // equals the one stored there.
        slot = h.free_slots.back();
        h.free_slots.pop_back();
    } else {
        // The next index must fit in the slot bits. Were the mask 7, slots 0 to 7 would fit and a
        // ninth be refused. The null return comes before a number is used up.
        if (h.slots.size() > token_bits::slot_mask) return nullptr;
        slot = static_cast<uint32_t>(h.slots.size());
        h.slots.emplace_back();
        h.slot_count = h.slots.size();
    }
    const uint64_t number = ++h.next[static_cast<size_t>(k)];
    const uint64_t token = token_bits::tag << 60 | static_cast<uint64_t>(k) << token_bits::kind_shift |
                           number << token_bits::number_shift | slot;
    h.slots[slot] = TokenSlot{token, data};
    return reinterpret_cast<void *>(static_cast<uintptr_t>(token));
}

void token_release(Handles &h, const void *handle) {
    if (!handle) return;
    const uint64_t t = token_of(handle);
    const size_t slot = t & token_bits::slot_mask;
    // The whole token is compared, not just its slot. Releasing twice, or releasing an old token
    // after the slot went to a new one, thus does nothing, and the slot is not listed as free
    // twice.
    if (slot >= h.slots.size() || h.slots[slot].token != t) return;
    h.slots[slot] = TokenSlot{};
    h.free_slots.push_back(static_cast<uint32_t>(slot));
}

// ---------------------------------------------------------------------------
// Records of real memory

void record_add(Handles &h, const void *p, Kind k, void *data, uint32_t number) {
    forget_cached(h, p);
    // A number of 0 means the next one of the kind; another number is kept as given. An earlier
    // record at the same address is replaced.
    h.records[p] = RecordEntry{k, number ? number : ++h.next[static_cast<size_t>(k)], true, data};
}

void record_release(Handles &h, const void *p) {
    auto it = h.records.find(p);
    if (it == h.records.end()) return;
    forget_cached(h, p);
    // The entry stays, so that messages can still name the freed memory, while record_lookup
    // refuses it.
    it->second.live = false;
}

void record_forget(Handles &h, const void *p) {
    // Cleared before the erase, as the cache holds a pointer to the entry itself.
    forget_cached(h, p);
    h.records.erase(p);
}

const RecordEntry *record_named(const Handles &h, const void *p) {
    if (!p) return nullptr;
    auto it = h.records.find(p);
    return it == h.records.end() ? nullptr : &it->second;
}

const RecordEntry *record_lookup(Handles &h, const void *p) {
    if (!p || token_shaped(p)) return nullptr;
    const size_t i = cache_slot(p);
    auto it = h.records.find(p);
    // Only live records reach the cache; a miss or a released record leaves it as it was.
    if (it == h.records.end() || !it->second.live) return nullptr;
    h.cache_key[i] = p;
    h.cache_val[i] = &it->second;
    return &it->second;
}

// ---------------------------------------------------------------------------
// Names

std::string handle_name_of(const Handles &h, const void *p) {
    if (!p) return "";
    if (token_given(h, p)) return name(token_kind(p), token_number(p));
    if (const RecordEntry *r = record_named(h, p)) return name(r->kind, r->number);
    return "";
}

// Tries names from the most to the least telling: handle, symbol text, routine number, the host's
// own routines and last the bare address. A symbol's text is read only after is_symbol has agreed.
std::string handle_text(const Handles &h, const void *p) {
    if (!p) return "0";
    if (std::string n = handle_name_of(h, p); !n.empty()) return n;
    if (is_symbol(p)) return escaped_quoted(static_cast<const t_symbol *>(p)->text);
    auto it = h.routines.find(p);
    if (it != h.routines.end()) return "fn#" + std::to_string(it->second);
    if (p == as_ptr(host_routine_notify())) return "jbox_notify";
    if (p == as_ptr(host_routine_setrgba())) return "jgraphics_attr_setrgba";
    return hex(p);
}

void handles_reset(Handles &h, bool keep_modules) {
    for (size_t i = 0; i < Handles::cache_slots; ++i) {
        h.cache_key[i] = nullptr;
        h.cache_val[i] = nullptr;
    }
    if (!keep_modules) {
        h = Handles{};
        return;
    }
    // What the modules defined stays; the patch's handles go. Numbers go on
    // rising, so that no name or token is given out twice.
    for (auto it = h.records.begin(); it != h.records.end();) {
        if (it->second.kind == Kind::Class) ++it;
        else it = h.records.erase(it);
    }
    for (size_t slot = 0; slot < h.slots.size(); ++slot) {
        TokenSlot &t = h.slots[slot];
        // Empty slots are already on the free list, and listing one again would give it to two
        // tokens. Attribute tokens stay, like the class records above.
        if (t.token == 0 || token_kind(reinterpret_cast<void *>(static_cast<uintptr_t>(t.token))) == Kind::Attr)
            continue;
        t = TokenSlot{};
        h.free_slots.push_back(static_cast<uint32_t>(slot));
    }
}

// ---------------------------------------------------------------------------
// Routines

zelvo_method host_routine_notify() { return reinterpret_cast<zelvo_method>(&jbox_notify); }
zelvo_method host_routine_setrgba() { return reinterpret_cast<zelvo_method>(&jgraphics_attr_setrgba); }

void note_routine(Handles &h, zelvo_method fn) {
    if (!fn || fn == host_routine_notify() || fn == host_routine_setrgba()) return;
    // Tested first so that a routine noted again keeps its number.
    if (!h.routines.count(as_ptr(fn))) h.routines[as_ptr(fn)] = ++h.next_routine;
}

std::string routine_text(Handles &h, zelvo_method fn) {
    if (!fn) return "0";
    if (fn == host_routine_notify()) return "jbox_notify";
    if (fn == host_routine_setrgba()) return "jgraphics_attr_setrgba";
    // Makes sure of an entry, so that the lookup below finds a number even for a routine met here
    // for the first time.
    note_routine(h, fn);
    return "fn#" + std::to_string(h.routines[as_ptr(fn)]);
}

} // namespace zhost::detail

namespace zhost {
std::string Host::handle_name(const void *handle) const { return detail::handle_name_of(state_->handles, handle); }
} // namespace zhost
