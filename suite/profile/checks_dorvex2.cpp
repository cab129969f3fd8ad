// checks_dorvex2.cpp: the dorvex2 profile, which runs when the module
// defines the class "dorvex2": routing at the selected outlet, the count
// within 2..64, the exact outcome of every control message, setter, resize,
// stored state, click and assist text, and the arm drawn to the selected
// contact. The model is in invariants.h.

#include "check.h"
#include "invariants.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace zvalidate {

namespace {

using zcheck::clamp_index;
using zcheck::host;
using zcheck::long_of;
using zhost::atom_float;
using zhost::atom_long;
using zhost::atom_sym;
using zhost::Value;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// The infinities reach the box as float messages, colour components, legacy arguments and mouse
// coordinates, where a plain cast to an integer would be undefined behaviour in C++. The expected
// values therefore come from int32_of and long_of, which saturate, and not from a cast of the
// double.
const double kInf = std::numeric_limits<double>::infinity();

// The context of a profile check: the check's own, with the sinks that
// probe the routing.
struct D2 : Ctx {
    // Shared by the rigs of one check: verify() hands it to each rig, which wires its new outlets
    // from it. in_profile builds a fresh D2 for every check, so no sink carries over from one
    // check to the next.
    zcheck::SinkPool sinks;

    // Whether the class is there; skips (recorded) when not.
    bool has_class() {
        // False means "skipped", not "failed": the reason goes into skipped and no failure is
        // added, so callers just return.
        if (host().find_class("dorvex2", "box")) return true;
        skipped = "the module defines no class \"dorvex2\"";
        return false;
    }
    // Hides Ctx::start and runs it first; the class is looked up only when that succeeded.
    // d2_random_operations is the exception: it lets World do the loading and calls has_class
    // itself.
    bool start() { return Ctx::start() && has_class(); }
    // Sets only "outputs", so the box is expected to open on outlet 0. A failed creation is
    // recorded here, but the returned box is then empty, and callers must test it before they use
    // it.
    zhost::Box make(int64_t outputs) {
        zhost::Dict d;
        d.set_long("outputs", outputs);
        const auto made = host().box_new("dorvex2", d);
        expect(made.ok(), "box_new with outputs " + std::to_string(outputs) + " made no box: " + made.status.reason);
        return made.value;
    }
    // Checks the rig, and the model when given; `what` names the operation.
    void verify(zcheck::Rig &rig, const std::string &what, int64_t outputs = -1, int64_t position = -1) {
        // The rig goes first because its probe sends data through the box; the violations are
        // collected afterwards, so those of the operation and those of the probe are both reported
        // under `what`.
        add(rig.verify(sinks), what);
        add(zcheck::take_violations(), what);
        // Both attributes are read back through the host and compared with the caller's model,
        // apart from the rig's own checks. An unreadable one prints as "?" and fails when a value
        // was expected.
        const auto n = zcheck::attr_long(rig.box, "outputs"), k = zcheck::attr_long(rig.box, "int");
        // A negative expectation means none was given, which is why the defaults are -1: 0 is a
        // valid int and could not serve as the marker. Without a model only the invariants are
        // checked.
        if (outputs >= 0)
            expect(n && *n == outputs,
                   what + ": outputs " + (n ? std::to_string(*n) : "?") + ", expected " + std::to_string(outputs));
        if (position >= 0)
            expect(k && *k == position,
                   what + ": int " + (k ? std::to_string(*k) : "?") + ", expected " + std::to_string(position));
    }
};

// An unreadable attribute becomes -1, which no valid int or count can equal, so the comparisons
// below fail on it instead of passing by accident.
int64_t int_of(zhost::Box box) { return zcheck::attr_long(box, "int").value_or(-1); }
int64_t outputs_of(zhost::Box box) { return zcheck::attr_long(box, "outputs").value_or(-1); }

// Values on both sides of each edge: the last outlet of a five-outlet box (4, 5), the largest
// count (63, 64, 65) and the 32-bit range. The ones beyond 32 bits tell a cast from a clamp: (1 <<
// 32) + 3 keeps only its low 32 bits as an index and selects outlet 3, but as a count it is simply
// too large.
const int64_t kLongs[] = {0,
                          1,
                          -1,
                          2,
                          4,
                          5,
                          63,
                          64,
                          65,
                          -5,
                          INT32_MAX,
                          INT32_MIN,
                          int64_t{INT32_MAX} + 1,
                          int64_t{INT32_MIN} - 1,
                          int64_t{1} << 32,
                          (int64_t{1} << 32) + 3,
                          INT64_MAX,
                          INT64_MIN};
// Covers truncation toward zero (1.99 gives 1, -1.5 gives -1), both signs of zero, NaN and
// infinity, and doubles just inside and outside the 32-bit range, where 2147483647.0 still fits
// and 2147483648.0 has to saturate.
const double kDoubles[] = {0.0,
                           -0.0,
                           kNaN,
                           -kNaN,
                           kInf,
                           -kInf,
                           0.5,
                           -0.5,
                           1.99,
                           -1.5,
                           2.0,
                           2.9,
                           4.0,
                           1e300,
                           -1e300,
                           2147483647.0,
                           2147483648.0,
                           -2147483649.0,
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::max()};

// The class registers the messages and attributes of dorvex2, in order.
void d2_load(D2 &c) {
    if (!c.start()) return;
    const zhost::ClassInfo *cls = host().find_class("dorvex2", "box");
    if (!c.expect(cls != nullptr, "no class \"dorvex2\" in the \"box\" name space")) return;
    // Tests the one bit and not the whole word, so a class that carries further flags still
    // passes.
    c.expect((cls->flags & ZELVO_CLASS_FLAG_DICTIONARY_ARG) != 0, "class flags " + str(cls->flags) + " lack 4");
    // Names and type codes are compared position by position, so the table must keep the order of
    // registration. A message inserted in the middle shows up as a mismatch at every later
    // position too.
    const std::pair<const char *, std::vector<int>> methods[] = {
        {"bang", {}},        {"int", {1}},    {"float", {2}},   {"mousedown", {9}}, {"mousemove", {9}},
        {"mouseleave", {9}}, {"paint", {9}},  {"preset", {}},   {"assist", {9}},    {"getvalueof", {9}},
        {"setvalueof", {9}}, {"notify", {9}}, {"stdargs", {9}},
    };
    // The count needs its own check because the loop below stops at the shorter of the two lists:
    // a missing or an extra method would otherwise go unnoticed.
    c.expect(cls->methods.size() == 13, "the class has " + str(int64_t(cls->methods.size())) + " methods, not 13");
    for (size_t i = 0; i < cls->methods.size() && i < 13; ++i)
        c.expect(cls->methods[i].name == methods[i].first && cls->methods[i].codes == methods[i].second,
                 "method " + str(int64_t(i)) + " is \"" + cls->methods[i].name + "\", expected \"" + methods[i].first +
                     "\" with its codes");
    const std::tuple<const char *, const char *, int64_t> attrs[] = {
        {"int", "atom_long", 1}, {"outputs", "atom_long", 1},   {"bgcolor", "float64", 4},
        {"color", "float64", 4}, {"switchcolor", "float64", 4},
    };
    // Attributes are looked up by name, so neither their order nor additional ones matter here.
    // The result of expect guards the second test, which would otherwise dereference a null
    // pointer for a missing attribute.
    for (auto &[name, type, size] : attrs) {
        const zhost::AttrInfo *found = nullptr;
        for (auto &a : cls->attrs)
            if (a.name == name) found = &a;
        if (c.expect(found != nullptr, std::string("no attribute \"") + name + "\""))
            c.expect(found->type == type && found->size == size && found->setter != nullptr,
                     std::string("attribute \"") + name + "\" is " + found->type + " x" + str(found->size));
    }
    c.add(zcheck::take_violations(), "definition");
}

// 10,000 boxes made and freed, of every size; memory back to zero.
void d2_create_free(D2 &c) {
    if (!c.start()) return;
    for (int i = 0; i < 10000; ++i) {
        zhost::Dict d;
        // Half of the counts lie between -2 and 67, just around the limits 2 and 64, where a clamp
        // that is off by one shows; the other half may be any 64-bit value.
        const int64_t outputs = c.rng.coin() ? int64_t(c.rng.below(70)) - 2 : c.rng.any_long();
        d.set_long("outputs", outputs);
        // The position is stored in only about half of the boxes, so creation with and without it
        // is covered. Its exact value is not compared here; d2_state_round_trips does that.
        if (c.rng.coin()) d.set_long("int", c.rng.any_long());
        zhost::Box box = host().box_new("dorvex2", d).value;
        if (!c.expect(bool(box), "cycle " + str(i) + ": no box for outputs " + str(outputs))) break;
        // The full check runs on 20 of the 10,000 boxes and without sinks, so it does not probe
        // the routing; the comparison of outputs below is cheap enough for every cycle.
        if (i % 500 == 0) c.add(zcheck::check_box(box, nullptr), "cycle " + str(i));
        c.expect(outputs_of(box) == zcheck::clamp_outputs(outputs),
                 "cycle " + str(i) + ": outputs " + str(outputs_of(box)) + " from stored " + str(outputs));
        host().box_free(box);
        // Looked at after the free, so one test covers creation, reading and freeing. The loop
        // stops at the first cycle with violations, which keeps the cycle number in the report
        // meaningful.
        if (!host().violations().empty()) {
            c.add(zcheck::take_violations(), "cycle " + str(i));
            break;
        }
        if (c.failures.size() > 10) break;
    }
    // Creation arguments without a dictionary make no box and take nothing.
    const std::vector<Value> no_dict[] = {{}, {atom_long(3)}, {atom_sym("outputs"), atom_long(4)}};
    for (auto &args : no_dict) {
        zhost::Box box = host().box_new_args("dorvex2", args).value;
        c.expect(!box, "creation arguments " + zcheck::show(args) + " without a dictionary made a box");
        // A box made against expectation is still freed; otherwise the memory check below would
        // report the same failure a second time as a leak.
        if (box) host().box_free(box);
    }
    c.memory_back("after 10000 cycles");
    c.expect(host().boxes().empty(), str(int64_t(host().boxes().size())) + " boxes left after the cycles");
    c.add(zcheck::take_violations(), "");
}

// Every control message at its boundaries, and messages the class never
// takes, with routing verified after each.
void d2_messages(D2 &c) {
    if (!c.start()) return;
    // With five outlets the entries 4 and 5 of kLongs fall on the last index and the first one
    // past it.
    zcheck::Rig rig{c.make(5)};
    if (!rig.box) return;
    c.verify(rig, "created", 5, 0);
    for (int64_t v : kLongs) {
        host().send_long(rig.box, 0, v);
        // The expectation keeps the low 32 bits of the integer, while the float loop below
        // saturates. So the integer 2147483648 acts as -2147483648, but the float 2147483648.0
        // acts as 2147483647, at the opposite end of the outlets.
        c.verify(rig, "int " + str(v), 5, clamp_index(static_cast<int32_t>(v), 5));
    }
    for (double f : kDoubles) {
        host().send_float(rig.box, 0, f);
        c.verify(rig, "float " + zcheck::show(f), 5, clamp_index(zcheck::int32_of(f), 5));
    }
    // Starting from 3, the three bangs cover a plain step to the last outlet (4), the wrap from
    // there to 0, and a step after the wrap (1).
    host().send_long(rig.box, 0, 3);
    for (int64_t want : {4, 0, 1}) {
        host().send_bang(rig.box, 0);
        c.verify(rig, "bang", 5, want);
    }
    // Messages with the wrong atoms or none, to every inlet there is and
    // is not: nothing may break, and the data inlet passes them all on.
    const std::vector<Value> lists[] = {
        {},
        {atom_sym("x")},
        {atom_float(kNaN)},
        {atom_long(INT64_MIN), atom_float(-0.0)},
        {atom_sym(""), atom_sym(""), atom_sym("")},
    };
    const char *selectors[] = {"int",    "float",      "bang",       "list",    "set",    "mousedown", "paint",
                               "assist", "getvalueof", "setvalueof", "stdargs", "notify", "outputs",   ""};
    for (int64_t inlet : {int64_t{0}, int64_t{2}, int64_t{-1}, INT64_MAX, INT64_MIN})
        for (const char *sel : selectors)
            for (auto &args : lists) {
                host().send(rig.box, inlet, sel, args);
                // No expected count or int is passed: some of these messages may legitimately move
                // the selection, and only the invariants (range, aim, routing) are judged. The
                // same holds for the raw atoms below.
                c.verify(rig, std::string("\"") + sel + "\" " + zcheck::show(args) + " to inlet " + str(inlet));
                // There are 350 combinations, and one broken handler could fail most of them; the
                // check gives up after 20 failures to keep the report readable.
                if (c.failures.size() > 20) return;
            }
    // Raw atoms: object atoms, tags no atom has, null lists, negative counts.
    t_atom raw[3];
    // The object atom points to a real outlet of the box, so its pointer is valid and only its
    // type is unexpected. The next atom carries a type tag that no atom has, and the third a
    // symbol whose pointer is null.
    raw[0].type = ZELVO_TYPE_OBJ;
    raw[0].w.o = host().outlet_at(rig.box, 0);
    raw[1].type = 77;
    raw[1].w.l = 1;
    raw[2].type = ZELVO_TYPE_SYM;
    raw[2].w.s = nullptr;
    for (const char *sel : {"int", "float", "list", "bang", "setvalueof", "mousedown"})
        for (int32_t argc : {0, 1, 3, -1, INT32_MIN})
            for (t_atom *argv : {raw, raw + 1, raw + 2, static_cast<t_atom *>(nullptr)}) {
                // Count 3 is used only with the start of the array: from raw + 1 or raw + 2 it
                // would run past the three atoms, and with null it would promise atoms that do not
                // exist. The negative counts are still tried with all four pointers.
                if (argc > 1 && argv != raw) continue;
                host().send_atoms(rig.box, 0, sel, argc, argv);
                c.verify(rig, std::string("raw \"") + sel + "\" with count " + str(argc));
            }
}

// The int, the value and outputs set to every boundary value, then every
// attribute set with no atoms. n and k follow the model.
void setters_at_boundaries(D2 &c, zcheck::Rig &rig, int64_t &n, int64_t &k) {
    auto values_for = [](int64_t v, double f) {
        // Five shapes for each value: an integer, a float, a symbol that looks like a number
        // (long_of gives 0 for it, not 7), two atoms of which only the first counts, and an empty
        // list, which must leave the box as it was.
        return std::vector<std::vector<Value>>{
            {atom_long(v)}, {atom_float(f)}, {atom_sym("7")}, {atom_long(v), atom_long(1)}, {}};
    };
    for (size_t i = 0; i < std::size(kLongs); ++i)
        for (auto &values : values_for(kLongs[i], kDoubles[i % std::size(kDoubles)])) {
            host().attr_set(rig.box, "int", values);
            // The atom goes through 64 bits first and then loses its upper half, unlike in a float
            // message. 2147483648.0 set here becomes -2147483648 and selects outlet 0, while the
            // same float sent as a message saturates to 2147483647 and selects the last one.
            if (!values.empty()) k = clamp_index(static_cast<int32_t>(long_of(values[0])), n);
            c.verify(rig, "int set to " + zcheck::show(values), n, k);
            // The value exchange has to follow the same rule as the "int" attribute, so the model
            // repeats the formula, and value_get must then return exactly one atom holding k.
            host().value_set(rig.box, values);
            if (!values.empty()) k = clamp_index(static_cast<int32_t>(long_of(values[0])), n);
            c.verify(rig, "value set to " + zcheck::show(values), n, k);
            const auto got = host().value_get(rig.box);
            c.expect(got && *got == std::vector<Value>{atom_long(k)},
                     "value_get gave " + (got ? zcheck::show(*got) : "nothing") + " with int " + str(k));
            host().attr_set(rig.box, "outputs", values);
            if (!values.empty()) {
                // The count is clamped from the full 64-bit value, with no cast to 32 bits: (1 <<
                // 32) + 3 gives 64 outlets here, although as an int it selects outlet 3.
                n = zcheck::clamp_outputs(long_of(values[0]));
                // Only a shrink below the selection moves it, to the new last outlet: int 7 with
                // outputs set to 5 becomes 4. Growing leaves it alone.
                k = std::min(k, n - 1);
            }
            c.verify(rig, "outputs set to " + zcheck::show(values), n, k);
        }
    for (const char *attr : {"int", "outputs", "bgcolor", "color", "switchcolor"}) {
        // Three ways to say "no atoms": count 0 with null, count 0 with a real atom behind it, and
        // count 1 with null. The atom holds 3 while the loop above ends with two outlets, so an
        // outputs setter that ignored the count would show up as outputs 3.
        host().attr_set_atoms(rig.box, attr, 0, nullptr);
        t_atom one;
        one.type = ZELVO_TYPE_LONG;
        one.w.l = 3;
        host().attr_set_atoms(rig.box, attr, 0, &one);
        host().attr_set_atoms(rig.box, attr, 1, nullptr);
        c.verify(rig, std::string(attr) + " set with no atoms", n, k);
    }
    c.expect(!host().attr_set(rig.box, "no_such_attribute", {atom_long(1)}), "an unknown attribute took a value");
}

// Colours: any number of atoms of any kind, NaN and infinities.
void colours_of_any_kind(D2 &c, zcheck::Rig &rig, int64_t n, int64_t k) {
    // Neither the count nor the selection depends on a colour, so n and k are taken by value and
    // must be the same after every set. The colours themselves are not read back here.
    const std::vector<Value> colours[] = {
        {},
        {atom_float(0.5)},
        {atom_float(kNaN), atom_float(kInf), atom_float(-kInf), atom_float(-0.0)},
        {atom_long(INT64_MAX), atom_long(INT64_MIN), atom_long(0), atom_long(1)},
        {atom_sym("red"), atom_sym(""), atom_sym("g"), atom_sym("b")},
        {atom_float(1), atom_float(1), atom_float(1), atom_float(1), atom_float(1), atom_float(1)},
    };
    for (const char *attr : {"bgcolor", "color", "switchcolor"})
        for (auto &values : colours) {
            host().attr_set(rig.box, attr, values);
            c.verify(rig, std::string(attr) + " set to " + zcheck::show(values), n, k);
        }
}

// Raw value exchange: null out-pointers, the caller's array, null lists.
void raw_value_exchange(D2 &c, zcheck::Rig &rig, int64_t n, int64_t k) {
    int32_t count = 0;
    t_atom *argv = nullptr;
    // With one out-pointer null, the call must still return 0 and leave the other one untouched:
    // argv stays null here, and count stays 0 in the next call.
    c.expect(host().call_getvalueof(rig.box, nullptr, &argv).result == 0 && argv == nullptr,
             "getvalueof with a null count wrote or failed");
    c.expect(host().call_getvalueof(rig.box, &count, nullptr).result == 0 && count == 0,
             "getvalueof with a null array pointer wrote or failed");
    t_atom mine[3];
    // The 9.5 fill is a marker: any atom the call writes beyond the first one loses it, which the
    // comparison below detects.
    for (auto &a : mine) {
        a.type = ZELVO_TYPE_FLOAT;
        a.w.f = 9.5;
    }
    count = 3;
    argv = mine;
    // Given an array with room for three atoms, the box must fill that array and lower count from
    // 3 to 1. An argv that no longer equals mine would mean it handed out a different block.
    const int64_t r = host().call_getvalueof(rig.box, &count, &argv).result;
    c.expect(r == 0 && count == 1 && argv == mine && mine[0].type == ZELVO_TYPE_LONG && mine[0].w.l == k &&
                 mine[1].w.f == 9.5 && mine[2].w.f == 9.5,
             "getvalueof on the caller's 3 atoms gave count " + str(count) + " and first atom " + str(mine[0].w.l));
    // Count 1 with a null list matters most: a handler that tests only the count would read
    // through the null pointer. In all four cases the call returns 0 and int stays at k.
    for (int32_t argc : {0, 1, -1, INT32_MIN}) {
        c.expect(host().call_setvalueof(rig.box, argc, nullptr).result == 0, "setvalueof with null atoms failed");
        c.verify(rig, "setvalueof with count " + str(argc) + " and no atoms", n, k);
    }
}

// Legacy arguments: the rectangle, then the position; anything else.
void legacy_arguments(D2 &c) {
    const std::vector<Value> legacy[] = {
        {},
        {atom_long(10), atom_long(20), atom_long(39)},
        {atom_long(10), atom_long(20), atom_long(39), atom_long(32)},
        {atom_long(10), atom_long(20), atom_long(39), atom_long(32), atom_long(5)},
        {atom_float(kNaN), atom_float(kInf), atom_float(-1), atom_float(1e300), atom_float(1e300), atom_long(9)},
        {atom_sym("a"), atom_sym("b"), atom_sym("c"), atom_sym("d"), atom_sym("e")},
        {atom_long(0), atom_long(0), atom_long(0), atom_long(0), atom_long(INT64_MIN), atom_long(1)},
    };
    for (auto &args : legacy) {
        zhost::Dict made;
        zhost::Box box = host().box_new_legacy("dorvex2", args, &made).value;
        if (!c.expect(bool(box), "legacy arguments " + zcheck::show(args) + " made no box")) continue;
        zcheck::Rig other{box};
        // A legacy box is expected to have two outlets, so the fifth argument is clamped against
        // 2: 5 selects outlet 1, and the symbol "e" counts as 0. With fewer than five arguments
        // the position stays 0.
        const int64_t pos = args.size() >= 5 ? clamp_index(static_cast<int32_t>(long_of(args[4])), 2) : 0;
        c.verify(other, "legacy arguments " + zcheck::show(args), 2, pos);
        const auto *rect = made.get("patching_rect");
        // Only with four or more arguments is there a whole rectangle to compare, and it must be
        // stored atom for atom, even when it holds symbols or NaN.
        if (args.size() >= 4)
            c.expect(rect && zcheck::same(*rect, std::vector<Value>(args.begin(), args.begin() + 4)),
                     "legacy arguments " + zcheck::show(args) + " gave patching_rect " +
                         (rect ? zcheck::show(*rect) : "none"));
        c.expect(made.get("outputs") == nullptr, "legacy arguments wrote \"outputs\"");
        host().box_free(box);
    }
}

// Typed-in arguments with every kind of count, into a dictionary or none.
void stdargs_counts(D2 &c) {
    for (int32_t argc : {-1, INT32_MIN, 0, 3, 4, 5}) {
        // The list has five atoms whatever count is claimed, so the largest count tried, 5, still
        // matches real atoms.
        const std::vector<Value> args(5, atom_long(7));
        for (bool null_dict : {false, true}) {
            const auto made = host().call_stdargs("dorvex2", args, argc, null_dict);
            const int64_t res = made.status.result;
            const zhost::Dict &out = made.value;
            // Nothing is stored without a dictionary or with a count of 3 or less, the negative
            // ones included; 4 gives one entry, the rectangle; 5 gives two, the rectangle and the
            // position.
            const size_t want = null_dict || argc <= 3 ? 0 : argc == 4 ? 1 : 2;
            c.expect(res == 0 && out.entries.size() == want, "stdargs with count " + str(argc) +
                                                                 (null_dict ? " and no dictionary" : "") + " gave " +
                                                                 str(res) + " and " + zhost::dict_to_json(out));
        }
    }
}

// Setters, the value exchange and legacy arguments at their boundaries.
void d2_setters(D2 &c) {
    if (!c.start()) return;
    zcheck::Rig rig{c.make(4)};
    if (!rig.box) return;
    int64_t n = 4, k = 0;
    c.verify(rig, "created", n, k);
    // Takes n and k by reference and leaves them at the state the box ends in. The next two calls
    // compare against those values, so it has to run before them.
    setters_at_boundaries(c, rig, n, k);
    colours_of_any_kind(c, rig, n, k);
    raw_value_exchange(c, rig, n, k);
    legacy_arguments(c);
    stdargs_counts(c);
    c.add(zcheck::take_violations(), "");
}

// A storm of resizes to random sizes, with routing, handles and cords
// verified after each.
void d2_resize_storm(D2 &c) {
    if (!c.start()) return;
    zcheck::Rig rig{c.make(2)};
    if (!rig.box) return;
    int64_t n = 2, k = 0;
    c.verify(rig, "created", n, k);
    for (int i = 0; i < 3000 && c.failures.size() < 10; ++i) {
        // Three resizes in four ask for -3 to 66, around the limits; the rest may be any 64-bit
        // value.
        const int64_t v = c.rng.below(4) ? int64_t(c.rng.below(70)) - 3 : c.rng.any_long();
        host().attr_set(rig.box, "outputs", {atom_long(v)});
        n = zcheck::clamp_outputs(v);
        k = std::min(k, n - 1);
        c.verify(rig, "resize " + str(i) + " to " + str(v), n, k);
        // Resizes alone can only lower k, and after the first shrink to 2 it would stay at 0 or 1
        // for good. Selecting again in about a third of the rounds keeps shrinks meeting a high
        // selection.
        if (c.rng.below(3) == 0) {
            // Runs from -1 to n, one step past either end. The result is verified after the next
            // resize, through k = min(k, n - 1).
            const int64_t sel = int64_t(c.rng.below(uint64_t(n) + 2)) - 1;
            host().send_long(rig.box, 0, sel);
            k = clamp_index(static_cast<int32_t>(sel), n);
        }
    }
    // Both figures are taken right before the free, so the drop in the total can be compared with
    // what the box itself held, independent of what else is still allocated.
    const auto before = host().memory_total();
    const auto held = host().memory_of(rig.box);
    host().box_free(rig.box);
    const auto after = host().memory_total();
    c.expect(after.blocks == before.blocks - held.blocks,
             "freeing gave back " + str(before.blocks - after.blocks) + " blocks, it held " + str(held.blocks));
    c.memory_back("after the storm");
    c.add(zcheck::take_violations(), "free");
}

// Save and reopen, presets, the value, legacy arguments: the position comes
// back every way it leaves.
void d2_state_round_trips(D2 &c) {
    if (!c.start()) return;
    for (int i = 0; i < 300 && c.failures.size() < 10; ++i) {
        zhost::Dict d;
        const int64_t outputs = c.rng.coin() ? int64_t(c.rng.below(66)) : c.rng.any_long();
        const int64_t position = c.rng.coin() ? int64_t(c.rng.below(66)) : c.rng.any_long();
        d.set_long("outputs", outputs);
        d.set_long("int", position);
        // any_double can yield values that JSON cannot express, and -0.0 tests whether the sign of
        // zero survives being saved.
        if (c.rng.coin())
            d.set("color", {atom_float(c.rng.any_double()), atom_float(0.25), atom_float(1), atom_float(-0.0)});
        zhost::Box box = host().box_new("dorvex2", d).value;
        if (!c.expect(bool(box), "no box from " + zhost::dict_to_json(d))) continue;
        const int64_t n = zcheck::clamp_outputs(outputs), k = clamp_index(static_cast<int32_t>(position), n);
        zcheck::Rig rig{box};
        c.verify(rig, "opened from " + zhost::dict_to_json(d), n, k);
        const zhost::Dict saved = host().box_save(box).value;
        const std::string json = zhost::dict_to_json(saved);
        const auto parsed = zhost::saved_state_from_json(json);
        // Reads as "if the state can be written as JSON, it must come back the same"; a state that
        // cannot is excused from this comparison but still reopened below.
        c.expect(!zcheck::json_safe(saved) || (parsed && zcheck::same(*parsed, saved)),
                 "saved state " + json + " does not come back from JSON");
        host().box_free(box);
        // Reopened from the saved dictionary and not from the parsed text, so a problem in the
        // JSON step cannot hide or cause one in the box.
        zhost::Box again = host().box_new("dorvex2", saved).value;
        if (!c.expect(bool(again), "no box reopened from " + json)) continue;
        zcheck::Rig rig2{again};
        c.verify(rig2, "reopened from " + json, n, k);
        // Saving what was just reopened must reproduce the same state; a value that changes a
        // little with every save and reopen would be caught here.
        c.expect(zcheck::same(host().box_save(again).value, saved),
                 "reopened from " + json + ", saved " + zhost::dict_to_json(host().box_save(again).value));
        host().box_free(again);
    }
    // Presets: store, change, recall; recalling what was never stored.
    zhost::Box boxes[3] = {c.make(3), c.make(5), c.make(64)};
    if (!boxes[0] || !boxes[1] || !boxes[2]) return;
    // The last outlet of each box, so a recall that confuses the boxes or clamps against the wrong
    // count gives a different number.
    const int64_t first[3] = {2, 4, 63};
    for (int i = 0; i < 3; ++i) host().send_long(boxes[i], 0, first[i]);
    const int64_t stored = host().preset_store()->index;
    // 1 is none of the stored positions, so each box has to be changed by the recall in order to
    // pass.
    for (zhost::Box b : boxes) host().send_long(b, 0, 1);
    c.expect(host().preset_recall(stored).ok(), "preset " + str(stored) + " was not recalled");
    for (int i = 0; i < 3; ++i)
        c.expect(int_of(boxes[i]) == first[i],
                 "after recall box " + str(i) + " has int " + str(int_of(boxes[i])) + ", stored " + str(first[i]));
    for (int64_t index : {int64_t{-1}, stored + 1000, INT64_MAX, INT64_MIN}) {
        host().preset_recall(index);
        for (int i = 0; i < 3; ++i)
            c.expect(int_of(boxes[i]) == first[i], "recalling preset " + str(index) + " changed box " + str(i));
    }
    // A preset holding a box that has since gone.
    host().box_free(boxes[1]);
    // Moves the box away from its stored 2, so that finding 2 afterwards proves the recall still
    // reached it although another box of the preset is gone.
    host().send_long(boxes[0], 0, 0);
    host().preset_recall(stored);
    c.expect(int_of(boxes[0]) == 2, "recall after a box went gave int " + str(int_of(boxes[0])));
    // A preset recalled after the number of outlets shrank is clamped.
    host().attr_set(boxes[2], "outputs", {atom_long(10)});
    host().preset_recall(stored);
    c.expect(int_of(boxes[2]) == 9, "recall of 63 into 10 outlets gave int " + str(int_of(boxes[2])));
    // These rigs are new, so their first verify wires every outlet and probes the routing as the
    // recalls have left it.
    zcheck::Rig a{boxes[0]}, b{boxes[2]};
    c.verify(a, "after presets");
    c.verify(b, "after presets");
    host().box_free(boxes[0]);
    host().box_free(boxes[2]);
    c.memory_back("after the round trips");
    c.add(zcheck::take_violations(), "");
}

// Mouse events outside the box and at NaN points, with every modifier.
void d2_mouse(D2 &c) {
    if (!c.start()) return;
    t_patcherview *views[2] = {host().view_new(), host().view_new()};
    zcheck::Rig rig{c.make(2)};
    if (!rig.box) return;
    host().view_place(views[0], rig.box, t_rect{0, 0, 39, 32});
    // The second view gives the same box no size at all, so any scaling by its width or height
    // meets a zero.
    host().view_place(views[1], rig.box, t_rect{0, 0, 0, 0});
    // In the default box the middle of contact 1 selects it.
    host().mouse_down(rig.box, views[0], t_pt{29.25, 26.56}, 2);
    // The point is the centre of contact 1: x is 1.5 * (39 / 2) = 29.25, and y is 32 * 0.9 less
    // half the diameter of 32 * 0.14, so 28.8 - 2.24 = 26.56.
    c.verify(rig, "click with the select flag on contact 1", 2, 1);
    // Several points have one coordinate that would hit a contact and one that cannot: 26.56 is
    // the contacts' height, 9.75 and 29.25 are their centres. A hit test that checks only one
    // axis, or lets NaN pass its comparisons, would select something here.
    const t_pt outside[] = {{-1, -1},      {40, 33},     {19.5, -0.5}, {-0.5, 26.56},  {1e300, -1e300},    {kNaN, kNaN},
                            {kNaN, 26.56}, {9.75, kNaN}, {kInf, kInf}, {-kInf, 26.56}, {29.25, 1e-300 - 1}};
    // All of these have the bit of value 2 set, alone or among others, which makes the click a
    // select click; the list in the second loop has it in none. The flag must be tested as a bit
    // and not by equality.
    const int32_t mods[] = {2, 3, 0x12, -1, INT32_MIN | 2};
    int64_t k = 1;
    for (auto &pt : outside)
        for (int32_t m : mods)
            for (int v = 0; v < 2; ++v) {
                if (v == 1 && !(std::isnan(pt.x) || std::isnan(pt.y))) continue; // a 0 x 0 box: edges only
                const std::string what = "at pt(" + zcheck::show(pt.x) + ", " + zcheck::show(pt.y) + ") with " +
                                         str(m) + " in view " + str(v);
                // The move comes first, so the click arrives with the hover state for the same
                // point already set, as it would from a real pointer.
                host().mouse_move(rig.box, views[v], pt, m);
                host().mouse_down(rig.box, views[v], pt, m);
                c.verify(rig, "select click " + what, 2, k); // no contact there
                host().mouse_leave(rig.box, views[v], pt, m);
            }
    // Without the select flag a click steps on, wherever it lands.
    for (auto &pt : outside)
        for (int32_t m : {0, 1, 4, 0x10, INT32_MIN}) {
            host().mouse_down(rig.box, views[0], pt, m);
            // With two outlets the model simply alternates: 1 goes to 0 and 0 goes to 1, whatever
            // the coordinates are, NaN included.
            k = k + 1 < 2 ? k + 1 : 0;
            c.verify(rig, "plain click at pt(" + zcheck::show(pt.x) + ", " + zcheck::show(pt.y) + ") with " + str(m), 2,
                     k);
            host().mouse_move(rig.box, views[0], pt, m);
        }
    // Hover left on a contact that a shrink removes, then painted.
    host().attr_set(rig.box, "outputs", {atom_long(4)});
    // With four outlets the centre of contact 3 is at 3.5 * (39 / 4) = 34.125. The shrink to two
    // follows without a mouse_leave in between, so paint meets a hover index that no longer has a
    // contact.
    host().mouse_move(rig.box, views[0], t_pt{34.125, 26.56}, 2);
    host().attr_set(rig.box, "outputs", {atom_long(2)});
    host().paint(rig.box, views[0]);
    host().mouse_leave(rig.box, views[0], t_pt{kNaN, kNaN}, 0);
    host().idle();
    c.verify(rig, "hover past the last contact");
    host().box_free(rig.box);
    c.add(zcheck::take_violations(), "");
}

// Assist with every kind and extreme indexes.
void d2_assist(D2 &c) {
    if (!c.start()) return;
    // With 64 outlets the indexes 63, 64 and 65 fall on the last outlet and just past it.
    zhost::Box box = c.make(64);
    if (!box) return;
    for (int32_t kind : {INT32_MIN, -1, 0, 1, 2, 3, 4, 255, INT32_MAX})
        for (int32_t index : {INT32_MIN, -1, 0, 1, 2, 63, 64, 65, INT32_MAX}) {
            // Both sides are optionals, so "nothing written" is an outcome of its own: it equals
            // only an expected nothing, and not an empty text.
            const auto got = host().assist(box, kind, index).value;
            const auto want = zcheck::expected_assist(kind, index);
            c.expect(got == want, "assist " + str(kind) + " " + str(index) + " gave " +
                                      (got ? "\"" + *got + "\"" : "nothing") + ", expected " +
                                      (want ? "\"" + *want + "\"" : "nothing"));
        }
    host().box_free(box);
    c.add(zcheck::take_violations(), "");
}

// The host yields no memory, one allocation at a time: no crash, no
// violation, no leak, and the box stays usable.
void d2_allocation_failures(D2 &c) {
    if (!c.start()) return;
    // Each round moves the failing allocation one further along, through creation, the growth to
    // 9, the value exchange and the shrink to 3. Creation may fail in some rounds, so having no
    // box is not an error here.
    for (int64_t skip = 0; skip < 12; ++skip) {
        host().fail_allocations(1, skip);
        zhost::Dict d;
        d.set_long("outputs", 5);
        zhost::Box box = host().box_new("dorvex2", d).value;
        if (box) {
            host().attr_set(box, "outputs", {atom_long(9)});
            host().value_get(box);
            host().attr_set(box, "outputs", {atom_long(3)});
            host().send_bang(box, 0);
        }
        // Failures are switched off before the box is judged. The resize to 6 differs from 5, 9
        // and 3, the counts the box may have been left with, so it is a real resize whichever step
        // failed.
        host().fail_allocations(0);
        if (box) {
            // Whatever failed, a fresh resize brings the box back in shape.
            host().attr_set(box, "outputs", {atom_long(6)});
            c.add(zcheck::check_box(box, nullptr), "allocation " + str(skip) + " failed");
            host().box_free(box);
        }
        c.add(zcheck::take_violations(), "allocation " + str(skip) + " failed");
        // Measured in every round and not once at the end, so that a leak is reported with the
        // allocation whose failure caused it.
        c.memory_back("allocation " + str(skip) + " failed");
    }
}

// Random operations from the seed, every invariant after each.
void d2_random_operations(D2 &c) {
    // World loads the module and keeps its own boxes, sinks and model, which is why neither
    // D2::start nor the pool of D2 is used here.
    zcheck::World world(c.module);
    std::string error;
    if (!c.expect(world.start(&error), "load_module: " + error) || !c.has_class()) return;
    for (int i = 0; i < 4000; ++i) {
        // The operations are drawn from the check's own generator, so the same seed replays the
        // same sequence.
        auto problems = world.step(c.rng);
        if (!problems.empty()) {
            c.add(problems, "operation " + str(i));
            // The log of the latest operations goes into the report as context. The run ends here
            // because, once the box and the model disagree, later problems would mostly be
            // consequences of the first.
            for (auto &line : world.log()) c.failures.push_back("  after " + line);
            return;
        }
    }
    c.add(world.finish(), "end");
}

// The numbers of a traced call, "name(handle, 1.5, 2, ...)": every
// argument after the first, as a double.
std::vector<double> numbers_of(const std::string &line) {
    // Starts at the first ", ", which skips the handle: "f(h, 1.5, 2)" gives 1.5 and 2. Each
    // search resumes where strtod stopped; text that is no number yields 0 and still moves on,
    // because the start already lies past the separator.
    std::vector<double> out;
    size_t i = line.find(", ");
    while (i != std::string::npos) {
        const char *start = line.c_str() + i + 2;
        char *end = nullptr;
        out.push_back(std::strtod(start, &end));
        i = line.find(", ", size_t(end - line.c_str()));
    }
    return out;
}

// The arm ends on the selected contact, from above, in every view size and
// after every way the selection changes: the curve's end point is the
// contact's centre x, (k + 0.5) * (w / n), at the contacts' top, h * 0.9
// less the contact diameter h * 0.14.
void d2_arm(D2 &c) {
    if (!c.start()) return;
    // Tracing belongs to the shared host, so its earlier state is kept and put back at the end.
    const bool tracing = host().trace_enabled();
    host().trace_enable(true);
    t_patcherview *view = host().view_new();
    auto arm_at = [&](zhost::Box box, double w, double h, const std::string &what) {
        host().view_place(view, box, t_rect{0, 0, w, h});
        // Cleared after placing the box and right before painting, so the trace taken below holds
        // the calls of this one paint.
        host().trace_clear();
        host().paint(box, view);
        const int64_t n = outputs_of(box), k = int_of(box);
        // For a 39 x 32 view with two outlets and int 1 the target is 1.5 * 19.5 = 29.25 across
        // and 28.8 - 4.48 = 24.32 down. The comparison below is exact, so the order of operations
        // matters: rearranging the formula can change the last bit.
        const double want_x = (double(k) + 0.5) * (w / double(n)), want_y = (h * 0.9) - (h * 0.14);
        int curves = 0;
        for (auto &line : host().trace_take()) {
            if (line.rfind("jgraphics_curve_to(", 0) != 0) continue;
            ++curves;
            const auto v = numbers_of(line);
            // The six numbers are two control points followed by the end point, so the end is at 4
            // and 5. The size is tested first, which keeps a shorter line from being read out of
            // bounds.
            c.expect(v.size() == 6 && v[4] == want_x && v[5] == want_y,
                     what + ", " + str(n) + " outlets, int " + str(k) + ", view " + zcheck::show(w) + " x " +
                         zcheck::show(h) + ": the arm ends at " + line + ", the contact is at (" +
                         zcheck::show(want_x) + ", " + zcheck::show(want_y) + ")");
        }
        // Without this count, a paint that drew no curve would pass, since the loop above would
        // have had nothing to compare.
        c.expect(curves == 1, what + ": paint drew " + str(curves) + " curves, not the one arm");
    };
    // 33.3 x 17.7 has no exact binary form, so the comparison also covers sizes where the
    // arithmetic rounds.
    const std::pair<double, double> sizes[] = {{39, 32}, {100, 50}, {320, 32}, {33.3, 17.7}};
    for (int64_t n : {2, 3, 5, 64}) {
        zhost::Box box = c.make(n);
        // Leaves the loop and not the function, so the view is still freed and tracing is still
        // restored.
        if (!box) break;
        for (auto [w, h] : sizes) {
            for (int64_t k : {int64_t{0}, n / 2, n - 1}) {
                host().send_long(box, 0, k);
                arm_at(box, w, h, "int " + str(k));
            }
            // The loop above ended on the last outlet, so this bang wraps and the arm has to swing
            // back to contact 0.
            host().send_bang(box, 0);
            arm_at(box, w, h, "bang");
            host().attr_set(box, "int", {atom_long(1)});
            arm_at(box, w, h, "int set to 1");
            host().value_set(box, {atom_long(n - 1)});
            arm_at(box, w, h, "value set to " + str(n - 1));
        }
        // A shrink below the selection moves the arm to the last contact.
        host().send_long(box, 0, n - 1);
        host().attr_set(box, "outputs", {atom_long(2)});
        arm_at(box, 39, 32, "outputs shrunk from " + str(n) + " to 2");
        host().box_free(box);
        if (c.enough()) break;
    }
    host().view_free(view);
    host().trace_enable(tracing);
    c.violations("");
}

// Runs a profile check in its context and hands the verdict back.
template <void (*F)(D2 &)> void in_profile(Ctx &c) {
    D2 d;
    // Only the Ctx part is copied in, and it is copied back after the check. Failures, the skip
    // reason and the generator's state reach the caller that way, while the sinks go away with d.
    static_cast<Ctx &>(d) = c;
    F(d);
    c = static_cast<Ctx &>(d);
}

} // namespace

