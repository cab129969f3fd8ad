// symbols.h: interned symbols and the names the host compares with
// (symbols.cpp). Used by every part that reads a selector or a name.
//
// The symbol table belongs to the process, not to a Host: it is the one
// part of the host's state that no HostState holds, and it lives here
// alone, with its lookup cache and the names made of it. A module may keep
// the t_symbol* gensym gave it in a static, and its library can stay loaded
// from one Host to the next, so a symbol must stay valid, and be the same
// pointer for the same text, for as long as the process runs.
#ifndef ZHOST_SYMBOLS_H
#define ZHOST_SYMBOLS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Symbols are the one module-side handle the host defines as a record: they
// are interned, never released and live for the whole process.
struct t_symbol {
    std::string text;
};

namespace zhost::detail {

t_symbol *sym(std::string_view text);
t_symbol *sym_find(std::string_view text); // null when never made: lookups by name make no symbol
t_symbol *sym_of_text(const char *s);      // gensym's lookup, with a cache for repeated literals
// Symbols found last, by address bits. Symbols are never released, so a
// slot never goes stale.
constexpr size_t symbol_cache_slots = 16;
extern const void *g_symbol_cache[symbol_cache_slots];
bool is_symbol_lookup(const void *p);
inline bool is_symbol(const void *p) {
    return (p && g_symbol_cache[(reinterpret_cast<uintptr_t>(p) >> 4) % symbol_cache_slots] == p) ||
           is_symbol_lookup(p);
}
// The symbols the host itself compares with, made once.
struct Names {
    t_symbol *bang, *int_, *float_, *list, *preset, *paint, *setmethod, *gettype, *get, *set, *dynlet_begin,
        *dynlet_end, *box_object, *mousedown, *mousemove, *mouseleave, *assist, *getvalueof, *setvalueof, *stdargs;
};
extern const Names g_names; // made when the library loads
inline const Names &names() { return g_names; }

} // namespace zhost::detail

#endif // ZHOST_SYMBOLS_H
