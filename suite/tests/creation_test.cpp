// Creation from saved state, release, and the outlets as "outputs" changes.
#include "fixture.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using dtest::host;

using dtest::Bindings;
using dtest::Dorvex2Test;
using dtest::name_of;
using dtest::selected;
using dtest::trace_is;

// The tail of a traced object_method_imp call: eight zero arguments and the closing parenthesis.
// Text joined to it must therefore stop right after the quoted message name, with its own
// parenthesis still open.
const std::string kNoArgs = ", 0, 0, 0, 0, 0, 0, 0, 0)";

// The expected size is worked out from the pointer width of the build, not written as a fixed
// number. With 8-byte pointers, n = 5 gives sysmem_newptr(40).
std::string array_of(int64_t n) {
    return "sysmem_newptr(" + std::to_string(n * static_cast<int64_t>(sizeof(t_outlet *))) + ")";
}

// The dynlet bracket opened by every setting of "outputs".
std::vector<std::string> bracket_open(int64_t value) {
    // The atom line shows the value as it was passed in, before any clamping, so a caller testing
    // an out-of-range value gives the raw number here and the clamped one to array_of. The {b}
    // placeholder stands for the object that takes dynlet_begin, and kBracketClose uses it again
    // for dynlet_end.
    return {"atom_getlong([" + std::to_string(value) + "])", "gensym(\"#B\")",
            "object_obex_lookup({x}, \"#B\", &object)", "gensym(\"dynlet_begin\")",
            "object_method_imp({b}, \"dynlet_begin\"" + kNoArgs};
}
// Closing does not depend on the value and has no second "#B" lookup, so one constant serves
// creation, growing, shrinking and the unchanged count alike.
const std::vector<std::string> kBracketClose = {"gensym(\"dynlet_end\")",
                                                "object_method_imp({b}, \"dynlet_end\"" + kNoArgs};

void append(std::vector<std::string> &to, const std::vector<std::string> &more) {
    to.insert(to.end(), more.begin(), more.end());
}

// What creation calls for a dictionary that holds nothing but, optionally,
// "outputs" (stored) which clamps to n outlets.
std::vector<std::string> creation_trace(std::optional<int64_t> stored, int64_t n) {
    // Names in braces are placeholders that trace_is matches against the real trace. The caller
    // binds {x}, {in} and {o0} to real objects beforehand; {*} marks a spot whose text is not
    // pinned down.
    std::vector<std::string> t = {"object_dictionaryarg(1, {*})", "object_alloc({c})",
                                  "jbox_new({x}, 71, 1, {*})",    "inlet4({x}, 0, 0, 0)",
                                  "gensym(\"outputs\")",          "dictionary_hasentry({d}, \"outputs\")"};
    // Without a stored entry the count falls back to 2. This raw count goes into the atom, while
    // the clamped n sizes the array and sets the number of appended outlets.
    const int64_t count = stored.value_or(2);
    // The entry is read only after dictionary_hasentry has found it, so a box without "outputs"
    // shows no dictionary_getlong at all.
    if (stored) append(t, {"gensym(\"outputs\")", "dictionary_getlong({d}, \"outputs\", &long)"});
    // Creation wraps the count in an atom and goes through the ordinary setting of "outputs": the
    // first line of the bracket that follows reads the same number back out with atom_getlong.
    t.push_back("atom_setlong(&atom, " + std::to_string(count) + ")");
    append(t, bracket_open(count));
    // A first array has no predecessor, so no sysmem_freeptr appears before the bracket closes,
    // unlike when an existing box is resized.
    t.push_back(array_of(n));
    for (int64_t i = 0; i < n; ++i) t.push_back("outlet_append({x}, 0, 0)");
    append(t, kBracketClose);
    // The inlet is pointed at outlet 0 and "int" is touched before the dictionary is processed.
    // That is why even a box with no saved "int" reports one touch.
    append(t, {"inlet_to({in}, {o0})", "gensym(\"int\")", "object_attr_touch({x}, \"int\")",
               "attr_dictionary_process({x}, {d})"});
    // Since the count already matches on this second setting, there is no array, append or free
    // line between the opening and closing of the bracket.
    if (stored) {
        // The host applies the stored "outputs" again: same count, same bracket.
        append(t, bracket_open(count));
        append(t, kBracketClose);
    }
    t.push_back("jbox_ready({x})");
    return t;
}

