// The control inlet: bang, int, float, the attribute int, assist texts, and
// the data inlet that follows the selection.
#include "fixture.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using dtest::host;

using dtest::Dorvex2Test;
using dtest::name_of;
using dtest::selected;
using dtest::trace_is;

// The order matters: describe() uses the numeric value as an index into its array of names, so a
// new enumerator needs a name at the same position there and a case in the test's switch.
enum class Via { Bang, Int, Float, IntAttr };

// One message sent to a box of outlets outlets with start already selected, and the outlet that
// must be selected afterwards. A field the chosen route doesn't read is left at 0.
struct ControlCase {
    int64_t outlets;
    int64_t start;
    Via via;
    // Held in 64 bits so that the attribute cases can go beyond the 32-bit range.
    int64_t n; // for Int and IntAttr
    double f;  // for Float
    int64_t want;
};

// Builds the label that identifies a failing case, such as "int 9 on 4 outlets at 0". The value is
// added only for routes that carry one, so a bang reads "bang on 3 outlets at 2".
std::string describe(const ControlCase &c) {
    const char *via[] = {"bang", "int", "float", "attribute int"};
    std::string what = via[static_cast<int>(c.via)];
    if (c.via == Via::Int || c.via == Via::IntAttr) what += " " + std::to_string(c.n);
    if (c.via == Via::Float) what += " " + std::to_string(c.f);
    return what + " on " + std::to_string(c.outlets) + " outlets at " + std::to_string(c.start);
}

// Each case gets a fresh box, is moved to its start outlet, and then receives exactly one message.
// The host's recorded trace, notifications, touches and redraw count are compared exactly, so an
// extra effect fails as surely as a missing one.
TEST_F(Dorvex2Test, EachControlMessageSelectsThenNotifiesThenRedraws) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Bang steps forward and wraps: outlet 2 of 3 goes to 0. The other routes clamp instead: int 9
    // on 4 outlets gives 3, and -5 gives 0. Floats lose their fraction toward zero before that, so
    // 1.99 selects 1 and -0.5 selects 0.
    const std::vector<ControlCase> cases = {
        {3, 0, Via::Bang, 0, 0, 1},
        {3, 1, Via::Bang, 0, 0, 2},
        {3, 2, Via::Bang, 0, 0, 0},
        {2, 1, Via::Bang, 0, 0, 0},
        {64, 63, Via::Bang, 0, 0, 0},
        {4, 2, Via::Int, -5, 0, 0},
        {4, 0, Via::Int, 9, 0, 3},
        {4, 0, Via::Int, 4, 0, 3}, // exactly the count: the last outlet
        {4, 0, Via::Int, 3, 0, 3},
        {4, 2, Via::Int, 2, 0, 2},
        {3, 1, Via::Int, INT32_MIN, 0, 0},
        {3, 0, Via::Int, INT32_MAX, 0, 2},
        {3, 0, Via::Float, 0, 1.99, 1},
        {3, 2, Via::Float, 0, -0.5, 0},
        {3, 1, Via::Float, 0, -1.5, 0},
        {3, 0, Via::Float, 0, 2.0, 2},
        {4, 0, Via::Float, 0, 2.9, 2},
        {3, 0, Via::Float, 0, 0.999, 0},
        {4, 0, Via::Float, 0, 1e10, 3},
        {4, 2, Via::Float, 0, -1e10, 0},
        // A value that is no number, or no finite one, still selects a valid outlet.
        {4, 2, Via::Float, 0, nan, 0},
        {4, 0, Via::Float, 0, inf, 3},
        {4, 2, Via::Float, 0, -inf, 0},
        {3, 0, Via::IntAttr, 2, 0, 2},
        {4, 1, Via::IntAttr, 9, 0, 3},
        {4, 2, Via::IntAttr, 2, 0, 2},
        {4, 0, Via::IntAttr, 4294967298, 0, 2},  // low 32 bits 2
        {4, 3, Via::IntAttr, 4294967295, 0, 0},  // low 32 bits -1
        {4, 0, Via::IntAttr, -2147483649, 0, 3}, // low 32 bits 2147483647
        {4, 2, Via::IntAttr, INT64_MIN, 0, 0},   // low 32 bits 0
    };
    for (const ControlCase &c : cases) {
        SCOPED_TRACE(describe(c));
        zhost::Box box = dtest::new_box(c.outlets);
        ASSERT_TRUE(box);
        dtest::select(box, c.start);
        // Checks the starting point first, since a wrong one could make a case pass or fail for
        // the wrong reason.
        ASSERT_EQ(dtest::position(box), c.start);
        // Must come after the setup and before the message, because the redraw count below has to
        // be exactly 1.
        host().counters_clear();

        std::vector<std::string> want;
        switch (c.via) {
        case Via::Bang: ASSERT_TRUE(host().send_bang(box, 0)); break;
        case Via::Int: ASSERT_TRUE(host().send_long(box, 0, c.n)); break;
        case Via::Float: ASSERT_TRUE(host().send_float(box, 0, c.f)); break;
        case Via::IntAttr:
            ASSERT_TRUE(host().attr_set(box, "int", {zhost::atom_long(c.n)}));
            // Only the attribute route unpacks an atom, so its trace has this one extra entry,
            // ahead of the selection entries shared by all routes. It shows the full 64-bit value,
            // before any narrowing.
            want.push_back("atom_getlong([" + std::to_string(c.n) + "])");
            break;
        }
        const std::vector<std::string> tail = dtest::selection_trace(box, c.start, c.want);
        want.insert(want.end(), tail.begin(), tail.end());
        EXPECT_TRUE(trace_is(host().trace_take(), want));
        EXPECT_TRUE(selected(box, c.want));
        EXPECT_EQ(host().notifications_take(box), std::vector<std::string>{"modified"});
        // The int attribute is touched only when the selection really moves. Sending int 2 while
        // outlet 2 is selected touches nothing, yet still gives one "modified" and one redraw.
        EXPECT_EQ(host().touches_take(box),
                  c.start == c.want ? std::vector<std::string>{} : std::vector<std::string>{"int"});
        EXPECT_EQ(host().counters().redraw_requests, 1u);
        host().box_free(box);
    }
}

