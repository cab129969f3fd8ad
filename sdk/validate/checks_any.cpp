// checks_any.cpp: the checks for any module, driven by what its classes
// register: their record, messages with type codes, attributes with types
// and defaults, and the direct routines the host calls (paint, the mouse,
// assist).

#include "check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

namespace zvalidate {

namespace {

using zcheck::host;
using zhost::atom_float;
using zhost::atom_long;
using zhost::atom_sym;
using zhost::Value;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The assist text buffer holds this many bytes (zelvo.h).
const size_t kAssistBuffer = 256;

// ===========================================================================
// What a class registers

struct Class {
    const zhost::ClassInfo *info;
    const std::string &name() const { return info->name; }
    bool has(const char *method) const {
        return std::any_of(info->methods.begin(), info->methods.end(),
                           [&](const zhost::MethodInfo &m) { return m.name == method; });
    }
    // The view a new box of the class gets: its default size, as the host's
    // patching_rect of the class gives it.
    t_rect view() const {
        for (auto &a : info->attrs)
            if (a.name == "patching_rect" && a.default_value.size() == 4) {
                double v[4];
                for (int i = 0; i < 4; ++i) {
                    const Value &d = a.default_value[size_t(i)];
                    v[i] = d.kind == Value::Kind::Float ? d.f : d.kind == Value::Kind::Long ? double(d.l) : 0;
                }
                return t_rect{0, 0, v[2], v[3]};
            }
        return t_rect{0, 0, 0, 0};
    }
};

std::vector<Class> classes() {
    std::vector<Class> out;
    for (auto &name : host().class_names("box"))
        if (const zhost::ClassInfo *info = host().find_class(name, "box")) out.push_back({info});
    return out;
}

// The check applies to the classes that have `method` ("" for all); skips
// (recorded) when none has.
std::vector<Class> classes_with(Ctx &c, const char *method = "") {
    std::vector<Class> out;
    for (auto &k : classes())
        if (!*method || k.has(method)) out.push_back(k);
    if (out.empty())
        c.skipped = *method ? std::string("no class of the module has a \"") + method + "\" routine"
                            : "the module registers no box class";
    return out;
}

// Bytes of one element of a bound field, by its type; 0 for a type the host
// cannot bind.
int64_t element_size(const std::string &type) {
    if (type == "atom_long" || type == "long" || type == "float64") return 8;
    if (type == "int32" || type == "float32") return 4;
    if (type == "char") return 1;
    if (type == "symbol" || type == "object") return int64_t(sizeof(void *));
    return 0;
}

bool is_integer_type(const std::string &t) { return t == "atom_long" || t == "long" || t == "int32" || t == "char"; }
bool is_float_type(const std::string &t) { return t == "float64" || t == "float32"; }

// A metadata text such as "0. 0. 39. 32." or "2" as atoms.
std::vector<Value> parse_atoms(const std::string &text) {
    std::vector<Value> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        size_t j = i;
        while (j < text.size() && text[j] != ' ') ++j;
        if (j == i) break;
        const std::string word = text.substr(i, j - i);
        char *end = nullptr;
        const long long l = std::strtoll(word.c_str(), &end, 10);
        if (*end == '\0') {
            out.push_back(atom_long(l));
        } else {
            const double d = std::strtod(word.c_str(), &end);
            out.push_back(*end == '\0' ? atom_float(d) : atom_sym(word));
        }
        i = j;
    }
    return out;
}

// The class's default dictionary: every attribute with a "default" entry.
zhost::Dict default_dict(const Class &k) {
    zhost::Dict d;
    for (auto &a : k.info->attrs)
        for (auto &m : a.meta)
            if (m.key == "default") d.set(a.name, parse_atoms(m.text));
    return d;
}

zhost::Box make_default(Ctx &c, const Class &k) {
    const zhost::Dict d = default_dict(k);
    const auto made = host().box_new(k.name(), d);
    c.expect(made.ok(), "class \"" + k.name() + "\" made no box from its default dictionary " + zhost::dict_to_json(d) +
                            ": " + made.status.reason);
    return made.value;
}

// Frees the box and checks that the memory is back where it was after
// loading (the box was the only one) and that no violation was raised.
void free_and_balance(Ctx &c, zhost::Box box, const std::string &what) {
    host().box_free(box);
    c.violations(what + ", freeing the box");
    c.memory_back(what + ", after freeing the box");
}

// The boundary values an attribute of this type and size is given.
std::vector<std::vector<Value>> boundary_values(const zhost::AttrInfo &a) {
    std::vector<Value> singles;
    if (is_integer_type(a.type)) {
        for (int64_t v : {INT64_MIN, int64_t{-1}, int64_t{0}, int64_t{1}, INT64_MAX, int64_t{INT32_MIN},
                          int64_t{INT32_MAX}, int64_t{INT32_MAX} + 1})
            singles.push_back(atom_long(v));
        singles.push_back(atom_float(kNaN));
        singles.push_back(atom_float(-1e300));
    } else if (is_float_type(a.type)) {
        for (double v : {kNaN, kInf, -kInf, 0.0, -0.0, 1e308, -1e-308}) singles.push_back(atom_float(v));
        singles.push_back(atom_long(INT64_MIN));
    } else {
        singles = {atom_sym(""), atom_sym("x"), atom_long(0)};
    }
    singles.push_back(atom_sym(is_integer_type(a.type) || is_float_type(a.type) ? "seven" : "int"));

    std::vector<std::vector<Value>> out;
    out.push_back({}); // an empty list
    const size_t n = size_t(std::max<int64_t>(a.size, 1));
    for (auto &v : singles) {
        out.push_back({v});
        if (n > 1) out.push_back(std::vector<Value>(n, v));
        out.push_back(std::vector<Value>(n + 1, v)); // one more than the field holds
    }
    out.push_back(std::vector<Value>(100, atom_long(3)));
    return out;
}

// Where a value is named in messages: attribute "outputs" set to [1, 2].
std::string setting(const std::string &attr, const std::vector<Value> &values) {
    return "attribute \"" + attr + "\" set to " + zcheck::show(values);
}

// ===========================================================================
// Checks

// The definition is sound: each class's record holds its box header, every
// bound attribute lies inside the record and behind the header with a type
// the host can bind, every message has valid type codes and a routine.
void check_definition(Ctx &c) {
    if (!c.start()) return;
    c.violations("while the module defined its classes");
    const auto ks = classes_with(c);
    if (ks.empty()) {
        c.skipped.clear();
        c.failures.push_back("the module registers no class in the \"box\" name space");
        return;
    }
    const int64_t header = int64_t(sizeof(t_jbox));
    for (auto &k : ks) {
        const auto &info = *k.info;
        const std::string cls = "class \"" + k.name() + "\"";
        c.expect(info.instance_size >= header, cls + ": record of " + str(info.instance_size) +
                                                   " bytes cannot hold the " + str(header) + "-byte box header");
        for (auto &a : info.attrs) {
            if (a.host_owned) continue;
            const std::string attr = cls + ", attribute \"" + a.name + "\"";
            const int64_t each = element_size(a.type);
            if (!c.expect(each > 0, attr + ": type \"" + a.type + "\" is no type the host can bind")) continue;
            if (!c.expect(a.size >= 1, attr + ": " + str(a.size) + " elements")) continue;
            if (a.offset < 0 && a.setter) continue; // a value the module keeps through its setter
            // Overflow-safe: offset + size * each <= record.
            const bool inside = a.offset >= header && a.offset <= info.instance_size &&
                                a.size <= (info.instance_size - a.offset) / each;
            c.expect(inside, attr + ": " + str(a.size) + " x " + str(each) + " bytes at offset " + str(a.offset) +
                                 " lie outside the record's bytes " + str(header) + " to " + str(info.instance_size) +
                                 " behind the box header");
        }
        for (auto &m : info.methods) {
            const std::string msg = cls + ", message \"" + m.name + "\"";
            c.expect(m.fn != nullptr, msg + " has no routine");
            const auto &codes = m.codes;
            const bool single = codes.size() == 1 && (codes[0] == ZELVO_TYPE_LONG || codes[0] == ZELVO_TYPE_FLOAT ||
                                                      codes[0] == ZELVO_TYPE_GIMME || codes[0] == ZELVO_TYPE_DIRECT);
            std::string shown;
            for (int code : codes) shown += str(code) + ", ";
            c.expect(codes.empty() || single, msg + ": type codes " + shown + "0 are none the host can call with");
        }
        for (auto &a : info.attrs)
            if (!a.setter_name.empty())
                c.expect(a.setter != nullptr || a.setter_name.rfind("fn#", 0) != 0,
                         cls + ", attribute \"" + a.name + "\": its setter is no routine");
    }
}

// Create and free balance memory, for each class from its default
// dictionary, many times over.
void check_create_free(Ctx &c) {
    if (!c.start()) return;
    for (auto &k : classes_with(c)) {
        for (int i = 0; i < 1000 && !c.enough(); ++i) {
            zhost::Box box = make_default(c, k);
            if (!box) return;
            c.violations("creating box " + str(i) + " of \"" + k.name() + "\"");
            const auto held = host().memory_of(box);
            host().box_free(box);
            c.violations("freeing box " + str(i) + " of \"" + k.name() + "\"");
            if (!c.memory_back("box " + str(i) + " of \"" + k.name() + "\" created and freed (it held " +
                               str(held.blocks) + " blocks)"))
                break;
        }
        c.expect(host().boxes().empty(), str(int64_t(host().boxes().size())) + " boxes left after freeing all");
    }
}

// Sets the attribute with raw atoms: negative counts, a tag no atom has,
// an object atom, no atoms at all.
void set_raw(Ctx &c, zhost::Box box, const std::string &attr) {
    t_atom odd[2];
    odd[0].type = 77;
    odd[0].w.l = 1;
    odd[1].type = ZELVO_TYPE_OBJ;
    odd[1].w.o = host().outlet_at(box, 0);
    const struct {
        int32_t argc;
        t_atom *argv;
        const char *what;
    } raws[] = {{-1, odd, "count -1"},
                {INT32_MIN, odd, "count INT32_MIN"},
                {1, odd, "an atom tagged 77"},
                {1, odd + 1, "an object atom"},
                {0, nullptr, "no atoms"}};
    for (auto &r : raws) {
        host().attr_set_atoms(box, attr, r.argc, r.argv);
        c.violations("attribute \"" + attr + "\" set with " + r.what);
    }
}

// Each attribute takes boundary values by its type, as lists of every
// length, through the inspector and as raw atoms, first alone on a fresh
// box, then after each boundary value of every other attribute (a value of
// one may be what another's boundary breaks on). The box then still paints
// and frees everything it took.
void check_attributes(Ctx &c) {
    if (!c.start()) return;
    for (auto &k : classes_with(c)) {
        std::vector<const zhost::AttrInfo *> attrs;
        for (auto &a : k.info->attrs)
            if (!a.host_owned) attrs.push_back(&a);
        auto set = [&](zhost::Box box, const zhost::AttrInfo &a, const std::vector<Value> &values,
                       const std::string &after) {
            host().attr_set(box, a.name, values);
            c.violations(setting(a.name, values) + after);
            c.expect(host().attr_get(box, a.name).ok(),
                     setting(a.name, values) + after + ": the value can no longer be read");
        };
        auto paint_and_free = [&](zhost::Box box, const std::string &what) {
            if (k.has("paint")) {
                t_patcherview *view = host().view_new();
                host().view_place(view, box, t_rect{0, 0, 60, 40});
                host().paint(box, view);
                c.violations("painting after " + what);
                host().view_free(view);
            }
            free_and_balance(c, box, "\"" + k.name() + "\" after " + what);
        };
        for (auto *a : attrs) {
            zhost::Box box = make_default(c, k);
            if (!box) return;
            for (auto &values : boundary_values(*a)) {
                set(box, *a, values, "");
                if (c.enough()) break;
            }
            set_raw(c, box, a->name);
            paint_and_free(box, "\"" + a->name + "\" took boundary values");
            if (c.enough()) return;
        }
        zhost::Box box = make_default(c, k);
        if (!box) return;
        for (auto *a : attrs)
            for (auto &first : boundary_values(*a)) {
                if (first.size() > 1) continue;
                for (auto *b : attrs) {
                    if (b == a) continue;
                    for (auto &then : boundary_values(*b)) {
                        host().attr_set(box, a->name, first);
                        c.violations(setting(a->name, first));
                        if (then.size() <= 1) set(box, *b, then, ", after " + setting(a->name, first));
                    }
                    if (c.enough()) return;
                }
            }
        paint_and_free(box, "the attributes took boundary values in pairs");
    }
}

// The arguments a message with these type codes is sent with.
std::vector<std::vector<Value>> boundary_arguments(const std::vector<int> &codes) {
    std::vector<std::vector<Value>> out = {{}};
    const bool numbers = codes.size() == 1 && (codes[0] == ZELVO_TYPE_LONG || codes[0] == ZELVO_TYPE_FLOAT);
    if (codes.empty() || numbers) {
        for (int64_t v : {INT64_MIN, int64_t{INT32_MIN}, int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{INT32_MAX},
                          int64_t{INT32_MAX} + 1, INT64_MAX})
            out.push_back({atom_long(v)});
        for (double f : {kNaN, kInf, -kInf, -0.0, 0.5, -1.5, 2147483648.0, 1e300}) out.push_back({atom_float(f)});
        out.push_back({atom_sym("x")});
        out.push_back({atom_long(1), atom_long(2)});
    } else { // a list of atoms
        out.push_back({atom_sym("")});
        out.push_back({atom_long(INT64_MIN), atom_float(kNaN), atom_sym("x")});
        out.push_back(std::vector<Value>(64, atom_float(-kInf)));
        out.push_back(std::vector<Value>(300, atom_long(INT64_MAX)));
    }
    return out;
}

// Each message is sent with boundary arguments by its type codes, to every
// inlet and to inlets the box does not have, and with raw atoms of odd tags
// and counts.
void check_messages(Ctx &c) {
    if (!c.start()) return;
    for (auto &k : classes_with(c)) {
        zhost::Box box = make_default(c, k);
        if (!box) return;
        const int64_t inlets = host().inlet_count(box);
        for (auto &m : k.info->methods) {
            if (m.codes.size() == 1 && m.codes[0] == ZELVO_TYPE_DIRECT) continue; // the host's own requests
            for (auto &args : boundary_arguments(m.codes))
                for (int64_t inlet : {int64_t{0}, inlets - 1, inlets, int64_t{-1}, INT64_MAX}) {
                    host().send(box, inlet, m.name, args);
                    c.violations("\"" + m.name + "\" " + zcheck::show(args) + " to inlet " + str(inlet));
                }
            if (c.enough()) break;
        }
        // Messages the class never registered, and raw atoms.
        for (const char *sel : {"", "list", "zz_unknown", "dynlet_begin", "paint"}) {
            host().send(box, 0, sel, {atom_long(1), atom_sym("y")});
            c.violations(std::string("unregistered \"") + sel + "\" to inlet 0");
        }
        t_atom raw[3];
        raw[0].type = ZELVO_TYPE_OBJ;
        raw[0].w.o = host().outlet_at(box, 0);
        raw[1].type = 77;
        raw[1].w.l = 1;
        raw[2].type = ZELVO_TYPE_SYM;
        raw[2].w.s = nullptr;
        for (auto &m : k.info->methods)
            for (int32_t argc : {0, 1, 3, -1})
                for (t_atom *argv : {raw, raw + 1, raw + 2}) {
                    if (argc > 1 && argv != raw) continue;
                    host().send_atoms(box, 0, m.name, argc, argv);
                    c.violations("\"" + m.name + "\" with raw atoms, count " + str(argc));
                }
        free_and_balance(c, box, "\"" + k.name() + "\" after its messages");
    }
}

bool same_values(const zhost::Result<std::vector<Value>> &a, const zhost::Result<std::vector<Value>> &b) {
    if (!a || !b) return !a && !b;
    return zcheck::same(*a, *b);
}

// The small arguments a message with these type codes is sent with in
// ordinary use: none, a number from 0 to 7, or a list of one or two.
std::vector<Value> ordinary_arguments(const std::vector<int> &codes, zcheck::Source &src) {
    const bool one = codes.size() == 1;
    if (one && codes[0] == ZELVO_TYPE_LONG) return {atom_long(int64_t(src.below(8)))};
    if (one && codes[0] == ZELVO_TYPE_FLOAT) return {atom_float(double(src.below(16)) / 2)};
    if (one && codes[0] == ZELVO_TYPE_GIMME) {
        std::vector<Value> out = {atom_long(int64_t(src.below(8)))};
        if (src.coin()) out.push_back(atom_long(int64_t(src.below(8))));
        return out;
    }
    return {};
}

// State round trips: a box saved and reopened has equal attributes and
// saves the same again, from its defaults and after it was changed as a
// patch changes it: attributes set through their setters (to small values
// and boundary values) and messages sent, in a random order. A box changed
// only through messages is what finds a setter that does not keep what it
// is given: the saved value comes back through that setter alone.
void check_state(Ctx &c) {
    if (!c.start()) return;
    for (auto &k : classes_with(c)) {
        std::vector<const zhost::MethodInfo *> messages;
        for (auto &m : k.info->methods)
            if (!(m.codes.size() == 1 && m.codes[0] == ZELVO_TYPE_DIRECT)) messages.push_back(&m);
        std::vector<const zhost::AttrInfo *> attrs;
        for (auto &a : k.info->attrs)
            if (!a.host_owned) attrs.push_back(&a);
        for (int round = 0; round < 60 && !c.enough(); ++round) {
            zhost::Box box = make_default(c, k);
            if (!box) return;
            std::string history = "from the default dictionary";
            const uint64_t changes = round == 0 ? 0 : 1 + c.rng.below(6);
            for (uint64_t i = 0; i < changes; ++i) {
                // Every third round by messages alone.
                const bool by_message = !messages.empty() && (round % 3 == 0 || attrs.empty() || c.rng.coin());
                if (by_message) {
                    const auto &m = *messages[c.rng.below(messages.size())];
                    const auto args = ordinary_arguments(m.codes, c.rng);
                    host().send(box, 0, m.name, args);
                    history += ", then \"" + m.name + "\" " + zcheck::show(args);
                } else if (!attrs.empty()) {
                    const auto &a = *attrs[c.rng.below(attrs.size())];
                    std::vector<Value> values;
                    if (c.rng.coin()) {
                        const auto all = boundary_values(a);
                        values = all[c.rng.below(all.size())];
                    } else {
                        values.assign(size_t(std::max<int64_t>(a.size, 1)), atom_long(int64_t(c.rng.below(8))));
                    }
                    host().attr_set(box, a.name, values);
                    history += ", then " + setting(a.name, values);
                }
            }
            c.violations("changing the box (" + history + ")");
            const zhost::Dict saved = host().box_save(box).value;
            const std::string json = zhost::dict_to_json(saved);
            if (zcheck::json_safe(saved)) {
                std::string error;
                const auto back = zhost::saved_state_from_json(json, &error);
                c.expect(back && zcheck::same(*back, saved),
                         "saved state " + json + " does not survive JSON: " + error);
            }
            zhost::Box again = host().box_new(k.name(), saved).value;
            if (!c.expect(bool(again), "no box reopened from " + json + " (" + history + ")")) {
                host().box_free(box);
                continue;
            }
            for (auto &a : k.info->attrs) {
                const auto was = host().attr_get(box, a.name), now = host().attr_get(again, a.name);
                c.expect(same_values(was, now), "attribute \"" + a.name + "\" was " +
                                                    (was ? zcheck::show(*was) : "unreadable") + ", reopened from " +
                                                    json + " it is " + (now ? zcheck::show(*now) : "unreadable") +
                                                    " (" + history + ")");
            }
            const zhost::Dict resaved = host().box_save(again).value;
            c.expect(zcheck::same(resaved, saved),
                     "reopened from " + json + ", the box saves " + zhost::dict_to_json(resaved));
            host().box_free(box);
            host().box_free(again);
            c.violations("saving and reopening (" + history + ")");
            c.memory_back("after saving and reopening (" + history + ")");
        }
    }
}

// Whether a traced drawing call carries a number that is not finite.
bool draws_non_finite(const std::string &line) {
    if (line.rfind("jgraphics_", 0) != 0) return false;
    for (size_t i = line.find('('); i != std::string::npos && i < line.size(); ++i) {
        const char ch = line[i];
        if (ch != '(' && ch != ' ' && ch != '[') continue;
        size_t j = i + 1;
        if (j < line.size() && line[j] == '-') ++j;
        if (line.compare(j, 3, "nan") == 0 || line.compare(j, 3, "inf") == 0) return true;
    }
    return false;
}

// Paints once in the view and reports an allocation or a non-finite number
// drawn; `finite` says whether the view's size is finite, so that only
// finite numbers may be drawn.
void paint_once(Ctx &c, zhost::Box box, t_patcherview *view, bool finite, const std::string &what) {
    host().trace_clear();
    const auto before = host().counters();
    const auto blocks = host().memory_total();
    host().paint(box, view);
    const auto after = host().counters();
    const auto lines = host().trace_take();
    c.expect(after.allocations == before.allocations && host().memory_total().blocks == blocks.blocks,
             what + ": paint allocated " + str(int64_t(after.allocations - before.allocations)) + " times");
    if (finite)
        for (auto &line : lines)
            if (!c.expect(!draws_non_finite(line), what + ": paint drew " + line)) break;
    c.violations(what);
}

// Paint in views of extreme sizes, two views at once: paint allocates
// nothing and draws only finite numbers where the view is finite.
void check_paint(Ctx &c) {
    if (!c.start()) return;
    const bool tracing = host().trace_enabled();
    host().trace_enable(true);
    for (auto &k : classes_with(c, "paint")) {
        // The box's own size first, then the extremes.
        const t_rect sizes[] = {
            k.view(),
            {0, 0, 0, 0},
            {0, 0, 1, 1},
            {0, 0, 10000, 10},
            {0, 0, 10, 10000},
            {0, 0, 1e-300, 1e-300},
            {0, 0, 1e9, 1e9},
            {5, 5, 0.5, 3e5},
            {0, 0, -5, -5},
            {1e300, -1e300, 60, 40},
            {0, 0, kNaN, kNaN},
            {0, 0, kInf, kInf},
            {0, 0, 1e300, 1e300},
        };
        zhost::Box box = make_default(c, k);
        if (!box) break;
        t_patcherview *views[2] = {host().view_new(), host().view_new()};
        for (size_t i = 0; i < std::size(sizes) && !c.enough(); ++i) {
            const t_rect &a = sizes[i], &b = sizes[(i + 5) % std::size(sizes)];
            host().view_place(views[0], box, a);
            host().view_place(views[1], box, b);
            for (int v = 0; v < 2; ++v) {
                const t_rect &r = v ? b : a;
                const bool finite = std::isfinite(r.width) && std::isfinite(r.height) && std::fabs(r.width) < 1e100 &&
                                    std::fabs(r.height) < 1e100;
                paint_once(c, box, views[v], finite,
                           "\"" + k.name() + "\" in a view of " + zcheck::show(r.width) + " x " +
                               zcheck::show(r.height));
            }
            // After a message without arguments, if it takes one.
            host().view_place(views[0], box, sizes[0]);
            for (auto &m : k.info->methods)
                if (m.codes.empty() && m.name != "preset") {
                    host().send(box, 0, m.name, {});
                    paint_once(c, box, views[0], true,
                               "\"" + k.name() + "\" after \"" + m.name + "\", in a view of its own size");
                    break;
                }
        }
        host().view_free(views[0]);
        host().view_free(views[1]);
        free_and_balance(c, box, "\"" + k.name() + "\" after painting");
    }
    host().trace_enable(tracing);
}

// Mouse events outside the box and at NaN points, with every modifier; the
// box then still paints.
void check_mouse(Ctx &c) {
    if (!c.start()) return;
    std::vector<Class> ks;
    for (auto &k : classes())
        if (k.has("mousedown") || k.has("mousemove") || k.has("mouseleave")) ks.push_back(k);
    if (ks.empty()) c.skipped = "no class of the module takes mouse events";
    for (auto &k : ks) {
        zhost::Box box = make_default(c, k);
        if (!box) return;
        t_patcherview *view = host().view_new();
        const t_rect r = k.view();
        host().view_place(view, box, r);
        // Just outside each edge and corner, on the far corner, and points no
        // mouse can be at.
        const double w = r.width, h = r.height;
        const t_pt points[] = {{-1, -1},   {w + 1, h + 1}, {w / 2, -0.5}, {-0.5, h / 2}, {1e300, -1e300}, {kNaN, kNaN},
                               {kNaN, 16}, {10, kNaN},     {kInf, kInf},  {-kInf, 16},   {w, h},          {0, 0}};
        for (auto &pt : points)
            for (int32_t m : {0, 2, 3, 0x12, -1, INT32_MIN}) {
                const std::string what =
                    "at pt(" + zcheck::show(pt.x) + ", " + zcheck::show(pt.y) + ") with modifiers " + str(m);
                host().mouse_move(box, view, pt, m);
                c.violations("mouse move " + what);
                host().mouse_down(box, view, pt, m);
                c.violations("mouse down " + what);
                host().mouse_leave(box, view, pt, m);
                c.violations("mouse leave " + what);
            }
        if (k.has("paint")) {
            host().paint(box, view);
            c.violations("painting after the mouse events");
        }
        host().view_free(view);
        free_and_balance(c, box, "\"" + k.name() + "\" after the mouse events");
    }
}

// Assist at extreme kinds and indexes: the text must fit the host's
// buffer, and a guard behind it must stay untouched.
void check_assist(Ctx &c) {
    if (!c.start()) return;
    for (auto &k : classes_with(c, "assist")) {
        zhost::Box box = make_default(c, k);
        if (!box) return;
        const int32_t inlets = int32_t(host().inlet_count(box)), outlets = int32_t(host().outlet_count(box));
        for (int32_t kind : {INT32_MIN, -1, 0, 1, 2, 3, 255, INT32_MAX})
            for (int32_t index : {INT32_MIN, -1, 0, 1, inlets, outlets - 1, outlets, 63, 64, 65, INT32_MAX}) {
                const auto text = host().assist(box, kind, index).value;
                const std::string what = "assist kind " + str(kind) + ", index " + str(index);
                if (text)
                    c.expect(text->size() < kAssistBuffer, what + ": wrote " + str(int64_t(text->size()) + 1) +
                                                               " bytes into the " + str(int64_t(kAssistBuffer)) +
                                                               "-byte buffer");
                c.violations(what);
            }
        free_and_balance(c, box, "\"" + k.name() + "\" after assist");
    }
}

// One pass over what a box goes through: creation from the default
// dictionary, each attribute set to its default and to a small value,
// messages without arguments, the value, painting, freeing.
void exercise(const Class &k, t_patcherview *view) {
    zhost::Box box = host().box_new(k.name(), default_dict(k)).value;
    if (!box) return;
    host().view_place(view, box, k.view());
    for (auto &a : k.info->attrs) {
        if (a.host_owned) continue;
        for (auto &m : a.meta)
            if (m.key == "default") host().attr_set(box, a.name, parse_atoms(m.text));
        if (is_integer_type(a.type)) host().attr_set(box, a.name, {atom_long(5)});
    }
    for (auto &m : k.info->methods)
        if (m.codes.empty()) host().send(box, 0, m.name, {});
    host().value_get(box);
    host().value_set(box, {atom_long(1)});
    if (k.has("paint")) host().paint(box, view);
    host().box_free(box);
}

// Allocation failure at every allocation of one pass: no crash, no
// violation, no leak.
void check_allocation_failures(Ctx &c) {
    if (!c.start()) return;
    for (auto &k : classes_with(c)) {
        t_patcherview *view = host().view_new();
        const auto before = host().counters();
        exercise(k, view);
        const int64_t allocations = int64_t(host().counters().allocations - before.allocations);
        c.violations("one pass without failures");
        c.memory_back("one pass without failures");
        for (int64_t skip = 0; skip < allocations && !c.enough(); ++skip) {
            host().fail_allocations(1, skip);
            exercise(k, view);
            host().fail_allocations(0);
            const std::string what =
                "\"" + k.name() + "\" with allocation " + str(skip + 1) + " of " + str(allocations) + " failing";
            c.violations(what);
            c.memory_back(what);
        }
        host().view_free(view);
    }
}

// The boxes of the random operations, one view they sit in, and the last
// operations, which a failure reports.
struct RandomBoxes {
    std::vector<std::pair<zhost::Box, const Class *>> boxes;
    t_patcherview *view = host().view_new();
    std::vector<std::string> log;

