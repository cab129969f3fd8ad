// dict.cpp: values, saved-state dictionaries (and their JSON form), the
// host's dictionary handles and the atom functions.
#include "dict.h"
#include "handles.h"
#include "host_state.h"
#include "symbols.h"
#include "trace.h"

#include <nlohmann/json.hpp>
#include <unordered_set>

#include <charconv>
#include <cmath>
#include <limits>

namespace zhost {

// The kinds must match first, so the integer 1 and the float 1.0 are different values. Floats
// compare with ==, so a NaN is unequal even to itself, while 0.0 equals -0.0.
bool Value::operator==(const Value &o) const {
    if (kind != o.kind) return false;
    switch (kind) {
    case Kind::Long: return l == o.l;
    case Kind::Float: return f == o.f;
    case Kind::Symbol: return s == o.s;
    }
    return false;
}

Value atom_long(int64_t v) {
    Value x;
    x.kind = Value::Kind::Long;
    x.l = v;
    return x;
}
Value atom_float(double v) {
    Value x;
    x.kind = Value::Kind::Float;
    x.f = v;
    return x;
}
Value atom_sym(const std::string &s) {
    Value x;
    x.kind = Value::Kind::Symbol;
    x.s = s;
    return x;
}

std::string to_text(const Value &v) {
    switch (v.kind) {
    case Value::Kind::Long: return std::to_string(v.l);
    case Value::Kind::Symbol: return v.s;
    case Value::Kind::Float: {
        std::string s = number_text(v.f);
        // A finite float whose text has neither a point nor an exponent gets a point at its end,
        // so "3" becomes "3." and cannot be read back as an integer. Infinities and NaN keep their
        // text as it is.
        if (std::isfinite(v.f) && s.find_first_of(".e") == std::string::npos) s += '.';
        return s;
    }
    }
    return "";
}

std::string to_text(const std::vector<Value> &list) {
    std::string s;
    for (const Value &v : list) {
        if (!s.empty()) s += ' ';
        s += to_text(v);
    }
    return s;
}

// A known key keeps its place and has its whole list replaced; a new key goes to the end. The
// order of entries is therefore the order in which keys first came.
void Dict::set(const std::string &key, std::vector<Value> values) {
    for (auto &e : entries) {
        if (e.first == key) {
            e.second = std::move(values);
            return;
        }
    }
    entries.emplace_back(key, std::move(values));
}

void Dict::set_long(const std::string &key, int64_t v) { set(key, {atom_long(v)}); }

// The pointer leads into the entry itself, so use it before the dictionary is changed again. Null
// means that the key is absent; a key with no values gives a pointer to an empty list.
const std::vector<Value> *Dict::get(const std::string &key) const {
    for (const auto &e : entries)
        if (e.first == key) return &e.second;
    return nullptr;
}

using json = nlohmann::ordered_json;

static json value_json(const Value &v) {
    switch (v.kind) {
    case Value::Kind::Long: return v.l;
    case Value::Kind::Float: return v.f;
    case Value::Kind::Symbol: return v.s;
    }
    return nullptr;
}

// A list of one value is written bare and any other as an array: {5} gives 5, {5, 6} gives [5,6]
// and an empty list gives []. The reader turns a bare value back into a list of one, so nothing is
// lost by this. The ordered JSON type keeps the keys in the order of the entries.
std::string dict_to_json(const Dict &d) {
    json j = json::object();
    for (const auto &[key, values] : d.entries) {
        if (values.size() == 1) {
            j[key] = value_json(values[0]);
        } else {
            json arr = json::array();
            for (const Value &v : values) arr.push_back(value_json(v));
            j[key] = std::move(arr);
        }
    }
    // With the replace handler, bytes that are not valid UTF-8 become the replacement character;
    // the default handler would throw on them.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// ===========================================================================
// The codec: what JSON values of saved state become

namespace saved_json {

// The parser hands over non-negative integers as unsigned, so the upper bound has to be checked
// here: 9223372036854775807 becomes an atom, and 9223372036854775808 is refused with the reason in
// *why.
std::optional<Value> unsigned_atom(uint64_t v, std::string *why) {
    if (v <= static_cast<uint64_t>(INT64_MAX)) return atom_long(static_cast<int64_t>(v));
    if (why) *why = integer_range_error(std::to_string(v));
    return std::nullopt;
}

std::optional<Value> float_atom(double v, std::string_view written, std::string *why) {
    // Integer digits arrive here when they are too large even for 64
    // unsigned bits: they are an integer out of range, not a float.
    const bool integer = !written.empty() && written.find_first_of(".eE") == std::string_view::npos;
    // The integer test has to come before the value counts as a float: 18446744073709551616 is
    // finite as a double and would otherwise be taken, rounded. "1e5" has an exponent and is a
    // float. An empty `written` also counts as a float.
    if (!integer && std::isfinite(v)) return atom_float(v);
    if (why)
        *why = integer ? integer_range_error(written)
                       : cut_quoted(std::string(written)) + " lies outside the range of a 64-bit float";
    return std::nullopt;
}

std::optional<Value> string_atom(std::string text, std::string *why) {
    if (text.find('\0') == std::string::npos) return atom_sym(text);
    if (why) *why = "a string holds a NUL character";
    return std::nullopt;
}

// `element` says that the refused value stood inside an array, where a further array is not
// allowed either; the wording leaves arrays out in that case.
std::string kind_refused(std::string_view kind, bool element) {
    return std::string(element ? "must be a number or a string, not "
                               : "must be a number, a string or an array of them, not ") +
           std::string(kind);
}

} // namespace saved_json

namespace {

// ===========================================================================
// Saved state as users write it: the strict reader

using strict_json = nlohmann::json;

// Up to this many bytes either side of a fault are shown.
constexpr size_t kExcerptBytes = 24;

// With at = 40 in a text of 100 bytes, bytes 16 to 63 are shown with dots on both sides. A
// position past the end is pulled back to the end. The cut counts bytes, so it can split a
// multi-byte character.
std::string excerpt(std::string_view text, size_t at) {
    at = std::min(at, text.size());
    const size_t from = at > kExcerptBytes ? at - kExcerptBytes : 0;
    const size_t to = std::min(text.size(), at + kExcerptBytes);
    return std::string(from > 0 ? "..." : "") + std::string(text.substr(from, to - from)) +
           (to < text.size() ? "..." : "");
}

// nlohmann's own words for a syntax error, without its prefix and without
// the token it last read (which may be the whole text).
std::string syntax_reason(const std::string &what) {
    std::string s = what;
    // The search for ": " starts at "column", because the prefix before it may hold colons too. If
    // "column" is missing, the search starts at npos, finds nothing and leaves the text whole.
    const size_t colon = s.find(": ", s.find("column"));
    if (colon != std::string::npos) s = s.substr(colon + 2);
    const size_t last = s.find("; last read");
    if (last != std::string::npos) s.resize(last);
    if (s.size() > 120) s.resize(120);
    return s;
}

// Builds the Dict as the parser walks the text; refuses what saved state
// cannot hold as soon as it is seen, so deep or huge text stops early.
class StrictReader : public nlohmann::json_sax<strict_json> {
public:
    // The reader keeps a view of the text for its excerpts, so the text must outlive the reader.
    explicit StrictReader(std::string_view text) : text_(text) {}

    zhost::Dict dict;
    std::string fault; // set when a callback refused

    // Each callback that returns false makes the parser stop, so after a refusal depth_ and
    // in_array_ need not be put right.
    bool null() override { return refuse("null"); }
    bool boolean(bool) override { return refuse("a boolean"); }
    bool number_integer(number_integer_t v) override { return add(zhost::atom_long(v)); }
    // The codec call is an argument of add, so it has run, and has set why_ on a refusal, before
    // add reads why_.
    bool number_unsigned(number_unsigned_t v) override { return add(saved_json::unsigned_atom(v, &why_)); }
    bool number_float(number_float_t v, const string_t &s) override { return add(saved_json::float_atom(v, s, &why_)); }
    bool string(string_t &s) override { return add(saved_json::string_atom(std::move(s), &why_)); }
    bool binary(binary_t &) override { return refuse("binary data"); }
    bool start_object(std::size_t) override {
        // Only the outermost object passes. For a nested one depth_ is already above 0 when refuse
        // looks at it, so the message names the key rather than the saved state as a whole.
        if (depth_++ == 0) return true;
        return refuse("an object");
    }
    bool key(string_t &k) override {
        // The entry is made with an empty list before its value arrives; add and path then work on
        // the last entry. For "a": [] nothing is added and the empty list stays. A repeated key is
        // refused instead of letting one of its values win silently.
        if (!keys_.insert(k).second) return fail("the key " + cut_quoted(k) + " is given twice");
        dict.entries.emplace_back(k, std::vector<zhost::Value>{});
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        // An array may stand only directly under a key, at depth 1. At depth 0 the text is no
        // object, and at depth 2 it would be an array within an array.
        if (depth_ != 1) return refuse("an array");
        ++depth_;
        in_array_ = true;
        return true;
    }
    bool end_array() override {
        --depth_;
        in_array_ = false;
        return true;
    }
    bool parse_error(std::size_t position, const std::string &token, const nlohmann::detail::exception &ex) override {
        // A number such as 1e999 comes in as an error, not through number_float. Passing HUGE_VAL
        // makes float_atom refuse it without fail, so the call serves just to fill why_, and the
        // token decides whether it is called an integer or a float.
        if (ex.id == 406) { // a float beyond the range of double
            (void)saved_json::float_atom(HUGE_VAL, token, &why_);
            return fail(path() + ": " + why_);
        }
        // The position counts bytes from 1; at the end of the text, one past it.
        const size_t at = std::min(position, text_.size());
        return fail("malformed JSON at byte " + std::to_string(at) + ": " + syntax_reason(ex.what()) + ", in " +
                    cut_quoted(excerpt(text_, at > 0 ? at - 1 : 0)));
    }

private:
    std::string path() const {
        if (dict.entries.empty()) return "the saved state";
        const auto &[key, values] = dict.entries.back();
        // The number of values read so far is the index of the one being refused: in {"a": [1,
        // null]} one value is stored when null arrives, so the path ends in [1].
        return cut_quoted(key) + (in_array_ ? "[" + std::to_string(values.size()) + "]" : "");
    }
    bool add(std::optional<zhost::Value> v) {
        // This test must come first: before the outer object opens there is no entry, and
        // entries.back() below would be undefined.
        if (depth_ == 0) return refuse("a single value");
        if (!v) return fail(path() + ": " + why_);
        dict.entries.back().second.push_back(std::move(*v));
        return true;
    }
    bool refuse(const std::string &what) {
        if (depth_ == 0) return fail("the saved state must be a JSON object, not " + what);
        return fail(path() + ": " + saved_json::kind_refused(what, in_array_));
    }
    bool fail(const std::string &why) {
        // The first reason is kept, as it names the actual cause; a later one would be a
        // consequence.
        if (fault.empty()) fault = why;
        return false;
    }

    std::string_view text_;
    std::string why_; // the codec's reason for the value last refused
    // 0 outside the object, 1 directly inside it, 2 inside an array.
    int depth_ = 0;
    bool in_array_ = false;
    // The keys seen so far, so that finding a duplicate takes no scan of dict.entries.
    std::unordered_set<std::string> keys_;
};

} // namespace

// The result is all or nothing: after a fault the entries read up to then are dropped with the
// reader. *fault is written only on failure, and `fault` may be null.
std::optional<Dict> saved_state_from_json(std::string_view text, std::string *fault) {
    StrictReader reader(text);
    const bool ok = strict_json::sax_parse(text.begin(), text.end(), &reader);
    if (ok && reader.fault.empty()) return std::move(reader.dict);
    if (fault) *fault = reader.fault.empty() ? std::string("malformed JSON") : reader.fault;
    return std::nullopt;
}

namespace detail {

namespace {
// Reports a bad handle under the name of the calling function and returns null, so the caller has
// only to return its own error value.
DictRec *need_dict(HostState &s, const char *fn, const t_dictionary *d) {
    DictRec *r = dict_of(s.handles, d);
    if (!r) bad_handle(s, fn, "dictionary", d);
    return r;
}

bool need_key(HostState &s, const char *fn, const t_symbol *key) {
    if (is_symbol(key)) return true;
    bad_handle(s, fn, "symbol", key);
    return false;
}

// Keys are compared by address, not by text, so one name must come as one and the same symbol. As
// in Dict::set, an existing key has its atoms replaced in place.
void dict_put(DictRec *d, t_symbol *key, std::vector<t_atom> atoms) {
    for (auto &e : d->entries) {
        if (e.first == key) {
            e.second = std::move(atoms);
            return;
        }
    }
    d->entries.emplace_back(key, std::move(atoms));
}
} // namespace

void atoms_into(const Value *values, size_t n, t_atom *out) {
    for (size_t i = 0; i < n; ++i) {
        const Value &v = values[i];
        // Clears the slot first, so nothing from an earlier use of the atom remains beside the
        // member written below.
        out[i] = t_atom{};
        switch (v.kind) {
        case Value::Kind::Long:
            out[i].type = ZELVO_TYPE_LONG;
            out[i].w.l = v.l;
            break;
        case Value::Kind::Float:
            out[i].type = ZELVO_TYPE_FLOAT;
            out[i].w.f = v.f;
            break;
        case Value::Kind::Symbol:
            out[i].type = ZELVO_TYPE_SYM;
            out[i].w.s = sym(v.s);
            break;
        }
    }
}

std::vector<t_atom> atoms_of(const std::vector<Value> &values) {
    std::vector<t_atom> out(values.size());
    atoms_into(values.data(), values.size(), out.data());
    return out;
}

Value value_of(HostState &state, const t_atom &a) {
    switch (a.type) {
    case ZELVO_TYPE_LONG: return atom_long(a.w.l);
    case ZELVO_TYPE_FLOAT: return atom_float(a.w.f);
    // The text is read only after is_symbol has accepted the pointer; any other pointer is
    // described by handle_text. An object becomes a symbol with such a description, so it does not
    // turn back into an object.
    case ZELVO_TYPE_SYM: return atom_sym(is_symbol(a.w.s) ? a.w.s->text : handle_text(state.handles, a.w.s));
    case ZELVO_TYPE_OBJ: return atom_sym(handle_text(state.handles, a.w.o));
    default: return atom_sym("?");
    }
}

// A null argv or a negative argc gives an empty list.
std::vector<Value> values_of(HostState &s, int64_t argc, const t_atom *argv) {
    std::vector<Value> out;
    for (int64_t i = 0; argv && i < argc; ++i) out.push_back(value_of(s, argv[i]));
    return out;
}

int64_t atom_long_impl(const t_atom *a) {
    if (a->type == ZELVO_TYPE_LONG) return a->w.l;
    if (a->type != ZELVO_TYPE_FLOAT) return 0;
    const double f = a->w.f;
    if (std::isnan(f)) return 0;
    // The literal rounds to 2^63 as a double, one more than the largest int64_t, hence >=. Casting
    // a double outside the range is undefined, so both ends are clamped before the cast, which
    // drops the fraction: -2.7 gives -2.
    if (f >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (f <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(f);
}

// *is_number tells a real 0.0 from the 0.0 returned for a symbol or an object. Integers beyond
// 2^53 may be rounded.
double atom_float_impl(const t_atom &a, bool *is_number) {
    *is_number = a.type == ZELVO_TYPE_LONG || a.type == ZELVO_TYPE_FLOAT;
    if (a.type == ZELVO_TYPE_LONG) return static_cast<double>(a.w.l);
    if (a.type == ZELVO_TYPE_FLOAT) return a.w.f;
    return 0.0;
}

DictRec *dict_of(const Handles &h, const void *p) { return token_get<DictRec>(h, p, Kind::Dict); }

// The record lives on the heap under s.dicts, so its address, which the token refers to, stays the
// same when the vector grows. It lasts until dict_free or dicts_reset.
DictRec *dict_new(HostState &s, const Dict &d) {
    auto rec = std::make_unique<DictRec>();
    for (const auto &[key, values] : d.entries) dict_put(rec.get(), sym(key), atoms_of(values));
    DictRec *p = rec.get();
    p->handle = token_new(s.handles, Kind::Dict, p);
    s.dicts.push_back(std::move(rec));
    return p;
}

// The host makes a dictionary for one call and frees it right after, so the
// one to free is found at the end.
void dict_free(HostState &s, DictRec *d) {
    // The token goes first, while the record still exists, so no live handle refers to a destroyed
    // record. After the erase, d is dangling.
    token_release(s.handles, d->handle);
    auto &all = s.dicts;
    for (size_t i = all.size(); i-- > 0;) {
        if (all[i].get() != d) continue;
        all.erase(all.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

Dict dict_export(HostState &s, const DictRec *d) {
    Dict out;
    for (const auto &[key, atoms] : d->entries)
        out.set(key->text, values_of(s, static_cast<int64_t>(atoms.size()), atoms.data()));
    return out;
}

// Objects that are not live dictionaries are passed over, so the first dictionary is found
// wherever it stands among the arguments.
DictRec *dictionaryarg_impl(const Handles &h, int64_t argc, const t_atom *argv) {
    for (int64_t i = 0; argv && i < argc; ++i)
        if (argv[i].type == ZELVO_TYPE_OBJ)
            if (DictRec *d = dict_of(h, argv[i].w.o)) return d;
    return nullptr;
}

void dicts_reset(HostState &s) {
    for (auto &d : s.dicts) token_release(s.handles, d->handle);
    s.dicts.clear();
}

} // namespace detail
} // namespace zhost

using namespace zhost::detail;

namespace {
constexpr int64_t max_atoms = int64_t{1} << 20; // more than any dictionary entry needs

// No atoms at a null pointer is allowed; a null pointer with a count is not. The upper bound stops
// a garbage count before anyone copies that many atoms.
bool need_atoms(HostState &s, const char *fn, int64_t argc, const t_atom *argv) {
    if (argc >= 0 && argc <= max_atoms && (argc == 0 || argv)) return true;
    violation(s, std::string(fn) + ": " + std::to_string(argc) + " atoms at " + handle_text(s.handles, argv));
    return false;
}
} // namespace

extern "C" {

ZELVO_API int64_t dictionary_hasentry(t_dictionary *d, t_symbol *key) {
    ZH_CALL("dictionary_hasentry", d, key);
    HostState &s = st();
    DictRec *x = need_dict(s, "dictionary_hasentry", d);
    if (!x || !need_key(s, "dictionary_hasentry", key)) return 0;
    for (const auto &e : x->entries)
        if (e.first == key) return 1;
    return 0;
}

// *value is written only on success. Of several atoms the first counts, and a float is truncated:
// 2.9 gives 2. A missing key, an empty entry and a symbol all give the generic error, without a
// violation.
ZELVO_API t_zelvo_err dictionary_getlong(t_dictionary *d, t_symbol *key, int64_t *value) {
    ZH_CALL("dictionary_getlong", d, key, a_out(value, "&long"));
    HostState &s = st();
    DictRec *x = need_dict(s, "dictionary_getlong", d);
    if (!x || !need_key(s, "dictionary_getlong", key)) return ZELVO_ERR_INVALID_HANDLE;
    if (!value) {
        violation(s, "dictionary_getlong: value pointer 0");
        return ZELVO_ERR_GENERIC;
    }
    for (const auto &e : x->entries) {
        if (e.first != key) continue;
        if (e.second.empty()) return ZELVO_ERR_GENERIC;
        const t_atom &a = e.second[0];
        if (a.type != ZELVO_TYPE_LONG && a.type != ZELVO_TYPE_FLOAT) return ZELVO_ERR_GENERIC;
        *value = atom_long_impl(&a);
        return ZELVO_ERR_NONE;
    }
    return ZELVO_ERR_GENERIC;
}

ZELVO_API t_zelvo_err dictionary_appendatoms(t_dictionary *d, t_symbol *key, int64_t argc, t_atom *argv) {
    ZH_CALL("dictionary_appendatoms", d, key, argc, a_atoms(argc, argv));
    HostState &s = st();
    DictRec *x = need_dict(s, "dictionary_appendatoms", d);
    if (!x || !need_key(s, "dictionary_appendatoms", key)) return ZELVO_ERR_INVALID_HANDLE;
    if (!need_atoms(s, "dictionary_appendatoms", argc, argv)) return ZELVO_ERR_GENERIC;
    // Despite the function's name, atoms already under the key are replaced, not extended. The
    // dictionary keeps its own copy of the array. With argc 0 the key exists with no atoms:
    // dictionary_hasentry gives 1 and dictionary_getlong an error.
    dict_put(x, key, std::vector<t_atom>(argv, argv + argc));
    return ZELVO_ERR_NONE;
}

ZELVO_API t_zelvo_err dictionary_appendlong(t_dictionary *d, t_symbol *key, int64_t value) {
    ZH_CALL("dictionary_appendlong", d, key, value);
    HostState &s = st();
    DictRec *x = need_dict(s, "dictionary_appendlong", d);
    if (!x || !need_key(s, "dictionary_appendlong", key)) return ZELVO_ERR_INVALID_HANDLE;
    t_atom a{};
    a.type = ZELVO_TYPE_LONG;
    a.w.l = value;
    dict_put(x, key, {a});
    return ZELVO_ERR_NONE;
}

ZELVO_API t_dictionary *object_dictionaryarg(int64_t argc, t_atom *argv) {
    ZH_CALL("object_dictionaryarg", argc, a_atoms(argc, argv));
    if (argc < 0 || argc > max_atoms) return nullptr;
    DictRec *d = dictionaryarg_impl(st().handles, argc, argv);
    // The module gets the token, not the record's address; the other dictionary functions look the
    // record up from it.
    return d ? static_cast<t_dictionary *>(d->handle) : nullptr;
}

ZELVO_API int64_t atom_getlong(const t_atom *a) {
    ZH_CALL("atom_getlong", a_atom(a));
    HostState &s = st();
    if (!a) {
        violation(s, "atom_getlong: atom pointer 0");
        return 0;
    }
    // A symbol or an object gives 0 without a violation; only a null pointer is reported.
    return atom_long_impl(a);
}

ZELVO_API t_zelvo_err atom_setlong(t_atom *a, int64_t v) {
    ZH_CALL("atom_setlong", a_out(a, "&atom"), v);
    HostState &s = st();
    if (!a) {
        violation(s, "atom_setlong: atom pointer 0");
        return ZELVO_ERR_GENERIC;
    }
    a->type = ZELVO_TYPE_LONG;
    a->w.l = v;
    return ZELVO_ERR_NONE;
}

} // extern "C"
