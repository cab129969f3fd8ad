// Boxes corded to boxes: messages travelling switch to switch through the
// aimed data inlets, the host's message and print boxes, the order in which
// one outlet feeds several cords, and loops of cords stopped by the host.
#include "fixture.h"

#include <string>
#include <vector>

namespace {

using dtest::Dorvex2Test;
using dtest::host;
using dtest::new_box;
using dtest::selected;
using zhost::atom_long;
using zhost::atom_sym;
using zhost::Value;

zhost::Box message_box(const std::vector<Value> &text) {
    zhost::Dict d;
    d.set("text", text);
    return host().box_new("message", d).value;
}

zhost::Box print_box() { return host().box_new("print", {}).value; }

// What a print box received, as "selector arg..." lines.
std::vector<std::string> printed(zhost::Box print) {
    std::vector<std::string> out;
    for (const zhost::Received &r : host().sink_received(host().box_sink(print))) {
        std::string line = r.message;
        if (!r.args.empty()) line += " " + zhost::to_text(r.args);
        out.push_back(line);
    }
    return out;
}

using Lines = std::vector<std::string>;

// Two switches in a chain: the first chooses which of two others receives
// the data, and each of those chooses one of two print boxes.
TEST_F(Dorvex2Test, DataTravelsSwitchToSwitchThroughTheDataInlets) {
    zhost::Box chooser = new_box(2);
    zhost::Box left = new_box(2);
    zhost::Box right = new_box(2);
    zhost::Box p[4] = {print_box(), print_box(), print_box(), print_box()};
    ASSERT_TRUE(host().connect_boxes(chooser, 0, left, 1));
    ASSERT_TRUE(host().connect_boxes(chooser, 1, right, 1));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(host().connect_boxes(left, i, p[i], 0));
        ASSERT_TRUE(host().connect_boxes(right, i, p[2 + i], 0));
    }
    host().send_long(right, 0, 1);
    EXPECT_TRUE(host().send(chooser, 1, "hello", {atom_long(1)}));
    host().send_long(chooser, 0, 1);
    EXPECT_TRUE(host().send(chooser, 1, "", {atom_long(7), atom_long(8)}));
    EXPECT_EQ(printed(p[0]), (Lines{"hello 1"}));
    EXPECT_TRUE(printed(p[1]).empty());
    EXPECT_TRUE(printed(p[2]).empty());
    EXPECT_EQ(printed(p[3]), (Lines{"list 7 8"}));
}

// One switch corded into both inlets of another: what leaves by the cord
// into the control inlet selects, what leaves by the cord into the data
// inlet travels on by the outlet so selected.
TEST_F(Dorvex2Test, ASwitchCordedIntoBothInletsOfAnotherSelectsAndFeedsIt) {
    zhost::Box a = new_box(2);
    zhost::Box b = new_box(4);
    zhost::Box p[4] = {print_box(), print_box(), print_box(), print_box()};
    ASSERT_TRUE(host().connect_boxes(a, 0, b, 1));
    ASSERT_TRUE(host().connect_boxes(a, 1, b, 0));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(host().connect_boxes(b, i, p[i], 0));
    host().send_long(a, 0, 1);
    EXPECT_TRUE(host().send_long(a, 1, 3));
    EXPECT_TRUE(selected(b, 3));
    EXPECT_TRUE(host().send_bang(a, 1)); // a bang steps and wraps
    EXPECT_TRUE(selected(b, 0));
    EXPECT_TRUE(host().send_float(a, 1, 2.9));
    EXPECT_TRUE(selected(b, 2));
    host().send_long(a, 0, 0);
    EXPECT_TRUE(host().send(a, 1, "hello", {atom_long(1)}));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(printed(p[i]), i == 2 ? Lines{"hello 1"} : Lines{}) << "print " << i;
}

// A switch whose outlet is corded back into its own control inlet is no
// loop: the control inlet sends nothing on, so the message ends there, having
// moved the arm.
TEST_F(Dorvex2Test, ACordBackIntoTheOwnControlInletSelectsAndEnds) {
    zhost::Box sw = new_box(2);
    zhost::Box p = print_box();
    ASSERT_TRUE(host().connect_boxes(sw, 0, sw, 0));
    ASSERT_TRUE(host().connect_boxes(sw, 1, p, 0));
    EXPECT_TRUE(host().send_long(sw, 1, 1));
    EXPECT_TRUE(selected(sw, 1));
    EXPECT_TRUE(host().cord_stops_take().empty());
    EXPECT_TRUE(printed(p).empty());
    EXPECT_TRUE(host().send(sw, 1, "after", {}));
    EXPECT_EQ(printed(p), (Lines{"after"}));
    EXPECT_TRUE(host().violations().empty());
}

