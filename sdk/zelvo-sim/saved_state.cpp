// saved_state.cpp: strict readers of saved state, and the attribute checks.
#include "saved_state.h"

#include <nlohmann/json.hpp>

#include <climits>
#include <cmath>
#include <unordered_set>

namespace sim {

namespace {

// ===========================================================================
// JSON

using json = nlohmann::json;

// Up to this many bytes either side of a fault are shown.
constexpr size_t kExcerptBytes = 24;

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
    const size_t colon = s.find(": ", s.find("column"));
    if (colon != std::string::npos) s = s.substr(colon + 2);
    const size_t last = s.find("; last read");
    if (last != std::string::npos) s.resize(last);
    if (s.size() > 120) s.resize(120);
    return s;
}

// Builds the Dict as the parser walks the text; refuses what saved state
// cannot hold as soon as it is seen, so deep or huge text stops early.
class Reader : public nlohmann::json_sax<json> {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    zhost::Dict dict;
    std::string fault; // set when a callback refused

    bool null() override { return refuse("null"); }
    bool boolean(bool) override { return refuse("a boolean"); }
    bool number_integer(number_integer_t v) override { return add(zhost::atom_long(v)); }
    bool number_unsigned(number_unsigned_t v) override {
        if (v > static_cast<number_unsigned_t>(INT64_MAX))
            return fail(path() + ": " + integer_range_error(std::to_string(v)));
        return add(zhost::atom_long(static_cast<int64_t>(v)));
    }
    bool number_float(number_float_t v, const string_t &s) override {
        // An integer too large even for 64 unsigned bits arrives here.
        if (s.find_first_of(".eE") == std::string::npos) return fail(path() + ": " + integer_range_error(s));
        if (!std::isfinite(v))
            return fail(path() + ": " + sim::cut_quoted(s) + " lies outside the range of a 64-bit float");
        return add(zhost::atom_float(v));
    }
    bool string(string_t &s) override {
        if (s.find('\0') != std::string::npos) return fail(path() + ": a string holds a NUL character");
        return add(zhost::atom_sym(s));
    }
    bool binary(binary_t &) override { return refuse("binary data"); }
    bool start_object(std::size_t) override {
        if (depth_++ == 0) return true;
        return refuse("an object");
    }
    bool key(string_t &k) override {
        if (!keys_.insert(k).second) return fail("the key " + sim::cut_quoted(k) + " is given twice");
        dict.entries.emplace_back(k, std::vector<zhost::Value>{});
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ != 1) return refuse(depth_ == 0 ? "an array" : "an array inside an array");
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
        if (ex.id == 406) // a float beyond the range of double
            return fail(path() + ": " + sim::cut_quoted(token) + " lies outside the range of a 64-bit float");
        // The position counts bytes from 1; at the end of the text, one past it.
        const size_t at = std::min(position, text_.size());
        return fail("malformed JSON at byte " + std::to_string(at) + ": " + syntax_reason(ex.what()) + ", in " +
                    sim::cut_quoted(excerpt(text_, at > 0 ? at - 1 : 0)));
    }

private:
    std::string path() const {
        if (dict.entries.empty()) return "the saved state";
        const auto &[key, values] = dict.entries.back();
        return sim::cut_quoted(key) + (in_array_ ? "[" + std::to_string(values.size()) + "]" : "");
    }
    bool add(zhost::Value v) {
        if (depth_ == 0) return refuse("a single value");
        dict.entries.back().second.push_back(std::move(v));
        return true;
    }
    bool refuse(const std::string &what) {
        if (depth_ == 0) return fail("the saved state must be a JSON object, not " + what);
        return fail(path() + " holds " + what + "; saved state holds numbers, strings and arrays of them");
    }
    bool fail(const std::string &why) {
        if (fault.empty()) fault = why;
        return false;
    }

    std::string_view text_;
    int depth_ = 0;
    bool in_array_ = false;
    std::unordered_set<std::string> keys_;
};

// ===========================================================================
// Attribute types

enum class Takes { Integers, Numbers, Symbols, Anything };

Takes takes(const std::string &type) {
    if (type == "atom_long" || type == "long" || type == "int32" || type == "char") return Takes::Integers;
    if (type == "float64" || type == "float32") return Takes::Numbers;
    if (type == "symbol") return Takes::Symbols;
    return Takes::Anything;
}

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
    Reader reader(text);
    const bool ok = json::sax_parse(text.begin(), text.end(), &reader);
    if (!ok || !reader.fault.empty())
        throw ScriptError(0, "cannot read the saved state: " +
                                 (reader.fault.empty() ? std::string("malformed JSON") : reader.fault));
    return std::move(reader.dict);
}

zhost::Dict saved_state_from_words(const std::vector<Word> &words) {
    zhost::Dict saved;
    std::unordered_set<std::string> keys;
    for (const Word &w : words) {
        const size_t eq = w.text.find('=');
        if (w.quoted || eq == std::string::npos || eq == 0 || eq + 1 == w.text.size())
            throw ScriptError(0, "expected KEY=VALUE, not " + sim::cut_quoted(w.text));
        const std::string key = w.text.substr(0, eq);
        if (!keys.insert(key).second) throw ScriptError(0, "the key " + sim::cut_quoted(key) + " is given twice");
        std::vector<zhost::Value> values;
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

const zhost::AttrInfo *find_attr(const zhost::ClassInfo &c, const std::string &name) {
    for (const zhost::AttrInfo &a : c.attrs)
        if (a.name == name) return &a;
    return nullptr;
}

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
            for (const zhost::AttrInfo &x : c.attrs) known += (known.empty() ? "" : ", ") + x.name;
            throw ScriptError(0, c.name + " has no attribute " + sim::cut_quoted(key) + " (it has " + known + ")");
        }
        const std::string fault = attr_values_fault(*a, values);
        if (!fault.empty()) throw ScriptError(0, fault);
    }
}

} // namespace sim
