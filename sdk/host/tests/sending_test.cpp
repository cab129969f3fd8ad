// Sending: what a module sends out of its outlets reaches the cords in
// their order, depth first; loops and fan-outs that multiply are stopped;
// every rule of sending broken is a violation that sends nothing; and each
// call is one line of the trace.
#include "host_test.h"

#include <limits>
#include <string>
#include <vector>

#ifndef HOST_SENDER_MODULE
#error "HOST_SENDER_MODULE must name the sending fixture module"
#endif

namespace zhost {
bool operator==(const Received &a, const Received &b) { return a.message == b.message && a.args == b.args; }
} // namespace zhost

namespace {

using htest::host;
using htest::lines;
using htest::long_attr;
using zhost::atom_float;
using zhost::atom_long;
using zhost::atom_sym;
using zhost::Box;
using zhost::Received;
using zhost::Value;

class Sending : public htest::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        const zhost::Status r = host().load_module(HOST_SENDER_MODULE);
        ASSERT_TRUE(r) << r.reason;
    }
    static Box sender(int64_t offset = 0) {
        zhost::Dict d;
        d.set_long("offset", offset);
        return host().box_new("sender", d).value;
    }
    static Box print() { return host().box_new("print", {}).value; }
    static const std::vector<Received> &printed(Box p) { return host().sink_received(host().box_sink(p)); }
};

// True when one line of v holds every part.
bool has_parts(const std::vector<std::string> &v, const std::vector<std::string> &parts) {
    for (const std::string &l : v) {
        bool all = true;
        for (const std::string &p : parts) all = all && l.find(p) != std::string::npos;
        if (all) return true;
    }
    return false;
}

std::string shown(const std::vector<Received> &v) {
    std::string s;
    for (const Received &r : v) s += "  " + r.message + " " + zhost::to_text(r.args) + "\n";
    return s;
}

TEST_F(Sending, EachCallSendsItsMessage) {
    const Box s = sender();
    const zhost::Sink sink = host().sink_new("out");
    ASSERT_TRUE(host().connect(s, 0, sink));
    const struct {
        std::vector<Value> emit;
        Received want;
    } cases[] = {
        {{atom_sym("bang")}, {"bang", {}}},
        {{atom_sym("int"), atom_long(7)}, {"int", {atom_long(7)}}},
        {{atom_sym("int"), atom_long(INT64_MIN)}, {"int", {atom_long(INT64_MIN)}}}, // all 64 bits
        {{atom_sym("int"), atom_long(9007199254740993)}, {"int", {atom_long(9007199254740993)}}},
        {{atom_sym("float"), atom_float(2.5)}, {"float", {atom_float(2.5)}}},
        {{atom_sym("float"), atom_float(-0.1)}, {"float", {atom_float(-0.1)}}},
        {{atom_sym("list"), atom_long(1), atom_float(2.5), atom_sym("x")},
         {"list", {atom_long(1), atom_float(2.5), atom_sym("x")}}},
        {{atom_sym("list")}, {"list", {}}},
        {{atom_sym("anything"), atom_sym("hello"), atom_long(1), atom_sym("b")},
         {"hello", {atom_long(1), atom_sym("b")}}},
        {{atom_sym("anything"), atom_sym("int"), atom_long(3)}, {"int", {atom_long(3)}}},
        {{atom_sym("anything"), atom_sym("stop")}, {"stop", {}}},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(host().send(s, 0, "emit", c.emit)) << zhost::to_text(c.emit);
        ASSERT_EQ(host().sink_received(sink).size(), 1u) << zhost::to_text(c.emit);
        EXPECT_EQ(host().sink_received(sink)[0], c.want) << zhost::to_text(c.emit);
        EXPECT_EQ(long_attr(s, "result"), ZELVO_ERR_NONE);
        host().sink_clear(sink);
    }
}