    void note(std::string line) {
        log.push_back(std::move(line));
        if (log.size() > 16) log.erase(log.begin());
    }
    // A box of class k from the dictionary given, placed in the view.
    void make(const Class &k, const zhost::Dict &d) {
        if (zhost::Box box = host().box_new(k.name(), d).value) {
            host().view_place(view, box, k.view());
            boxes.push_back({box, &k});
        }
    }
    void free_at(size_t which) {
        host().box_free(boxes[which].first);
        boxes.erase(boxes.begin() + int64_t(which));
    }
    void operate(zcheck::Source &src, size_t which);
    void send_any_method(zcheck::Source &src, zhost::Box box, const Class &k, const std::string &name);
    void set_any_attribute(zcheck::Source &src, zhost::Box box, const Class &k, const std::string &name);
    void mouse(zcheck::Source &src, zhost::Box box, const Class &k, const std::string &name);
};

// A method of the class with boundary arguments, to any inlet or one past.
void RandomBoxes::send_any_method(zcheck::Source &src, zhost::Box box, const Class &k, const std::string &name) {
    const auto &methods = k.info->methods;
    if (methods.empty()) return;
    const auto &m = methods[src.below(methods.size())];
    if (m.codes.size() == 1 && m.codes[0] == ZELVO_TYPE_DIRECT) return;
    const auto all = boundary_arguments(m.codes);
    const auto &args = all[src.below(all.size())];
    const int64_t inlet = int64_t(src.below(uint64_t(host().inlet_count(box)) + 1));
    note("send(" + name + ", " + str(inlet) + ", \"" + m.name + "\", " + zcheck::show(args) + ")");
    host().send(box, inlet, m.name, args);
}

void RandomBoxes::set_any_attribute(zcheck::Source &src, zhost::Box box, const Class &k, const std::string &name) {
    const auto &attrs = k.info->attrs;
    if (attrs.empty()) return;
    const auto &a = attrs[src.below(attrs.size())];
    const auto all = boundary_values(a);
    const auto values = src.coin() ? all[src.below(all.size())] : std::vector<Value>{atom_long(int64_t(src.below(70)))};
    note("attr_set(" + name + ", \"" + a.name + "\", " + zcheck::show(values) + ")");
    host().attr_set(box, a.name, values);
}

void RandomBoxes::mouse(zcheck::Source &src, zhost::Box box, const Class &k, const std::string &name) {
    const t_rect r = k.view();
    const t_pt pt = src.any_point(r.width, r.height);
    const int32_t m = src.coin() ? zhost::select_flag : src.any_int32();
    note("mouse(" + name + ", pt(" + zcheck::show(pt.x) + ", " + zcheck::show(pt.y) + "), " + str(m) + ")");
    if (k.has("mousemove")) host().mouse_move(box, view, pt, m);
    if (k.has("mousedown") && src.coin()) host().mouse_down(box, view, pt, m);
    if (k.has("mouseleave") && src.coin()) host().mouse_leave(box, view, pt, m);
}

// One operation drawn from src on the box at `which`.
void RandomBoxes::operate(zcheck::Source &src, size_t which) {
    zhost::Box box = boxes[which].first;
    const Class &k = *boxes[which].second;
    const std::string name = host().handle_name(box);
    switch (src.below(9)) {
    case 0: return send_any_method(src, box, k, name);
    case 1: return set_any_attribute(src, box, k, name);
    case 2:
        if (!k.has("paint")) return;
        note("paint(" + name + ")");
        host().paint(box, view);
        return;
    case 3: return mouse(src, box, k, name);
    case 4: {
        const int32_t kind = int32_t(src.below(4)), index = src.coin() ? int32_t(src.below(66)) : src.any_int32();
        note("assist(" + name + ", " + str(kind) + ", " + str(index) + ")");
        host().assist(box, kind, index);
        return;
    }
    case 5:
        note("value_get and value_set(" + name + ")");
        host().value_get(box);
        host().value_set(box, src.any_values(3));
        return;
    case 6:
        if (src.coin()) {
            note("preset_store()");
            host().preset_store();
        } else {
            note("preset_recall(0)");
            host().preset_recall(0);
        }
        return;
    case 7: {
        note("save and reopen " + name);
        const zhost::Dict saved = host().box_save(box).value;
        free_at(which);
        return make(k, saved);
    }
    default: note("box_free(" + name + ")"); return free_at(which);
    }
}

// Random operations from the seed, on a few boxes of each class: messages
// by type codes, attributes, painting, the mouse, assist, the value,
// presets, saving and reopening; no violation after any, and the memory
// back when every box is gone.
void check_random_operations(Ctx &c) {
    if (!c.start()) return;
    const auto ks = classes_with(c);
    if (ks.empty()) return;
    RandomBoxes w;
    zcheck::Source &src = c.rng;
    for (int i = 0; i < 3000; ++i) {
        if (w.boxes.empty() || (w.boxes.size() < 4 && src.below(8) == 0)) {
            const Class &k = ks[src.below(ks.size())];
            w.note("box_new(\"" + k.name() + "\", default)");
            w.make(k, default_dict(k));
        } else {
            w.operate(src, src.below(w.boxes.size()));
        }
        const auto problems = zcheck::take_violations();
        if (!problems.empty()) {
            c.add(problems, "operation " + str(i));
            for (auto &line : w.log) c.failures.push_back("  after " + line);
            break;
        }
    }
    for (auto &b : w.boxes) host().box_free(b.first);
    host().view_free(w.view);
    c.violations("freeing the boxes left");
    c.memory_back("after the random operations");
}

} // namespace

