// The host's drawing canvas: pixel checks of what each drawing call leaves on
// the surface, and hostile input that must neither crash nor stop drawing.
//
// Expected pixels are premultiplied ARGB32 (0xAARRGGBB). Colours use
// channels of 0, 1 or k/255, so each byte is known exactly: k.
#include "canvas.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

using zhost::detail::Canvas;

namespace {

constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_v = std::numeric_limits<double>::infinity();

constexpr t_jrgba red = {1, 0, 0, 1};
constexpr t_jrgba green = {0, 1, 0, 1};
constexpr t_jrgba half_blue = {0, 0, 1, 128.0 / 255.0};
constexpr uint32_t RED = 0xFFFF0000, GREEN = 0xFF00FF00, HALF_BLUE = 0x80000080, CLEAR = 0;

// The pixel whose top-left corner is (x, y) in pixels.
uint32_t px(const Canvas &c, int x, int y) { return c.pixels().at(static_cast<size_t>(y) * c.pixel_width() + x); }

#define SKIP_UNLESS_RENDERING(c)                                                                                       \
    if (!(c).rendering()) GTEST_SKIP() << "canvas does not render: " << (c).why_not()

// A horizontal stroke of width 1 along pixel row `row`, x from 0 to len.
void hline(Canvas &c, int row, double len) {
    c.set_line_width(1);
    c.move_to(0, row + 0.5);
    c.line_to(len, row + 0.5);
    c.stroke();
}

} // namespace

TEST(Canvas, PixelSizeIsCeilOfSizeTimesScaleWithinBounds) {
    struct Case {
        double w, h, scale;
        int pw, ph;
    };
    const Case cases[] = {
        {39, 32, 1, 39, 32},        {39, 32, 2, 78, 64},      {2.1, 1, 4, 9, 4},
        {0.1, 0.1, 1, 1, 1},        {0, 0, 1, 1, 1},          {-3, -3, 1, 1, 1},
        {nan_v, 5, 1, 1, 5},        {10000, 10, 1, 4096, 10}, {inf_v, 1e300, 1, 4096, 4096},
        {39, 32, 1024, 4096, 4096},
    };
    for (const Case &k : cases) {
        Canvas c(k.w, k.h, k.scale);
        SKIP_UNLESS_RENDERING(c);
        EXPECT_EQ(c.pixel_width(), k.pw) << k.w << " x " << k.h << " at " << k.scale;
        EXPECT_EQ(c.pixel_height(), k.ph) << k.w << " x " << k.h << " at " << k.scale;
        EXPECT_EQ(c.pixels().size(), static_cast<size_t>(k.pw) * k.ph);
    }
}

TEST(Canvas, ScalesOutsideTheRangeRecordOnlyAndSayWhy) {
    for (double scale : {0.0, -1.0, nan_v, inf_v, 1e6, 1e-300}) {
        Canvas c(39, 32, scale);
        EXPECT_FALSE(c.rendering()) << scale;
        EXPECT_FALSE(c.why_not().empty()) << scale;
        EXPECT_EQ(c.pixel_width(), 0);
        EXPECT_TRUE(c.pixels().empty());
        // Every call is a harmless no-op.
        c.set_source(red);
        c.rectangle(0, 0, 10, 10);
        c.fill();
        EXPECT_TRUE(c.pixels().empty());
    }
}

TEST(Canvas, StartsTransparent) {
    Canvas c(8, 4, 1);
    SKIP_UNLESS_RENDERING(c);
    EXPECT_EQ(c.pixels(), std::vector<uint32_t>(32, CLEAR));
}

TEST(Canvas, FilledRectangleCoversExactlyItsPixels) {
    Canvas c(10, 10, 1);
    SKIP_UNLESS_RENDERING(c);
    c.set_source(red);
    c.rectangle(2, 3, 4, 5); // pixels x 2..5, y 3..7
    c.fill();
    EXPECT_EQ(px(c, 2, 3), RED);
    EXPECT_EQ(px(c, 5, 7), RED);
    EXPECT_EQ(px(c, 1, 3), CLEAR);
    EXPECT_EQ(px(c, 6, 3), CLEAR);
    EXPECT_EQ(px(c, 2, 2), CLEAR);
    EXPECT_EQ(px(c, 2, 8), CLEAR);
}

