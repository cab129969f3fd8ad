// Boxes as the host runs them: dispatch by type codes, aimed inlets, cords,
// the dynlet bracket, attributes, palette, presets, the value exchange,
// assist texts, memory accounting, the class registry and the lifecycle.
#include "host_test.h"

#include <functional>
#include <limits>

namespace {

using htest::host;

using htest::has_line;
using htest::HostTest;
using htest::lines;
using htest::long_attr;
using zhost::atom_float;
using zhost::atom_long;
using zhost::atom_sym;
using zhost::Value;

TEST_F(HostTest, InletZeroDispatchesByTypeCodes) {
    zhost::Box box = host().box_new("probe", {}).value;
    const struct {
        const char *selector;
        Value arg;
        int64_t last;
    } cases[] = {
        {"int", atom_long(5), 5},
        {"int", atom_long(int64_t{1} << 32 | 6), 6}, // the low 32 bits
        {"int", atom_long(0xFFFFFFFF), -1},
        {"int", atom_float(3.9), 3}, // truncated
        {"int", atom_float(-3.9), -3},
        {"int", atom_float(-1e12), INT32_MIN}, // saturated
        {"int", atom_float(std::numeric_limits<double>::quiet_NaN()), 0},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(host().send(box, 0, c.selector, {c.arg}));
        EXPECT_EQ(long_attr(box, "last"), c.last) << zhost::to_text(c.arg);
    }
    EXPECT_TRUE(host().send_float(box, 0, 2.75));
    EXPECT_EQ(*host().attr_get(box, "lastf"), std::vector<Value>{atom_float(2.75)});
    EXPECT_TRUE(host().send_bang(box, 0));
    EXPECT_TRUE(host().send(box, 0, "", {})); // a message without atoms is a bang
    EXPECT_EQ(long_attr(box, "bangs"), 2);
    EXPECT_FALSE(host().send(box, 0, "nothing", {}));
    EXPECT_FALSE(host().send(box, 0, "paint", {})); // direct methods answer the host only
}

// "int", "float" and "bang" reach the routine as its type codes say, the
// last registration of a name holding, whether sent by send_long,
// send_float and send_bang or as a message with its atoms.
TEST_F(HostTest, NumbersAndBangsReachTheRoutineAsItsLastRegistrationSays) {
    zhost::Box box = host().box_new("recoded", {}).value;
    const struct {
        const char *what;
        std::function<zhost::Status()> send;
        int64_t calls, value; // "int" as a list: one atom, its number; "float" as an integer
    } cases[] = {
        {"send_long", [&] { return host().send_long(box, 0, 7); }, 1, 7},
        {"int message", [&] { return host().send(box, 0, "int", {atom_long(8)}); }, 1, 8},
        {"int with two atoms",
         [&] {
             return host().send(box, 0, "int", {atom_long(9), atom_long(1)});
         },
         2, 9},
        {"send_float", [&] { return host().send_float(box, 0, 2.75); }, 0, 2},
        {"float message", [&] { return host().send(box, 0, "float", {atom_float(-3.5)}); }, 0, -3},
    };
    for (const auto &c : cases) {
        host().attr_set(box, "calls", {atom_long(0)});
        EXPECT_TRUE(c.send()) << c.what;
        EXPECT_EQ(long_attr(box, "calls"), c.calls) << c.what;
        EXPECT_EQ(long_attr(box, "value"), c.value) << c.what;
    }
    host().attr_set(box, "calls", {atom_long(0)});
    for (const zhost::Status &s : {host().send_bang(box, 0), host().send(box, 0, "bang", {})}) {
        EXPECT_EQ(s.code, zhost::Code::bad_argument);
        EXPECT_EQ(s.reason, "\"bang\" takes a float (type code 2), and the message holds no atom");
    }
    EXPECT_EQ(long_attr(box, "calls"), 0); // a float routine never runs without a number
}

// A routine registered for one number (type code 1 or 2) is called only with
// a number: a symbol where the number is due, or no atom, is not taken, and
// the status says why.
TEST_F(HostTest, ARoutineForANumberIsNotCalledWithoutOne) {
    zhost::Box box = host().box_new("probe", {}).value;
    ASSERT_TRUE(host().send(box, 0, "int", {atom_long(4)}));
    ASSERT_TRUE(host().send(box, 0, "float", {atom_float(1.5)}));
    const struct {
        const char *selector;
        std::vector<Value> args;
        const char *reason;
    } cases[] = {
        {"int", {atom_sym("hello")}, "\"int\" takes an integer (type code 1), not the symbol \"hello\""},
        {"int", {}, "\"int\" takes an integer (type code 1), and the message holds no atom"},
        {"float", {}, "\"float\" takes a float (type code 2), and the message holds no atom"},
        {"float", {atom_sym("x"), atom_long(2)}, "\"float\" takes a float (type code 2), not the symbol \"x\""},
    };
    for (const auto &c : cases) {
        host().counters_clear();
        const zhost::Status s = host().send(box, 0, c.selector, c.args);
        EXPECT_EQ(s.code, zhost::Code::bad_argument) << c.reason;
        EXPECT_EQ(s.reason, c.reason);
        EXPECT_EQ(host().counters().module_calls, 0u) << c.reason;
    }
    EXPECT_EQ(long_attr(box, "last"), 4);
    EXPECT_EQ(*host().attr_get(box, "lastf"), std::vector<Value>{atom_float(1.5)});
}

TEST_F(HostTest, AnAimedInletPassesMessagesUnchangedWithoutTheModule) {
    zhost::Box box = host().box_new("probe", {}).value;
    zhost::Sink s0 = host().sink_new("s0");
    zhost::Sink s1 = host().sink_new("s1");
    ASSERT_TRUE(host().connect(box, 0, s0));
    ASSERT_TRUE(host().connect(box, 1, s1));
    EXPECT_FALSE(host().connect(box, 2, s1));
    host().counters_clear();
    const std::vector<Value> args = {atom_long(1), atom_float(2.5), atom_sym("x")};
    EXPECT_TRUE(host().send(box, 1, "hello", args));
    EXPECT_EQ(host().counters().module_calls, 0u);
    ASSERT_EQ(host().sink_received(s0).size(), 1u);
    EXPECT_EQ(host().sink_received(s0)[0].message, "hello");
    EXPECT_EQ(host().sink_received(s0)[0].args, args);
    EXPECT_TRUE(host().sink_received(s1).empty());
    EXPECT_FALSE(host().send(box, 2, "hello", {})); // no such inlet
    host().send(box, 0, "grow", {});                // aims the data inlet at the new outlet 2
    zhost::Sink s2 = host().sink_new("s2");
    host().connect(box, 2, s2);
    EXPECT_TRUE(host().send_long(box, 1, 7));
    ASSERT_EQ(host().sink_received(s2).size(), 1u);
    EXPECT_EQ(host().sink_received(s2)[0].message, "int");
    EXPECT_EQ(host().sink_received(s0).size(), 1u);
}

// What an event touched, listed by the host so that finding it costs what
// was touched, not the size of the patch.
TEST_F(HostTest, BoxesThatNotifiedAreListedOnceEachUntilTaken) {
    using Notified = std::vector<std::pair<zhost::Box, std::vector<std::string>>>;
    const zhost::Box a = host().box_new("probe", {}).value, b = host().box_new("probe", {}).value,
                     c = host().box_new("probe", {}).value;
    host().notifications_take_all();
    const std::vector<std::string> once = {"modified"}, twice = {"modified", "modified"};
    host().send(b, 0, "modified", {});
    host().send(a, 0, "modified", {});
    host().send(b, 0, "modified", {});
    EXPECT_EQ(host().notifications_take_all(), (Notified{{b, twice}, {a, once}}));
    EXPECT_TRUE(host().notifications_take_all().empty());
    host().send(b, 0, "modified", {});
    EXPECT_EQ(host().notifications_take(b), once); // taken alone: not again
    host().send(c, 0, "modified", {});
    host().box_free(c); // freed: nothing to take
    EXPECT_TRUE(host().notifications_take_all().empty());
    host().send(a, 0, "modified", {});
    EXPECT_EQ(host().notifications_take_all(), (Notified{{a, once}}));
}

// Where an event's messages went: the boxes that cords reached, with the
// first message and the count, and the redraws each asked for.
TEST_F(HostTest, BoxesThatCordsReachedAreListedWithTheirRedraws) {
    zhost::Dict redraw;
    redraw.set("text", {atom_sym("redraw")});
    const zhost::Box m = host().box_new("message", redraw).value;
    const zhost::Box a = host().box_new("probe", {}).value, b = host().box_new("probe", {}).value,
                     c = host().box_new("probe", {}).value;
    ASSERT_TRUE(host().connect_boxes(m, 0, a, 0));
    ASSERT_TRUE(host().connect_boxes(m, 0, b, 1)); // b's data inlet: a probe passes it on from outlet 1
    ASSERT_TRUE(host().connect_boxes(m, 0, c, 0));
    host().activity_take();
    ASSERT_TRUE(host().send_bang(m, 0)); // sent by the host: m itself is reached by no cord
    host().box_free(c);                  // reached, then freed: nothing to take
    ASSERT_TRUE(host().send(a, 0, "redraw", {}));
    const std::vector<zhost::BoxActivity> got = host().activity_take();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].box, a);
    EXPECT_EQ(got[0].arrivals, 1u);
    EXPECT_EQ(got[0].first_inlet, 0);
    EXPECT_EQ(got[0].first.message, "redraw");
    EXPECT_TRUE(got[0].first.args.empty());
    EXPECT_EQ(got[0].redraws, 2u); // the cord's message, and the host's own
    EXPECT_EQ(got[1].box, b);
    EXPECT_EQ(got[1].arrivals, 1u);
    EXPECT_EQ(got[1].first_inlet, 1);
    EXPECT_EQ(got[1].redraws, 0u);
    EXPECT_TRUE(host().activity_take().empty());
    ASSERT_TRUE(host().send(b, 0, "redraw", {})); // a redraw alone lists the box too
    const std::vector<zhost::BoxActivity> alone = host().activity_take();
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].box, b);
    EXPECT_EQ(alone[0].arrivals, 0u);
    EXPECT_EQ(alone[0].first_inlet, -1);
    EXPECT_EQ(alone[0].redraws, 1u);
}

