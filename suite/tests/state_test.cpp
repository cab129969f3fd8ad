// The position leaving and re-entering the box: presets, the value exchange,
// legacy box arguments, and a save followed by a reopen.
#include "fixture.h"

#include <optional>
#include <string>
#include <vector>

namespace {

using dtest::host;

using dtest::Bindings;
using dtest::Dorvex2Test;
using dtest::long_atom;
using dtest::name_of;
using dtest::selected;
using dtest::trace_is;
using zhost::atom_float;
using zhost::atom_long;

// Trace line expected when the module allocates a block for exactly one atom; built from sizeof so
// that it follows the atom's real size.
const std::string kAtomBlock = "sysmem_newptr(" + std::to_string(sizeof(t_atom)) + ")";

// "preset" hands back what preset_int answers: success, in a store.
TEST_F(Dorvex2Test, PresetHandsBackWhatTheHostAnswers) {
    zhost::Box box = dtest::new_box(3);
    ASSERT_TRUE(box);
    const auto stored = host().preset_store();
    ASSERT_TRUE(stored) << stored.status.reason;
    // This has to stop the test on failure, since the next two lines index results[0].
    ASSERT_EQ(stored->results.size(), 1u);
    EXPECT_EQ(stored->results[0].first, box);
    EXPECT_EQ(stored->results[0].second, ZELVO_ERR_NONE);
}

TEST_F(Dorvex2Test, PresetStoresAndRecallsThePosition) {
    zhost::Box box = dtest::new_box(3);
    ASSERT_TRUE(box);
    dtest::select(box, 1);
    const auto store = host().preset_store();
    ASSERT_TRUE(store) << store.status.reason;
    const int64_t index = store->index;
    // Read before anything else happens, so the trace shows that a store writes the selected
    // position, 1, through one preset_int call.
    EXPECT_TRUE(trace_is(host().trace_take(), {"preset_int(" + name_of(box) + ", 1)"}));
    const std::vector<zhost::PresetEntry> stored = host().preset_contents(index);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].box, box);
    EXPECT_EQ(stored[0].value, 1);

    // Moves the box off the stored position first; a recall that did nothing would otherwise still
    // find outlet 1 selected and pass.
    dtest::select(box, 2);
    ASSERT_TRUE(host().preset_recall(index));
    EXPECT_TRUE(selected(box, 1));
}

// "getvalueof" called with the caller's own count and array.
struct ValueCase {
    const char *what;
    bool pass_count, pass_array;
    int32_t count;
    // Only tested for being above 0: the caller's vector holds three atoms in every row, so this
    // number describes the row and sizes nothing.
    int array_atoms; // the caller's array: 0 for a null pointer
    bool allocates;  // a new block replaces the pointer
    // Compared only in rows that pass both pointers; the others check that count still equals its
    // starting value.
    int32_t count_after;
};