TEST(Canvas, TranslucentColourIsPremultipliedAndComposited) {
    Canvas c(4, 1, 1);
    SKIP_UNLESS_RENDERING(c);
    c.set_source(red);
    c.rectangle(0, 0, 2, 1);
    c.fill();
    c.set_source(half_blue);
    c.rectangle(1, 0, 2, 1);
    c.fill();
    EXPECT_EQ(px(c, 0, 0), RED);
    // Over opaque red: red 255 * (1 - 128/255) = 127, blue 128, opaque.
    EXPECT_EQ(px(c, 1, 0), 0xFF7F0080u);
    EXPECT_EQ(px(c, 2, 0), HALF_BLUE); // over nothing
    EXPECT_EQ(px(c, 3, 0), CLEAR);
}

TEST(Canvas, FillAndStrokeClearThePath) {
    Canvas c(10, 10, 1);
    SKIP_UNLESS_RENDERING(c);
    c.set_source(red);
    c.rectangle(0, 0, 4, 4);
    c.fill();
    c.set_source(green);
    c.fill(); // nothing left to fill
    EXPECT_EQ(px(c, 1, 1), RED);

    hline(c, 6, 10);
    c.set_source(red);
    c.stroke(); // nothing left to stroke
    EXPECT_EQ(px(c, 5, 6), GREEN);
}

TEST(Canvas, StrokedLineCoversItsRowOnly) {
    Canvas c(20, 10, 1);
    SKIP_UNLESS_RENDERING(c);
    c.set_source(green);
    hline(c, 5, 20);
    EXPECT_EQ(px(c, 0, 5), GREEN);
    EXPECT_EQ(px(c, 10, 5), GREEN);
    EXPECT_EQ(px(c, 19, 5), GREEN);
    EXPECT_EQ(px(c, 10, 4), CLEAR);
    EXPECT_EQ(px(c, 10, 6), CLEAR);
}

TEST(Canvas, DashesLeaveGapsAndCountZeroTurnsThemOff) {
    // Each row: the dash set before a width-1 line from x = 0; '#' is a
    // painted pixel, '.' a gap.
    const double two_two[] = {2, 2};
    const double one_three[] = {1, 3};
    const double three[] = {3}; // odd counts repeat: 3 on, 3 off
    struct Case {
        const double *dashes;
        int32_t count;
        double offset;
        const char *row;
    };
    const Case cases[] = {
        {two_two, 2, 0, "##..##..##"}, {two_two, 2, 1, "#..##..##."},  {one_three, 2, 0, "#...#...#."},
        {three, 1, 0, "###...###."},   {two_two, 0, 0, "##########"},  {nullptr, 0, 0, "##########"},
        {nullptr, 2, 0, "##########"}, {two_two, -5, 0, "##########"},
    };
    for (const Case &k : cases) {
        Canvas c(10, 1, 1);
        SKIP_UNLESS_RENDERING(c);
        c.set_source(green);
        c.set_dash(k.dashes, k.count, k.offset);
        hline(c, 0, 10);
        std::string seen;
        for (int x = 0; x < 10; ++x) seen += px(c, x, 0) == GREEN ? '#' : px(c, x, 0) == CLEAR ? '.' : '?';
        EXPECT_EQ(seen, k.row) << "count " << k.count << " offset " << k.offset;
    }
}

TEST(Canvas, DashingOffAgainAfterADash) {
    const double two_two[] = {2, 2};
    Canvas c(10, 2, 1);
    SKIP_UNLESS_RENDERING(c);
    c.set_source(green);
    c.set_dash(two_two, 2, 0);
    hline(c, 0, 10);
    c.set_dash(nullptr, 0, 0);
    hline(c, 1, 10);
    EXPECT_EQ(px(c, 2, 0), CLEAR);
    EXPECT_EQ(px(c, 2, 1), GREEN);
}

TEST(Canvas, DashArraysCairoRejectsTurnDashingOff) {
    const double negative[] = {2, -1};
    const double zeros[] = {0, 0};
    const double not_a_number[] = {2, nan_v};
    const double infinite[] = {inf_v, 2};
    for (const double *dashes : {negative, zeros, not_a_number, infinite}) {
        Canvas c(10, 1, 1);
        SKIP_UNLESS_RENDERING(c);
        c.set_source(green);
        c.set_dash(dashes, 2, 0);
        hline(c, 0, 10);
        EXPECT_EQ(px(c, 2, 0), GREEN) << dashes[0] << ", " << dashes[1];
        EXPECT_EQ(px(c, 9, 0), GREEN) << dashes[0] << ", " << dashes[1];
    }
}