// The one function here that other files can call. Each row holds an identifier, the class it
// concerns, a sentence on what must hold and the function to run. The rows get separate contexts
// but share one host, so a new check should free its boxes, take its violations and undo any host
// setting it changes.
Profile dorvex2_profile() {
    return {
        "dorvex2",
        {
            {"dorvex2.registration", "dorvex2",
             "the class has the flag 4, its 13 messages in order and its 5 attributes", in_profile<d2_load>},
            {"dorvex2.create", "dorvex2", "10,000 boxes of random outputs: clamped to 2..64, memory balances",
             in_profile<d2_create_free>},
            {"dorvex2.routing", "dorvex2",
             "int, float and bang at their boundaries select the right outlet, and data "
             "leaves by it alone",
             in_profile<d2_messages>},
            {"dorvex2.setters", "dorvex2",
             "the int and outputs setters, the value and legacy arguments at their "
             "boundaries",
             in_profile<d2_setters>},
            {"dorvex2.resize", "dorvex2",
             "3000 resizes: handles and cords of the kept outlets stay, int stays in range",
             in_profile<d2_resize_storm>},
            {"dorvex2.stored_state", "dorvex2", "save and reopen, presets, the value: the position comes back",
             in_profile<d2_state_round_trips>},
            {"dorvex2.arm", "dorvex2", "paint draws the arm to the selected contact in every view size",
             in_profile<d2_arm>},
            {"dorvex2.mouse", "dorvex2",
             "a select click picks the contact under it, a plain click steps on, clicks off "
             "the contacts change nothing",
             in_profile<d2_mouse>},
            {"dorvex2.assist", "dorvex2", "the assist texts of every kind and index", in_profile<d2_assist>},
            {"dorvex2.allocation_failures", "dorvex2",
             "without memory a resize changes nothing and creation makes no box", in_profile<d2_allocation_failures>},
            {"dorvex2.random_operations", "dorvex2",
             "4000 random operations against the model, every invariant after each", in_profile<d2_random_operations>},
        }};
}

} // namespace zvalidate
