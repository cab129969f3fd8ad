// view_core_test.cpp: the window's parts that need no display: the
// inspector's order, the layout and hit testing of the scene, repainting
// only what asked for it, and the lines the window plays.
#include "attr_groups.h"
#include "edits.h"
#include "host_adapter.h"
#include "script.h"
#include "session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

namespace zview {
namespace {

AttrSpec attr(const std::string &name, const std::string &label, const std::string &category, bool basic) {
    AttrSpec a;
    a.name = name;
    a.label = label;
    a.category = category;
    a.basic = basic;
    return a;
}

std::vector<std::string> names(const Group &g) {
    std::vector<std::string> out;
    for (const AttrSpec &a : g.attrs) out.push_back(a.name);
    return out;
}

TEST(ViewInspector, GroupsByCategoryWithTheBasicOnesFirst) {
    const std::vector<AttrSpec> attrs = {
        attr("patching_rect", "", "", false), // no label: not shown
        attr("speed", "Speed", "Motion", false),
        attr("outputs", "Number of Outputs", "Value", false),
        attr("int", "Toggle Value", "Value", true),
        attr("note", "Note", "", false),
        attr("bgcolor", "Background Color", "Color", true),
        attr("color", "Line Color", "Color", false),
    };
    const std::vector<Group> g = inspector_groups(attrs);
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[0].category, "Value");
    EXPECT_EQ(names(g[0]), (std::vector<std::string>{"int", "outputs"}));
    EXPECT_EQ(g[1].category, "Color");
    EXPECT_EQ(names(g[1]), (std::vector<std::string>{"bgcolor", "color"}));
    EXPECT_EQ(g[2].category, "Motion");
    EXPECT_EQ(g[3].category, "");
    EXPECT_EQ(names(g[3]), (std::vector<std::string>{"note"}));
}

// A host with the module loaded and one switch placed at 20, 20, 78 x 48.
class ViewScene : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(host::start(DORVEX2_DEFAULT_MODULE), "");
        sim::Options options;
        options.out_dir = ""; // the tests render nothing
        session = std::make_unique<Session>(out, err, options);
        session->play("box sw outputs=4 patching_rect=20,20,78,48\nconnect sw all\n");
    }
    void TearDown() override {
        session.reset();
        host::stop();
    }
    Scene &scene() { return session->scene(); }

    std::ostringstream out, err;
    std::unique_ptr<Session> session;
};

TEST_F(ViewScene, TheRegistryGivesTheInspectorItsEditors) {
    const std::vector<Group> g = inspector_groups(host::class_attrs("dorvex2"));
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].category, "Value");
    EXPECT_EQ(names(g[0]), (std::vector<std::string>{"int", "outputs"}));
    EXPECT_EQ(g[0].attrs[0].label, "Toggle Value");
    EXPECT_EQ(g[0].attrs[0].type, "atom_long");
    EXPECT_EQ(g[1].category, "Color");
    EXPECT_EQ(names(g[1]), (std::vector<std::string>{"bgcolor", "color", "switchcolor"}));
    EXPECT_EQ(g[1].attrs[0].style, "rgba");
    EXPECT_EQ(g[1].attrs[0].preview, "rect_fill");
    EXPECT_EQ(g[1].attrs[1].preview, "");
}

TEST_F(ViewScene, PortsSitOutsideTheBoxSpreadAlongItsEdges) {
    ASSERT_EQ(scene().boxes().size(), 1u);
    const ShownBox &b = scene().boxes()[0];
    EXPECT_EQ(b.inlets, 2);
    EXPECT_EQ(b.outlets, 4);
    // Four outlets 7 wide over 78: the first at the left edge, the last at
    // the right, the ones between every (78 - 7) / 3 units.
    const Rect o0 = scene().port_rect({0, false, 0}), o3 = scene().port_rect({0, false, 3});
    EXPECT_EQ(o0.x, 20);
    EXPECT_EQ(o0.y, 68);
    EXPECT_EQ(o3.x, 91);
    EXPECT_EQ(scene().port_rect({0, false, 1}).x, 20 + 71.0 / 3);
    const Rect i1 = scene().port_rect({0, true, 1});
    EXPECT_EQ(i1.x, 91);
    EXPECT_EQ(i1.y, 18);
    EXPECT_EQ(i1.height, 2);
    // At zoom 4 outlet 3's tab covers pixels 364 to 391 across, 272 to 279 down.
    EXPECT_EQ(scene().port_at(370, 275, 4), (Port{0, false, 3}));
    EXPECT_EQ(scene().port_at(370, 250, 4), std::nullopt);
}