TEST_F(HostTest, SinksThatReceivedAreListedOnceEachUntilTaken) {
    const zhost::Box box = host().box_new("probe", {}).value, print = host().box_new("print", {}).value;
    const zhost::Sink s0 = host().sink_new("s0"), s1 = host().sink_new("s1");
    ASSERT_TRUE(host().connect(box, 0, s0));
    ASSERT_TRUE(host().connect(box, 1, s1));
    host().sinks_received_take();
    host().send(box, 1, "hello", {}); // the data inlet is aimed at outlet 0
    host().send(box, 1, "again", {});
    EXPECT_EQ(host().sinks_received_take(), std::vector<zhost::Sink>{s0});
    EXPECT_TRUE(host().sinks_received_take().empty());
    ASSERT_TRUE(host().connect_boxes(box, 0, print, 0));
    host().send(box, 1, "both", {});
    EXPECT_EQ(host().sinks_received_take(), (std::vector<zhost::Sink>{s0, host().box_sink(print)}));
    EXPECT_EQ(host().sink_received(s0).size(), 3u); // what arrived stays
}

// A cord taken away delivers no more; the others of the outlet still do, in
// their order; a cord that is not there, or ends that are not boxes, are refused.
TEST_F(HostTest, DisconnectRemovesOneCordBetweenBoxes) {
    const zhost::Box box = host().box_new("probe", {}).value;
    const zhost::Box a = host().box_new("print", {}).value, b = host().box_new("print", {}).value;
    ASSERT_TRUE(host().connect_boxes(box, 0, a, 0));
    ASSERT_TRUE(host().connect_boxes(box, 0, b, 0));
    ASSERT_TRUE(host().disconnect_boxes(box, 0, a, 0));
    EXPECT_EQ(host().cord_count(box, 0), 1);
    host().send(box, 1, "after", {}); // the data inlet is aimed at outlet 0
    EXPECT_TRUE(host().sink_received(host().box_sink(a)).empty());
    EXPECT_EQ(host().sink_received(host().box_sink(b)).size(), 1u);
    EXPECT_EQ(host().disconnect_boxes(box, 0, a, 0).code, zhost::Code::bad_argument); // gone already
    EXPECT_EQ(host().disconnect_boxes(box, 9, b, 0).code, zhost::Code::no_such_outlet);
    EXPECT_EQ(host().disconnect_boxes(box, 0, zhost::Box{}, 0).code, zhost::Code::no_such_box);
    ASSERT_TRUE(host().connect_boxes(box, 0, a, 0)); // and it can be made again
    EXPECT_EQ(host().cord_count(box, 0), 2);
}