// Runs creation once with no "outputs" and once with 5, to cover both branches of creation_trace.
TEST_F(Dorvex2Test, DefaultBoxIsCreatedByTheseCallsInOrder) {
    for (const std::optional<int64_t> stored : {std::optional<int64_t>{}, std::optional<int64_t>{5}}) {
        host().trace_clear();
        zhost::Box box = stored ? dtest::new_box(*stored) : dtest::new_box();
        ASSERT_TRUE(box);
        const int64_t n = stored.value_or(2);
        // The names come from the finished box, so the trace must mention these very objects. The
        // inlet that gets redirected is the one at index 1, not index 0.
        Bindings bound = {
            {"x", name_of(box)}, {"in", name_of(host().inlet_at(box, 1))}, {"o0", name_of(host().outlet_at(box, 0))}};
        EXPECT_TRUE(trace_is(host().trace_take(), creation_trace(stored, n), &bound))
            << "stored outputs " << stored.value_or(-1);
        // The appended outlets are the box's outlets, left to right.
        for (int64_t i = 0; i < n; ++i) EXPECT_NE(host().outlet_at(box, i), nullptr);
        // The index just past the end must yield null, which rules out surplus outlets: with 5
        // stored, 0 to 4 exist and 5 does not.
        EXPECT_EQ(host().outlet_at(box, n), nullptr);
        host().box_free(box);
    }
}

// One saved dictionary and the state the new box must show, including the exact lists of touched
// attributes and sent notifications, with repeats counted.
struct CreationCase {
    const char *what;
    zhost::Dict saved;
    int64_t outlets;
    int64_t position;
    std::vector<std::string> touches;
    std::vector<std::string> notifications;
};

// Entries are set in the order listed, which lets a case put "int" ahead of "outputs".
zhost::Dict dict(std::vector<std::pair<std::string, int64_t>> entries) {
    zhost::Dict d;
    for (const auto &[k, v] : entries) d.set_long(k, v);
    return d;
}

// Checks how saved values are clamped and what they set off. "int" is clamped to the last outlet,
// so 9 on four outlets selects 3. A saved "int" 3 listed before "outputs" 4 still selects 3,
// because creation reads "outputs" and builds the outlets before it processes the rest of the
// dictionary.
TEST_F(Dorvex2Test, CreationTakesOutputsAndIntFromTheDictionary) {
    // "once" is the touch creation makes when it selects outlet 0. A second touch comes only when
    // the saved "int" moves the selection, but "modified" is sent whenever "int" is saved: saving
    // 0 gives one touch and one notification.
    const std::vector<std::string> once = {"int"}, twice = {"int", "int"}, none = {}, modified = {"modified"};
    // The 2^32 + 2 case guards against narrowing: cut to 32 bits it would read as 2 and give two
    // outlets, whereas the full value must clamp to 64.
    const std::vector<CreationCase> cases = {
        {"no outputs", {}, 2, 0, once, none},
        {"outputs 0", dict({{"outputs", 0}}), 2, 0, once, none},
        {"outputs 1", dict({{"outputs", 1}}), 2, 0, once, none},
        {"outputs -3", dict({{"outputs", -3}}), 2, 0, once, none},
        {"outputs 2", dict({{"outputs", 2}}), 2, 0, once, none},
        {"outputs 5", dict({{"outputs", 5}}), 5, 0, once, none},
        {"outputs 64", dict({{"outputs", 64}}), 64, 0, once, none},
        {"outputs 65", dict({{"outputs", 65}}), 64, 0, once, none},
        {"outputs 100", dict({{"outputs", 100}}), 64, 0, once, none},
        {"outputs 2^32 + 2", dict({{"outputs", 4294967298}}), 64, 0, once, none},
        {"outputs lowest", dict({{"outputs", INT64_MIN}}), 2, 0, once, none},
        {"int 1", dict({{"int", 1}}), 2, 1, twice, modified},
        {"int 0", dict({{"int", 0}}), 2, 0, once, modified},
        {"int 9 on 2", dict({{"int", 9}}), 2, 1, twice, modified},
        {"int -2", dict({{"int", -2}}), 2, 0, once, modified},
        {"outputs 4, int 3", dict({{"outputs", 4}, {"int", 3}}), 4, 3, twice, modified},
        {"int 3 before outputs 4", dict({{"int", 3}, {"outputs", 4}}), 4, 3, twice, modified},
        {"outputs 4, int 9", dict({{"outputs", 4}, {"int", 9}}), 4, 3, twice, modified},
    };
    for (const CreationCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Redraw requests are compared with an exact number below, so counts from the previous
        // case must not carry over.
        host().counters_clear();
        zhost::Box box = dtest::new_box(c.saved);
        ASSERT_TRUE(box);
        EXPECT_EQ(host().inlet_count(box), 2);
        EXPECT_EQ(host().outlet_count(box), c.outlets);
        EXPECT_EQ(dtest::outputs(box), c.outlets);
        EXPECT_TRUE(selected(box, c.position));
        EXPECT_FALSE(host().in_dynlet_bracket(box));
        EXPECT_EQ(host().touches_take(box), c.touches);
        EXPECT_EQ(host().notifications_take(box), c.notifications);
        // The int setter asks for one redraw; nothing else in creation does.
        EXPECT_EQ(host().counters().redraw_requests, c.notifications.size());
        host().box_free(box);
    }
}