// JSON has no NaN or infinity, so saved state cannot hold them: a box the
// host keeps state for (a message box's text, a saved float field with no
// setter) takes no such float, by a send or by attr_set, and keeps what it
// had. What it saves then reads back from JSON as it was.
TEST_F(Sending, NoBoxKeepsAFloatThatSavedStateCannotHold) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const Box s = sender();
    const Box m = host().box_new("message", {}).value, p = host().box_new("probe", {}).value;
    ASSERT_TRUE(m && p);
    ASSERT_TRUE(host().connect_boxes(s, 0, m, 0));
    ASSERT_TRUE(host().connect_boxes(s, 0, p, 0));
    const std::vector<Value> text = {atom_sym("go"), atom_float(1.5)}, level = {atom_float(0.5)};
    ASSERT_TRUE(host().attr_set(m, "text", text));
    ASSERT_TRUE(host().attr_set(p, "level", level));
    for (const double bad : {nan, inf, -inf}) {
        SCOPED_TRACE(zhost::number_text(bad));
        EXPECT_TRUE(host().send(s, 0, "emit", {atom_sym("anything"), atom_sym("set"), atom_long(1), atom_float(bad)}));
        EXPECT_TRUE(host().send(s, 0, "emit", {atom_sym("anything"), atom_sym("level"), atom_float(bad)}));
        EXPECT_EQ(*host().attr_get(m, "text"), text);
        EXPECT_EQ(*host().attr_get(p, "level"), level);
        EXPECT_FALSE(host().attr_set(m, "text", {atom_sym("go"), atom_float(bad)}));
        EXPECT_EQ(*host().attr_get(m, "text"), text);
        host().attr_set(p, "level", {atom_float(bad)});
        EXPECT_EQ(*host().attr_get(p, "level"), level);
    }
    for (const Box b : {m, p}) {
        const zhost::Dict saved = host().box_save(b).value;
        std::string why;
        const auto back = zhost::saved_state_from_json(zhost::dict_to_json(saved), &why);
        ASSERT_TRUE(back.has_value()) << why;
        EXPECT_EQ(*back, saved);
    }
}

// An outlet delivers along its cords in the order they were made, and
// depth first: what the first delivery sets off is over before the second.
TEST_F(Sending, FanOutIsInCordOrderAndDepthFirst) {
    const Box a = sender(), b = sender(100), c = sender(1000), p = print();
    ASSERT_TRUE(host().connect_boxes(a, 0, b, 0));
    ASSERT_TRUE(host().connect_boxes(a, 0, p, 0));
    ASSERT_TRUE(host().connect_boxes(a, 0, c, 0));
    ASSERT_TRUE(host().connect_boxes(b, 0, p, 0));
    ASSERT_TRUE(host().connect_boxes(c, 0, p, 0));
    ASSERT_TRUE(host().send_long(a, 0, 5));
    const std::vector<Received> want = {{"int", {atom_long(105)}}, {"int", {atom_long(5)}}, {"int", {atom_long(1005)}}};
    EXPECT_EQ(printed(p), want) << shown(printed(p));
}

// Two outlets sent in turn, as a routine sends them: outlet 1 first.
TEST_F(Sending, OutletsSendInTheOrderTheRoutineCallsThem) {
    const Box s = sender(), p = print();
    ASSERT_TRUE(host().connect_boxes(s, 0, p, 0));
    ASSERT_TRUE(host().connect_boxes(s, 1, p, 0));
    ASSERT_TRUE(host().send(s, 0, "both", {}));
    const std::vector<Received> want = {{"int", {atom_long(1)}}, {"int", {atom_long(0)}}};
    EXPECT_EQ(printed(p), want) << shown(printed(p));
}

// A send from inside a method that comes back into the same box: the
// method runs again before the send returns, 256 cords deep, then the loop
// is stopped at its cord, and the box takes the next message as before.
TEST_F(Sending, ASendThatLoopsBackIsStoppedAtItsCord) {
    const Box s = sender();
    ASSERT_TRUE(host().connect_boxes(s, 0, s, 0));
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(host().send_bang(s, 0));
        EXPECT_EQ(long_attr(s, "bangs"), 257 * (round + 1)); // the first bang and 256 through the cord
        const auto stops = host().cord_stops_take();
        ASSERT_EQ(stops.size(), 1u);
        EXPECT_EQ(stops[0].from, s);
        EXPECT_EQ(stops[0].outlet, 0);
        EXPECT_EQ(stops[0].to, s);
        EXPECT_EQ(stops[0].inlet, 0);
        EXPECT_EQ(stops[0].message, "bang");
        EXPECT_EQ(stops[0].limit, zhost::CordStop::Limit::depth);
        EXPECT_EQ(long_attr(s, "result"), ZELVO_ERR_NONE); // the patch's doing, not the module's
    }
}