const std::vector<Check> &checks_for_any_module() {
    static const std::vector<Check> list = {
        {"definition", "",
         "records hold their box header; attributes lie inside the record with bindable types; "
         "messages have valid type codes and routines",
         check_definition},
        {"create_free", "",
         "1000 boxes of each class created from its default dictionary and freed: memory "
         "balances",
         check_create_free},
        {"attributes", "",
         "each attribute takes boundary values by its type (INT64_MIN, -1, 0, 1, INT64_MAX; NaN, "
         "infinities, signed zeros; wrong atom types; empty and overlong lists; negative counts)",
         check_attributes},
        {"messages", "",
         "each message with boundary arguments by its type codes, to every inlet and beyond; raw "
         "atoms of odd tags and counts",
         check_messages},
        {"state", "",
         "boxes changed through their setters and messages, saved and reopened, have equal attributes "
         "and save the same again",
         check_state},
        {"paint", "", "paint in views of extreme sizes allocates nothing and draws only finite numbers", check_paint},
        {"mouse", "", "mouse events outside the box and at NaN points", check_mouse},
        {"assist", "",
         "assist at extreme kinds and indexes fits the 256-byte buffer; a guard behind it stays "
         "untouched",
         check_assist},
        {"allocation_failures", "", "every allocation of a box's life fails in turn: no crash, violation or leak",
         check_allocation_failures},
        {"random_operations", "", "3000 random operations on a few boxes of each class, from the seed",
         check_random_operations},
    };
    return list;
}

} // namespace zvalidate