TEST(Canvas, FilledCircleCoversItsCentreNotTheCorners) {
    Canvas c(20, 20, 1);
    SKIP_UNLESS_RENDERING(c);
    c.set_source(red);
    c.ellipse(0, 0, 20, 20);
    c.fill();
    EXPECT_EQ(px(c, 10, 10), RED);
    EXPECT_EQ(px(c, 9, 1), RED); // centre (9.5, 1.5) lies 8.5 from (10, 10)
    EXPECT_EQ(px(c, 0, 0), CLEAR);
    EXPECT_EQ(px(c, 19, 19), CLEAR);
    EXPECT_EQ(px(c, 19, 0), CLEAR);
}

TEST(Canvas, EllipseIsInscribedInItsRectangle) {
    Canvas c(20, 20, 1);
    SKIP_UNLESS_RENDERING(c);
    c.set_source(red);
    c.ellipse(0, 0, 20, 10); // centre (10, 5), radii 10 and 5
    c.fill();
    EXPECT_EQ(px(c, 10, 7), RED);
    EXPECT_EQ(px(c, 2, 5), RED);
    EXPECT_EQ(px(c, 10, 12), CLEAR);
    EXPECT_EQ(px(c, 1, 9), CLEAR);
}

TEST(Canvas, EllipseStartsASubPathOfItsOwn) {
    // Were the ellipse joined to the current point (0, 20), the stroke would
    // run along y = 20 to the ellipse's rightmost point (30, 20).
    Canvas c(40, 40, 1);
    SKIP_UNLESS_RENDERING(c);
    c.set_source(green);
    c.set_line_width(2);
    c.move_to(0, 20);
    c.ellipse(20, 10, 10, 20);
    c.stroke();
    EXPECT_EQ(px(c, 5, 19), CLEAR);
    EXPECT_EQ(px(c, 5, 20), CLEAR);
    EXPECT_EQ(px(c, 25, 10), GREEN); // the top of the ellipse, stroked over y 9..11
}

TEST(Canvas, ZeroSizeEllipseAddsNothingAndDrawingGoesOn) {
    Canvas c(10, 10, 1);
    SKIP_UNLESS_RENDERING(c);
    c.set_source(red);
    c.ellipse(5, 5, 0, 4);
    c.ellipse(5, 5, 4, 0);
    c.fill();
    EXPECT_EQ(c.pixels(), std::vector<uint32_t>(100, CLEAR));
    c.rectangle(0, 0, 2, 2);
    c.fill();
    EXPECT_EQ(px(c, 1, 1), RED);
}

TEST(Canvas, CurveIsACubicBezierFromTheCurrentPoint) {
    // From (0, 0) with controls (0, 20), (20, 20) to (20, 0): at t = 1/2 the
    // curve is at (10, 15), flat; width 2 covers row 14 there.
    Canvas c(20, 20, 1);
    SKIP_UNLESS_RENDERING(c);
    c.set_source(green);
    c.set_line_width(2);
    c.move_to(0, 0);
    c.curve_to(0, 20, 20, 20, 20, 0);
    c.stroke();
    EXPECT_EQ(px(c, 10, 14), GREEN);
    EXPECT_EQ(px(c, 10, 5), CLEAR);  // inside the bend
    EXPECT_EQ(px(c, 10, 18), CLEAR); // beyond the bend, short of the controls
}

TEST(Canvas, ScaleFourMapsOneUnitToFourPixels) {
    Canvas c(10, 5, 4);
    SKIP_UNLESS_RENDERING(c);
    ASSERT_EQ(c.pixel_width(), 40);
    ASSERT_EQ(c.pixel_height(), 20);
    c.set_source(red);
    c.rectangle(1, 1, 2, 2); // pixels 4..11
    c.fill();
    c.set_source(green);
    c.set_line_width(0.25); // one pixel
    c.move_to(0, 4.125);    // pixel row 16
    c.line_to(10, 4.125);
    c.stroke();
    EXPECT_EQ(px(c, 4, 4), RED);
    EXPECT_EQ(px(c, 11, 11), RED);
    EXPECT_EQ(px(c, 3, 4), CLEAR);
    EXPECT_EQ(px(c, 12, 4), CLEAR);
    EXPECT_EQ(px(c, 4, 12), CLEAR);
    EXPECT_EQ(px(c, 20, 16), GREEN);
    EXPECT_EQ(px(c, 20, 15), CLEAR);
    EXPECT_EQ(px(c, 20, 17), CLEAR);
}