// A cord into the control inlet selects, just as a message sent there does.
TEST_F(Dorvex2Test, AMessageBoxCordedToTheControlInletSelects) {
    zhost::Box sw = new_box(4);
    zhost::Box three = message_box({atom_long(3)});
    zhost::Box go = message_box({atom_sym("bang")});
    ASSERT_TRUE(host().connect_boxes(three, 0, sw, 0));
    ASSERT_TRUE(host().connect_boxes(go, 0, sw, 0));
    EXPECT_TRUE(host().send_bang(three, 0));
    EXPECT_TRUE(selected(sw, 3));
    // A click sends as a bang does: the box steps on and wraps.
    t_patcherview *view = host().view_new();
    host().view_place(view, go, t_rect{0, 0, 60, 22});
    host().mouse_down(go, view, t_pt{5, 5}, 0);
    EXPECT_TRUE(selected(sw, 0));
    host().view_free(view);
}

TEST_F(Dorvex2Test, AMessageBoxSendsItsTextNamedByItsAtoms) {
    struct Case {
        std::vector<Value> text;
        Lines want;
    };
    const std::vector<Case> cases = {
        {{atom_sym("hello"), atom_long(1), atom_long(2)}, {"hello 1 2"}},
        {{atom_long(5)}, {"int 5"}},
        {{zhost::atom_float(2.5)}, {"float 2.5"}},
        {{atom_long(1), atom_sym("x")}, {"list 1 x"}},
        {{atom_sym("bang")}, {"bang"}},
        {{}, {}}, // an empty message box sends nothing
    };
    for (const Case &c : cases) {
        zhost::Box m = message_box(c.text);
        zhost::Box p = print_box();
        ASSERT_TRUE(host().connect_boxes(m, 0, p, 0));
        EXPECT_TRUE(host().send_bang(m, 0));
        EXPECT_EQ(printed(p), c.want) << zhost::to_text(c.text);
        EXPECT_EQ(*host().attr_get(m, "text"), c.text);
    }
}

TEST_F(Dorvex2Test, SetReplacesTheMessageWithoutSending) {
    zhost::Box m = message_box({atom_sym("old")});
    zhost::Box p = print_box();
    ASSERT_TRUE(host().connect_boxes(m, 0, p, 0));
    EXPECT_TRUE(host().send(m, 0, "set", {atom_sym("new"), atom_long(4)}));
    EXPECT_TRUE(printed(p).empty());
    EXPECT_FALSE(host().send_long(m, 0, 9)); // not a message box's to take
    EXPECT_TRUE(host().send_bang(m, 0));
    EXPECT_EQ(printed(p), (Lines{"new 4"}));
    const zhost::Dict saved = host().box_save(m).value;
    ASSERT_EQ(saved.entries.size(), 2u);
    EXPECT_EQ(saved.entries[0].first, "patching_rect");
    EXPECT_EQ(saved.entries[1].first, "text");
    EXPECT_EQ(saved.entries[1].second, (std::vector<Value>{atom_sym("new"), atom_long(4)}));
}

TEST_F(Dorvex2Test, HostBoxesHaveTheirInletsOutletsAndRectangles) {
    zhost::Box m = message_box({atom_sym("bang")});
    zhost::Box p = print_box();
    EXPECT_EQ(host().inlet_count(m), 1);
    EXPECT_EQ(host().outlet_count(m), 1);
    EXPECT_EQ(host().inlet_count(p), 1);
    EXPECT_EQ(host().outlet_count(p), 0);
    EXPECT_FALSE(host().box_sink(new_box(2)));
    const std::vector<Value> rect = {zhost::atom_float(0), zhost::atom_float(0), zhost::atom_float(60),
                                     zhost::atom_float(22)};
    EXPECT_EQ(*host().attr_get(p, "patching_rect"), rect);
    ASSERT_NE(host().find_class("message"), nullptr);
    EXPECT_EQ(host().find_class("message")->attrs.size(), 2u);
    host().box_free(m);
    host().box_free(p);
    EXPECT_FALSE(host().box_live(m));
}