// The caller's array is reused only when it is non-null and its count is at least 1. Otherwise a
// one-atom block replaces the pointer. Either way the count comes back as 1: a count of 3 with an
// array of 3 keeps its pointer, yet reports one atom.
TEST_F(Dorvex2Test, GetValueOfAnswersOneIntegerAtom) {
    const std::vector<ValueCase> cases = {
        {"count 0, no array", true, true, 0, 0, true, 1},
        {"count 2, no array", true, true, 2, 0, true, 1},
        {"count 0, an array", true, true, 0, 3, true, 1},
        {"count 3, an array of 3", true, true, 3, 3, false, 1},
        {"count 1, an array of 1", true, true, 1, 1, false, 1},
        // A negative count holds no atoms: the caller's array is not written.
        {"count -1, an array", true, true, -1, 2, true, 1},
        {"no count pointer", false, true, 0, 0, false, 0},
        {"no array pointer", true, false, 0, 0, false, 0},
    };
    zhost::Box box = dtest::new_box(4);
    ASSERT_TRUE(box);
    dtest::select(box, 2);
    for (const ValueCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Three different values, none equal to the position 2, so that a write to the wrong atom
        // shows up. They are rebuilt for each row because a reused array has its first atom
        // overwritten.
        std::vector<t_atom> caller = {long_atom(7), long_atom(8), long_atom(9)};
        int32_t count = c.count;
        t_atom *array = c.array_atoms > 0 ? caller.data() : nullptr;
        host().counters_clear();
        host().trace_clear();
        const zhost::Status result =
            host().call_getvalueof(box, c.pass_count ? &count : nullptr, c.pass_array ? &array : nullptr);
        EXPECT_TRUE(result) << result.reason;
        EXPECT_EQ(result.result, 0);
        const std::vector<std::string> trace = host().trace_take();
        // With either pointer null the call still succeeds with result 0, but it must allocate
        // nothing, trace nothing and leave the count alone.
        if (!c.pass_count || !c.pass_array) {
            EXPECT_TRUE(trace.empty()) << dtest::join(trace);
            EXPECT_EQ(count, c.count);
            EXPECT_EQ(host().counters().allocations, 0u);
            continue;
        }
        std::vector<std::string> want;
        // Order matters in the comparison: the block is obtained first, then the position is
        // written into it.
        if (c.allocates) want.push_back(kAtomBlock);
        want.push_back("atom_setlong(&atom, 2)");
        EXPECT_TRUE(trace_is(trace, want));
        EXPECT_EQ(host().counters().allocations, c.allocates ? 1u : 0u);
        EXPECT_EQ(count, c.count_after);
        ASSERT_NE(array, nullptr);
        // Pointer identity tells reuse from replacement: the pointer must still be the caller's
        // exactly when no allocation was expected.
        EXPECT_EQ(array == caller.data(), !c.allocates);
        EXPECT_EQ(array[0].type, ZELVO_TYPE_LONG);
        EXPECT_EQ(array[0].w.l, 2);
        // The caller's further atoms keep their values; a replaced array is untouched.
        EXPECT_EQ(caller[1].w.l, 8);
        EXPECT_EQ(caller[2].w.l, 9);
        if (c.allocates) {
            EXPECT_EQ(caller[0].w.l, 7);
            sysmem_freeptr(array); // the block is the caller's to give back
        }
    }
}

TEST_F(Dorvex2Test, ValueGetAsTheHostUsesItLeavesNoBlockBehind) {
    zhost::Box box = dtest::new_box(5);
    ASSERT_TRUE(box);
    dtest::select(box, 4);
    // Taken after the box is made and its outlet selected, so that only blocks left over from
    // value_get can change the total.
    const int64_t blocks = host().memory_total().blocks;
    const auto value = host().value_get(box);
    ASSERT_TRUE(value) << value.status.reason;
    EXPECT_EQ(*value, std::vector<zhost::Value>{atom_long(4)});
    EXPECT_EQ(host().memory_total().blocks, blocks);
}

struct SetValueCase {
    const char *what;
    int64_t outlets, start;
    std::vector<int64_t> atoms;
    // Passed to the call as it stands, apart from the length of atoms, so a row can claim no atoms
    // or -1 while the list holds one.
    int32_t argc;
    bool null_argv;
    int64_t want;
};

// The first atom alone decides, and it is brought into range: 7 on 3 outlets gives 2, and -4 gives
// 0. The value is cut to 32 bits before that: 2^32 + 2 becomes 2. That row has 4 outlets because
// clamping the uncut value would give 3 and expose the difference.
TEST_F(Dorvex2Test, SetValueOfSelectsAndRedrawsWithoutNotifying) {
    const std::vector<SetValueCase> cases = {
        {"7 on 3 outlets", 3, 0, {7}, 1, false, 2},    {"the current position", 3, 1, {1}, 1, false, 1},
        {"1 and 2", 3, 0, {1, 2}, 2, false, 1},        {"-4", 3, 2, {-4}, 1, false, 0},
        {"2^32 + 2", 4, 0, {4294967298}, 1, false, 2}, {"count -1 (no atoms)", 3, 0, {2}, -1, false, 0},
        {"no atoms", 3, 1, {2}, 0, false, 1},          {"null list", 3, 1, {2}, 1, true, 1},
    };
    for (const SetValueCase &c : cases) {
        SCOPED_TRACE(c.what);
        zhost::Box box = dtest::new_box(c.outlets);
        ASSERT_TRUE(box);
        dtest::select(box, c.start);
        host().counters_clear();
        std::vector<t_atom> atoms;
        for (const int64_t v : c.atoms) atoms.push_back(long_atom(v));
        EXPECT_TRUE(host().call_setvalueof(box, c.argc, c.null_argv ? nullptr : atoms.data()));

        const std::string x = name_of(box);
        std::vector<std::string> want;
        // A count of 0 or below, or a null list, must leave no trace and request no redraw; the
        // position stays at its start.
        const bool acts = c.argc > 0 && !c.null_argv;
        if (acts) {
            want.push_back("atom_getlong([" + std::to_string(c.atoms[0]) + "])");
            // Selecting the position already held skips aiming the inlet and touching the
            // attribute, but the atom is still read and the redraw still requested.
            if (c.want != c.start) {
                want.push_back("inlet_to(" + name_of(host().inlet_at(box, 1)) + ", " +
                               name_of(host().outlet_at(box, c.want)) + ")");
                want.push_back("gensym(\"int\")");
                want.push_back("object_attr_touch(" + x + ", \"int\")");
            }
            want.push_back("jbox_redraw(" + x + ")");
        }
        EXPECT_TRUE(trace_is(host().trace_take(), want));
        EXPECT_TRUE(selected(box, c.want));
        // Touching the attribute is expected in the trace above, yet no row may leave a
        // notification for the box.
        EXPECT_TRUE(host().notifications_take(box).empty());
        EXPECT_EQ(host().counters().redraw_requests, acts ? 1u : 0u);
        host().box_free(box);
    }
}