TEST_F(ViewScene, APixelMapsToBoxCoordinates) {
    // The box's picture starts at pixel 80, 80 at zoom 4.
    EXPECT_EQ(scene().origin_x_px(0, 4), 80);
    const auto p = scene().box_at(80 + 195, 80 + 159, 4);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->x, 48.75);
    EXPECT_EQ(p->y, 39.75);
    EXPECT_FALSE(scene().box_at(79, 100, 4));
    EXPECT_FALSE(scene().box_at(80 + 312, 100, 4)); // one past the last column
    EXPECT_TRUE(scene().box_at(80 + 311, 80 + 191, 4));
}

TEST_F(ViewScene, BoxesSideBySideStayWhereTheyAre) {
    // 2 units apart: their ports do not touch.
    session->play("box next outputs=2 patching_rect=100,20,39,32\n");
    EXPECT_EQ(scene().boxes()[*scene().find("next")].at.y, 20);
    EXPECT_EQ(scene().boxes()[*scene().find("sw")].at.y, 20);
}

TEST_F(ViewScene, ABoxThatWouldCoverAnotherMovesBelowIt) {
    session->play("box two outputs=2 patching_rect=30,30,78,48\n");
    const auto sw = scene().find("sw"), two = scene().find("two");
    ASSERT_TRUE(sw && two);
    // "sw" comes first by name; with its outlets it ends at 20 + 48 + 2 =
    // 70, and the moved box's inlets start 12 units below that.
    EXPECT_EQ(scene().boxes()[*sw].at.y, 20);
    EXPECT_EQ(scene().boxes()[*two].at.y, 70 + 12 + 2);
    EXPECT_EQ(scene().boxes()[*two].at.x, 30);
}

TEST_F(ViewScene, TheBoxMadeLaterGivesWayWhateverItsName) {
    // "aa" comes before "sw" by name, but was made after it: it moves, and
    // the boxes are listed (and painted) in the order made.
    session->play("box aa outputs=2 patching_rect=30,30,78,48\n");
    ASSERT_EQ(scene().boxes().size(), 2u);
    EXPECT_EQ(scene().boxes()[0].name, "sw");
    EXPECT_EQ(scene().boxes()[0].at.y, 20);
    EXPECT_EQ(scene().boxes()[1].name, "aa");
    EXPECT_EQ(scene().boxes()[1].at.y, 70 + 12 + 2);
}

TEST_F(ViewScene, APatchLeftOfOrAboveTheOriginMovesIntoSight) {
    // "far" reaches 500 units left of the origin and, with its inlets, 302
    // above it: everything moves 520 right and 322 down.
    session->play("box far outputs=2 patching_rect=-500,-300,39,32\n");
    const ShownBox &far = scene().boxes()[*scene().find("far")], &sw = scene().boxes()[*scene().find("sw")];
    EXPECT_EQ(far.at.x, 20);
    EXPECT_EQ(far.at.y, 22);
    EXPECT_EQ(sw.at.x, 540);
    EXPECT_EQ(sw.at.y, 342);
}

TEST_F(ViewScene, PixelsFarOutAreSaturated) {
    // A script places no box beyond +-1000000, the rule of patch files, so
    // the farthest box stays well inside what pixels hold; what lies further
    // (nothing a script can make) is saturated.
    EXPECT_THROW(session->play("box far outputs=2 patching_rect=1e300,20,1e300,32\n"), sim::ScriptError);
    session->play("box wide outputs=2 patching_rect=1000000,20,1000000,32\n");
    const size_t wide = *scene().find("wide");
    EXPECT_EQ(scene().origin_x_px(wide, 8), 8000000);
    EXPECT_GT(scene().width_px(8), 16000000);
    EXPECT_EQ(saturated_px(1e300), 1 << 29);
    EXPECT_EQ(saturated_px(-1e300), -(1 << 29));
    EXPECT_EQ(saturated_px(std::nan("")), -(1 << 29));
    EXPECT_EQ(saturated_px(-12), -12);
    const auto hit = scene().box_at(200, 200, 8); // inside sw, which the far box does not cover
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->box, *scene().find("sw"));
}

