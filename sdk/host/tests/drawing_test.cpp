// Views, painting through a graphics context, idle repaints, the point in
// rectangle test and mouse events.
#include "host_test.h"
#include "rendered.h"

#include <limits>

namespace {

using htest::host;

using htest::HostTest;
using htest::lines;

// A point is inside when x <= px < x + width, and likewise for y, so of two rectangles that share
// an edge only one holds a point on it. Here r spans 1 up to but not including 3. A width of 0 or
// a height of -1 leaves no room for any point. Comparisons with NaN are false, so the test has to
// be put as conditions for being inside; put as conditions for being outside, NaN would count as
// in.
TEST(PtInRect, LeftAndTopEdgesInRightAndBottomOut) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const t_rect r{1, 1, 2, 2};
    const struct {
        t_pt p;
        t_rect r;
        int64_t in;
    } cases[] = {
        {{1, 1}, r, 1},
        {{2.999, 2.999}, r, 1},
        {{3, 1}, r, 0},
        {{1, 3}, r, 0},
        {{0.999, 1}, r, 0},
        {{1, 0.999}, r, 0},
        {{nan, 1}, r, 0},
        {{1, 1}, {1, 1, 0, 2}, 0},
        {{1, 1}, {1, 1, 2, -1}, 0},
        {{1, 1}, {nan, 1, 2, 2}, 0},
        {{1, 1}, {1, 1, nan, 2}, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(jgraphics_ptinrect(c.p, c.r), c.in)
            << c.p.x << "," << c.p.y << " in " << c.r.x << "," << c.r.y << "," << c.r.width << "," << c.r.height;
}

TEST_F(HostTest, PaintHandsTheModuleAContextForTheView) {
    zhost::Box box = host().box_new("probe", {}).value;
    t_patcherview *view = host().view_new();
    host().view_place(view, box, t_rect{100, 200, 50, 40});
    // Tracing starts after the box is made and placed, so the list below holds the calls of the
    // paint alone.
    host().trace_enable(true);
    host().paint(box, view);
    // The view places the box at 100, 200, yet the module draws from 0, 0: the context has its
    // origin at the corner of the box, and only the width and height of the rectangle are used.
    const std::vector<std::string> want = {
        "patcherview_get_jgraphics(view#1)",
        "jbox_get_rect_for_view(box#1, view#1, &rect)",
        "gensym(\"colour\")",
        "object_attr_getjrgba(box#1, \"colour\", &rgba)",
        "jgraphics_set_source_jrgba(jgraphics#1, rgba(0.2, 0.2, 0.2, 1))",
        "jgraphics_rectangle(jgraphics#1, 0, 0, 50, 40)",
        "jgraphics_fill(jgraphics#1)",
        "jgraphics_set_dash(jgraphics#1, [2, 2], 2, 0)",
        "jgraphics_set_dash(jgraphics#1, 0, 0, 0)",
    };
    EXPECT_EQ(host().trace_take(), want);
    EXPECT_EQ(host().counters().paints, 1u);
    // Of the nine calls traced, five go to the context: the source, the rectangle, the fill and
    // the two dash calls. The lookups before them do not count as drawing.
    EXPECT_EQ(host().counters().drawing_calls, 5u);
    // The context lives only while the paint method runs.
    EXPECT_EQ(patcherview_get_jgraphics(view), nullptr);
    // Asking for the context too late gives null and also records a violation that names the view.
    EXPECT_EQ(take_violations(), std::vector<std::string>{"patcherview_get_jgraphics: view#1 is not being painted"});
}

// Painting a box that was not placed in the view is no fault of the module: the paint routine does
// not run, and the picture comes back unrendered with its reason. A module that asks for the box's
// rectangle in such a view does break a rule, and gets a nonzero result and a violation.
TEST_F(HostTest, ABoxOutsideTheViewIsNotPainted) {
    zhost::Box box = host().box_new("probe", {}).value;
    t_patcherview *view = host().view_new();
    const zhost::Picture p = host().paint(box, view, 1.0).value;
    EXPECT_FALSE(p.rendered);
    EXPECT_FALSE(p.why_not.empty());
    EXPECT_EQ(host().counters().paints, 0u);
    t_rect r{};
    EXPECT_NE(jbox_get_rect_for_view(htest::record_of(box), view, &r), 0);
    EXPECT_EQ(take_violations(), std::vector<std::string>{"jbox_get_rect_for_view: box#1 is not in view#1"});
}

TEST_F(HostTest, RenderingFillsThePixels) {
    zhost::Box box = host().box_new("probe", {}).value;
    t_patcherview *view = host().view_new();
    host().view_place(view, box, t_rect{0, 0, 50, 40});
    const zhost::Picture p = rtest::rendered(host().paint(box, view, 2.0)); // replayed on the Windows build
    ASSERT_TRUE(p.rendered) << p.why_not;
    // The scale of 2 turns the box's 50 by 40 units into 100 by 80 pixels.
    EXPECT_EQ(p.width, 100);
    EXPECT_EQ(p.height, 80);
    // Points are given in box units, not pixels. The pixel is packed as alpha, red, green, blue,
    // and 0.2 * 255 = 51 = 0x33.
    EXPECT_EQ(p.at(1, 1), 0xFF333333u); // 0.2 grey, opaque
    // At scale 2 this is 99.8, 79.8, which falls in the last column and row; x = 50 would be
    // column 100, one past the end.
    EXPECT_EQ(p.at(49.9, 39.9), 0xFF333333u);
    EXPECT_EQ(p.at(50, 1), 0u); // outside the picture
}

// The drawing a paint recorded, replayed, gives the very pixels of the
// paint's own render; its text form replays the same.
TEST_F(HostTest, ARecordedDrawingReplaysToThePixelsOfTheRender) {
    zhost::Box box = host().box_new("probe", {}).value;
    t_patcherview *view = host().view_new();
    host().view_place(view, box, t_rect{0, 0, 50, 40});
    const zhost::Picture p = host().paint(box, view, 3.0).value;
    ASSERT_FALSE(p.drawing.ops.empty());
    // The drawing keeps the size in box units, not the 150 by 120 pixels of this render, so it can
    // be replayed at another scale.
    EXPECT_EQ(p.drawing.width, 50);
    EXPECT_EQ(p.drawing.height, 40);
    const std::string text = zhost::drawing_to_text(p.drawing);
    // The inner find gives the first line break and the outer one the second; adding 1 takes that
    // break in, so exactly the first two lines are compared.
    EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1), "size 50 40\nsource 0.2 0.2 0.2 1\n");
    const auto back = zhost::drawing_from_text(text);
    ASSERT_TRUE(back) << back.status.reason;
    EXPECT_EQ(back->ops, p.drawing.ops);
    if (!zhost::can_render()) return; // the Windows build: RenderingFillsThePixels replays natively
    // The scale has to be the one used for the paint above, or the sizes and pixels could not
    // match.
    const auto replayed = zhost::replay(*back, 3.0);
    ASSERT_TRUE(replayed) << replayed.status.reason;
    EXPECT_EQ(replayed->width, p.width);
    EXPECT_EQ(replayed->height, p.height);
    EXPECT_TRUE(replayed->argb == p.argb);
}