// Goes through the host's own value_set instead of calling the routine with a raw count and array,
// and checks just the resulting selection.
TEST_F(Dorvex2Test, ValueSetSelects) {
    zhost::Box box = dtest::new_box(3);
    ASSERT_TRUE(box);
    ASSERT_TRUE(host().value_set(box, {atom_long(2)}));
    EXPECT_TRUE(selected(box, 2));
}

std::vector<zhost::Value> longs(std::vector<int64_t> values) {
    std::vector<zhost::Value> out;
    for (const int64_t v : values) out.push_back(atom_long(v));
    return out;
}

struct StdargsCase {
    const char *what;
    std::vector<zhost::Value> args;
    // Kept apart from args so that a row can pass fewer atoms than it lists, or a negative count.
    int32_t argc;
    bool null_dict;
    zhost::Dict want;
};

// Fewer than four atoms write nothing, four write the rectangle, a fifth adds the position and a
// sixth is ignored. The position is stored without being clamped, as no outlet count is known
// here.
TEST_F(Dorvex2Test, StdargsWritesTheRectangleAndThePosition) {
    const std::vector<zhost::Value> rect = longs({10, 20, 39, 32});
    zhost::Dict rect_only;
    rect_only.set("patching_rect", rect);
    zhost::Dict rect_and_1 = rect_only;
    rect_and_1.set_long("int", 1);
    zhost::Dict rect_and_big = rect_only;
    rect_and_big.set_long("int", 4294967297); // all 64 bits kept, not the low 32 (1)
    const std::vector<zhost::Value> frect = {atom_float(10.5), atom_float(20.25), atom_float(39.0), atom_float(32.0)};
    zhost::Dict floats;
    floats.set("patching_rect", frect);
    floats.set_long("int", 2);
    std::vector<zhost::Value> fargs = frect;
    // The rectangle keeps its floats, while the position is stored as an integer with its fraction
    // dropped: 2.75 becomes 2.
    fargs.push_back(atom_float(2.75));

    const std::vector<StdargsCase> cases = {
        {"four atoms", rect, 4, false, rect_only},
        {"five atoms", longs({10, 20, 39, 32, 1}), 5, false, rect_and_1},
        {"six atoms", longs({10, 20, 39, 32, 1, 6}), 6, false, rect_and_1},
        {"position beyond 32 bits", longs({10, 20, 39, 32, 4294967297}), 5, false, rect_and_big},
        {"count 4 of six", longs({10, 20, 39, 32, 1, 6}), 4, false, rect_only},
        {"floats", fargs, 5, false, floats},
        {"three atoms", longs({10, 20, 39}), 3, false, {}},
        {"no atoms", {}, 0, false, {}},
        {"negative count", longs({10, 20, 39, 32, 1}), -1, false, {}},
        {"no dictionary", longs({10, 20, 39, 32, 1}), 5, true, {}},
    };
    for (const StdargsCase &c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = host().call_stdargs("dorvex2", c.args, c.argc, c.null_dict);
        EXPECT_TRUE(got) << got.status.reason;
        EXPECT_EQ(got.status.result, 0);
        // In the null dictionary row nothing can be written, so the expected value is an empty
        // dictionary while the call still reports success.
        EXPECT_EQ(got.value, c.want) << zhost::dict_to_json(got.value);
    }
}