// Fan-out: an outlet delivers along its cords in the order they were made,
// each delivery over before the next. Corded to both inlets of a switch, a
// number reaching the control inlet first has already moved the arm when
// the same number reaches the data inlet; the other way round, it has not.
TEST_F(Dorvex2Test, AnOutletFeedsItsCordsInTheOrderTheyWereMade) {
    for (const bool control_first : {true, false}) {
        zhost::Box one = message_box({atom_long(1)});
        zhost::Box sw = new_box(2);
        zhost::Box p0 = print_box();
        zhost::Box p1 = print_box();
        ASSERT_TRUE(host().connect_boxes(sw, 0, p0, 0));
        ASSERT_TRUE(host().connect_boxes(sw, 1, p1, 0));
        const int64_t first = control_first ? 0 : 1;
        ASSERT_TRUE(host().connect_boxes(one, 0, sw, first));
        ASSERT_TRUE(host().connect_boxes(one, 0, sw, 1 - first));
        const std::vector<zhost::CordEnd> ends = host().cords_from(one, 0);
        ASSERT_EQ(ends.size(), 2u);
        EXPECT_EQ(ends[0].box, sw);
        EXPECT_EQ(ends[0].inlet, first);
        EXPECT_EQ(ends[1].inlet, 1 - first);
        host().send_bang(one, 0);
        EXPECT_TRUE(selected(sw, 1));
        EXPECT_EQ(printed(control_first ? p1 : p0), (Lines{"int 1"}))
            << (control_first ? "control first" : "data first");
        EXPECT_TRUE(printed(control_first ? p0 : p1).empty());
    }
}

TEST_F(Dorvex2Test, ACordIsMadeOnceAndOnlyBetweenExistingEnds) {
    zhost::Box a = new_box(2);
    zhost::Box b = new_box(3);
    EXPECT_TRUE(host().connect_boxes(a, 1, b, 1));
    EXPECT_FALSE(host().connect_boxes(a, 1, b, 1)); // the same cord again
    EXPECT_TRUE(host().connect_boxes(a, 1, b, 0));  // the other inlet is another cord
    EXPECT_FALSE(host().connect_boxes(a, 2, b, 0)); // no outlet 2
    EXPECT_FALSE(host().connect_boxes(a, 0, b, 2)); // no inlet 2
    EXPECT_FALSE(host().connect_boxes(a, -1, b, 0));
    EXPECT_EQ(host().cord_count(a, 1), 2);
}

// A switch corded back into its own data inlet: the host stops the message
// at the cord that would take it past the depth, names that cord, and the
// patch works afterwards.
TEST_F(Dorvex2Test, ALoopStopsAtItsCordAndThePatchGoesOnWorking) {
    zhost::Box sw = new_box(2);
    zhost::Box p = print_box();
    ASSERT_TRUE(host().connect_boxes(sw, 0, sw, 1));
    ASSERT_TRUE(host().connect_boxes(sw, 1, p, 0));
    EXPECT_TRUE(host().send(sw, 1, "hello", {}));
    const std::vector<zhost::CordStop> stops = host().cord_stops_take();
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].from, sw);
    EXPECT_EQ(stops[0].outlet, 0);
    EXPECT_EQ(stops[0].to, sw);
    EXPECT_EQ(stops[0].inlet, 1);
    EXPECT_EQ(stops[0].message, "hello");
    EXPECT_TRUE(host().violations().empty());

    host().send_long(sw, 0, 1);
    EXPECT_TRUE(host().send(sw, 1, "again", {}));
    EXPECT_EQ(printed(p), (Lines{"again"}));
    EXPECT_TRUE(host().cord_stops_take().empty());
    // The loop itself stops the same way every time.
    host().send_long(sw, 0, 0);
    EXPECT_TRUE(host().send(sw, 1, "third", {}));
    EXPECT_EQ(host().cord_stops_take().size(), 1u);
}

// Two message boxes each corded to both: every message would double at
// each cord. The whole message stops at the first cord past the depth, so
// the send ends at once instead of after 2^256 deliveries.
TEST_F(Dorvex2Test, ALoopThatFansOutStopsAsAWhole) {
    zhost::Box a = message_box({atom_sym("bang")});
    zhost::Box b = message_box({atom_sym("bang")});
    zhost::Box p = print_box();
    ASSERT_TRUE(host().connect_boxes(a, 0, p, 0));
    for (zhost::Box from : {a, b})
        for (zhost::Box to : {a, b}) ASSERT_TRUE(host().connect_boxes(from, 0, to, 0));
    EXPECT_TRUE(host().send_bang(a, 0));
    EXPECT_EQ(host().cord_stops_take().size(), 1u);
    // The print box is a's first cord: a reached with 0 to 256 cords behind
    // it sends to p each time but the last, where the cord to p is the one
    // past the depth.
    EXPECT_EQ(printed(p).size(), static_cast<size_t>(zhost::max_cord_depth));
}

} // namespace