// Plain atoms are not a dictionary, even when they spell out "outputs" 4 as a symbol and a number.
// Creation must give up right after looking for the dictionary, before it allocates anything.
TEST_F(Dorvex2Test, NoDictionaryMeansNoBoxAndNoAllocation) {
    const std::vector<std::vector<zhost::Value>> argument_lists = {
        {}, {zhost::atom_long(5)}, {zhost::atom_sym("outputs"), zhost::atom_long(4)}};
    for (const auto &args : argument_lists) {
        SCOPED_TRACE(zhost::to_text(args));
        host().trace_clear();
        host().counters_clear();
        const auto made = host().box_new_args("dorvex2", args);
        EXPECT_EQ(made.status.code, zhost::Code::refused) << made.status.reason;
        EXPECT_EQ(host().counters().allocations, 0u);
        EXPECT_EQ(host().memory_total().blocks, 0);
        const std::vector<std::string> t = host().trace_take();
        // This has to be an ASSERT, because the next check indexes t[0].
        ASSERT_EQ(t.size(), 1u) << dtest::join(t);
        // rfind with position 0 is a starts-with test. Only the argument count is compared, such
        // as "object_dictionaryarg(2, " for two atoms, since the text after it is not fixed here.
        EXPECT_EQ(t[0].rfind("object_dictionaryarg(" + std::to_string(args.size()) + ", ", 0), 0u) << t[0];
    }
    EXPECT_TRUE(host().boxes().empty());
}

// Here the dictionary is found but object_alloc fails. The trace must end at that call, with no
// jbox_new on a missing record and no freeing calls.
TEST_F(Dorvex2Test, FailedRecordAllocationMeansNoBox) {
    host().fail_allocations(1);
    const auto made = host().box_new("dorvex2", {});
    EXPECT_EQ(made.status.code, zhost::Code::refused) << made.status.reason;
    host().fail_allocations(0);
    EXPECT_TRUE(trace_is(host().trace_take(), {"object_dictionaryarg(1, {*})", "object_alloc({c})"}));
    EXPECT_TRUE(host().boxes().empty());
    EXPECT_EQ(host().memory_total().blocks, 0);
}

// The box is resized from 3 to 7 and then to 2 before it is freed, so an old array left behind by
// either the growing or the shrinking path would show up as an extra block.
TEST_F(Dorvex2Test, FreeReleasesTheBoxThenTheArray) {
    const zhost::MemoryBalance before = host().memory_total();
    zhost::Box box = dtest::new_box(3);
    ASSERT_TRUE(box);
    ASSERT_TRUE(host().attr_set(box, "outputs", {zhost::atom_long(7)}));
    ASSERT_TRUE(host().attr_set(box, "outputs", {zhost::atom_long(2)}));
    EXPECT_EQ(host().memory_total().blocks, before.blocks + 1); // the outlet array alone
    // The name is taken while the box is still alive, because the expected trace needs it after
    // the box is gone.
    const std::string x = name_of(box);
    host().trace_clear();
    host().box_free(box);
    EXPECT_TRUE(trace_is(host().trace_take(), {"jbox_free(" + x + ")", "sysmem_freeptr({*})"}));
    EXPECT_FALSE(host().box_live(box));
    EXPECT_EQ(host().memory_total().blocks, before.blocks);
    EXPECT_EQ(host().memory_total().bytes, before.bytes);
}

// ---------------------------------------------------------------------------
// Setting "outputs"

struct Resized {
    zhost::Box box;
    std::vector<t_outlet *> outlets; // before the change
    Bindings bound;
};

