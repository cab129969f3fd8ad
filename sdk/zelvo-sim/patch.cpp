// patch.cpp: reading, writing, building and capturing patches.
#include "patch.h"
#include "file_path.h"
#include "saved_state.h"
#include "suggest.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>

namespace sim {

using json = nlohmann::ordered_json;

namespace {

// ===========================================================================
// JSON paths and messages

std::string path_key(const std::string &path, const std::string &key) {
    const bool plain = !key.empty() &&
                       std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
    return plain ? path + "." + key : path + "[" + json(key).dump(-1, ' ', true) + "]";
}

std::string path_index(const std::string &path, size_t i) { return path + "[" + std::to_string(i) + "]"; }

[[noreturn]] void refuse(const std::string &path, const std::string &why) { throw PatchError(path + ": " + why); }

// A value as a message shows it: short, one line, control characters escaped.
std::string shown(const json &j) {
    std::string s = j.dump(-1, ' ', true, json::error_handler_t::replace);
    if (s.size() > 40) s = s.substr(0, 37) + "...";
    return s;
}

const char *type_word(const json &j) {
    switch (j.type()) {
    case json::value_t::object: return "an object";
    case json::value_t::array: return "an array";
    case json::value_t::string: return "a string";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::null: return "null";
    case json::value_t::number_float: return "a number with a fraction";
    default: return "a number";
    }
}

[[noreturn]] void wrong_type(const std::string &path, const char *want, const json &j) {
    refuse(path, std::string("must be ") + want + ", not " + type_word(j) + " (" + shown(j) + ")");
}

// ===========================================================================
// Typed reading

const json &member(const json &obj, const std::string &path, const char *key) {
    const auto it = obj.find(key);
    if (it == obj.end()) refuse(path, std::string("missing \"") + key + "\"");
    return *it;
}

void only_keys(const json &obj, const std::string &path, std::initializer_list<const char *> keys) {
    for (auto it = obj.begin(); it != obj.end(); ++it)
        if (std::none_of(keys.begin(), keys.end(), [&](const char *k) { return it.key() == k; }))
            refuse(path_key(path, it.key()), "unknown key");
}

// A JSON value as the host's codec of saved state makes it an atom (integers
// stay integers); refused at path with the codec's reason.
zhost::Value atom(const json &j, const std::string &path, bool element) {
    std::string why;
    std::optional<zhost::Value> v;
    if (j.is_number_integer() && !j.is_number_unsigned()) v = zhost::atom_long(j.get<int64_t>());
    else if (j.is_number_unsigned()) v = zhost::saved_json::unsigned_atom(j.get<uint64_t>(), &why);
    // Integer digits beyond 64 bits were refused as the parser read them (a
    // float here carries its fraction or exponent as it is written back).
    else if (j.is_number_float()) v = zhost::saved_json::float_atom(j.get<double>(), j.dump(), &why);
    else if (j.is_string()) v = zhost::saved_json::string_atom(j.get<std::string>(), &why);
    else why = zhost::saved_json::kind_refused(type_word(j), element);
    if (!v) refuse(path, why);
    return std::move(*v);
}

int64_t integer(const json &j, const std::string &path) {
    if (!j.is_number_integer()) wrong_type(path, "an integer", j);
    return atom(j, path, false).l;
}

int64_t index_number(const json &j, const std::string &path) {
    const int64_t v = integer(j, path);
    if (v < 0) refuse(path, "must not be negative, not " + std::to_string(v));
    return v;
}

double number(const json &j, const std::string &path) {
    if (!j.is_number()) wrong_type(path, "a number", j);
    const zhost::Value v = atom(j, path, false);
    return v.kind == zhost::Value::Kind::Float ? v.f : static_cast<double>(v.l);
}

const std::string &text(const json &j, const std::string &path) {
    if (!j.is_string()) wrong_type(path, "a string", j);
    return j.get_ref<const std::string &>();
}

// A scalar is one value; an array, its elements.
std::vector<zhost::Value> atoms(const json &j, const std::string &path) {
    std::vector<zhost::Value> out;
    if (!j.is_array()) {
        out.push_back(atom(j, path, false));
        return out;
    }
    for (size_t i = 0; i < j.size(); ++i) out.push_back(atom(j[i], path_index(path, i), true));
    return out;
}

// ===========================================================================
// The parts of a patch

bool saved(const zhost::AttrInfo &a) {
    return std::any_of(a.meta.begin(), a.meta.end(), [](const zhost::MetaEntry &m) { return m.key == "save"; });
}

// The saved attribute of the class that a key of a file's state names;
// refuses the key (at path) when there is none.
const zhost::AttrInfo &state_attr(const zhost::ClassInfo &c, const std::string &key, const std::string &at) {
    if (key == "patching_rect") refuse(at, "the rectangle goes in \"rect\"");
    const auto a = std::find_if(c.attrs.begin(), c.attrs.end(),
                                [&](const zhost::AttrInfo &x) { return x.name == key && saved(x); });
    if (a == c.attrs.end()) {
        std::vector<std::string> names;
        for (const zhost::AttrInfo &x : c.attrs)
            if (saved(x)) names.push_back(x.name);
        refuse(at, c.name + " saves no attribute of that name" + did_you_mean(key, names));
    }
    return *a;
}

// Whether any class the host knows saves an attribute of that name.
bool some_class_saves(zhost::Host &host, const std::string &key) {
    std::vector<std::string> classes = host.class_names();
    classes.insert(classes.end(), {"message", "print"});
    for (const std::string &name : classes)
        if (const zhost::ClassInfo *c = host.find_class(name))
            for (const zhost::AttrInfo &a : c->attrs)
                if (a.name == key && saved(a)) return true;
    return false;
}

void read_state(zhost::Host &host, const json &j, const std::string &path, PatchBox &b) {
    if (!j.is_object()) wrong_type(path, "an object", j);
    const zhost::ClassInfo &c = *host.find_class(b.cls);
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string at = path_key(path, it.key());
        const zhost::AttrInfo *const a = &state_attr(c, it.key(), at);
        std::vector<zhost::Value> v = atoms(it.value(), at);
        // The same rule as for saved state written in a script.
        if (const std::string fault = attr_values_fault(*a, v); !fault.empty()) refuse(at, fault);
        b.state.set(it.key(), std::move(v));
    }
}

std::string rect_text(const t_rect &r) {
    return zhost::to_text(
        {zhost::atom_float(r.x), zhost::atom_float(r.y), zhost::atom_float(r.width), zhost::atom_float(r.height)});
}

t_rect read_rect(const json &j, const std::string &path) {
    if (!j.is_array()) wrong_type(path, "an array of 4 numbers", j);
    if (j.size() != 4) refuse(path, "must hold 4 numbers (x, y, width, height), not " + std::to_string(j.size()));
    double v[4];
    for (size_t i = 0; i < 4; ++i) v[i] = number(j[i], path_index(path, i));
    const t_rect r{v[0], v[1], v[2], v[3]};
    if (const auto f = zhost::rect_fault(r)) refuse(path_index(path, f->index), f->why);
    return r;
}

PatchBox read_box(zhost::Host &host, const json &j, const std::string &path) {
    if (!j.is_object()) wrong_type(path, "an object", j);
    only_keys(j, path, {"name", "class", "rect", "state", "args"});
    PatchBox b;
    b.name = text(member(j, path, "name"), path + ".name");
    if (!patch_name_ok(b.name))
        refuse(path + ".name", json(b.name).dump(-1, ' ', true, json::error_handler_t::replace) + " cannot name a box");
    b.cls = text(member(j, path, "class"), path + ".class");
    if (!host.find_class(b.cls)) {
        std::string known;
        for (const std::string &n : host.class_names()) known += n + ", ";
        refuse(path + ".class", "no box class " + shown(j["class"]) + " (there are " + known + "message, print)");
    }
    if (j.contains("args") && j.contains("state")) refuse(path, "a box has \"state\" or legacy \"args\", not both");
    if (j.contains("rect")) {
        if (j.contains("args"))
            refuse(path + ".rect", "a box opened from legacy \"args\" takes its rectangle from them");
        b.rect = read_rect(j["rect"], path + ".rect");
        b.has_rect = true;
    }
    if (j.contains("state")) read_state(host, j["state"], path + ".state", b);
    if (j.contains("args")) {
        const json &a = j["args"];
        if (!a.is_array()) wrong_type(path + ".args", "an array", a);
        b.legacy = true;
        b.args = atoms(a, path + ".args");
    }
    return b;
}

PatchCord read_cord(const json &j, const std::string &path) {
    if (!j.is_object()) wrong_type(path, "an object", j);
    only_keys(j, path, {"from", "outlet", "to", "inlet"});
    PatchCord c;
    c.from = text(member(j, path, "from"), path + ".from");
    c.outlet = index_number(member(j, path, "outlet"), path + ".outlet");
    c.to = text(member(j, path, "to"), path + ".to");
    c.inlet = index_number(member(j, path, "inlet"), path + ".inlet");
    return c;
}

// What a box's name must be in a file; patch_name_ok says whether it is.
const char *const kNameRule = "a name there is printable UTF-8 text of at most 64 bytes, with no blanks, quotes, "
                              "'#' or '\\', and is not a number";

// Whether JSON text can hold the string as it is: it must be UTF-8.
bool json_holds(const std::string &s) {
    try {
        (void)json(s).dump();
        return true;
    } catch (const json::type_error &) {
        return false;
    }
}

// The saved state as the host writes it, so that its numbers read back as they were.
json state_json(const zhost::Dict &state) { return json::parse(zhost::dict_to_json(state)); }

// The rectangle a saved state holds as patching_rect, when it holds 4 numbers.
std::optional<t_rect> rect_in(const zhost::Dict &state) {
    const std::vector<zhost::Value> *v = state.get("patching_rect");
    if (!v || v->size() != 4) return std::nullopt;
    double r[4];
    for (size_t i = 0; i < 4; ++i) {
        const zhost::Value &x = (*v)[i];
        if (x.kind == zhost::Value::Kind::Symbol) return std::nullopt;
        r[i] = x.kind == zhost::Value::Kind::Float ? x.f : static_cast<double>(x.l);
    }
    return t_rect{r[0], r[1], r[2], r[3]};
}

bool has_method(zhost::Host &host, const std::string &cls, const char *name) {
    const zhost::ClassInfo *c = host.find_class(cls);
    return c && std::any_of(c->methods.begin(), c->methods.end(),
                            [&](const zhost::MethodInfo &m) { return m.name == name; });
}

// ===========================================================================
// The reader: the patch as nlohmann's parser walks the text

// Reads a patch file as the parser walks it, so that memory follows what
// the file holds and a fault stops the reading where it is found. The root
// object and the arrays of boxes and cords are walked; every other value
// (a box, a cord, the version) is gathered as JSON and read as soon as it
// closes, then let go: what is held at once is the patch read so far and
// one box. A key the format does not know is refused where it stands, once
// the version is known (before it, its value is skipped unread, as a newer
// format may hold it, and refused when the version turns out to be ours).
// Nesting, duplicate keys and the count of values are bounded as they come.
class PatchReader {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    explicit PatchReader(zhost::Host &host) : host_(host) {}