// A send made with no message under way (from a click) is a message of its
// own: stopped the same way, and over when the send returns.
TEST_F(Sending, ASendFromAClickIsAMessageOfItsOwn) {
    const Box s = sender(), next = sender(), p = print();
    ASSERT_TRUE(host().connect_boxes(s, 0, s, 0));
    ASSERT_TRUE(host().connect_boxes(next, 0, p, 0));
    t_patcherview *view = host().view_new();
    ASSERT_TRUE(host().view_place(view, s, t_rect{0, 0, 20, 20}));
    ASSERT_TRUE(host().mouse_down(s, view, t_pt{1, 1}, 0));
    EXPECT_EQ(long_attr(s, "bangs"), 256); // the click sends; 256 bangs come round
    ASSERT_EQ(host().cord_stops_take().size(), 1u);
    ASSERT_TRUE(host().send_bang(next, 0)); // not stopped: the click's message is over
    EXPECT_EQ(printed(p).size(), 1u);
    EXPECT_TRUE(host().cord_stops_take().empty());
    host().view_free(view);
}

// One message makes at most max_deliveries deliveries into boxes, however
// many sends its routines make; the next message starts again from none.
TEST_F(Sending, OneMessageMakesAMillionDeliveriesIntoBoxesAtMost) {
    const Box s = sender(), counter = sender();
    ASSERT_TRUE(host().connect_boxes(s, 0, counter, 0));
    ASSERT_TRUE(host().send(s, 0, "burst", {atom_long(1000001)}));
    EXPECT_EQ(long_attr(counter, "bangs"), 1000000);
    const auto stops = host().cord_stops_take();
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].from, s);
    EXPECT_EQ(stops[0].to, counter);
    EXPECT_EQ(stops[0].message, "bang");
    EXPECT_EQ(stops[0].limit, zhost::CordStop::Limit::deliveries);
    ASSERT_TRUE(host().send(s, 0, "burst", {atom_long(3)}));
    EXPECT_EQ(long_attr(counter, "bangs"), 1000003);
    EXPECT_TRUE(host().cord_stops_take().empty());
}

// 40 levels of two message boxes holding "bang", each corded to both boxes
// of the next level: one bang would make 2^40 deliveries. It is stopped
// after a million, and the patch goes on working.
TEST_F(Sending, AFanOutThatMultipliesIsStoppedAndThePatchWorks) {
    zhost::Dict bang;
    bang.set("text", {atom_sym("bang")});
    std::vector<std::pair<Box, Box>> levels;
    for (int i = 0; i < 40; ++i)
        levels.emplace_back(host().box_new("message", bang).value, host().box_new("message", bang).value);
    for (int i = 0; i + 1 < 40; ++i)
        for (Box from : {levels[i].first, levels[i].second})
            for (Box to : {levels[i + 1].first, levels[i + 1].second})
                ASSERT_TRUE(host().connect_boxes(from, 0, to, 0));
    const Box p = print();
    ASSERT_TRUE(host().connect_boxes(levels[39].first, 0, p, 0));
    ASSERT_TRUE(host().connect_boxes(levels[39].second, 0, p, 0));

    ASSERT_TRUE(host().send_bang(levels[0].first, 0));
    const auto stops = host().cord_stops_take();
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].limit, zhost::CordStop::Limit::deliveries);
    EXPECT_EQ(stops[0].message, "bang");
    EXPECT_TRUE(host().violations().empty());

    host().sink_clear(host().box_sink(p));
    ASSERT_TRUE(host().send_bang(levels[37].first, 0)); // two boxes of level 38, each banging both of 39
    EXPECT_EQ(printed(p).size(), 4u);
    EXPECT_TRUE(host().cord_stops_take().empty());
}

// A message named both as a method and as an attribute goes to the method.
TEST_F(Sending, AMethodWinsOverTheAttributeOfItsName) {
    const Box s = sender();
    ASSERT_TRUE(host().send_bang(s, 0));
    ASSERT_TRUE(host().send_bang(s, 0));
    ASSERT_EQ(long_attr(s, "bangs"), 2);
    ASSERT_TRUE(host().send(s, 0, "bangs", {atom_long(5)}));
    EXPECT_EQ(long_attr(s, "bangs"), 0);                      // cleared by the method, not set to 5
    ASSERT_TRUE(host().send(s, 0, "offset", {atom_long(5)})); // no method "offset": the attribute
    EXPECT_EQ(long_attr(s, "offset"), 5);
}