TEST_F(HostTest, DeletingAnOutletKeepsTheOthersAndTheirCords) {
    zhost::Box box = host().box_new("probe", {}).value;
    t_outlet *second = host().outlet_at(box, 1);
    zhost::Sink s = host().sink_new("s");
    host().connect(box, 1, s);
    host().send(box, 0, "drop_first", {}); // outlet 0 goes; the data inlet was aimed at it
    EXPECT_EQ(host().outlet_count(box), 1);
    EXPECT_EQ(host().outlet_at(box, 0), second);
    EXPECT_EQ(host().cord_count(box, 0), 1);
    EXPECT_EQ(host().inlet_target(box, 1), nullptr);
    EXPECT_FALSE(host().send_long(box, 1, 1)); // an unaimed data inlet drops the message
}

// Several outlets deleted in one bracket, then one appended: the survivors
// keep their order, handles and cords, and cords between boxes go with
// either end.
TEST_F(HostTest, OutletsDeletedTogetherKeepTheRestInOrder) {
    zhost::Box box = host().box_new("probe", {}).value;
    zhost::Box other = host().box_new("probe", {}).value;
    for (int i = 0; i < 4; ++i) host().send(box, 0, "grow", {}); // 6 outlets; the data inlet aims at the last
    std::vector<t_outlet *> before;
    std::vector<zhost::Sink> sinks;
    for (int64_t i = 0; i < 6; ++i) {
        before.push_back(host().outlet_at(box, i));
        sinks.push_back(host().sink_new(std::to_string(i)));
        ASSERT_TRUE(host().connect(box, i, sinks.back()));
    }
    ASSERT_TRUE(host().connect_boxes(other, 0, box, 0)); // into box
    ASSERT_TRUE(host().connect_boxes(box, 2, other, 0)); // out of box, from a survivor
    ASSERT_TRUE(host().connect_boxes(box, 3, other, 0)); // out of box, from one that goes
    host().send(box, 0, "thin", {});
    ASSERT_EQ(host().outlet_count(box), 4);
    EXPECT_EQ(host().outlet_at(box, 0), before[0]);
    EXPECT_EQ(host().outlet_at(box, 1), before[2]);
    EXPECT_EQ(host().outlet_at(box, 2), before[4]);
    t_outlet *added = host().outlet_at(box, 3); // may sit where a deleted one was
    EXPECT_TRUE(added && added != before[0] && added != before[2] && added != before[4]);
    EXPECT_EQ(host().outlet_at(box, 4), nullptr);
    const int64_t cords[] = {1, 2, 1, 0};
    for (int64_t i = 0; i < 4; ++i) EXPECT_EQ(host().cord_count(box, i), cords[i]) << "outlet " << i;
    EXPECT_EQ(host().inlet_target(box, 1), nullptr); // its outlet went

    // A message along box's outlet 2 (now 1) reaches its sink and other.
    t_inlet *data = host().inlet_at(box, 1);
    EXPECT_EQ(inlet_to(data, host().outlet_at(box, 1)), 0);
    EXPECT_TRUE(host().send_long(box, 1, 5));
    EXPECT_EQ(host().sink_received(sinks[2]).size(), 1u);
    EXPECT_EQ(htest::long_attr(other, "last"), 5);

    host().box_free(box); // takes the cord from other into it, and its cords into other
    EXPECT_EQ(host().cord_count(other, 0), 0);
    EXPECT_TRUE(host().connect(other, 0, sinks[0]));
    EXPECT_TRUE(host().send_long(other, 1, 3));
    EXPECT_EQ(host().sink_received(sinks[0]).size(), 1u);
    host().box_free(other);
    EXPECT_TRUE(host().boxes().empty());
}