    bool null() {
        return value(false, [](Dom &d) { return d.null(); });
    }
    bool boolean(bool v) {
        return value(false, [v](Dom &d) { return d.boolean(v); });
    }
    bool number_integer(number_integer_t v) {
        return value(false, [v](Dom &d) { return d.number_integer(v); });
    }
    bool number_unsigned(number_unsigned_t v) {
        return value(false, [v](Dom &d) { return d.number_unsigned(v); });
    }
    bool number_float(number_float_t v, const string_t &t) {
        // Integer digits beyond 64 bits are refused as the codec of saved
        // state refuses them, where they stand: the gathered JSON would keep
        // them as a float. (Inside a gathered value, the place is taken
        // before value() moves past it.)
        const std::string at = dom_ && !skip_ ? gathered_path(true) : std::string();
        return value(false, [&](Dom &d) {
            std::string why;
            if (!zhost::saved_json::float_atom(v, t, &why)) refuse(at.empty() ? gathered_path(true) : at, why);
            return d.number_float(v, t);
        });
    }
    bool string(string_t &v) {
        return value(false, [&](Dom &d) { return d.string(v); });
    }
    bool binary(binary_t &v) {
        return value(false, [&](Dom &d) { return d.binary(v); });
    }
    bool start_object(std::size_t n) {
        if (!deeper()) return false;
        if (!skip_) keys_.emplace_back();
        return value(
            true, [n](Dom &d) { return d.start_object(n); }, true);
    }
    bool start_array(std::size_t n) {
        if (!deeper()) return false;
        if (!skip_) keys_.emplace_back();
        return value(
            true, [n](Dom &d) { return d.start_array(n); }, false);
    }
    bool end_object() {
        return close([](Dom &d) { return d.end_object(); });
    }
    bool end_array() {
        return close([](Dom &d) { return d.end_array(); });
    }
    bool key(string_t &k) {
        if (skip_) return true;
        // At the root only the format's own keys are kept for the check: any
        // other is refused, and a file of many would fill the set.
        const bool kept = dom_ || k == "zpatch" || k == "boxes" || k == "cords";
        if (kept && !keys_.back().insert(k).second) {
            error_ = "$: the key " + json(k).dump(-1, ' ', true, json::error_handler_t::replace) +
                     " appears twice in one object";
            return false;
        }
        if (dom_) {
            at_.back().key = k;
            check_gathered_key(k);
            return dom_->key(k);
        }
        // A key of the root object.
        key_ = k;
        if (k == "zpatch" || k == "boxes" || k == "cords") return true;
        if (version_) refuse(path_key("$", k), "unknown key");
        if (unknown_.empty()) unknown_ = k;
        skip_next_ = true;
        return true;
    }
    template <class Exception> bool parse_error(std::size_t, const std::string &token, const Exception &ex) {
        // A number beyond the range of a double, refused where it stands as
        // the codec of saved state refuses it.
        if (ex.id == 406 && dom_ && !skip_) {
            std::string why;
            (void)zhost::saved_json::float_atom(HUGE_VAL, token, &why);
            error_ = gathered_path(true) + ": " + why;
            return false;
        }
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
        std::string what = ex.what();
        if (const size_t close = what.find("] "); close != std::string::npos) what.erase(0, close + 2);
        error_ = "$: ";
        for (const unsigned char c : what) {
            if (c < 0x20 || c == 0x7f) {
                static const char hex[] = "0123456789abcdef";
                error_ += std::string("\\x") + hex[c >> 4] + hex[c & 15];
            } else {
                error_ += static_cast<char>(c);
            }
            if (error_.size() > 203) {
                error_ += "...";
                break;
            }
        }
        return false;
    }

