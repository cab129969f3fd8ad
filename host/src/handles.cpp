// handles.cpp: the registry of live handles and of the routines a module
// has handed over. Every pointer a module passes in is looked up here
// before the host dereferences it.
#include "host_internal.h"

#include <charconv>

namespace zhost::detail {

namespace {

struct Registry {
    std::unordered_map<const void *, Handle> live;
    std::unordered_map<const void *, Handle> dead; // released handles keep their names for messages
    uint32_t next[static_cast<size_t>(Kind::Count)] = {};
    std::unordered_map<const void *, uint32_t> routines;
    uint32_t next_routine = 0;
};

Registry &reg() {
    static Registry r;
    return r;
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

void handle_add(const void *p, Kind k) {
    Registry &r = reg();
    r.dead.erase(p);
    r.live[p] = Handle{k, ++r.next[static_cast<size_t>(k)]};
}

void handle_remove(const void *p) {
    Registry &r = reg();
    auto it = r.live.find(p);
    if (it == r.live.end()) return;
    r.dead[p] = it->second;
    r.live.erase(it);
}

const Handle *named(const void *p) {
    if (const Handle *h = handle_find(p)) return h;
    auto it = reg().dead.find(p);
    return it == reg().dead.end() ? nullptr : &it->second;
}

const Handle *handle_find(const void *p) {
    if (!p) return nullptr;
    auto it = reg().live.find(p);
    return it == reg().live.end() ? nullptr : &it->second;
}

bool handle_is(const void *p, Kind k) {
    const Handle *h = handle_find(p);
    return h && h->kind == k;
}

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

void handles_reset() {
    Registry &r = reg();
    r.live.clear();
    r.dead.clear();
    for (auto &n : r.next) n = 0;
    r.routines.clear();
    r.next_routine = 0;
}

zelvo_method host_routine_notify() { return reinterpret_cast<zelvo_method>(&jbox_notify); }
zelvo_method host_routine_setrgba() { return reinterpret_cast<zelvo_method>(&jgraphics_attr_setrgba); }

void note_routine(zelvo_method fn) {
    if (!fn || fn == host_routine_notify() || fn == host_routine_setrgba()) return;
    Registry &r = reg();
    if (!r.routines.count(as_ptr(fn))) r.routines[as_ptr(fn)] = ++r.next_routine;
}

std::string routine_text(zelvo_method fn) {
    if (!fn) return "0";
    if (fn == host_routine_notify()) return "jbox_notify";
    if (fn == host_routine_setrgba()) return "jgraphics_attr_setrgba";
    note_routine(fn);
    return "fn#" + std::to_string(reg().routines[as_ptr(fn)]);
}

} // namespace zhost::detail

namespace zhost {
std::string handle_name(const void *handle) {
    if (!handle) return "";
    const detail::Handle *h = detail::named(handle);
    if (!h) return "";
    return std::string(detail::kind_word(h->kind)) + "#" + std::to_string(h->number);
}
} // namespace zhost
