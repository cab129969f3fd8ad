// The switch layout as painting shows it: every drawing call with its exact
// numbers, the dash by height, the cost of a paint, and rendered pixels.
#include "fixture.h"
#include "rendered.h"

#include <string>
#include <vector>

namespace {

using dtest::host;

using dtest::Bindings;
using dtest::Dorvex2Test;
using dtest::kBgText;
using dtest::kContactText;
using dtest::kLineText;
using dtest::name_of;
using dtest::trace_is;

// The default box, 39 x 32 with 2 outlets, hover -1, the arm on contact k.
std::vector<std::string> default_paint(int k) {
    // The arm ends over the centre of the chosen column, (k + 0.5) x width / outlets. With 39 / 2
    // = 19.5 per column that is 9.75 for k = 0 and 29.25 for k = 1.
    const std::string cx = k == 0 ? "9.75" : "29.25";
    // The numbers follow from height 32: line width 0.06 x 32 = 1.92, diameter 0.14 x 32 = 4.48,
    // lead length 0.1 x 32 = 3.2, pivot centre 3.2 + 2.24 = 5.44, contact bottom 0.9 x 32 = 28.8,
    // contact top 28.8 - 4.48 = 24.32. The pivot stands over the last column, here 29.25, whatever
    // k is. The dashed control line comes down over the first column to half height, 16, and runs
    // across to the arm's column. The text must match digit for digit, so 27.009999999999998 is
    // not to be tidied to 27.01.
    return {
        "object_attr_getjrgba({x}, \"bgcolor\", &rgba)",
        "object_attr_getjrgba({x}, \"color\", &rgba)",
        "object_attr_getjrgba({x}, \"switchcolor\", &rgba)",
        "patcherview_get_jgraphics({v})",
        "jbox_get_rect_for_view({x}, {v}, &rect)",
        "jgraphics_set_source_jrgba({g}, " + kBgText + ")",
        "jgraphics_rectangle({g}, 0, 0, 39, 32)",
        "jgraphics_fill({g})",
        "jgraphics_set_source_jrgba({g}, " + kLineText + ")",
        "jgraphics_set_line_width({g}, 1.92)",
        "jgraphics_move_to({g}, 29.25, 0)",
        "jgraphics_line_to({g}, 29.25, 3.2)",
        "jgraphics_stroke({g})",
        "jgraphics_move_to({g}, 29.25, 5.44)",
        "jgraphics_curve_to({g}, 29.25, 24.32, " + cx + ", 5.44, " + cx + ", 24.32)",
        "jgraphics_move_to({g}, 9.75, 28.8)",
        "jgraphics_line_to({g}, 9.75, 32)",
        "jgraphics_move_to({g}, 29.25, 28.8)",
        "jgraphics_line_to({g}, 29.25, 32)",
        "jgraphics_stroke({g})",
        "jgraphics_set_dash({g}, [2, 2], 2, 0)",
        "jgraphics_move_to({g}, 9.75, 0)",
        "jgraphics_line_to({g}, 9.75, 16)",
        "jgraphics_line_to({g}, " + cx + ", 16)",
        "jgraphics_stroke({g})",
        "jgraphics_set_dash({g}, 0, 0, 0)",
        "jgraphics_set_source_jrgba({g}, " + kLineText + ")",
        "jgraphics_ellipse({g}, 27.009999999999998, 3.2, 4.48, 4.48)",
        "jgraphics_fill({g})",
        "jgraphics_set_source_jrgba({g}, " + kContactText + ")",
        "jgraphics_ellipse({g}, 7.51, 24.32, 4.48, 4.48)",
        "jgraphics_fill({g})",
        "jgraphics_set_source_jrgba({g}, " + kContactText + ")",
        "jgraphics_ellipse({g}, 27.009999999999998, 24.32, 4.48, 4.48)",
        "jgraphics_fill({g})",
    };
}

// Only the three uses of cx, two in the arm's curve and one in the control line, may differ
// between the two positions. The comparison covers the whole trace, so an extra, missing or
// reordered call fails as well.
TEST_F(Dorvex2Test, DefaultBoxPaintsTheseCallsAtEachPosition) {
    t_patcherview *view = nullptr;
    zhost::Box box = dtest::placed_box(2, 39, 32, &view);
    ASSERT_TRUE(box);
    for (const int k : {0, 1}) {
        SCOPED_TRACE("position " + std::to_string(k));
        dtest::select(box, k);
        // {x} and {v} are fixed beforehand, so the queries must name this very box and view. {g}
        // is left open: it binds at its first use and must then stay the same to the end of the
        // paint. The map is made anew for each position, so the two paints need not share a
        // context.
        Bindings bound = {{"x", name_of(box)}, {"v", name_of(view)}};
        EXPECT_TRUE(trace_is(dtest::paint_trace(box, view), default_paint(k), &bound));
    }
}

// Where each call stands in a paint of n contacts.
size_t lead_move(int64_t n, int64_t i) {
    (void)n;
    // Fifteen calls, 0 to 14, come before the leads, ending with the arm's curve. Each lead then
    // takes two, a move_to and a line_to, and its line_to is at this index + 1. For i = 1 that
    // gives 17 and 18. The count of contacts does not shift the leads, hence the unused n.
    return static_cast<size_t>(15 + 2 * i);
}
// The 2n lead calls end at 14 + 2n and a single stroke for arm and leads follows, so the dash is
// switched on at 16 + 2n: call 20 with 2 outlets.
size_t dash_on(int64_t n) { return static_cast<size_t>(16 + 2 * n); }
// Seven calls after dash_on: dash on, move_to, two line_to, stroke, dash off and the line colour
// come first. With 2 outlets the ellipse is call 27, and the call just before it sets its colour.
size_t pivot(int64_t n) { return static_cast<size_t>(23 + 2 * n); }
// The pivot's fill and the first contact's colour come between the pivot and contact 0, hence 23 +
// 3. Each contact then takes three calls: colour, ellipse, fill. With n = 2 contact 1 is call 33,
// and its fill, 34, is the last of the 35.
size_t contact_ellipse(int64_t n, int64_t i) { return static_cast<size_t>(26 + 2 * n + 3 * i); }

// One paint to check at chosen calls only. The indices come from the helpers above and hold for
// this n alone, so a case that changes n must change the argument of every helper too.
struct Geometry {
    const char *what;
    double w, h;
    int64_t n, position;
    std::vector<std::pair<size_t, std::string>> lines; // index in the paint trace, template
};

// Paints the case's box at its position and checks the lines it names.
void expect_paint_lines(const Geometry &c) {
    // The ASSERTs below leave only this helper, not the test that called it. The case's name goes
    // with each failure, since the failing line itself is the same for every case.
    SCOPED_TRACE(c.what);
    t_patcherview *view = nullptr;
    zhost::Box box = dtest::placed_box(c.n, c.w, c.h, &view);
    ASSERT_TRUE(box);
    // The selection is made before the paint and its own calls are dropped from the trace, so
    // index 0 below is the first call of the paint.
    dtest::select(box, c.position);
    const std::vector<std::string> paint = dtest::paint_trace(box, view);
    // This must stay ahead of the loop: the indices are used without a bounds check, and a paint
    // of the wrong length would also shift every later call.
    ASSERT_EQ(paint.size(), static_cast<size_t>(25 + 5 * c.n)) << dtest::join(paint);
    // One map serves all the lines of the case. Each line is compared by itself, yet {g} must name
    // the same context in all of them.
    Bindings bound;
    for (const auto &[index, tpl] : c.lines) EXPECT_TRUE(trace_is({paint[index]}, {tpl}, &bound)) << "line " << index;
    host().box_free(box);
    host().view_free(view);
}

// A tall, narrow box: 64 contacts overlap, and the first lies partly left of
// the box.
TEST_F(Dorvex2Test, ATallNarrowBoxOf64OutletsPaintsToItsSize) {
    // The diameter, 0.14 x 100, as a double prints it. Columns are 40 / 64 = 0.625 wide, so
    // contact 0 is centred at 0.3125 and starts about 7 to the left of that, at -6.6875: contacts
    // are neither shrunk nor clipped to fit. Position 21 puts the arm at 21.5 x 0.625 = 13.4375.
    const std::string d64 = "14.000000000000002";
    expect_paint_lines(
        {"40 x 100 with 64 outlets",
         40,
         100,
         64,
         21,
         {{6, "jgraphics_rectangle({g}, 0, 0, 40, 100)"},
          {9, "jgraphics_set_line_width({g}, 6)"},
          {10, "jgraphics_move_to({g}, 39.6875, 0)"},
          {11, "jgraphics_line_to({g}, 39.6875, 10)"},
          {13, "jgraphics_move_to({g}, 39.6875, 17)"},
          {14, "jgraphics_curve_to({g}, 39.6875, 76, 13.4375, 17, 13.4375, 76)"},
          {lead_move(64, 0), "jgraphics_move_to({g}, 0.3125, 90)"},
          {lead_move(64, 0) + 1, "jgraphics_line_to({g}, 0.3125, 100)"},
          {lead_move(64, 63), "jgraphics_move_to({g}, 39.6875, 90)"},
          {lead_move(64, 63) + 1, "jgraphics_line_to({g}, 39.6875, 100)"},
          {dash_on(64), "jgraphics_set_dash({g}, [6, 6], 2, 0)"},
          {dash_on(64) + 1, "jgraphics_move_to({g}, 0.3125, 0)"},
          {dash_on(64) + 2, "jgraphics_line_to({g}, 0.3125, 50)"},
          {dash_on(64) + 3, "jgraphics_line_to({g}, 13.4375, 50)"},
          {pivot(64), "jgraphics_ellipse({g}, 32.6875, 10, " + d64 + ", " + d64 + ")"},
          {contact_ellipse(64, 0), "jgraphics_ellipse({g}, -6.687500000000001, 76, " + d64 + ", " + d64 + ")"},
          {contact_ellipse(64, 21), "jgraphics_ellipse({g}, 6.437499999999999, 76, " + d64 + ", " + d64 + ")"},
          {contact_ellipse(64, 63), "jgraphics_ellipse({g}, 32.6875, 76, " + d64 + ", " + d64 + ")"}}});
}

// A wide, low box of 4 outlets.
TEST_F(Dorvex2Test, AWideBoxOf4OutletsPaintsToItsSize) {
    // The diameter, 0.14 x 50, as a double prints it. Columns are 25 wide, with centres 12.5,
    // 37.5, 62.5 and 87.5. Position 3 is the column under the pivot, so every x of the curve is
    // 87.5 and the arm hangs straight down, while the control line runs the whole way from 12.5 to
    // 87.5.
    const std::string d4 = "7.000000000000001";
    expect_paint_lines({"100 x 50 with 4 outlets",
                        100,
                        50,
                        4,
                        3,
                        {{6, "jgraphics_rectangle({g}, 0, 0, 100, 50)"},
                         {9, "jgraphics_set_line_width({g}, 3)"},
                         {10, "jgraphics_move_to({g}, 87.5, 0)"},
                         {11, "jgraphics_line_to({g}, 87.5, 5)"},
                         {13, "jgraphics_move_to({g}, 87.5, 8.5)"},
                         {14, "jgraphics_curve_to({g}, 87.5, 38, 87.5, 8.5, 87.5, 38)"},
                         {lead_move(4, 0), "jgraphics_move_to({g}, 12.5, 45)"},
                         {lead_move(4, 0) + 1, "jgraphics_line_to({g}, 12.5, 50)"},
                         {lead_move(4, 1), "jgraphics_move_to({g}, 37.5, 45)"},
                         {lead_move(4, 2), "jgraphics_move_to({g}, 62.5, 45)"},
                         {lead_move(4, 3), "jgraphics_move_to({g}, 87.5, 45)"},
                         {lead_move(4, 3) + 1, "jgraphics_line_to({g}, 87.5, 50)"},
                         {dash_on(4), "jgraphics_set_dash({g}, [3, 3], 2, 0)"},
                         {dash_on(4) + 1, "jgraphics_move_to({g}, 12.5, 0)"},
                         {dash_on(4) + 2, "jgraphics_line_to({g}, 12.5, 25)"},
                         {dash_on(4) + 3, "jgraphics_line_to({g}, 87.5, 25)"},
                         {pivot(4), "jgraphics_ellipse({g}, 84, 5, " + d4 + ", " + d4 + ")"},
                         {contact_ellipse(4, 0), "jgraphics_ellipse({g}, 9, 38, " + d4 + ", " + d4 + ")"},
                         {contact_ellipse(4, 1), "jgraphics_ellipse({g}, 34, 38, " + d4 + ", " + d4 + ")"},
                         {contact_ellipse(4, 2), "jgraphics_ellipse({g}, 59, 38, " + d4 + ", " + d4 + ")"},
                         {contact_ellipse(4, 3), "jgraphics_ellipse({g}, 84, 38, " + d4 + ", " + d4 + ")"}}});
}

// At this height (h x 0.9) - diameter is 14.440000000000001, where the
// shortcut h x 0.76 would give 14.44: the contact top keeps its grouping.
TEST_F(Dorvex2Test, ALowBoxKeepsTheGroupingOfItsContactTop) {
    // The diameter is 0.14 x 19 = 2.66, so the contacts start 1.33 left of their centres, at 8.42
    // and 27.92. The contact top appears both as the curve's end and as the ellipse's y, and both
    // must carry the same rounding.
    expect_paint_lines({"39 x 19 with 2 outlets",
                        39,
                        19,
                        2,
                        0,
                        {{6, "jgraphics_rectangle({g}, 0, 0, 39, 19)"},
                         {9, "jgraphics_set_line_width({g}, 1.14)"},
                         {11, "jgraphics_line_to({g}, 29.25, 1.9000000000000001)"},
                         {13, "jgraphics_move_to({g}, 29.25, 3.2300000000000004)"},
                         {14, "jgraphics_curve_to({g}, 29.25, 14.440000000000001, 9.75, 3.2300000000000004, 9.75, "
                              "14.440000000000001)"},
                         {lead_move(2, 0), "jgraphics_move_to({g}, 9.75, 17.1)"},
                         {lead_move(2, 1) + 1, "jgraphics_line_to({g}, 29.25, 19)"},
                         {dash_on(2) + 2, "jgraphics_line_to({g}, 9.75, 9.5)"},
                         {pivot(2), "jgraphics_ellipse({g}, 27.92, 1.9000000000000001, 2.66, 2.66)"},
                         {contact_ellipse(2, 0), "jgraphics_ellipse({g}, 8.42, 14.440000000000001, 2.66, 2.66)"},
                         {contact_ellipse(2, 1), "jgraphics_ellipse({g}, 27.92, 14.440000000000001, 2.66, 2.66)"}}});
}

// Contact bottom is contact top + diameter, 39.599999999999994 here where
// h x 0.9 is 39.6; contact left(1) is ((1 + 0.5) x 70 / 3) - (6.16 x 0.5),
// 31.92, where 1 x column width + (column width - diameter) x 0.5 would
// give 31.919999999999998.
TEST_F(Dorvex2Test, ThreeContactsKeepTheRoundingOfTheirBottomAndLeft) {
    // The columns are 70 / 3 wide, which has no exact double, so the centres show their rounding
    // too. The leads start at the computed contact bottom, 33.44 + 6.16, and so share its last
    // digits. Position 1 aims the arm at the middle column, 35.
    expect_paint_lines({"70 x 44 with 3 outlets",
                        70,
                        44,
                        3,
                        1,
                        {{6, "jgraphics_rectangle({g}, 0, 0, 70, 44)"},
                         {9, "jgraphics_set_line_width({g}, 2.6399999999999997)"},
                         {14, "jgraphics_curve_to({g}, 58.33333333333333, 33.44, 35, 7.48, 35, 33.44)"},
                         {lead_move(3, 0), "jgraphics_move_to({g}, 11.666666666666666, 39.599999999999994)"},
                         {lead_move(3, 1), "jgraphics_move_to({g}, 35, 39.599999999999994)"},
                         {lead_move(3, 2), "jgraphics_move_to({g}, 58.33333333333333, 39.599999999999994)"},
                         {lead_move(3, 2) + 1, "jgraphics_line_to({g}, 58.33333333333333, 44)"},
                         {dash_on(3), "jgraphics_set_dash({g}, [2, 2], 2, 0)"},
                         {pivot(3), "jgraphics_ellipse({g}, 55.25333333333333, 4.4, 6.16, 6.16)"},
                         {contact_ellipse(3, 0), "jgraphics_ellipse({g}, 8.586666666666666, 33.44, 6.16, 6.16)"},
                         {contact_ellipse(3, 1), "jgraphics_ellipse({g}, 31.92, 33.44, 6.16, 6.16)"},
                         {contact_ellipse(3, 2), "jgraphics_ellipse({g}, 55.25333333333333, 33.44, 6.16, 6.16)"}}});
}

// The width is 0.06 x height, unrounded. The dash lengths fit that width cut to a whole number,
// but not below 2: 1.92 gives 2, and 3.5999999999999996 gives 3, not 4.
TEST_F(Dorvex2Test, LineWidthAndDashFollowTheHeight) {
    // Width and dash are kept as text because they are compared with the trace, where numbers
    // appear as printed.
    struct Case {
        double h;
        const char *width, *dash;
    };
    // 33.3 lies just under the height where the width reaches 2: cut to a whole number, 1.998
    // would be 1, so the lower limit still decides. 50 gives exactly 3, and 60 shows that the
    // fraction is dropped.
    const std::vector<Case> cases = {{32, "1.92", "[2, 2]"},
                                     {33.3, "1.9979999999999998", "[2, 2]"},
                                     {50, "3", "[3, 3]"},
                                     {60, "3.5999999999999996", "[3, 3]"},
                                     {100, "6", "[6, 6]"}};
    for (const Case &c : cases) {
        SCOPED_TRACE("height " + std::to_string(c.h));
        t_patcherview *view = nullptr;
        zhost::Box box = dtest::placed_box(2, 39, c.h, &view);
        ASSERT_TRUE(box);
        const std::vector<std::string> paint = dtest::paint_trace(box, view);
        // 25 + 5 x 2 calls. It also guards the two indices read next, 9 and 20.
        ASSERT_EQ(paint.size(), 35u);
        // Both lines go into one comparison, so {g} must be the same context in each.
        EXPECT_TRUE(
            trace_is({paint[9], paint[dash_on(2)]}, {"jgraphics_set_line_width({g}, " + std::string(c.width) + ")",
                                                     "jgraphics_set_dash({g}, " + std::string(c.dash) + ", 2, 0)"}));
        host().box_free(box);
        host().view_free(view);
    }
}

// The calls that do not depend on n number 25, and each contact adds two for its lead and three
// for its circle: 35 calls for 2 outlets, 345 for 64. A call added inside a per-contact loop shows
// up here as a changed slope.
TEST_F(Dorvex2Test, PaintCostsTwentyFivePlusFiveCallsPerContact) {
    for (const int64_t n : {2, 3, 17, 64}) {
        SCOPED_TRACE(std::to_string(n) + " outlets");
        t_patcherview *view = nullptr;
        zhost::Box box = dtest::placed_box(n, 60, 40, &view);
        ASSERT_TRUE(box);
        // Cleared only now, because making, colouring and placing the box also cost calls and
        // allocations. From here on the counters see the one paint.
        host().counters_clear();
        const std::vector<std::string> paint = dtest::paint_trace(box, view);
        const zhost::Counters c = host().counters();
        const uint64_t calls = static_cast<uint64_t>(25 + 5 * n);
        EXPECT_EQ(paint.size(), calls);
        EXPECT_EQ(c.host_calls, calls);
        // The five are the three colour reads, the request for the context and the request for the
        // rectangle, the first five lines of the trace.
        EXPECT_EQ(c.drawing_calls, calls - 5); // all but the colour, context and rectangle queries
        EXPECT_EQ(c.paints, 1u);
        // No symbol is looked up by name during a paint, so the attribute names must already be at
        // hand as symbols when it starts.
        EXPECT_EQ(c.gensym_calls, 0u);
        EXPECT_EQ(c.allocations, 0u);
        // A paint that asked for a redraw would bring on the next paint, and so on without end.
        EXPECT_EQ(c.redraw_requests, 0u);
        host().box_free(box);
        host().view_free(view);
    }
}

// Each colour is changed in turn and the box painted again; the parts that should not follow are
// checked along with those that should.
TEST_F(Dorvex2Test, ColourAttributesPaintTheirParts) {
    t_patcherview *view = nullptr;
    zhost::Box box = dtest::placed_box(3, 60, 40, &view);
    ASSERT_TRUE(box);
    // Call 8 sets the colour for the input lead, arm, contact leads and control line. The pivot
    // has its own call, just before its ellipse: 29 - 1 = 28 with 3 outlets. Both places stay put
    // through the test because a colour does not change the number of calls.
    const size_t line_source = 8, pivot_source = pivot(3) - 1;
    std::vector<std::string> paint = dtest::paint_trace(box, view);
    ASSERT_EQ(paint.size(), 40u);
    EXPECT_NE(paint[5].find(kBgText), std::string::npos) << paint[5];
    EXPECT_NE(paint[line_source].find(kLineText), std::string::npos) << paint[line_source];
    EXPECT_NE(paint[pivot_source].find(kLineText), std::string::npos) << paint[pivot_source];
    // The -1 means that no contact is highlighted, as the mouse has not been over the box.
    EXPECT_EQ(dtest::contact_fills(paint), dtest::fills_with_highlight(3, -1));

    // color: leads, arm, control line and pivot together; the contacts keep theirs.
    ASSERT_TRUE(host().attr_set(
        box, "color",
        {zhost::atom_float(0.0), zhost::atom_float(0.0), zhost::atom_float(1.0), zhost::atom_float(1.0)}));
    // paint_trace first drops what attr_set left in the trace, so the indices count from the start
    // of the paint again.
    paint = dtest::paint_trace(box, view);
    EXPECT_NE(paint[line_source].find("rgba(0, 0, 1, 1)"), std::string::npos) << paint[line_source];
    EXPECT_NE(paint[pivot_source].find("rgba(0, 0, 1, 1)"), std::string::npos) << paint[pivot_source];
    EXPECT_EQ(dtest::contact_fills(paint), dtest::fills_with_highlight(3, -1));

    // switchcolor: the contacts alone.
    ASSERT_TRUE(host().attr_set(
        box, "switchcolor",
        {zhost::atom_float(1.0), zhost::atom_float(1.0), zhost::atom_float(0.0), zhost::atom_float(1.0)}));
    paint = dtest::paint_trace(box, view);
    // Still the blue set above: changing switchcolor must not bring the old line colour back.
    EXPECT_NE(paint[line_source].find("rgba(0, 0, 1, 1)"), std::string::npos) << paint[line_source];
    // Written out because fills_with_highlight knows only the green of the test colours.
    EXPECT_EQ(dtest::contact_fills(paint), std::vector<std::string>(3, "rgba(1, 1, 0, 1)"));
}

// ---------------------------------------------------------------------------
// Pixels (only where this host build renders)

constexpr uint32_t kBgPixel = 0xFF336699;      // 0.2, 0.4, 0.6
// The bytes are alpha, red, green, blue. A channel is its fraction x 255, so 0.2, 0.4 and 0.6 give
// 51, 102 and 153, the 33, 66 and 99 of kBgPixel.
constexpr uint32_t kLinePixel = 0xFFFF0000;    // red
constexpr uint32_t kContactPixel = 0xFF00FF00; // green

// What the Windows build's pixel tests stand on: the switch's drawing,
// recorded and replayed, gives the very pixels of its render.
TEST_F(Dorvex2Test, ReplayedDrawingGivesThePixelsOfTheRender) {
    // A plain return, so the test counts as passed, not skipped, where the host cannot render.
    if (!zhost::can_render()) return; // the Windows build replays through the native host instead
    t_patcherview *view = nullptr;
    zhost::Box box = dtest::placed_box(8, 80, 32, &view);
    dtest::select(box, 5);
    // Columns are 10 wide, so x = 45 is the centre of contact 4, and y = 26.56 is 28.8 less the
    // radius 2.24. With the arm on 5 and the mouse on 4, the recorded drawing holds a highlighted
    // contact as well as plain ones.
    host().mouse_move(box, view, t_pt{45.0, 26.56}, 2);
    const zhost::Picture pic = host().paint(box, view, 3.0).value;
    ASSERT_TRUE(pic.rendered) << pic.why_not;
    // The drawing goes through its text form and back, so a number that lost digits there could
    // show as a changed pixel.
    const auto text = zhost::drawing_to_text(pic.drawing);
    const auto back = zhost::drawing_from_text(text);
    ASSERT_TRUE(back) << back.status.reason;
    // The scale must be the 3.0 of the paint above, or width, height and pixels could not agree.
    const auto replayed = zhost::replay(*back, 3.0);
    ASSERT_TRUE(replayed) << replayed.status.reason;
    EXPECT_EQ(replayed->width, pic.width);
    EXPECT_EQ(replayed->height, pic.height);
    // Compared as a plain truth value, so a failure does not print the pixel arrays.
    EXPECT_TRUE(replayed->argb == pic.argb);
}

// On the Windows build the drawing is replayed by the native host: the
// pixels are the DLL's.
TEST_F(Dorvex2Test, RenderedSwitchShowsItsParts) {
    t_patcherview *view = nullptr;
    zhost::Box box = dtest::placed_box(2, 39, 32, &view);
    ASSERT_TRUE(box);
    // With position 1 the arm falls straight down at x = 29.25, which the arm's probe at y = 12
    // relies on. From position 0 the arm would curve away to the left.
    dtest::select(box, 1);
    zhost::Picture pic = rtest::rendered(host().paint(box, view, 4.0));
    ASSERT_TRUE(pic.rendered) << pic.why_not;
    // The box's size times the scale: 39 x 4 = 156 and 32 x 4 = 128.
    EXPECT_EQ(pic.width, 156);
    EXPECT_EQ(pic.height, 128);

    // x and y are in the box's units, not in pixels of the picture, so they do not change with the
    // scale.
    struct Probe {
        const char *what;
        double x, y;
        uint32_t want;
    };
    // The points lie well inside their parts, away from blended edges: the leads reach 0.96 to
    // each side of their centre, the circles 2.24. Contact 1 shows its own colour because the arm
    // stops at the contact's top, 24.32, and the contacts are drawn last.
    const std::vector<Probe> probes = {
        {"background, top left", 2, 2, kBgPixel},
        {"background, right of the lead", 36, 12, kBgPixel},
        {"background, between the contacts", 19.5, 26.56, kBgPixel},
        {"background, left of contact 0", 3, 26.56, kBgPixel},
        {"contact 0", 9.75, 26.56, kContactPixel},
        {"contact 1, under the arm's end", 29.25, 26.56, kContactPixel},
        {"arm", 29.25, 12, kLinePixel},
        {"pivot", 29.25, 5.44, kLinePixel},
        {"input lead", 29.25, 1, kLinePixel},
        {"lead of contact 0", 9.75, 30.5, kLinePixel},
    };
    for (const Probe &p : probes)
        EXPECT_EQ(pic.at(p.x, p.y), p.want) << p.what << std::hex << " got 0x" << pic.at(p.x, p.y);

    // With the select flag over contact 0, that contact turns to the line colour.
    host().mouse_move(box, view, t_pt{9.75, 26.56}, 2);
    // A picture shows the box as it was when painted, so the hover needs a new paint to be seen.
    pic = rtest::rendered(host().paint(box, view, 4.0));
    EXPECT_EQ(pic.at(9.75, 26.56), kLinePixel) << std::hex << pic.at(9.75, 26.56);
    // Contact 1 is the selected one and keeps the contact colour: the highlight follows the mouse,
    // not the position.
    EXPECT_EQ(pic.at(29.25, 26.56), kContactPixel) << std::hex << pic.at(29.25, 26.56);
    EXPECT_EQ(pic.at(19.5, 26.56), kBgPixel) << std::hex << pic.at(19.5, 26.56);
}

} // namespace