    // The patch, once the parser has walked the whole text.
    Patch finish() {
        if (!version_) refuse("$", "missing \"zpatch\"");
        if (!boxes_seen_) refuse("$", "missing \"boxes\"");
        // Each cord once, between boxes the patch has: where each was first given, by its ends.
        std::map<std::tuple<std::string_view, int64_t, std::string_view, int64_t>, size_t> seen;
        for (size_t i = 0; i < patch_.cords.size(); ++i) {
            const PatchCord &c = patch_.cords[i];
            const std::string at = path_index("$.cords", i);
            for (const auto &[end, part] : {std::pair{&c.from, ".from"}, std::pair{&c.to, ".to"}})
                if (!names_.count(*end)) refuse(at + part, "no box named " + shown(json(*end)) + " in the patch");
            if (const auto [it, fresh] = seen.try_emplace({c.from, c.outlet, c.to, c.inlet}, i); !fresh)
                refuse(at, "the same cord as " + path_index("$.cords", it->second));
        }
        return std::move(patch_);
    }
    const std::string &error() const { return error_; }

private:
    using Dom = nlohmann::detail::json_sax_dom_parser<json>;
    // What a gathered value is: the root itself, the value of a root key,
    // or an element of the boxes or of the cords.
    enum class Place { Root, Member, Box, Cord };
    enum class Walked { Root, Boxes, Cords };