TEST_F(ViewScene, OnlyBoxesThatAskedAreRepainted) {
    EXPECT_EQ(scene().refresh(4), 1); // never painted
    EXPECT_EQ(scene().refresh(4), 0);
    ASSERT_TRUE(session->run("bang sw"));
    EXPECT_EQ(scene().refresh(4), 1);
    ASSERT_TRUE(session->run("send sw hello"));
    EXPECT_EQ(scene().refresh(4), 0); // data passes by; nothing to show
    ASSERT_TRUE(session->run("set sw bgcolor 1 0 0 1"));
    EXPECT_EQ(scene().refresh(4), 1); // the attribute carries "paint"
    EXPECT_EQ(scene().refresh(2), 1); // a new zoom
    const ShownBox &b = scene().boxes()[0];
    EXPECT_EQ(b.picture.width, 156);
    EXPECT_EQ(b.picture.height, 96);
    EXPECT_EQ(b.picture.argb[0], 0xffff0000u); // the new background, opaque red
}

TEST_F(ViewScene, ABoxTooLargeForOnePictureIsPaintedWhole) {
    // 600 units at zoom 8 would be 4800 pixels across, past the host's 4096:
    // painted at 8 * 4096 / 4800 pixels per unit instead, 4096 x 274
    // (40 units at that zoom are 273.07 pixels), and shown enlarged.
    session->play("box wide outputs=64 patching_rect=20,200,600,40\n");
    scene().refresh(8);
    const ShownBox &b = scene().boxes()[*scene().find("wide")];
    EXPECT_EQ(b.picture_zoom, 8.0 * 4096 / 4800);
    EXPECT_EQ(b.picture.width, 4096);
    EXPECT_EQ(b.picture.height, 274);
    // A box that fits is painted at the zoom itself.
    const ShownBox &sw = scene().boxes()[*scene().find("sw")];
    EXPECT_EQ(sw.picture_zoom, 8);
    EXPECT_EQ(sw.picture.width, 624);
}

TEST_F(ViewScene, SinksShowTheLastMessage) {
    ASSERT_TRUE(session->run("int sw 2"));
    ASSERT_TRUE(session->run("send sw hello 1 2"));
    ASSERT_TRUE(session->run("send sw 440"));
    ASSERT_EQ(scene().sinks().size(), 4u);
    EXPECT_EQ(scene().sinks()[2].name, "s2");
    EXPECT_EQ(scene().sinks()[2].last, "440");
    EXPECT_EQ(scene().sinks()[0].last, "");
    EXPECT_NE(out.str().find("  sink s2 <- hello 1 2\n"), std::string::npos);
}

TEST_F(ViewScene, TheWindowsLinesAreOneCommandEach) {
    EXPECT_EQ(Session::word("sw"), "sw");
    EXPECT_EQ(Session::word("my box"), "\"my box\"");
    EXPECT_EQ(Session::word("3"), "\"3\"");
    EXPECT_EQ(Session::word("say \"hi\""), "\"say \\\"hi\\\"\"");
    EXPECT_EQ(Session::word("#x"), "\"#x\"");
    // A pasted line break never starts a second command.
    EXPECT_FALSE(session->run("send sw hello\nbox evil"));
    EXPECT_FALSE(scene().find("evil"));
    EXPECT_EQ(out.str().find("sw: data hello"), std::string::npos);
    // A line that cannot run says so and leaves the patch as it was.
    EXPECT_FALSE(session->run("bang nobody"));
    EXPECT_NE(err.str().find("no box named \"nobody\""), std::string::npos);
    EXPECT_TRUE(scene().find("sw"));
}