// Runs several bangs on the same box, so each step starts from the result of the last: 0 to 1, 2,
// back to 0, then 1.
TEST_F(Dorvex2Test, BangsWalkTheOutletsAndWrap) {
    zhost::Box box = dtest::new_box(3);
    ASSERT_TRUE(box);
    host().counters_clear();
    host().notifications_take(box);
    for (const int64_t want : {1, 2, 0, 1}) {
        ASSERT_TRUE(host().send_bang(box, 0));
        EXPECT_TRUE(selected(box, want));
    }
    // Nothing is taken inside the loop, so the four notifications pile up and show that repeated
    // ones are not merged.
    EXPECT_EQ(host().notifications_take(box), std::vector<std::string>(4, "modified"));
    EXPECT_EQ(host().counters().redraw_requests, 4u);
}

TEST_F(Dorvex2Test, IntAttributeWithoutAtomsChangesNothing) {
    zhost::Box box = dtest::new_box(3);
    ASSERT_TRUE(box);
    dtest::select(box, 1);
    t_atom two = dtest::long_atom(2);
    // A valid atom with a count of 0: the count decides, and the 2 must not be read.
    ASSERT_TRUE(host().attr_set_atoms(box, "int", 0, &two));
    // The reverse: a count of 1 with a null pointer, which must not be followed.
    ASSERT_TRUE(host().attr_set_atoms(box, "int", 1, nullptr));
    EXPECT_TRUE(host().trace_take().empty());
    EXPECT_TRUE(selected(box, 1));
    EXPECT_TRUE(host().notifications_take(box).empty());
    EXPECT_TRUE(host().touches_take(box).empty());
}

// A negative count is no atom list: the setters read nothing from it.
TEST_F(Dorvex2Test, SettersTakeANegativeCountAsNoAtoms) {
    zhost::Box box = dtest::new_box(3);
    ASSERT_TRUE(box);
    t_atom two = dtest::long_atom(2);
    ASSERT_TRUE(host().attr_set_atoms(box, "int", -1, &two));
    // Outlet 0 is the selection of a fresh box; reading the atom would have moved it to 2.
    EXPECT_TRUE(selected(box, 0));
    EXPECT_TRUE(host().notifications_take(box).empty());

    t_atom five = dtest::long_atom(5);
    // The same rule for the setter that changes the number of outlets: both the host's outlet
    // count and the attribute must stay at 3, not become 5.
    ASSERT_TRUE(host().attr_set_atoms(box, "outputs", -1, &five));
    EXPECT_EQ(host().outlet_count(box), 3);
    EXPECT_EQ(dtest::outputs(box), 3);
}