    template <class F> bool value(bool opens, F forward, bool object = false) {
        if (skip_) {
            skip_ += opens ? 1 : 0;
            return true;
        }
        if (skip_next_) {
            skip_next_ = false;
            skip_ = opens ? 1 : 0;
            if (opens) keys_.pop_back();
            return true;
        }
        if (dom_) {
            // An array or object where a patch holds none is refused as it
            // opens: it could hold any number of values, and an object's keys
            // are found one by one, so that many would take long.
            if (opens && !container_belongs(object))
                refuse(gathered_path(true), object ? "an object cannot stand here" : "an array cannot stand here");
            // The values inside a box's fields (its state, rectangle and
            // arguments), and in anything else gathered, are counted.
            if ((place_ != Place::Box && place_ != Place::Cord) || at_.size() >= 2)
                if (++values_ > kMaxPatchValues)
                    refuse("$", "the boxes hold more than " + std::to_string(kMaxPatchValues) +
                                    " values in their states, rectangles and arguments: a patch holds at most that "
                                    "many");
            if (at_.back().array) ++at_.back().next;
            const bool ok = forward(*dom_);
            if (opens) {
                at_.push_back(Part{!object, 0, {}});
                ++held_depth_;
            }
            return ok;
        }
        // Not inside a gathered value: the walked part of the file.
        if (walked_.empty()) {
            if (opens && object) {
                walked_.push_back(Walked::Root);
                return true;
            }
            return gather(Place::Root, opens, object, forward);
        }
        switch (walked_.back()) {
        case Walked::Root:
            if ((key_ == "boxes" || key_ == "cords") && opens && !object) {
                boxes_seen_ = boxes_seen_ || key_ == "boxes";
                walked_.push_back(key_ == "boxes" ? Walked::Boxes : Walked::Cords);
                return true;
            }
            return gather(Place::Member, opens, object, forward);
        case Walked::Boxes: return gather(Place::Box, opens, object, forward);
        case Walked::Cords: return gather(Place::Cord, opens, object, forward);
        }
        return false;
    }