// Builds a box with n outlets and the given selection, and remembers its outlet pointers so that a
// later resize can be compared with them.
Resized box_with(int64_t n, int64_t position) {
    Resized r{dtest::new_box(n), {}, {}};
    // GoogleTest's ASSERT macros return without a value, so they cannot be used in a function that
    // returns a Resized; EXPECT has to do here.
    EXPECT_TRUE(r.box);
    dtest::select(r.box, position);
    for (int64_t i = 0; i < n; ++i) r.outlets.push_back(host().outlet_at(r.box, i));
    r.bound = {{"x", name_of(r.box)}};
    // Cleared last, so that redraws requested by creation or by the selection above do not upset
    // the zero that expect_survivors demands.
    host().counters_clear();
    return r;
}

// Compares outlets by pointer, so deleting and recreating one at the same index would fail. The
// loop stops at the smaller of the old and new counts: from 4 to 2 it checks outlets 0 and 1, from
// 4 to 64 it checks 0 to 3.
void expect_survivors(const Resized &r, int64_t n) {
    EXPECT_EQ(host().outlet_count(r.box), n);
    EXPECT_EQ(dtest::outputs(r.box), n);
    for (int64_t i = 0; i < n && i < static_cast<int64_t>(r.outlets.size()); ++i)
        EXPECT_EQ(host().outlet_at(r.box, i), r.outlets[static_cast<size_t>(i)]) << "outlet " << i;
    EXPECT_FALSE(host().in_dynlet_bracket(r.box));
    // The setter asks for no redraw and sends no notification itself.
    EXPECT_EQ(host().counters().redraw_requests, 0u);
    EXPECT_TRUE(host().notifications_take(r.box).empty());
}

// Each case starts with four outlets and outlet 1 selected. As the lower limit is 2, outlet 1
// survives every change here and the selection must stay put.
TEST_F(Dorvex2Test, OutputsIsClampedToTwoThroughSixtyFour) {
    const std::vector<std::pair<int64_t, int64_t>> cases = {
        {0, 2},           {1, 2},     {2, 2},          {3, 3},         {64, 64},         {65, 64}, {-1, 2},
        {-3, 2},          {1000, 64}, {INT64_MAX, 64}, {INT64_MIN, 2}, {4294967297, 64}, // low 32 bits 1: compared in 64 bits, not narrowed
        {-4294967294, 2},                                                                // low 32 bits 2
    };
    for (const auto &[value, n] : cases) {
        SCOPED_TRACE("outputs " + std::to_string(value));
        Resized r = box_with(4, 1);
        ASSERT_TRUE(host().attr_set(r.box, "outputs", {zhost::atom_long(value)}));
        expect_survivors(r, n);
        EXPECT_TRUE(selected(r.box, 1));
        host().box_free(r.box);
    }
}

// The setter's calls when it shrinks the box to n outlets: the bracket around
// a new array, the surplus outlets deleted in ascending order, the old array
// given back.
std::vector<std::string> shrink_trace(const Resized &r, int64_t n) {
    // n must already lie within the limits, because it serves both as the value passed in and as
    // the new count. Going from 8 to 4 expects an array for 4, then deletion of outlets 4, 5, 6
    // and 7, then the release of the old array, all inside the bracket.
    std::vector<std::string> want = bracket_open(n);
    want.push_back(array_of(n));
    for (size_t i = static_cast<size_t>(n); i < r.outlets.size(); ++i)
        want.push_back("outlet_delete(" + name_of(r.outlets[i]) + ")");
    want.push_back("sysmem_freeptr({*})");
    append(want, kBracketClose);
    return want;
}

// Going from 2 to 5 must append exactly three outlets and delete none. The old array is given back
// only after the appends, and with the selection still valid there is no inlet_to or touch.
TEST_F(Dorvex2Test, GrowingAppendsAfterTheSurvivors) {
    Resized r = box_with(2, 1);
    ASSERT_TRUE(host().attr_set(r.box, "outputs", {zhost::atom_long(5)}));
    std::vector<std::string> want = bracket_open(5);
    append(want, {array_of(5), "outlet_append({x}, 0, 0)", "outlet_append({x}, 0, 0)", "outlet_append({x}, 0, 0)",
                  "sysmem_freeptr({*})"});
    append(want, kBracketClose);
    EXPECT_TRUE(trace_is(host().trace_take(), want, &r.bound));
    expect_survivors(r, 5);
    EXPECT_TRUE(selected(r.box, 1));
    EXPECT_TRUE(host().touches_take(r.box).empty());
}