TEST_F(Dorvex2Test, IntAttributeReadsOnlyTheFirstAtom) {
    zhost::Box box = dtest::new_box(4);
    ASSERT_TRUE(box);
    // Both values are valid outlets, so a setter that used the last atom would select 3 and fail.
    ASSERT_TRUE(host().attr_set(box, "int", {zhost::atom_long(1), zhost::atom_long(3)}));
    EXPECT_TRUE(selected(box, 1));
}

TEST_F(Dorvex2Test, AssistDescribesInletsAndOutlets) {
    struct Case {
        // Kind 1 asks about an inlet and kind 2 about an outlet; other kinds get no text.
        int32_t kind, index;
        // Empty means that the box supplies no text at all, which differs from an empty string.
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {1, 0, "(bang/int) Control Inlet"},
        {1, 1, "Data inlet"},
        {1, 2, std::nullopt},
        {1, -1, std::nullopt},
        {2, 0, "Outlet 0"},
        {2, 1, "Outlet 1"},
        {2, 63, "Outlet 63"},
        {2, 99, "Outlet 99"}, // the index as the host gives it, whatever the count
        {2, INT32_MIN, "Outlet -2147483648"},
        {0, 0, std::nullopt},
        {3, 0, std::nullopt},
        {-1, 1, std::nullopt},
    };
    zhost::Box box = dtest::new_box(2);
    ASSERT_TRUE(box);
    host().trace_clear();
    for (const Case &c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " index " + std::to_string(c.index));
        EXPECT_EQ(host().assist(box, c.kind, c.index).value, c.text);
    }
    EXPECT_TRUE(host().trace_take().empty());
}

TEST_F(Dorvex2Test, DataLeavesOnlyByTheSelectedOutlet) {
    zhost::Box box = dtest::new_box(4);
    ASSERT_TRUE(box);
    std::vector<zhost::Sink> sinks;
    for (int64_t i = 0; i < 4; ++i) {
        sinks.push_back(host().sink_new("s" + std::to_string(i)));
        ASSERT_TRUE(host().connect(box, i, sinks.back()));
    }
    // 0 must come first, since it relies on the selection of a fresh box and sends no control
    // message.
    for (const int64_t k : {0, 3, 1}) {
        SCOPED_TRACE("outlet " + std::to_string(k));
        if (k != 0) {
            ASSERT_TRUE(host().send_long(box, 0, k));
        }
        // Clears what connecting, selecting and the previous round left behind, so that the checks
        // below see only this round's three messages.
        for (zhost::Sink s : sinks) host().sink_clear(s);
        host().trace_clear();
        host().counters_clear();

        ASSERT_TRUE(host().send(box, 1, "hello", {zhost::atom_long(1), zhost::atom_sym("there")}));
        ASSERT_TRUE(host().send_long(box, 1, 7));
        ASSERT_TRUE(host().send_float(box, 1, 2.5));
        // The module takes no part in it.
        EXPECT_TRUE(host().trace_take().empty());
        // Messages to the data inlet are passed on by the host alone; the module acts only when
        // the selection changes.
        EXPECT_EQ(host().counters().module_calls, 0u);
        for (int64_t i = 0; i < 4; ++i) {
            const std::vector<zhost::Received> &got = host().sink_received(sinks[static_cast<size_t>(i)]);
            if (i != k) {
                EXPECT_TRUE(got.empty()) << "sink " << i;
                continue;
            }
            ASSERT_EQ(got.size(), 3u);
            EXPECT_EQ(got[0].message, "hello");
            // The extra parentheses keep the commas inside the braces from splitting the macro's
            // arguments.
            EXPECT_EQ(got[0].args, (std::vector<zhost::Value>{zhost::atom_long(1), zhost::atom_sym("there")}));
            // A bare number arrives as a message named after its type, with the number as its
            // single argument.
            EXPECT_EQ(got[1].message, "int");
            EXPECT_EQ(got[1].args, std::vector<zhost::Value>{zhost::atom_long(7)});
            EXPECT_EQ(got[2].message, "float");
            EXPECT_EQ(got[2].args, std::vector<zhost::Value>{zhost::atom_float(2.5)});
        }
    }
}

} // namespace