TEST_F(Dorvex2Test, StdargsCallsInOrder) {
    host().trace_clear();
    ASSERT_TRUE(host().call_stdargs("dorvex2", longs({10, 20, 39, 32, 5, 6}), 6, false));
    EXPECT_TRUE(
        trace_is(host().trace_take(),
                 {"gensym(\"patching_rect\")", "dictionary_appendatoms({d}, \"patching_rect\", 4, [10, 20, 39, 32])",
                  "atom_getlong([5])", "gensym(\"int\")", "dictionary_appendlong({d}, \"int\", 5)"}));
    // Below four atoms not even a gensym may appear. The loop never clears the trace itself, so it
    // relies on trace_take having emptied it.
    for (const int32_t argc : {3, 0, -1}) {
        ASSERT_TRUE(host().call_stdargs("dorvex2", longs({10, 20, 39, 32, 5}), argc, false));
        EXPECT_TRUE(host().trace_take().empty()) << "argc " << argc;
    }
}

// Lets a coordinate be compared by value whether it comes back as an integer or a float; any kind
// other than Float is read through v.l.
double number(const zhost::Value &v) { return v.kind == zhost::Value::Kind::Float ? v.f : static_cast<double>(v.l); }

// The old argument form carries no outlet count, so the box opens with two. The dictionary keeps
// the 5 as given, and the box clamps it to its last outlet, 2 - 1 = 1.
TEST_F(Dorvex2Test, LegacyArgumentsOpenATwoOutletBoxAtTheirPosition) {
    zhost::Dict made;
    zhost::Box box = host().box_new_legacy("dorvex2", longs({10, 20, 39, 32, 5}), &made).value;
    ASSERT_TRUE(box);
    EXPECT_EQ(made.get("outputs"), nullptr);
    ASSERT_NE(made.get("int"), nullptr);
    EXPECT_EQ(*made.get("int"), std::vector<zhost::Value>{atom_long(5)});
    EXPECT_EQ(host().outlet_count(box), 2);
    EXPECT_TRUE(selected(box, 1));
    const auto rect = host().attr_get(box, "patching_rect");
    ASSERT_TRUE(rect) << rect.status.reason;
    ASSERT_EQ(rect->size(), 4u);
    const double want[] = {10, 20, 39, 32};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(number((*rect)[i]), want[i]) << "patching_rect " << i;
}

TEST_F(Dorvex2Test, SavedBoxReopensTheSame) {
    zhost::Box box = dtest::new_box(5);
    ASSERT_TRUE(box);
    dtest::set_colours(box);
    dtest::select(box, 3);
    const zhost::Dict saved = host().box_save(box).value;

    std::vector<std::string> keys;
    for (const auto &e : saved.entries) keys.push_back(e.first);
    // The comparison includes order, so adding, dropping or moving a saved key fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"patching_rect", "int", "outputs", "bgcolor", "color", "switchcolor"}));
    ASSERT_NE(saved.get("int"), nullptr);
    EXPECT_EQ(*saved.get("int"), std::vector<zhost::Value>{atom_long(3)});
    ASSERT_NE(saved.get("outputs"), nullptr);
    EXPECT_EQ(*saved.get("outputs"), std::vector<zhost::Value>{atom_long(5)});
    ASSERT_NE(saved.get("switchcolor"), nullptr);
    EXPECT_EQ(*saved.get("switchcolor"), dtest::colour_values(dtest::kContact));

    // The first box is gone before the second opens, so the saved dictionary is all that carries
    // its state across.
    host().box_free(box);
    zhost::Box reopened = dtest::new_box(saved);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(host().outlet_count(reopened), 5);
    EXPECT_TRUE(selected(reopened, 3));
    // Saving again must give an equal dictionary, which also covers the entries not compared one
    // by one above, such as bgcolor and color.
    EXPECT_EQ(host().box_save(reopened).value, saved) << zhost::dict_to_json(host().box_save(reopened).value);
}

} // namespace