// Every rule of sending broken: a violation naming the call, nothing sent,
// an error returned, and the box as good as before.
TEST_F(Sending, BrokenRulesAreViolationsAndSendNothing) {
    const Box s = sender();
    const Box other = sender(); // made last: the box whose outlet send_foreign uses
    ASSERT_TRUE(other);
    const zhost::Sink sink = host().sink_new("out");
    ASSERT_TRUE(host().connect(s, 0, sink));
    const struct {
        const char *message;
        std::vector<std::string> violation;
        int64_t result;
    } cases[] = {
        {"send_null", {"outlet_bang: outlet 0 is not a live outlet"}, ZELVO_ERR_INVALID_HANDLE},
        {"send_stale", {"outlet_int: outlet outlet#", "is not a live outlet"}, ZELVO_ERR_INVALID_HANDLE},
        {"send_inlet", {"outlet_bang: outlet box#", "is not a live outlet"}, ZELVO_ERR_INVALID_HANDLE},
        {"send_foreign",
         {"outlet_bang: outlet#", "is an outlet of box#", "no routine of that box is running"},
         ZELVO_ERR_GENERIC},
        {"send_negative_count", {"outlet_list: -1 atoms at 0x"}, ZELVO_ERR_GENERIC},
        {"send_null_atoms", {"outlet_list: 2 atoms at 0"}, ZELVO_ERR_GENERIC},
        {"send_object_atom",
         {"outlet_list: atom 1 is of type 4; a cord carries integers, floats and symbols"},
         ZELVO_ERR_GENERIC},
        {"send_odd_type", {"outlet_anything: atom 0 is of type 7"}, ZELVO_ERR_GENERIC},
        {"send_fake_symbol", {"outlet_list: atom 0 is the symbol 0x", "which is not a live symbol"}, ZELVO_ERR_GENERIC},
        {"send_past_block", {"outlet_list: 3 atoms at block#", "a block with room for 2"}, ZELVO_ERR_GENERIC},
        {"send_fake_selector", {"outlet_anything: symbol 0x", "is not a live symbol"}, ZELVO_ERR_INVALID_HANDLE},
    };
    for (const auto &c : cases) {
        const zhost::Status st = host().send(s, 0, c.message, {});
        EXPECT_EQ(st.code, zhost::Code::violation) << c.message;
        const auto v = take_violations();
        EXPECT_EQ(v.size(), 1u) << c.message << "\n" << lines(v);
        EXPECT_TRUE(has_parts(v, c.violation)) << c.message << "\n" << lines(v);
        EXPECT_EQ(long_attr(s, "result"), c.result) << c.message;
        EXPECT_TRUE(host().sink_received(sink).empty()) << c.message;
    }
    ASSERT_TRUE(host().send(s, 0, "emit", {atom_sym("bang")})); // and it still sends
    EXPECT_EQ(host().sink_received(sink).size(), 1u);
}

TEST_F(Sending, APaintMethodSendsNothing) {
    const Box s = sender();
    const zhost::Sink sink = host().sink_new("out");
    ASSERT_TRUE(host().connect(s, 0, sink));
    t_patcherview *view = host().view_new();
    ASSERT_TRUE(host().view_place(view, s, t_rect{0, 0, 20, 20}));
    host().paint(s, view);
    const auto v = take_violations();
    EXPECT_TRUE(has_parts(v, {"outlet_bang: outlet#", "while a box paints; a paint method only draws"})) << lines(v);
    EXPECT_EQ(long_attr(s, "result"), ZELVO_ERR_GENERIC);
    EXPECT_TRUE(host().sink_received(sink).empty());
    host().view_free(view);
}