// A cord from outlet 0 back into the control inlet delivers "drop_first",
// which deletes outlet 0 while it is still sending: the cords after that one
// go with the outlet, and the host reads nothing of it after.
TEST_F(HostTest, AnOutletDeletedWhileItSendsSendsNoMore) {
    zhost::Box box = host().box_new("probe", {}).value;
    ASSERT_EQ(host().inlet_target(box, 1), host().outlet_at(box, 0));
    zhost::Sink before = host().sink_new("before");
    zhost::Sink after = host().sink_new("after");
    host().connect(box, 0, before);
    ASSERT_TRUE(host().connect_boxes(box, 0, box, 0));
    host().connect(box, 0, after);
    EXPECT_TRUE(host().send(box, 1, "drop_first", {}));
    ASSERT_EQ(host().sink_received(before).size(), 1u);
    EXPECT_EQ(host().sink_received(before)[0].message, "drop_first");
    EXPECT_TRUE(host().sink_received(after).empty());
    EXPECT_EQ(host().outlet_count(box), 1);
    EXPECT_EQ(host().inlet_target(box, 1), nullptr);
    EXPECT_TRUE(take_violations().empty());
}

TEST_F(HostTest, OutletsChangeOnlyInsideTheDynletBracket) {
    zhost::Box box = host().box_new("probe", {}).value;
    host().send(box, 0, "grow_unbracketed", {});
    host().send(box, 0, "drop_unbracketed", {});
    EXPECT_EQ(take_violations(),
              (std::vector<std::string>{"outlet_append: box#1 is not between dynlet_begin and dynlet_end",
                                        "outlet_delete: box#1 is not between dynlet_begin and dynlet_end"}));
    EXPECT_EQ(host().outlet_count(box), 2);
    host().send(box, 0, "grow", {});
    EXPECT_EQ(host().outlet_count(box), 3);
    EXPECT_FALSE(host().in_dynlet_bracket(box));
}

