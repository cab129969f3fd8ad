// symbols.cpp: interned symbols and translated text. Symbols live until the
// process ends, across reset(), as the API promises.
#include "symbols.h"
#include "host_state.h"
#include "trace.h"

#include <cstring>
#include <unordered_set>

namespace zhost::detail {

namespace {
// Looked up by the text itself (std::string_view), so a hit allocates nothing.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view t) const noexcept { return std::hash<std::string_view>{}(t); }
};
struct Symbols {
    std::unordered_map<std::string, std::unique_ptr<t_symbol>, TextHash, std::equal_to<>> by_text;
    std::unordered_set<const void *> live;
    static constexpr size_t cache_slots = 16;
    struct TextHit {
        const char *text = nullptr;
        t_symbol *sym = nullptr;
    };
};
Symbols &syms() {
    static Symbols s;
    return s;
}
// The table common_symbols_gettable hands out; nothing in it is needed.
struct CommonSymbols {
    t_symbol *entries[4];
} g_common;
} // namespace

t_symbol *sym(std::string_view text) {
    Symbols &s = syms();
    auto it = s.by_text.find(text);
    if (it != s.by_text.end()) return it->second.get();
    std::string key(text);
    auto rec = std::make_unique<t_symbol>();
    rec->text = key;
    t_symbol *p = rec.get();
    s.live.insert(p);
    s.by_text.emplace(std::move(key), std::move(rec));
    return p;
}

// The texts looked up last, by the address of the text: a module passes the
// same literal again and again. A hit needs the text to match too.
Symbols::TextHit g_text_cache[Symbols::cache_slots];

namespace {
// A text the cache did not have: looked up, and kept in its slot. Out of
// line, so that gensym keeps no registers for it.
[[gnu::noinline]] t_symbol *text_missed(Symbols::TextHit &hit, const char *s) {
    t_symbol *r = sym(s);
    hit = Symbols::TextHit{s, r};
    return r;
}
} // namespace

t_symbol *sym_of_text(const char *s) {
    Symbols::TextHit &hit = g_text_cache[(reinterpret_cast<uintptr_t>(s) >> 3) % Symbols::cache_slots];
    if (hit.text == s && std::strcmp(hit.sym->text.c_str(), s) == 0) return hit.sym;
    return text_missed(hit, s);
}

t_symbol *sym_find(std::string_view text) {
    Symbols &s = syms();
    auto it = s.by_text.find(text);
    return it == s.by_text.end() ? nullptr : it->second.get();
}

const Names g_names{sym("bang"),         sym("int"),        sym("float"),      sym("list"),       sym("preset"),
                    sym("paint"),        sym("setmethod"),  sym("gettype"),    sym("get"),        sym("set"),
                    sym("dynlet_begin"), sym("dynlet_end"), sym("#B"),         sym("mousedown"),  sym("mousemove"),
                    sym("mouseleave"),   sym("assist"),     sym("getvalueof"), sym("setvalueof"), sym("stdargs")};

const void *g_symbol_cache[symbol_cache_slots] = {};

bool is_symbol_lookup(const void *p) {
    if (!p) return false;
    if (!syms().live.count(p)) return false;
    g_symbol_cache[(reinterpret_cast<uintptr_t>(p) >> 4) % symbol_cache_slots] = p;
    return true;
}

} // namespace zhost::detail

using namespace zhost::detail;

extern "C" {

ZELVO_API t_symbol *gensym(const char *s) {
    ZH_CALL("gensym", s);
    HostState &state = st();
    ++state.counters.gensym_calls;
    if (!s) {
        violation_with(state, [] { return std::string("gensym: text 0 is not a string"); });
        return nullptr;
    }
    return sym_of_text(s);
}

// The host has one language, with no translations: the text itself.
ZELVO_API t_symbol *gensym_tr(const char *s) {
    ZH_CALL("gensym_tr", s);
    HostState &state = st();
    ++state.counters.gensym_calls;
    if (!s) {
        violation(state, "gensym_tr: text 0 is not a string");
        return nullptr;
    }
    return sym(s);
}

ZELVO_API const char *str_tr(const char *s) {
    ZH_CALL("str_tr", s);
    HostState &state = st();
    if (!s) {
        violation(state, "str_tr: text 0 is not a string");
        return nullptr;
    }
    return sym(s)->text.c_str();
}

ZELVO_API void *common_symbols_gettable(void) {
    ZH_CALL("common_symbols_gettable");
    if (!g_common.entries[0]) {
        g_common.entries[0] = sym("bang");
        g_common.entries[1] = sym("int");
        g_common.entries[2] = sym("float");
        g_common.entries[3] = sym("list");
    }
    return &g_common;
}

} // extern "C"