// Outlet 6 is selected and only 0 to 3 survive, so the selection must fall back to 3, the last one
// left.
TEST_F(Dorvex2Test, ShrinkingBelowTheSelectionDeletesInOrderAndReselects) {
    Resized r = box_with(8, 6);
    // Sink i hangs on outlet i, so the sinks reveal later which outlet data really leaves by.
    std::vector<zhost::Sink> sinks;
    for (int64_t i = 0; i < 8; ++i) {
        sinks.push_back(host().sink_new("s" + std::to_string(i)));
        ASSERT_TRUE(host().connect(r.box, i, sinks.back()));
    }
    const std::string in = name_of(host().inlet_at(r.box, 1));
    // Wiring up the sinks comes before the part under test, so the trace and the touches are
    // emptied here to leave only what the setter does.
    host().trace_clear();
    host().touches_take(r.box);

    ASSERT_TRUE(host().attr_set(r.box, "outputs", {zhost::atom_long(4)}));
    std::vector<std::string> want = shrink_trace(r, 4);
    // The reselection comes after dynlet_end, once the outlets are final. "int" is touched because
    // its value changed without its own setter being used, yet no notification is sent.
    append(want, {"inlet_to(" + in + ", " + name_of(r.outlets[3]) + ")", "gensym(\"int\")",
                  "object_attr_touch({x}, \"int\")"});
    EXPECT_TRUE(trace_is(host().trace_take(), want, &r.bound));

    expect_survivors(r, 4);
    EXPECT_TRUE(selected(r.box, 3));
    EXPECT_EQ(host().touches_take(r.box), std::vector<std::string>{"int"});
    for (int64_t i = 0; i < 4; ++i) EXPECT_EQ(host().cord_count(r.box, i), 1) << "cord on outlet " << i;

    // Data now leaves by outlet 3, on its old cord.
    ASSERT_TRUE(host().send_long(r.box, 1, 42));
    for (int64_t i = 0; i < 8; ++i)
        EXPECT_EQ(host().sink_received(sinks[static_cast<size_t>(i)]).size(), i == 3 ? 1u : 0u) << "sink " << i;
}

// The counterpart of the previous test: outlet 2 survives the cut to four, so the trace must end
// with the bracket, with no inlet_to and no touch.
TEST_F(Dorvex2Test, ShrinkingAboveTheSelectionKeepsIt) {
    Resized r = box_with(8, 2);
    ASSERT_TRUE(host().attr_set(r.box, "outputs", {zhost::atom_long(4)}));
    std::vector<std::string> want = shrink_trace(r, 4);
    EXPECT_TRUE(trace_is(host().trace_take(), want, &r.bound));
    expect_survivors(r, 4);
    EXPECT_TRUE(selected(r.box, 2));
    EXPECT_TRUE(host().touches_take(r.box).empty());
}

// Setting the present count still opens and closes the bracket, but must not allocate, free or
// touch anything in between.
TEST_F(Dorvex2Test, SameCountOnlyBracketsAndChangesNothing) {
    Resized r = box_with(4, 3);
    const zhost::MemoryBalance before = host().memory_total();
    ASSERT_TRUE(host().attr_set(r.box, "outputs", {zhost::atom_long(4)}));
    std::vector<std::string> want = bracket_open(4);
    append(want, kBracketClose);
    EXPECT_TRUE(trace_is(host().trace_take(), want, &r.bound));
    expect_survivors(r, 4);
    EXPECT_TRUE(selected(r.box, 3));
    EXPECT_TRUE(host().touches_take(r.box).empty());
    EXPECT_EQ(host().counters().allocations, 0u);
    EXPECT_EQ(host().memory_total().blocks, before.blocks);
}

// With no usable atom the setter must return before the bracket opens, so the trace is empty,
// unlike when the count is merely unchanged.
TEST_F(Dorvex2Test, OutputsWithoutAtomsChangesNothing) {
    Resized r = box_with(3, 2);
    t_atom five = dtest::long_atom(5);
    struct Call {
        const char *what;
        int32_t argc;
        t_atom *argv;
    };
    // Each condition is tried alone as well as together: a count of 0 with a valid pointer, and a
    // count of 1 with a null one. Acting on the atom in the first case would give the box five
    // outlets instead of three.
    for (const Call &c : {Call{"no atoms", 0, &five}, Call{"null list", 1, nullptr}, Call{"neither", 0, nullptr}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(host().attr_set_atoms(r.box, "outputs", c.argc, c.argv));
        EXPECT_TRUE(host().trace_take().empty());
        expect_survivors(r, 3);
        EXPECT_TRUE(selected(r.box, 2));
        EXPECT_TRUE(host().touches_take(r.box).empty());
    }
}

} // namespace