TEST_F(HostTest, CordsBetweenBoxesDeliverAndGoWithTheBox) {
    zhost::Box a = host().box_new("probe", {}).value;
    zhost::Box b = host().box_new("probe", {}).value;
    zhost::Sink s = host().sink_new("s");
    host().connect(b, 0, s);
    ASSERT_TRUE(host().connect_boxes(a, 0, b, 1));
    ASSERT_TRUE(host().connect_boxes(a, 1, b, 0));
    EXPECT_TRUE(host().send_bang(a, 1));
    ASSERT_EQ(host().sink_received(s).size(), 1u);
    EXPECT_EQ(host().sink_received(s)[0].message, "bang");
    host().box_free(b);
    EXPECT_EQ(host().cord_count(a, 0), 0);
    EXPECT_EQ(host().cord_count(a, 1), 0);
    EXPECT_FALSE(host().box_live(b));
}

// A loop is the patch's fault, not the module's: the host stops the message
// at the cord that would go past the depth and records that cord.
TEST_F(HostTest, ACordLoopIsStoppedAtItsCord) {
    zhost::Box a = host().box_new("probe", {}).value;
    ASSERT_TRUE(host().connect_boxes(a, 0, a, 1));
    host().send_bang(a, 1);
    EXPECT_TRUE(take_violations().empty());
    const std::vector<zhost::CordStop> stops = host().cord_stops_take();
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_TRUE(stops[0].from == a && stops[0].outlet == 0 && stops[0].to == a && stops[0].inlet == 1);
    EXPECT_TRUE(host().cord_stops_take().empty()); // taken
}

TEST_F(HostTest, StyledColoursStartFromThePaletteAndSavedValuesWin) {
    zhost::Box box = host().box_new("probe", {}).value;
    EXPECT_EQ(*host().attr_get(box, "colour"),
              (std::vector<Value>{atom_float(0.2), atom_float(0.2), atom_float(0.2), atom_float(1)}));
    EXPECT_EQ(*host().attr_get(box, "accent"),
              (std::vector<Value>{atom_float(0.35), atom_float(0.65), atom_float(0.95), atom_float(1)}));
    EXPECT_EQ(*host().attr_get(box, "plain"), // no palette entry of that name
              (std::vector<Value>{atom_float(0), atom_float(0), atom_float(0), atom_float(0)}));
    // The class's "default" metadata replaced the host's rectangle.
    EXPECT_EQ(*host().attr_get(box, "patching_rect"),
              (std::vector<Value>{atom_float(1), atom_float(2), atom_float(50), atom_float(40)}));
    zhost::Dict d;
    d.set("accent", {atom_long(0), atom_long(1), atom_long(0), atom_float(0.5)});
    zhost::Box saved = host().box_new("probe", d).value;
    EXPECT_EQ(*host().attr_get(saved, "accent"),
              (std::vector<Value>{atom_float(0), atom_float(1), atom_float(0), atom_float(0.5)}));
}

TEST_F(HostTest, AttrSetGoesThroughTheSetterAndMarksPaintAttributes) {
    zhost::Box box = host().box_new("probe", {}).value;
    EXPECT_TRUE(host().attr_set(box, "value", {atom_long(4)}));
    EXPECT_FALSE(host().redraw_pending(box));
    const zhost::Status few = host().attr_set(box, "colour", {atom_float(1), atom_float(0)}); // too few numbers
    EXPECT_EQ(few.code, zhost::Code::refused);
    EXPECT_EQ(few.result, ZELVO_ERR_GENERIC);
    EXPECT_EQ(*host().attr_get(box, "colour"),
              (std::vector<Value>{atom_float(0.2), atom_float(0.2), atom_float(0.2), atom_float(1)}));
    EXPECT_TRUE(host().redraw_pending(box)); // "colour" carries "paint"
    EXPECT_EQ(host().counters().redraw_requests, 0u);
    EXPECT_FALSE(host().attr_set(box, "nothing", {atom_long(1)}));
    EXPECT_FALSE(host().attr_get(box, "nothing").ok());
    EXPECT_EQ(long_attr(box, "value"), 4);
}