TEST(Drawing, MalformedDrawingTextIsRefusedWithItsLine) {
    // In each text the first line is sound and the second has one fault: a colour of three numbers
    // instead of four, an argument too many, an unknown operation, a word for a number, and a dash
    // that announces 3 lengths but gives 2.
    const char *texts[] = {"size 1 1\nsource 1 2 3\n", "size 1 1\nfill 2\n", "size 1 1\nscribble 1\n",
                           "size 1 1\nmove_to 1 x\n", "size 1 1\ndash 0 3 1 2\n"};
    for (const char *t : texts) {
        const auto d = zhost::drawing_from_text(t);
        EXPECT_EQ(d.status.code, zhost::Code::bad_argument) << t;
        EXPECT_EQ(d.status.reason.rfind("line 2: ", 0), 0u) << d.status.reason;
    }
    // A dash line holds the offset, the number of lengths and then the lengths: here offset 0.5
    // and the two lengths 1 and 3.
    EXPECT_TRUE(zhost::drawing_from_text("size 2 2\ndash 0.5 2 1 3\nstroke\n"));
}

// A redraw request only marks the box; the painting waits for idle, which paints a marked box once
// for each view it sits in and then takes the mark away.
TEST_F(HostTest, IdlePaintsMarkedBoxesInEveryViewTheySitIn) {
    zhost::Box a = host().box_new("probe", {}).value;
    zhost::Box b = host().box_new("probe", {}).value;
    t_patcherview *v1 = host().view_new();
    t_patcherview *v2 = host().view_new();
    host().view_place(v1, a, t_rect{0, 0, 50, 40});
    host().view_place(v2, a, t_rect{0, 0, 20, 10});
    EXPECT_EQ(host().views_of(a), (std::vector<t_patcherview *>{v1, v2}));
    host().send(a, 0, "redraw", {});
    host().send(a, 0, "redraw", {});
    host().send(b, 0, "redraw", {}); // in no view: only unmarked
    // Each request is counted, though the two for a leave a single mark.
    EXPECT_EQ(host().counters().redraw_requests, 3u);
    EXPECT_EQ(host().counters().paints, 0u);
    host().trace_enable(true);
    // The result counts paints, not boxes: a is painted in v1 and v2, and b adds none.
    EXPECT_EQ(host().idle(), 2);
    const std::vector<std::string> t = host().trace_take();
    // Each paint gets a context of its own, numbered in the order of the views, with the rectangle
    // the box has in that view.
    EXPECT_TRUE(htest::has_line(t, {"jgraphics_rectangle(jgraphics#1, 0, 0, 50, 40)"})) << lines(t);
    EXPECT_TRUE(htest::has_line(t, {"jgraphics_rectangle(jgraphics#2, 0, 0, 20, 10)"})) << lines(t);
    EXPECT_FALSE(host().redraw_pending(a));
    // The mark of b goes too although nothing was painted, so it does not stay pending from one
    // idle to the next.
    EXPECT_FALSE(host().redraw_pending(b));
    EXPECT_EQ(host().idle(), 0);
    host().box_free(a);
    // Freeing the box takes it out of its views, so that no later idle finds it there.
    EXPECT_TRUE(host().views_of(a).empty());
}

TEST_F(HostTest, MouseEventsReachTheRoutineWithTheirArguments) {
    zhost::Box box = host().box_new("probe", {}).value;
    t_patcherview *view = host().view_new();
    host().view_place(view, box, t_rect{0, 0, 50, 40});
    // Making the box has already run module routines; clearing the counters lets the counts below
    // start from the mouse event.
    host().counters_clear();
    host().mouse_down(box, view, t_pt{3.5, 4}, 0x12);
    // The probe's routine writes the modifiers straight into the field behind "last". Through the
    // attribute's setter they would come out ten times as large.
    EXPECT_EQ(htest::long_attr(box, "last"), 0x12);
    // Reading "last" in between adds nothing to the count, because the attribute has no getter and
    // the module is not called for it.
    EXPECT_EQ(host().counters().module_calls, 1u);
    host().mouse_move(box, view, t_pt{1, 1}, 0); // the probe has no such method
    EXPECT_EQ(host().counters().module_calls, 1u);
}

} // namespace