TEST(Canvas, HostileValuesNeitherCrashNorStopTheDrawing) {
    Canvas c(20, 20, 1);
    SKIP_UNLESS_RENDERING(c);
    const double many[64] = {0.5};
    c.set_source({nan_v, inf_v, -1, nan_v});
    c.set_line_width(nan_v);
    c.set_line_width(-inf_v);
    c.set_line_width(1e300);
    c.set_dash(many, 1 << 30, nan_v); // read only up to 64 entries: all 64 are here
    c.move_to(nan_v, 0);
    c.line_to(0, inf_v);
    c.curve_to(1e300, -1e300, nan_v, 1, 2, 3);
    c.rectangle(-1e300, -1e300, 1e300, inf_v);
    c.ellipse(1e300, 1e300, 1e300, 1e300);
    c.ellipse(0, 0, 1e-300, 1e-300);
    c.ellipse(0, 0, -8, -8);
    c.stroke();
    c.fill();
    // A sane call after all that still draws.
    c.set_dash(nullptr, 0, 0);
    c.set_source(red);
    c.rectangle(18, 18, 2, 2);
    c.fill();
    EXPECT_EQ(px(c, 19, 19), RED);
}

TEST(Canvas, AHugeDashedStrokeStaysCheap) {
    // Fine dashes under an endless width: drawn dash by dash this takes Cairo
    // over ten seconds.
    Canvas c(4096, 4096, 1);
    SKIP_UNLESS_RENDERING(c);
    const double dashes[] = {0.1, 0.1};
    c.set_source(green);
    c.set_dash(dashes, 2, 0);
    c.set_line_width(1e300);
    const auto start = std::chrono::steady_clock::now();
    c.move_to(0, 0);
    c.line_to(4096, 4096);
    c.move_to(-1e300, -1e300);
    c.curve_to(-1e300, 1e300, 1e300, -1e300, 1e300, 1e300);
    c.stroke();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(took, 5.0);
    // Half the pattern is ink: alpha 255 / 2, rounded either way.
    EXPECT_NEAR(static_cast<double>(px(c, 0, 4095) >> 24), 127.5, 1.0);
}

TEST(Canvas, FineDashesLookLikeTheirShareOfInk) {
    // Dashes 0.05 on, 0.15 off: a quarter of the ink, five periods to a
    // pixel. Row 0 is drawn dash by dash, rows 4..11 (too many dashes for
    // their width) as one solid stroke at a quarter of the alpha: both come
    // to alpha 255 / 4, within rasterizing error.
    Canvas c(4096, 12, 1);
    SKIP_UNLESS_RENDERING(c);
    const double dashes[] = {0.05, 0.15};
    c.set_source(green);
    c.set_dash(dashes, 2, 0);
    hline(c, 0, 4096);
    c.set_line_width(8);
    c.move_to(0, 8);
    c.line_to(4096, 8);
    c.stroke();
    for (int row : {0, 4, 11}) {
        const uint32_t p = px(c, 2000, row);
        EXPECT_NEAR(static_cast<double>(p >> 24), 63.75, 3.0) << "row " << row;
        EXPECT_EQ(p >> 24, (p >> 8) & 0xFF) << "opaque green, premultiplied: green equals alpha";
    }
    EXPECT_EQ(px(c, 2000, 2), CLEAR);
}

TEST(Canvas, WritePngWritesAPngFile) {
    Canvas c(6, 4, 1);
    SKIP_UNLESS_RENDERING(c);
    c.set_source(half_blue);
    c.rectangle(0, 0, 3, 4);
    c.fill();
    const std::string path = ::testing::TempDir() + "canvas_test.png";
    std::string error;
    ASSERT_TRUE(zhost::detail::write_png(c.pixel_width(), c.pixel_height(), c.pixels(), path, &error)) << error;
    std::ifstream in(path, std::ios::binary);
    char head[8] = {};
    in.read(head, 8);
    EXPECT_EQ(std::string(head, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    std::remove(path.c_str());
}

TEST(Canvas, WritePngRefusesWhatItCannotWrite) {
    const std::vector<uint32_t> four(4, RED);
    struct Case {
        int w, h;
        const std::vector<uint32_t> *argb;
        std::string path;
    };
    const Case cases[] = {
        {2, 2, &four, "/nonexistent-dir/x.png"},
        {3, 2, &four, ::testing::TempDir() + "canvas_bad.png"},
        {0, 4, &four, ::testing::TempDir() + "canvas_bad.png"},
        {-2, -2, &four, ::testing::TempDir() + "canvas_bad.png"},
        {1 << 20, 1 << 20, &four, ::testing::TempDir() + "canvas_bad.png"},
    };
    for (const Case &k : cases) {
        std::string error;
        EXPECT_FALSE(zhost::detail::write_png(k.w, k.h, *k.argb, k.path, &error)) << k.w << " x " << k.h;
        EXPECT_FALSE(error.empty()) << k.w << " x " << k.h;
        EXPECT_FALSE(zhost::detail::write_png(k.w, k.h, *k.argb, k.path, nullptr));
    }
}