// A message at inlet 0 named after an attribute, which the class has no
// method for, sets the attribute through its setter, its atoms as they are:
// the module's own setter converts them.
TEST_F(HostTest, AnAttributeMessageSetsTheAttributeWithItsAtomsAsGiven) {
    zhost::Box box = host().box_new("probe", {}).value;
    const struct {
        const char *attr;
        std::vector<Value> atoms;
        std::vector<Value> after;
    } cases[] = {
        {"last", {atom_long(4)}, {atom_long(40)}},      // the setter (ten times what it reads) ran
        {"last", {atom_float(3.9)}, {atom_long(30)}},   // a float reaches it, and it truncates
        {"last", {atom_float(-3.9)}, {atom_long(-30)}}, // toward zero
        {"lastf", {atom_long(3)}, {atom_float(3)}},     // no setter: the host writes the field
        {"value", {atom_float(2.5)}, {atom_long(2)}},
        {"colour",
         {atom_long(1), atom_float(0), atom_float(0.5)},
         {atom_float(1), atom_float(0), atom_float(0.5), atom_float(1)}},
        {"colour", {atom_sym("red")}, {atom_float(1), atom_float(0), atom_float(0.5), atom_float(1)}}, // refused
        {"patching_rect",
         {atom_long(5), atom_long(6), atom_float(70.5), atom_long(30)},
         {atom_float(5), atom_float(6), atom_float(70.5), atom_float(30)}},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(host().send(box, 0, c.attr, c.atoms)) << c.attr << " " << zhost::to_text(c.atoms);
        EXPECT_EQ(*host().attr_get(box, c.attr), c.after) << c.attr << " " << zhost::to_text(c.atoms);
    }
    EXPECT_TRUE(host().redraw_pending(box));                                              // "colour" carries "paint"
    EXPECT_TRUE(host().send(box, 0, "colour", std::vector<Value>(40, atom_float(0.25)))); // more than it reads
    EXPECT_EQ(*host().attr_get(box, "colour"), std::vector<Value>(4, atom_float(0.25)));
    EXPECT_FALSE(host().send(box, 0, "lastx", {atom_long(1)})); // neither method nor attribute
}

TEST_F(HostTest, AnAttributeMessageReachesOnlyWhereMessagesReachTheMethods) {
    zhost::Box box = host().box_new("probe", {}).value;
    const zhost::Sink s0 = host().sink_new("s0");
    ASSERT_TRUE(host().connect(box, 0, s0));
    EXPECT_TRUE(host().send(box, 1, "last", {atom_long(4)})); // the aimed data inlet passes it on
    EXPECT_EQ(long_attr(box, "last"), 0);
    ASSERT_EQ(host().sink_received(s0).size(), 1u);
    EXPECT_EQ(host().sink_received(s0)[0].message, "last");

    zhost::Dict d;
    d.set_long("no_first_inlet", 1);
    zhost::Box closed = host().box_new("probe", d).value;
    EXPECT_EQ(take_violations().size(), 1u);                      // a box that broke the rule, tried all the same
    EXPECT_FALSE(host().send(closed, 0, "last", {atom_long(4)})); // inlet 0 does not lead to the instance
    EXPECT_EQ(long_attr(closed, "last"), 0);
}

TEST_F(HostTest, TouchesAndNotificationsAreKeptUntilTaken) {
    zhost::Box box = host().box_new("probe", {}).value;
    object_attr_touch(htest::record_of(box), gensym("value"));
    object_attr_touch(htest::record_of(box), gensym("last"));
    object_notify(htest::record_of(box), gensym("modified"), nullptr);
    EXPECT_EQ(host().touches_take(box), (std::vector<std::string>{"value", "last"}));
    EXPECT_TRUE(host().touches_take(box).empty());
    EXPECT_EQ(host().notifications_take(box), std::vector<std::string>{"modified"});
    object_attr_touch(htest::record_of(box), gensym("nope"));
    EXPECT_EQ(take_violations(), std::vector<std::string>{"object_attr_touch: box#1 has no attribute \"nope\""});
}

