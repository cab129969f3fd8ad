// Clicks, the contact hit test behind them, and the hover highlight.
#include "fixture.h"

#include <string>
#include <vector>

namespace {

using dtest::host;

using dtest::Bindings;
using dtest::contact_fills;
using dtest::Dorvex2Test;
using dtest::fills_with_highlight;
using dtest::name_of;
using dtest::selected;
using dtest::trace_is;

// At 39 x 32 with two outlets each column is 19.5 wide, so contact 0 is centred at x = 9.75; half
// of its 4.48 side to the left gives 7.51.
const std::string kContact0 = "rect(7.51, 24.32, 4.48, 4.48)";
// The centre is 29.25 and the left edge 27.01, spelled with the digits of the double. The expected
// trace is compared as text, so a rounded number here would not match.
const std::string kContact1 = "rect(27.009999999999998, 24.32, 4.48, 4.48)";

// The hover index is never read directly here: the box is painted and the fills of its contacts
// are taken from that paint's trace. Callers compare them with fills_with_highlight(count, index),
// where -1 means that no contact is lit.
std::vector<std::string> hover_fills(zhost::Box box, t_patcherview *view) {
    return contact_fills(dtest::paint_trace(box, view));
}

TEST_F(Dorvex2Test, PlainClickStepsToTheNextOutlet) {
    t_patcherview *view = nullptr;
    zhost::Box box = dtest::placed_box(2, 39, 32, &view);
    ASSERT_TRUE(box);
    // Only the select flag counts: 1 and 4 are plain clicks. The point is not looked at.
    const std::vector<std::pair<int32_t, int64_t>> clicks = {{0, 1}, {0, 0}, {1, 1}, {4, 0}, {0x11, 1}};
    // Carries the position from one row to the next, so the rows depend on their order: 0 to 1,
    // then 1 back to 0 by wrapping round, and so on.
    int64_t at = 0;
    for (const auto &[flags, want] : clicks) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        // This is the middle of contact 1, yet the second and fourth clicks must select 0; a click
        // that used the point could not do that.
        host().mouse_down(box, view, t_pt{29.25, 26.56}, flags);
        EXPECT_TRUE(trace_is(host().trace_take(), dtest::selection_trace(box, at, want)));
        EXPECT_TRUE(selected(box, want));
        EXPECT_EQ(host().notifications_take(box), std::vector<std::string>{"modified"});
        at = want;
    }
    EXPECT_EQ(hover_fills(box, view), fills_with_highlight(2, -1));
}

// One click with the select flag. pt repeats x and y as text for the expected trace, so the two
// must be changed together; start is the position selected before the click.
struct Pick {
    const char *what;
    double x, y;
    std::string pt; // the point as the trace shows it
    int32_t flags;
    int64_t start;
    int64_t hit; // -1 for none
};

TEST_F(Dorvex2Test, SelectClickPicksTheContactUnderTheMouse) {
    // The hit area is the square, not the circle drawn in it: (7.6, 24.4) is about 3.05 from the
    // centre (9.75, 26.56), beyond the radius of 2.24, but still inside the rectangle. The lead
    // row misses because 30.5 is below the square's bottom edge at 28.8.
    const std::vector<Pick> picks = {
        {"middle of contact 1", 29.25, 26.56, "pt(29.25, 26.56)", 2, 0, 1},
        {"middle of contact 0", 9.75, 26.56, "pt(9.75, 26.56)", 2, 1, 0},
        {"contact already selected", 9.75, 26.56, "pt(9.75, 26.56)", 2, 0, 0},
        {"corner of contact 0's square", 7.6, 24.4, "pt(7.6, 24.4)", 2, 1, 0},
        {"flags 3", 29.25, 26.56, "pt(29.25, 26.56)", 3, 0, 1},
        {"flags 0x12", 29.25, 26.56, "pt(29.25, 26.56)", 0x12, 0, 1},
        {"between the contacts", 19.5, 26.56, "pt(19.5, 26.56)", 2, 0, -1},
        {"pivot centre", 29.25, 5.44, "pt(29.25, 5.44)", 2, 0, -1},
        {"background", 2, 2, "pt(2, 2)", 2, 1, -1},
        {"lead below contact 0", 9.75, 30.5, "pt(9.75, 30.5)", 2, 1, -1},
    };
    t_patcherview *view = nullptr;
    zhost::Box box = dtest::placed_box(2, 39, 32, &view);
    ASSERT_TRUE(box);
    for (const Pick &p : picks) {
        SCOPED_TRACE(p.what);
        dtest::select(box, p.start);
        // Cleared after the starting position is set, so that the redraw count below covers the
        // click alone.
        host().counters_clear();
        host().mouse_down(box, view, t_pt{p.x, p.y}, p.flags);

        std::vector<std::string> want = {"jbox_get_rect_for_view({x}, {v}, &rect)",
                                         "jgraphics_ptinrect(" + p.pt + ", " + kContact0 + ")"};
        // Contacts are tested in index order up to the first hit. A hit on contact 0 therefore
        // leaves contact 1 untested, while a miss (-1) tests both.
        if (p.hit != 0) want.push_back("jgraphics_ptinrect(" + p.pt + ", " + kContact1 + ")");
        if (p.hit >= 0) {
            const std::vector<std::string> tail = dtest::selection_trace(box, p.start, p.hit);
            want.insert(want.end(), tail.begin(), tail.end());
        }
        Bindings bound = {{"x", name_of(box)}, {"v", name_of(view)}};
        EXPECT_TRUE(trace_is(host().trace_take(), want, &bound));
        EXPECT_TRUE(selected(box, p.hit >= 0 ? p.hit : p.start));
        EXPECT_EQ(host().notifications_take(box).size(), p.hit >= 0 ? 1u : 0u);
        EXPECT_EQ(host().counters().redraw_requests, p.hit >= 0 ? 1u : 0u);
        // Selecting the contact that is already selected still notifies and redraws once, but
        // counts as a touch only when the position changes: start 0 with hit 0 gives one
        // notification, one redraw and no touch.
        EXPECT_EQ(host().touches_take(box).size(), p.hit >= 0 && p.hit != p.start ? 1u : 0u);
    }
    // A click never sets the highlight.
    EXPECT_EQ(hover_fills(box, view), fills_with_highlight(2, -1));
}