// The entry line: what a typed message to an inlet becomes.
TEST_F(ViewScene, ATypedMessageGoesToTheChosenInlet) {
    struct Case {
        std::string box;
        int64_t inlet;
        std::string message, line;
    };
    const Case cases[] = {
        {"sw", 0, "bang", "bang sw"},
        {"sw", 0, "3", "int sw 3"},
        {"sw", 0, "-1.5", "float sw -1.5"},
        {"sw", 0, "\"3\"", "inlet sw 0 \"3\""}, // a quoted 3 is a symbol
        {"sw", 0, "int 2", "inlet sw 0 int 2"},
        {"sw", 0, "hello", "inlet sw 0 hello"},
        {"sw", 1, "3", "send sw 3"},
        {"sw", 1, "hello \"a b\" 2", "send sw hello \"a b\" 2"},
        {"sw", 2, "bang", "inlet sw 2 bang"},
        {"my box", 0, "bang", "bang \"my box\""},
        {"99999999999999999999", 0, "bang", "bang \"99999999999999999999\""},
        {"sw", 0, "  # nothing", ""},
        // Faults are the Runner's to report.
        {"sw", 0, "99999999999999999999", "inlet sw 0 99999999999999999999"},
        {"sw", 0, "\"open", "inlet sw 0 \"open"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Session::message_line(c.box, c.inlet, c.message), c.line)
            << c.box << " " << c.inlet << " " << c.message;

    ASSERT_TRUE(session->run(Session::message_line("sw", 0, "int 2")));
    EXPECT_NE(out.str().find("sw: inlet 0 int 2 -> value 2 (modified, redraw)\n"), std::string::npos);
    EXPECT_FALSE(session->run(Session::message_line("sw", 0, "99999999999999999999")));
    EXPECT_NE(err.str().find("lies outside the 64-bit integer range"), std::string::npos);
    EXPECT_FALSE(session->run(Session::message_line("sw", 0, "\"open")));
    EXPECT_NE(err.str().find("unclosed quote"), std::string::npos);
    EXPECT_FALSE(session->run(Session::message_line("sw", 2, "bang")));
    EXPECT_NE(err.str().find("sw has no inlet 2 (it has 2)"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Edits as lines, and their undo

TEST(ViewEdits, ATypedBoxIsTheLineThatMakesIt) {
    const std::vector<std::string> classes = {"dorvex2"};
    struct Case {
        std::string typed, line, why; // line "" when refused, why a part of the refusal
    };
    const Case cases[] = {
        {"message hello 1 2", "message m1 hello 1 2", ""},
        {"message \"a b\"", "message m1 \"a b\"", ""},
        {"message", "message m1", ""},
        {"print", "print m1", ""},
        {"print me", "", "takes no arguments"},
        {"dorvex2 outputs=3", "box m1 dorvex2 outputs=3", ""},
        {"switch", "", "no class \"switch\": message, print, dorvex2"},
        {"", "", "type a class"},
        {"message \"open", "", "unclosed quote"},
    };
    for (const Case &c : cases) {
        const Typed t = new_box_line("m1", c.typed, classes);
        EXPECT_EQ(t.line.value_or(""), c.line) << c.typed;
        if (!c.why.empty()) {
            EXPECT_NE(t.why.find(c.why), std::string::npos) << c.typed << ": " << t.why;
        }
    }
}

TEST_F(ViewScene, ANewNameTakesTheNextFreeNumber) {
    session->play("box sw2 outputs=2 patching_rect=200,20,39,32\n");
    EXPECT_EQ(free_name(scene(), "b1"), "b1");
    EXPECT_EQ(free_name(scene(), "sw"), "sw3"); // sw and sw2 are taken
    EXPECT_EQ(free_name(scene(), "sw2"), "sw3");
    EXPECT_EQ(free_name(scene(), "b1", {"b1"}), "b2");
}

// The edits of a session: each undone and redone, the patch as it was each time.
TEST_F(ViewScene, EveryEditIsUndoneAndRedone) {
    session->play("box two outputs=2 patching_rect=200,20,39,32\nconnect sw 0 two 1\n");
    History h;
    const auto cords = [&] { return scene().cords().size(); }; // sw's four to sinks, and sw 0 -> two 1
    ASSERT_EQ(cords(), 5u);

    ASSERT_TRUE(h.apply(*session, move_boxes(scene(), {*scene().find("two")}, 10, 5)));
    EXPECT_EQ(scene().boxes()[*scene().find("two")].at.x, 210);
    ASSERT_TRUE(h.apply(*session, delete_boxes(scene(), {*scene().find("sw")})));
    EXPECT_FALSE(scene().find("sw"));
    EXPECT_EQ(cords(), 0u);
    EXPECT_TRUE(h.changed());

    ASSERT_TRUE(h.undo(*session)); // sw comes back with all five cords
    ASSERT_TRUE(scene().find("sw"));
    EXPECT_EQ(cords(), 5u);
    EXPECT_EQ(scene().boxes()[*scene().find("sw")].at.x, 20);
    ASSERT_TRUE(session->run("send sw routed"));
    EXPECT_NE(out.str().find("  sink s0 <- routed\n"), std::string::npos);
    ASSERT_TRUE(h.undo(*session));
    EXPECT_EQ(scene().boxes()[*scene().find("two")].at.x, 200);
    EXPECT_FALSE(h.can_undo());
    ASSERT_TRUE(h.redo(*session));
    EXPECT_EQ(scene().boxes()[*scene().find("two")].at.x, 210);

    // A cord deleted and brought back; a cord to a sink is not the window's to delete.
    size_t between = 0;
    while (!scene().cords()[between].to_box) ++between;
    ASSERT_TRUE(h.apply(*session, delete_cord(scene(), between)));
    EXPECT_EQ(cords(), 4u);
    ASSERT_TRUE(h.undo(*session));
    EXPECT_EQ(cords(), 5u);
    EXPECT_TRUE(delete_cord(scene(), 0).lines.empty()); // sw 0 -> s0
}

TEST_F(ViewScene, PastedBoxesComeWithTheirCordsUnderNewNames) {
    session->play("box two outputs=2 patching_rect=200,20,39,32\nconnect sw 0 two 1\nset sw int 2\n");
    History h;
    auto [save_lines, clip] = copy_boxes(scene(), {*scene().find("two"), *scene().find("sw")});
    for (const std::string &l : save_lines) ASSERT_TRUE(session->run(l));
    std::vector<std::string> made;
    ASSERT_TRUE(h.apply(*session, paste(scene(), clip, 16, 16, &made)));
    EXPECT_EQ(made, (std::vector<std::string>{"sw2", "two2"})); // in the order made
    const ShownBox &copy = scene().boxes()[*scene().find("sw2")];
    EXPECT_EQ(copy.at.x, 36);
    EXPECT_EQ(host::attr_text(copy.box, "int"), "2"); // its state came along
    ASSERT_TRUE(session->run("send sw2 copied"));
    EXPECT_EQ(scene().sinks().size(), 4u); // the copy has no cords to the sinks...
    bool corded = false;                   // ...but the one between the copies
    for (const Cord &c : scene().cords())
        corded |= c.to_box && scene().boxes()[c.from].name == "sw2" && scene().boxes()[*c.to_box].name == "two2";
    EXPECT_TRUE(corded);
    ASSERT_TRUE(h.undo(*session));
    EXPECT_FALSE(scene().find("sw2"));
    EXPECT_FALSE(scene().find("two2"));
}

// Saved from the window, opened again: the same boxes, places and cords;
// the lines played say so, for the session to replay.
TEST_F(ViewScene, APatchSavedFromTheWindowOpensAsItWasShown) {
    session->play("box two outputs=2 patching_rect=30,30,39,32\nconnect sw 0 two 1\nmessage go hello\n");
    const Rect shown = scene().boxes()[*scene().find("two")].at; // moved below sw by the layout
    ASSERT_NE(shown.y, 30);
    const std::string dir = ::testing::TempDir() + "view-save";
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/made.zpatch";
    ASSERT_EQ(session->save_file(file), "");
    EXPECT_NE(out.str().find("\nsave made.zpatch\n"), std::string::npos);
    ASSERT_TRUE(session->open_file(file));
    EXPECT_NE(out.str().find("\ndelete sw\n"), std::string::npos);
    ASSERT_EQ(scene().boxes().size(), 3u);
    const ShownBox &two = scene().boxes()[*scene().find("two")];
    EXPECT_EQ(two.at.y, shown.y);
    EXPECT_EQ(two.from.y, shown.y); // the file holds where it was shown
    size_t between = 0;
    for (const Cord &c : scene().cords()) between += c.to_box.has_value();
    EXPECT_EQ(between, 1u);
    EXPECT_NE(session->save_file(dir + "/no/such/folder/x.zpatch"), "");
}

// Overlaps are found through the grid: a box far from the others is never
// compared with them, and every box that meets a rectangle is found once.
TEST(ViewGrid, FindsTheBoxesNearARectangleOnceEach) {
    BoxGrid g;
    g.add(0, {0, 0, 200, 40}); // over several cells
    g.add(1, {100, 10, 10, 10});
    g.add(2, {5000, 5000, 10, 10});
    g.add(3, {-1e300, 0, 1e300, 10}); // far out, kept in its edge cells
    EXPECT_EQ(g.near({105, 15, 1, 1}), (std::vector<size_t>{0, 1}));
    EXPECT_EQ(g.near({5001, 5001, 1, 1}), (std::vector<size_t>{2}));
    g.remove(1, {100, 10, 10, 10});
    EXPECT_EQ(g.near({105, 15, 1, 1}), (std::vector<size_t>{0}));
}

} // namespace
} // namespace zview