    template <class F> bool gather(Place place, bool opens, bool object, F forward) {
        // The version is a number, and the boxes and cords are walked arrays.
        if (place == Place::Member && object)
            refuse(path_key("$", key_),
                   std::string("must be ") + (key_ == "zpatch" ? "an integer" : "an array") + ", not an object");
        // A box and a cord are objects.
        if ((place == Place::Box || place == Place::Cord) && opens && !object)
            refuse(path_index(place == Place::Box ? "$.boxes" : "$.cords",
                              place == Place::Box ? patch_.boxes.size() : patch_.cords.size()),
                   "must be an object, not an array");
        place_ = place;
        held_ = json();
        dom_.emplace(held_, false);
        at_.clear();
        const bool ok = forward(*dom_);
        if (!opens) {
            read_held();
        } else {
            held_depth_ = 1;
            at_.push_back(Part{!object, 0, {}});
        }
        return ok;
    }

    // Where the gathered value stands; with next, the place of the value
    // about to be read in the innermost array or object.
    std::string gathered_path(bool next) const {
        std::string p = place_ == Place::Box      ? path_index("$.boxes", patch_.boxes.size())
                        : place_ == Place::Cord   ? path_index("$.cords", patch_.cords.size())
                        : place_ == Place::Member ? path_key("$", key_)
                                                  : std::string("$");
        for (size_t i = 0; i < at_.size(); ++i) {
            if (i + 1 == at_.size() && !next) break;
            const Part &q = at_[i];
            const size_t index = i + 1 == at_.size() ? q.next : q.next - 1;
            p = q.array ? path_index(p, index) : path_key(p, q.key);
        }
        return p;
    }

    // Inside a box: its state, an object; an array as a field (its
    // rectangle and arguments) or as the value of an attribute in its state.
    // Inside a cord, none. Anything gathered elsewhere is refused whole when
    // it closes, and may hold arrays.
    bool container_belongs(bool object) const {
        if (place_ == Place::Cord) return false;
        if (place_ != Place::Box) return !object;
        if (at_.size() == 1) return !object || at_[0].key == "state";
        return !object && at_.size() == 2 && at_[0].key == "state" && !at_[1].array;
    }

    // The keys of a box, a cord and a state, refused as they come (as
    // read_box and read_state would refuse them), so that an object cannot
    // grow by keys that the patch cannot hold.
    void check_gathered_key(const std::string &k) {
        if (at_.size() == 1 && !at_[0].array) {
            static const std::set<std::string> box_keys = {"name", "class", "rect", "state", "args"};
            static const std::set<std::string> cord_keys = {"from", "outlet", "to", "inlet"};
            if ((place_ == Place::Box && !box_keys.count(k)) || (place_ == Place::Cord && !cord_keys.count(k)))
                refuse(gathered_path(true), "unknown key");
            return;
        }
        if (place_ != Place::Box || at_.size() != 2 || at_[0].key != "state" || k == "patching_rect") return;
        // The class, when it came before the state; else any class's.
        const json &box = held_;
        const auto cls = box.find("class");
        const zhost::ClassInfo *c =
            cls != box.end() && cls->is_string() ? host_.find_class(cls->get_ref<const std::string &>()) : nullptr;
        if (c) (void)state_attr(*c, k, gathered_path(true));
        else if (!some_class_saves(host_, k))
            refuse(gathered_path(true), "no box class saves an attribute of that name");
    }