// A sink keeps what arrives as atoms and makes the list when it is read:
// read between arrivals, after more arrivals and after a clear, it lists
// every message once, in the order they arrived.
TEST_F(Sending, ASinkListsWhatArrivedWheneverItIsRead) {
    const Box s = sender();
    const zhost::Sink sink = host().sink_new("out");
    ASSERT_TRUE(host().connect(s, 0, sink));
    const auto emit = [&](std::vector<Value> what) { ASSERT_TRUE(host().send(s, 0, "emit", what)); };
    emit({atom_sym("int"), atom_long(7)});
    ASSERT_EQ(host().sink_received(sink), (std::vector<Received>{{"int", {atom_long(7)}}}));
    emit({atom_sym("list"), atom_long(1), atom_float(2.5), atom_sym("x")});
    emit({atom_sym("anything"), atom_sym("hello"), atom_sym("there")});
    emit({atom_sym("bang")});
    const std::vector<Received> four = {{"int", {atom_long(7)}},
                                        {"list", {atom_long(1), atom_float(2.5), atom_sym("x")}},
                                        {"hello", {atom_sym("there")}},
                                        {"bang", {}}};
    EXPECT_EQ(host().sink_received(sink), four) << shown(host().sink_received(sink));
    EXPECT_EQ(host().sink_received(sink), four) << "a second read lists nothing twice";
    emit({atom_sym("float"), atom_float(0.5)});
    ASSERT_TRUE(host().sink_clear(sink)); // unread ones go too
    EXPECT_TRUE(host().sink_received(sink).empty()) << shown(host().sink_received(sink));
    emit({atom_sym("int"), atom_long(8)});
    EXPECT_EQ(host().sink_received(sink), (std::vector<Received>{{"int", {atom_long(8)}}}));
}

// An atom that is no number or symbol (here an outlet) is named as it
// arrives, between plain messages still waiting to be read, in order.
TEST_F(Sending, ASinkKeepsTheOrderAroundAnAtomNamedOnArrival) {
    const Box s = sender(), p = print();
    t_atom plain[1], odd[1];
    atom_setlong(plain, 3);
    odd[0].type = ZELVO_TYPE_OBJ;
    odd[0].w.o = host().outlet_at(s, 0);
    ASSERT_TRUE(host().send_atoms(p, 0, "int", 1, plain));
    ASSERT_TRUE(host().send_atoms(p, 0, "list", 1, odd));
    ASSERT_TRUE(host().send_atoms(p, 0, "int", 1, plain));
    const std::vector<Received> want = {
        {"int", {atom_long(3)}}, {"list", {atom_sym("outlet#1")}}, {"int", {atom_long(3)}}};
    EXPECT_EQ(printed(p), want) << shown(printed(p));
}

// The control side calling a send itself, with no routine of the box
// running, breaks the same rule as a foreign box.
TEST_F(Sending, ASendWithNoRoutineRunningIsAViolation) {
    const Box s = sender();
    const zhost::Sink sink = host().sink_new("out");
    ASSERT_TRUE(host().connect(s, 0, sink));
    EXPECT_EQ(outlet_bang(host().outlet_at(s, 0)), ZELVO_ERR_GENERIC);
    const auto v = take_violations();
    EXPECT_TRUE(has_parts(v, {"outlet_bang: outlet#", "no routine of that box is running"})) << lines(v);
    EXPECT_TRUE(host().sink_received(sink).empty());
}

// One trace line per call, in the order made: a send from inside a
// delivery appears under the send that set it off.
TEST_F(Sending, EachSendIsOneTraceLine) {
    const Box a = sender(), b = sender(100);
    ASSERT_TRUE(host().connect_boxes(a, 0, b, 0));
    host().trace_enable(true);
    const struct {
        std::vector<Value> emit;
        std::vector<std::string> want;
    } cases[] = {
        {{atom_sym("bang")}, {"outlet_bang(outlet#1)", "outlet_bang(outlet#4)"}},
        {{atom_sym("int"), atom_long(5)}, {"outlet_int(outlet#1, 5)", "outlet_int(outlet#4, 105)"}},
        {{atom_sym("float"), atom_float(2.5)}, {"outlet_float(outlet#1, 2.5)", "outlet_float(outlet#4, 102.5)"}},
        {{atom_sym("list"), atom_long(1), atom_float(2.5), atom_sym("x")},
         {"outlet_list(outlet#1, 3, [1, 2.5, \"x\"])"}}, // the second box takes no list
        {{atom_sym("anything"), atom_sym("hello"), atom_long(1)}, {"outlet_anything(outlet#1, \"hello\", 1, [1])"}},
    };
    for (const auto &c : cases) {
        host().trace_take();
        ASSERT_TRUE(host().send(a, 0, "emit", c.emit));
        EXPECT_EQ(host().trace_take(), c.want) << zhost::to_text(c.emit);
    }
}

} // namespace