// A box nobody asks keeps only its newest 1024 reports.
TEST_F(HostTest, TouchesKeptAreTheNewest1024) {
    zhost::Box box = host().box_new("probe", {}).value;
    for (int i = 0; i < 3; ++i) object_attr_touch(htest::record_of(box), gensym("last"));
    for (int i = 0; i < 1023; ++i) object_attr_touch(htest::record_of(box), gensym("value"));
    object_attr_touch(htest::record_of(box), gensym("last"));
    std::vector<std::string> expected(1023, "value");
    expected.push_back("last");
    EXPECT_EQ(host().touches_take(box), expected);
    object_attr_touch(htest::record_of(box), gensym("value"));
    EXPECT_EQ(host().touches_take(box), std::vector<std::string>{"value"});
}

TEST_F(HostTest, PresetsStoreAndRecallThroughInt) {
    zhost::Box box = host().box_new("probe", {}).value;
    host().send_long(box, 0, 4);
    const int64_t slot = host().preset_store()->index;
    host().send_long(box, 0, 9);
    EXPECT_TRUE(host().preset_recall(slot));
    EXPECT_EQ(long_attr(box, "last"), 4);
    EXPECT_FALSE(host().preset_recall(slot + 1));
    host().box_free(box);
    EXPECT_TRUE(host().preset_recall(slot)); // a box that is gone is skipped
}

TEST_F(HostTest, ValueExchangeFreesTheBlockItReceives) {
    zhost::Box box = host().box_new("probe", {}).value;
    host().send_long(box, 0, 6);
    host().send_bang(box, 0);
    const zhost::MemoryBalance before = host().memory_total();
    EXPECT_EQ(host().value_get(box).value, (std::vector<Value>{atom_long(6), atom_long(1)}));
    EXPECT_EQ(host().memory_total().blocks, before.blocks);
    t_atom mine[3] = {htest::long_atom(0), htest::long_atom(0), htest::long_atom(77)};
    int32_t argc = 3;
    t_atom *argv = mine;
    EXPECT_TRUE(host().call_getvalueof(box, &argc, &argv));
    EXPECT_EQ(argv, mine);
    EXPECT_EQ(mine[0].w.l, 6);
    EXPECT_EQ(mine[2].w.l, 77);
    EXPECT_TRUE(host().value_set(box, {atom_long(3)}));
    EXPECT_EQ(long_attr(box, "last"), 3);
}

TEST_F(HostTest, AssistIsNulloptOnlyWhenNothingWasWritten) {
    zhost::Box box = host().box_new("probe", {}).value;
    EXPECT_EQ(host().assist(box, 1, 0).value, std::optional<std::string>("control"));
    EXPECT_EQ(host().assist(box, 1, 1).value, std::optional<std::string>("data"));
    EXPECT_EQ(host().assist(box, 1, 2).value, std::optional<std::string>(""));
    EXPECT_EQ(host().assist(box, 1, 3).value, std::nullopt);
    EXPECT_EQ(host().assist(box, 2, 0).value, std::nullopt);
}

TEST_F(HostTest, MemoryIsAttributedToTheBoxWhoseRoutineTookIt) {
    zhost::Box a = host().box_new("probe", {}).value;
    zhost::Box b = host().box_new("probe", {}).value;
    // The creation routine takes 100 bytes before object_alloc: they count for the box too.
    EXPECT_EQ(host().memory_of(a).blocks, 1);
    EXPECT_EQ(host().memory_of(a).bytes, 100);
    host().send(b, 0, "leak", {});
    EXPECT_EQ(host().memory_of(b).bytes, 124);
    EXPECT_EQ(host().memory_of(a).bytes, 100);
    host().box_free(a);
    host().box_free(b);
    EXPECT_EQ(host().memory_of(a).blocks, 0);
    EXPECT_EQ(host().memory_of(b).blocks, 1);
    EXPECT_EQ(host().memory_total().bytes, 24);
    // Clearing the patch finds the block the box left behind, and takes it back.
    const auto cleared = host().clear_patch();
    EXPECT_EQ(cleared.status.code, zhost::Code::unclean);
    EXPECT_EQ(cleared->leaked.blocks, 1);
    EXPECT_EQ(cleared->leaked.bytes, 24);
    EXPECT_EQ(host().memory_total().blocks, 0);
}

