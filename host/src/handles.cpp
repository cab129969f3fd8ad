// handles.cpp: the registry of live handles and of the routines a module
// has handed over. Every pointer a module passes in is looked up here
// before the host dereferences it.
#include "host_internal.h"

#include <charconv>

namespace zhost::detail {

namespace {

Registry &reg() { return st().handles; }

// The low four bits are dropped because heap addresses are commonly multiples of 16 and would
// otherwise crowd into a few slots. With eight slots, address 0x1050 becomes 0x105, which is 261,
// and lands in slot 5.
size_t slot_of(const void *p) { return (reinterpret_cast<uintptr_t>(p) >> 4) % Registry::cache_slots; }

// Empties the slot when it holds p; a different address that shares the slot keeps its entry.
void forget_cached(Registry &r, const void *p) {
    const size_t i = slot_of(p);
    if (r.cache_key[i] == p) {
        r.cache_key[i] = nullptr;
        r.cache_val[i] = nullptr;
    }
}

std::string hex(const void *p) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, reinterpret_cast<uintptr_t>(p), 16);
    return "0x" + std::string(buf, r.ptr);
}

const void *as_ptr(zelvo_method fn) { return reinterpret_cast<const void *>(fn); }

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
    case Kind::Count: break;
    }
    return "?";
}

void handle_add(const void *p, Kind k, void *data) {
    Registry &r = reg();
    // An address may come back for a new object after its old one was freed. The cached answer
    // goes first, then the old record is overwritten with the next number of its kind, so a second
    // box at the same address is box#2, not box#1.
    forget_cached(r, p);
    r.all[p] = Handle{k, ++r.next[static_cast<size_t>(k)], true, data};
}

void handle_remove(const void *p) {
    Registry &r = reg();
    auto it = r.all.find(p);
    if (it == r.all.end()) return;
    // handle_find takes a cached hit without looking at the live flag, so the slot has to be
    // cleared here or a released handle would still be found. The record itself stays for named.
    forget_cached(r, p);
    it->second.live = false;
}

const Handle *named(const void *p) {
    if (!p) return nullptr;
    auto it = reg().all.find(p);
    return it == reg().all.end() ? nullptr : &it->second;
}

const Handle *handle_find(const void *p) {
    if (!p) return nullptr;
    Registry &r = reg();
    const size_t i = slot_of(p);
    if (r.cache_key[i] == p) return r.cache_val[i];
    auto it = r.all.find(p);
    if (it == r.all.end() || !it->second.live) return nullptr;
    r.cache_key[i] = p;
    r.cache_val[i] = &it->second;
    return &it->second;
}

// The registry is asked first and released handles count, so a message about a freed box still
// names it. Symbols come out in quotes, numbered routines as fn#N, and an address that nothing
// here knows as hex.
std::string handle_text(const void *p) {
    if (!p) return "0";
    if (const Handle *h = named(p)) return std::string(kind_word(h->kind)) + "#" + std::to_string(h->number);
    if (is_symbol(p)) return "\"" + static_cast<const t_symbol *>(p)->text + "\"";
    auto it = reg().routines.find(p);
    if (it != reg().routines.end()) return "fn#" + std::to_string(it->second);
    if (p == as_ptr(host_routine_notify())) return "jbox_notify";
    if (p == as_ptr(host_routine_setrgba())) return "jgraphics_attr_setrgba";
    return hex(p);
}

void handles_reset(bool keep_modules) {
    Registry &r = reg();
    // Cached values point into the map, so they go before its entries are erased.
    for (size_t i = 0; i < Registry::cache_slots; ++i) {
        r.cache_key[i] = nullptr;
        r.cache_val[i] = nullptr;
    }
    if (keep_modules) {
        // What the modules defined stays; the patch's handles go. Their
        // numbers go on rising, so a name is never given out twice.
        for (auto it = r.all.begin(); it != r.all.end();) {
            if (it->second.kind == Kind::Class || it->second.kind == Kind::Attr) ++it;
            else it = r.all.erase(it);
        }
        return;
    }
    // Numbering of handles and of routines starts again from 1.
    r = Registry{};
}

zelvo_method host_routine_notify() { return reinterpret_cast<zelvo_method>(&jbox_notify); }
zelvo_method host_routine_setrgba() { return reinterpret_cast<zelvo_method>(&jgraphics_attr_setrgba); }

void note_routine(zelvo_method fn) {
    if (!fn || fn == host_routine_notify() || fn == host_routine_setrgba()) return;
    Registry &r = reg();
    // The number is given at first sight; later calls with the same routine change nothing.
    if (!r.routines.count(as_ptr(fn))) r.routines[as_ptr(fn)] = ++r.next_routine;
}

std::string routine_text(zelvo_method fn) {
    if (!fn) return "0";
    if (fn == host_routine_notify()) return "jbox_notify";
    if (fn == host_routine_setrgba()) return "jgraphics_attr_setrgba";
    // Registering first means the lookup below finds a number instead of inserting a zero.
    note_routine(fn);
    return "fn#" + std::to_string(reg().routines[as_ptr(fn)]);
}

} // namespace zhost::detail

namespace zhost {
std::string Host::handle_name(const void *handle) const {
    if (!handle) return "";
    const detail::Handle *h = detail::named(handle);
    if (!h) return "";
    return std::string(detail::kind_word(h->kind)) + "#" + std::to_string(h->number);
}
} // namespace zhost
