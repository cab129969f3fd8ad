// saved_state.cpp: strict readers of saved state, and the attribute checks.
#include "saved_state.h"

#include <unordered_set>

namespace sim {

namespace {

// ===========================================================================
// Attribute types

enum class Takes { Integers, Numbers, Symbols, Anything };

// Types match by exact spelling. A type not listed here falls through to Anything, so values of
// either kind pass for it and only their count is still checked.
Takes takes(const std::string &type) {
    if (type == "atom_long" || type == "long" || type == "int32" || type == "char") return Takes::Integers;
    if (type == "float64" || type == "float32") return Takes::Numbers;
    if (type == "symbol") return Takes::Symbols;
    return Takes::Anything;
}

// Words the count and kind for a fault message: 1 with Integers gives "an integer", 4 with Numbers
// gives "4 numbers".
std::string elements_text(int64_t n, Takes t) {
    const char *one = t == Takes::Integers  ? "an integer"
                      : t == Takes::Numbers ? "a number"
                      : t == Takes::Symbols ? "a symbol"
                                            : "a value";
    const char *many = t == Takes::Integers  ? "integers"
                       : t == Takes::Numbers ? "numbers"
                       : t == Takes::Symbols ? "symbols"
                                             : "values";
    if (n == 0) return std::string("any number of ") + many; // an attribute of size 0, such as a message box's text
    return n == 1 ? one : std::to_string(n) + " " + many;
}

} // namespace

zhost::Dict saved_state_from_json(std::string_view text) {
    std::string fault;
    std::optional<zhost::Dict> saved = zhost::saved_state_from_json(text, &fault);
    if (!saved) throw ScriptError(0, "cannot read the saved state: " + fault);
    // saved is an optional, so the Dict is moved out of it explicitly; returning *saved alone
    // would copy it.
    return std::move(*saved);
}

zhost::Dict saved_state_from_words(const std::vector<Word> &words) {
    zhost::Dict saved;
    std::unordered_set<std::string> keys;
    for (const Word &w : words) {
        const size_t eq = w.text.find('=');
        // Only the first = splits the word, so a=b=c has the key a and the value b=c. A quoted
        // word is refused even when it holds an =, as is a word with nothing before or after it.
        if (w.quoted || eq == std::string::npos || eq == 0 || eq + 1 == w.text.size())
            throw ScriptError(0, "expected KEY=VALUE, not " + sim::cut_quoted(w.text));
        const std::string key = w.text.substr(0, eq);
        // entries is a plain sequence that would hold both, so the set is what catches a repeated
        // key.
        if (!keys.insert(key).second) throw ScriptError(0, "the key " + sim::cut_quoted(key) + " is given twice");
        std::vector<zhost::Value> values;
        // Takes one part per pass: in size=10,20 from starts at 5, the comma at 7 ends "10", and
        // from moves to 8, where no further comma is found and "20" is the last. After a trailing
        // comma from equals the word's length, which substr allows; it gives an empty part,
        // refused below.
        for (size_t from = eq + 1;;) {
            const size_t comma = w.text.find(',', from);
            const std::string part = w.text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            if (part.empty()) throw ScriptError(0, "empty value in " + sim::cut_quoted(w.text));
            values.push_back(as_value(Word{part}));
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        saved.entries.emplace_back(key, std::move(values));
    }
    return saved;
}

// The pointer goes into c.attrs, so it holds only while the class info lives and that list is
// unchanged.
const zhost::AttrInfo *find_attr(const zhost::ClassInfo &c, const std::string &name) {
    for (const zhost::AttrInfo &a : c.attrs)
        if (a.name == name) return &a;
    return nullptr;
}

// The count is checked before the kinds, and the first misfit ends the check. Three values for a
// float64 attribute color of size 4 give "color takes 4 numbers (float64), not 3 values".
std::string attr_values_fault(const zhost::AttrInfo &a, const std::vector<zhost::Value> &values) {
    const Takes t = takes(a.type);
    const std::string wanted = a.name + " takes " + elements_text(a.size, t) + " (" + a.type + ")";
    if (a.size > 0 && static_cast<int64_t>(values.size()) != a.size)
        return wanted + ", not " + std::to_string(values.size()) + (values.size() == 1 ? " value" : " values");
    // Numbers of either kind go to the setter as the atoms they are: what
    // an integer attribute makes of a float is the module's own conversion.
    for (const zhost::Value &v : values) {
        const bool number = v.kind != zhost::Value::Kind::Symbol;
        const bool fits = t == Takes::Anything || ((t == Takes::Integers || t == Takes::Numbers) && number) ||
                          (t == Takes::Symbols && !number);
        if (!fits) return wanted + ", not " + sim::cut_quoted(zhost::to_text(v));
    }
    return {};
}

// Keys that name no attribute are passed over here, whereas check_saved_state refuses them.
std::string attribute_values_fault(const zhost::ClassInfo &c, const zhost::Dict &saved) {
    for (const auto &[key, values] : saved.entries)
        if (const zhost::AttrInfo *a = find_attr(c, key))
            if (std::string fault = attr_values_fault(*a, values); !fault.empty()) return fault;
    return {};
}

void check_saved_state(const zhost::ClassInfo &c, const zhost::Dict &saved) {
    for (const auto &[key, values] : saved.entries) {
        const zhost::AttrInfo *a = find_attr(c, key);
        if (!a) {
            std::string known;
            // The list of known names is built only once a key has failed, to show what the class
            // would accept.
            for (const zhost::AttrInfo &x : c.attrs) known += (known.empty() ? "" : ", ") + x.name;
            throw ScriptError(0, c.name + " has no attribute " + sim::cut_quoted(key) + " (it has " + known + ")");
        }
        const std::string fault = attr_values_fault(*a, values);
        if (!fault.empty()) throw ScriptError(0, fault);
    }
}

} // namespace sim