TEST_F(HostTest, TheRegistryHoldsWhatTheModuleDefined) {
    const zhost::ClassInfo *c = host().find_class("probe");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->name_space, "box");
    EXPECT_EQ(c->new_codes, std::vector<int>{ZELVO_TYPE_GIMME});
    EXPECT_EQ(c->flags, ZELVO_CLASS_FLAG_MODULE | ZELVO_CLASS_FLAG_DICTIONARY_ARG); // the host's bit and the module's
    // Every class of the module, in the order it registered them.
    EXPECT_EQ(host().class_names(),
              (std::vector<std::string>{"probe", "stale_outlet", "stale_record", "far_field", "wrong_codes",
                                        "early_free", "faulty_free", "refusing", "getter", "keeps_box",
                                        "foreign_preset", "handover", "wordy", "sloppy", "recoded"}));
    std::vector<std::string> names;
    for (const auto &a : c->attrs) names.push_back(a.name);
    EXPECT_EQ(names, (std::vector<std::string>{"patching_rect", "style", "last", "value", "bangs", "lastf", "colour",
                                               "accent", "plain", "self", "level"}));
    const zhost::AttrInfo &rect = c->attrs[0], &last = c->attrs[2], &value = c->attrs[3], &bangs = c->attrs[4],
                          &colour = c->attrs[6];
    EXPECT_TRUE(rect.host_owned);
    EXPECT_EQ(rect.offset, -1);
    ASSERT_EQ(rect.meta.size(), 1u);
    EXPECT_EQ(rect.meta[0].text, "1. 2. 50. 40.");
    EXPECT_EQ(last.setter_name, "fn#24");
    EXPECT_EQ(last.offset, 48);
    EXPECT_EQ(last.category, "Probe");
    EXPECT_EQ(value.category, "Probe");
    EXPECT_EQ(bangs.category, "");
    ASSERT_EQ(value.meta.size(), 2u); // the second "label" replaced the first in place
    EXPECT_EQ(value.meta[0].key, "save");
    EXPECT_EQ(value.meta[1].key, "label");
    EXPECT_EQ(value.meta[1].type, "symbol");
    EXPECT_EQ(value.meta[1].text, "Value");
    EXPECT_EQ(colour.setter_name, "jgraphics_attr_setrgba");
    EXPECT_TRUE(colour.styled);
    EXPECT_EQ(colour.stylemap, "bgcolor");
    EXPECT_EQ(colour.type, "float64");
    EXPECT_EQ(colour.size, 4);
    EXPECT_TRUE(c->mappable);
    EXPECT_EQ(c->mapping_first_code, 3);
    EXPECT_EQ(c->mapping_second_code, 2);
    EXPECT_EQ(c->mapping_attribute, "value");
    EXPECT_TRUE(c->mapping_remainder_zero);
    const zhost::MethodInfo *notify = nullptr;
    for (const auto &m : c->methods)
        if (m.name == "notify") notify = &m;
    ASSERT_NE(notify, nullptr);
    EXPECT_EQ(notify->fn_name, "jbox_notify");
    EXPECT_EQ(notify->codes, std::vector<int>{ZELVO_TYPE_DIRECT});
}

TEST_F(HostTest, AFreshHostKnowsNothingAndLoadingReportsErrors) {
    zhost::Box box = host().box_new("probe", {}).value;
    host().send(box, 0, "leak", {});
    host().violations_clear();
    fresh_host();
    EXPECT_EQ(host().find_class("probe"), nullptr);
    EXPECT_TRUE(host().boxes().empty());
    EXPECT_EQ(host().memory_total().blocks, 0);
    EXPECT_EQ(host().handle_name(box), "");
    const zhost::Status missing = host().load_module("/nonexistent/module.so");
    EXPECT_EQ(missing.code, zhost::Code::load_failed);
    EXPECT_EQ(missing.reason.rfind("cannot load /nonexistent/module.so: ", 0), 0u) << missing.reason;
    const zhost::Status no_entry = host().load_module(HOST_LIBRARY);
    EXPECT_EQ(no_entry.code, zhost::Code::load_failed);
    EXPECT_EQ(no_entry.reason, std::string(HOST_LIBRARY) + " has no ext_main");
    load(HOST_FAULT_MODULE);
    EXPECT_NE(loaded.code, zhost::Code::load_failed) << loaded.reason;
    EXPECT_TRUE(host().box_new("probe", {}));
}

} // namespace