    template <class F> bool close(F forward) {
        --depth_;
        if (skip_) {
            --skip_;
            return true;
        }
        keys_.pop_back();
        if (dom_) {
            at_.pop_back();
            const bool ok = forward(*dom_);
            if (--held_depth_ == 0) read_held();
            return ok;
        }
        walked_.pop_back();
        return true;
    }

    // Reads the value gathered, and lets it go.
    void read_held() {
        dom_.reset();
        const json j = std::move(held_);
        held_ = json();
        switch (place_) {
        case Place::Root: wrong_type("$", "an object", j);
        case Place::Member:
            if (key_ == "zpatch") return read_version(j);
            boxes_seen_ = boxes_seen_ || key_ == "boxes";
            wrong_type(path_key("$", key_), "an array", j);
        case Place::Box: {
            const size_t i = patch_.boxes.size();
            const std::string at = path_index("$.boxes", i);
            PatchBox b = read_box(host_, j, at);
            if (const auto [it, fresh] = names_.emplace(b.name, i); !fresh)
                refuse(at + ".name",
                       "a box named " + shown(json(b.name)) + " is already at " + path_index("$.boxes", it->second));
            patch_.boxes.push_back(std::move(b));
            return;
        }
        case Place::Cord: patch_.cords.push_back(read_cord(j, path_index("$.cords", patch_.cords.size()))); return;
        }
    }

    void read_version(const json &j) {
        const int64_t version = integer(j, "$.zpatch");
        if (version > kPatchVersion)
            refuse("$.zpatch", "format version " + std::to_string(version) + " is newer than this zelvo-sim reads (" +
                                   std::to_string(kPatchVersion) + ")");
        if (version < 1) refuse("$.zpatch", "format version " + std::to_string(version) + " does not exist");
        version_ = true;
        if (!unknown_.empty()) refuse(path_key("$", unknown_), "unknown key");
    }

    bool deeper() {
        if (++depth_ <= kMaxPatchNesting) return true;
        error_ = "$: arrays and objects nested more than " + std::to_string(kMaxPatchNesting) + " deep";
        return false;
    }

    zhost::Host &host_;
    Patch patch_;
    std::map<std::string, size_t> names_; // of the boxes read, with their index
    std::vector<Walked> walked_;          // the walked containers the parser is in
    std::string key_;                     // the root key last read
    std::optional<Dom> dom_;              // gathers held_ while a value is open
    json held_;
    struct Part {
        bool array;
        size_t next = 0; // in an array, the index of the next value
        std::string key; // in an object, the key last read
    };
    std::vector<Part> at_; // the arrays and objects open in the gathered value
    Place place_ = Place::Root;
    int held_depth_ = 0;
    int skip_ = 0; // containers open in a value skipped unread
    bool skip_next_ = false;
    std::string unknown_; // the first unknown root key, skipped before the version was known
    bool version_ = false, boxes_seen_ = false;
    size_t values_ = 0;
    int depth_ = 0;
    std::vector<std::set<std::string>> keys_; // of each object open, and a set for each array
    std::string error_;
};

} // namespace

std::optional<t_rect> rect_of(zhost::Host &host, zhost::Box box) {
    const auto v = host.attr_get(box, "patching_rect");
    if (!v || v->size() != 4) return std::nullopt;
    double r[4];
    for (size_t i = 0; i < 4; ++i)
        r[i] = (*v)[i].kind == zhost::Value::Kind::Float ? (*v)[i].f : static_cast<double>((*v)[i].l);
    return t_rect{r[0], r[1], r[2], r[3]};
}

bool patch_name_ok(const std::string &name) {
    if (name.empty() || name.size() > 64 || zhost::printable(name) != name) return false;
    for (const unsigned char c : name)
        if (c <= ' ' || c == '"' || c == '#' || c == '\\') return false;
    // Not a number: a script would read it as one.
    char *end = nullptr;
    (void)std::strtod(name.c_str(), &end);
    return end != name.c_str() + name.size();
}