// Sixty-four columns in a width of 40 are 0.625 wide each, while a contact is 14 wide, so many
// overlap. Contact 20 is centred at 12.8125 and ends at 19.8125, just short of x = 20; contact 21
// is centred at 13.4375, ends at 20.4375 and is the first to hold the point.
TEST_F(Dorvex2Test, OverlappingContactsGiveTheLowestIndex) {
    t_patcherview *view = nullptr;
    zhost::Box box = dtest::placed_box(64, 40, 100, &view);
    ASSERT_TRUE(box);
    host().mouse_down(box, view, t_pt{20, 80}, 2);
    const std::vector<std::string> t = host().trace_take();
    EXPECT_TRUE(selected(box, 21));
    // Contacts 0 to 21 are tested, and no further.
    EXPECT_EQ(dtest::count_starting(t, "jgraphics_ptinrect("), 22u) << dtest::join(t);
    // Entry 0 is the query for the box's rectangle, so contact i is tested in entry i + 1, and
    // contact 21 in entry 22.
    ASSERT_GE(t.size(), 23u);
    EXPECT_EQ(t[22], "jgraphics_ptinrect(pt(20, 80), rect(6.437499999999999, 76, 14.000000000000002, "
                     "14.000000000000002))");
}

TEST_F(Dorvex2Test, SelectMovesHighlightTheContactUnderTheMouse) {
    t_patcherview *view = nullptr;
    zhost::Box box = dtest::placed_box(2, 39, 32, &view);
    ASSERT_TRUE(box);
    // hover is the highlight expected after the move, redraw whether that differs from the one
    // before it, and hit_test whether the flags contain 2.
    struct Move {
        const char *what;
        double x, y;
        int32_t flags;
        int64_t hover;
        bool redraw;
        bool hit_test;
    };
    // Each row starts from the hover the previous one left, so the order matters. The point (19.5,
    // 26.56) appears twice: the first time hover is already -1 and nothing is redrawn, the second
    // time it leaves contact 0 and is redrawn once.
    const std::vector<Move> moves = {
        {"background, flag", 2, 2, 2, -1, false, true},
        {"onto contact 0", 9.75, 26.56, 2, 0, true, true},
        {"within contact 0", 10.5, 25.5, 2, 0, false, true},
        {"onto contact 1", 29.25, 26.56, 2, 1, true, true},
        {"onto contact 1, flags 0x13", 29.3, 26.6, 0x13, 1, false, true},
        {"without the flag", 29.25, 26.56, 0, -1, true, false},
        {"again without the flag", 29.25, 26.56, 0, -1, false, false},
        {"flag 1 only, hover gone", 9.75, 26.56, 1, -1, false, false},
        {"between contacts with the flag", 19.5, 26.56, 2, -1, false, true},
        {"back onto contact 0", 9.75, 26.56, 2, 0, true, true},
        {"off every contact", 19.5, 26.56, 2, -1, true, true},
    };
    for (const Move &m : moves) {
        SCOPED_TRACE(m.what);
        host().mouse_move(box, view, t_pt{m.x, m.y}, m.flags);
        // Taken before hover_fills paints the box, so the counts below hold only what the move
        // itself caused.
        const std::vector<std::string> t = host().trace_take();
        EXPECT_EQ(dtest::count_starting(t, "jbox_redraw("), m.redraw ? 1u : 0u) << dtest::join(t);
        // Without the flag no host call is made beyond the redraw.
        const size_t rect_queries = dtest::count_starting(t, "jbox_get_rect_for_view(");
        EXPECT_EQ(rect_queries, m.hit_test ? 1u : 0u) << dtest::join(t);
        if (!m.hit_test) {
            EXPECT_EQ(t.size(), m.redraw ? 1u : 0u) << dtest::join(t);
        }
        EXPECT_EQ(hover_fills(box, view), fills_with_highlight(2, m.hover));
        // The highlight never touches the selection.
        EXPECT_TRUE(selected(box, 0));
        EXPECT_TRUE(host().notifications_take(box).empty());
    }
}