bool is_patch_file(const std::string &name) {
    static const std::string suffix = ".zpatch";
    return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

Patch read_patch(zhost::Host &host, std::string_view text) {
    if (text.size() > kMaxPatchBytes)
        refuse("$", "the file is larger than " + std::to_string(kMaxPatchBytes >> 20) + " MiB");
    // What the file is when it is no UTF-8 text (a byte order mark of UTF-8
    // is JSON's own, and the parser skips it).
    const size_t nul = text.find('\0');
    if (const std::string what = other_encoding(text.substr(0, nul == text.npos ? 4 : nul + 2)); !what.empty())
        refuse("$", "the file is " + what + ", not a patch: patch files are UTF-8 JSON");
    if (nul != text.npos)
        refuse("$", "the file holds binary data (a NUL byte at byte " + std::to_string(nul + 1) +
                        "), not a patch: patch files are UTF-8 JSON");
    PatchReader reader(host);
    if (!json::sax_parse(text.begin(), text.end(), &reader, nlohmann::detail::input_format_t::json, true))
        throw PatchError(reader.error().empty() ? std::string("$: not JSON") : reader.error());
    return reader.finish();
}

std::string write_patch(const Patch &patch) {
    std::string s = "{\n  \"zpatch\": " + std::to_string(kPatchVersion) + ",\n  \"boxes\": [";
    for (size_t i = 0; i < patch.boxes.size(); ++i) {
        const PatchBox &b = patch.boxes[i];
        json j = json::object();
        j["name"] = b.name;
        j["class"] = b.cls;
        if (b.legacy) {
            json args = json::array();
            for (const zhost::Value &v : b.args)
                args.push_back(v.kind == zhost::Value::Kind::Long    ? json(v.l)
                               : v.kind == zhost::Value::Kind::Float ? json(v.f)
                                                                     : json(v.s));
            j["args"] = std::move(args);
        } else {
            j["rect"] = json::array({b.rect.x, b.rect.y, b.rect.width, b.rect.height});
            j["state"] = state_json(b.state);
        }
        s += (i ? ",\n    " : "\n    ") + j.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    s += patch.boxes.empty() ? "],\n  \"cords\": [" : "\n  ],\n  \"cords\": [";
    for (size_t i = 0; i < patch.cords.size(); ++i) {
        const PatchCord &c = patch.cords[i];
        json j = json::object();
        j["from"] = c.from;
        j["outlet"] = c.outlet;
        j["to"] = c.to;
        j["inlet"] = c.inlet;
        s += (i ? ",\n    " : "\n    ") + j.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    s += patch.cords.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return s;
}

std::string write_patch_that_opens(zhost::Host &host, const Patch &patch) {
    std::string text = write_patch(patch);
    try {
        (void)read_patch(host, text);
    } catch (const PatchError &e) {
        throw PatchError(std::string("the patch cannot be saved: opening would refuse the file it makes (") + e.what() +
                         "; it would be " + std::to_string(text.size()) + " bytes)");
    }
    return text;
}

Patch read_patch_file(zhost::Host &host, const std::string &path) {
    std::ifstream in(file_path(path), std::ios::binary);
    if (!in) throw PatchError("cannot read " + path);
    std::string text;
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, static_cast<size_t>(in.gcount()));
        if (text.size() > kMaxPatchBytes)
            throw PatchError("$: the file is larger than " + std::to_string(kMaxPatchBytes >> 20) + " MiB");
    }
    if (in.bad()) throw PatchError("cannot read " + path);
    return read_patch(host, text);
}

std::vector<BuiltBox> build_patch(zhost::Host &host, Patch patch) {
    std::vector<BuiltBox> made;
    std::map<std::string, zhost::Box> by_name;
    auto undo = [&](const std::string &path, const std::string &why) {
        for (auto it = made.rbegin(); it != made.rend(); ++it) host.box_free(it->box);
        refuse(path, why);
    };
    for (size_t i = 0; i < patch.boxes.size(); ++i) {
        PatchBox &b = patch.boxes[i];
        zhost::Result<zhost::Box> box;
        if (b.legacy) {
            // The state the class's stdargs makes of the arguments is held to
            // the rules of a saved state before any box is made of it.
            const std::string at = path_index("$.boxes", i) + ".args";
            if (!has_method(host, b.cls, "stdargs")) undo(at, b.cls + " has no stdargs to read legacy arguments");
            const zhost::Result<zhost::Dict> stated = host.call_stdargs(
                b.cls, b.args, static_cast<int32_t>(std::min<size_t>(b.args.size(), INT32_MAX)), false);
            if (!stated) undo(at, stated.status.reason);
            if (const std::string fault = attribute_values_fault(*host.find_class(b.cls), stated.value); !fault.empty())
                undo(at, fault + " (as " + b.cls + "'s stdargs reads the arguments)");
            if (const auto r = rect_in(stated.value))
                if (const std::string fault = zhost::rect_fault_text(*r); !fault.empty())
                    undo(at, "they give the rectangle " + rect_text(*r) + " (" + fault + ")");
            box = host.box_new(b.cls, stated.value);
        } else {
            // Moved, not copied: a state may hold many atoms.
            zhost::Dict saved = std::move(b.state);
            if (b.has_rect) {
                saved.entries.insert(saved.entries.begin(),
                                     {"patching_rect",
                                      {zhost::atom_float(b.rect.x), zhost::atom_float(b.rect.y),
                                       zhost::atom_float(b.rect.width), zhost::atom_float(b.rect.height)}});
            }
            box = host.box_new(b.cls, saved);
        }
        if (!box) undo(path_index("$.boxes", i), box.status.reason);
        made.push_back(BuiltBox{b.name, b.cls, *box});
        by_name[b.name] = *box;
    }
    for (size_t i = 0; i < patch.cords.size(); ++i) {
        const PatchCord &c = patch.cords[i];
        const std::string at = path_index("$.cords", i);
        const zhost::Box from = by_name.at(c.from), to = by_name.at(c.to);
        const int64_t outlets = host.outlet_count(from), inlets = host.inlet_count(to);
        if (c.outlet >= outlets)
            undo(at + ".outlet",
                 c.from + " has no outlet " + std::to_string(c.outlet) + " (it has " + std::to_string(outlets) + ")");
        if (c.inlet >= inlets)
            undo(at + ".inlet",
                 c.to + " has no inlet " + std::to_string(c.inlet) + " (it has " + std::to_string(inlets) + ")");
        if (const zhost::Status s = host.connect_boxes(from, c.outlet, to, c.inlet); !s) undo(at, s.reason);
    }
    return made;
}

Patch capture_patch(zhost::Host &host, const std::vector<BuiltBox> &boxes) {
    Patch p;
    std::map<zhost::Box, const std::string *> names;
    for (const BuiltBox &b : boxes) names[b.box] = &b.name;
    for (const BuiltBox &b : boxes) {
        // A script names boxes more freely than a file does.
        if (!patch_name_ok(b.name))
            throw PatchError(cut_quoted(b.name) + " cannot name a box in a patch: " + kNameRule);
        PatchBox pb;
        pb.name = b.name;
        pb.cls = b.cls;
        zhost::Dict saved = host.box_save(b.box).value;
        const auto rect = std::find_if(saved.entries.begin(), saved.entries.end(),
                                       [](const auto &e) { return e.first == "patching_rect"; });
        if (rect != saved.entries.end()) saved.entries.erase(rect);
        if (const auto r = rect_of(host, b.box)) {
            pb.rect = *r;
            pb.has_rect = true;
            // Never a file that opening would refuse.
            if (const std::string fault = zhost::rect_fault_text(pb.rect); !fault.empty())
                throw PatchError(b.name + ": its rectangle " + rect_text(pb.rect) + " cannot be saved in a patch (" +
                                 fault + ")");
        }
        for (const auto &[key, values] : saved.entries)
            for (const zhost::Value &v : values) {
                if (v.kind == zhost::Value::Kind::Symbol && !json_holds(v.s))
                    throw PatchError(b.name + ": its " + key + " holds " + cut_quoted(v.s) +
                                     ", which is not UTF-8 text: a patch file cannot hold it");
                // A module's own setter may keep one; JSON has no form for it.
                if (v.kind == zhost::Value::Kind::Float && !std::isfinite(v.f))
                    throw PatchError(b.name + ": its " + key + " holds " + zhost::to_text(v) +
                                     ", which is no finite number: a patch file cannot hold it");
            }
        pb.state = std::move(saved);
        p.boxes.push_back(std::move(pb));
    }
    for (const BuiltBox &b : boxes) {
        const int64_t outlets = host.outlet_count(b.box);
        for (int64_t o = 0; o < outlets; ++o)
            for (const zhost::CordEnd &e : host.cords_from(b.box, o))
                if (const auto it = names.find(e.box); e.box && it != names.end())
                    p.cords.push_back(PatchCord{b.name, o, *it->second, e.inlet});
    }
    return p;
}

} // namespace sim