TEST_F(Dorvex2Test, LeavingClearsTheHighlight) {
    t_patcherview *view = nullptr;
    zhost::Box box = dtest::placed_box(2, 39, 32, &view);
    ASSERT_TRUE(box);
    // Nothing is highlighted yet, so leaving changes nothing and must not even ask for a redraw.
    host().mouse_leave(box, view, t_pt{50, 50}, 0);
    EXPECT_TRUE(host().trace_take().empty());

    host().mouse_move(box, view, t_pt{29.25, 26.56}, 2);
    EXPECT_EQ(hover_fills(box, view), fills_with_highlight(2, 1));
    host().trace_clear();
    // The select flag is still held here, and leaving clears the highlight all the same, without a
    // hit test: the redraw is the only call in the trace.
    host().mouse_leave(box, view, t_pt{50, 50}, 2);
    EXPECT_EQ(host().trace_take(), std::vector<std::string>{"jbox_redraw(" + name_of(box) + ")"});
    EXPECT_EQ(hover_fills(box, view), fills_with_highlight(2, -1));
}

TEST_F(Dorvex2Test, ClickKeepsTheHighlight) {
    t_patcherview *view = nullptr;
    zhost::Box box = dtest::placed_box(2, 39, 32, &view);
    ASSERT_TRUE(box);
    host().mouse_move(box, view, t_pt{29.25, 26.56}, 2);
    host().mouse_down(box, view, t_pt{29.25, 26.56}, 2);
    EXPECT_TRUE(selected(box, 1));
    EXPECT_EQ(hover_fills(box, view), fills_with_highlight(2, 1));
    // A plain click steps from 1 round to 0 while hover stays at 1, so from here the selected
    // contact and the highlighted one differ.
    host().mouse_down(box, view, t_pt{29.25, 26.56}, 0);
    EXPECT_TRUE(selected(box, 0));
    EXPECT_EQ(hover_fills(box, view), fills_with_highlight(2, 1));
}

TEST_F(Dorvex2Test, HighlightOutlivesAShrinkUntilTheNextMove) {
    t_patcherview *view = nullptr;
    zhost::Box box = dtest::placed_box(4, 100, 50, &view);
    ASSERT_TRUE(box);
    // Four outlets across 100 are 25 wide each, which puts contact 3 at 3.5 * 25 = 87.5.
    host().mouse_move(box, view, t_pt{87.5, 41.5}, 2); // middle of contact 3
    EXPECT_EQ(hover_fills(box, view), fills_with_highlight(4, 3));

    // The resize leaves hover at 3: no contact shows it while there are two...
    ASSERT_TRUE(host().attr_set(box, "outputs", {zhost::atom_long(2)}));
    EXPECT_EQ(hover_fills(box, view), fills_with_highlight(2, -1));
    // ...and contact 3 shows it again once it exists again.
    ASSERT_TRUE(host().attr_set(box, "outputs", {zhost::atom_long(4)}));
    EXPECT_EQ(hover_fills(box, view), fills_with_highlight(4, 3));

    ASSERT_TRUE(host().attr_set(box, "outputs", {zhost::atom_long(2)}));
    // Drops what the attribute changes and paints recorded, so that the single redraw counted
    // below belongs to the move.
    host().trace_clear();
    // With two outlets of 50 each, (87.5, 41.5) is no contact: hover goes to -1, one redraw.
    host().mouse_move(box, view, t_pt{87.5, 41.5}, 2);
    EXPECT_EQ(dtest::count_starting(host().trace_take(), "jbox_redraw("), 1u);
    // With two outlets a hover of 3 and one of -1 paint alike. Going back to four tells them
    // apart: a hover still at 3 would light contact 3 again.
    ASSERT_TRUE(host().attr_set(box, "outputs", {zhost::atom_long(4)}));
    EXPECT_EQ(hover_fills(box, view), fills_with_highlight(4, -1));
}

} // namespace
