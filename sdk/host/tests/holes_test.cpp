// What a host must not let through: each test drives a class of the fault
// module (fault_module.cpp) that commits one fault, and checks that the
// host names it, keeps running, and loses no result and no violation.
#include "host_test.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using htest::host;
using zhost::Code;
using ztest::lines;

class Holes : public htest::HostTest {
protected:
    zhost::Box make(const std::string &cls) {
        const auto made = host().box_new(cls, {});
        EXPECT_TRUE(made) << cls << ": " << made.status.reason;
        return made.value;
    }
    int64_t attr(zhost::Box b, const std::string &name) {
        const auto v = host().attr_get(b, name);
        return v && v->size() == 1 ? (*v)[0].l : -999;
    }
    std::vector<std::string> take() { return take_violations(); }
};

// The module's definition breaks what it means to, in order, and nothing
// else: the fields of far_field, then the calls of sloppy.
TEST_F(Holes, TheDefinitionBreaksWhatItMeansToAndNothingElse) {
    EXPECT_EQ(loaded.code, Code::violation);
    const char *want[] = {"class_addattr: attribute \"far\" at offset ",
                          "class_addattr: attribute \"wide\" at offset ",
                          "class_addattr: attribute \"header\" at offset ",
                          "class_addattr: attribute \"overrun\" at offset ",
                          "class_attr_addattr_parse: type 0 is not a live type",
                          "class_attr_addattr_format: type 0 is not a live type",
                          "class_sticky_clear: class 0x",
                          "class_sticky_clear: kind \"sticky\" must be \"sticky_attr\""};
    ASSERT_EQ(definition.size(), std::size(want)) << lines(definition);
    for (size_t i = 0; i < definition.size(); ++i) EXPECT_EQ(definition[i].rfind(want[i], 0), 0u) << definition[i];
    EXPECT_EQ(loaded.reason, definition[0]);
}

// A handle the host gave out stays stale once released, whatever the
// allocator does with its storage: an outlet deleted and another appended.
TEST_F(Holes, ADeletedOutletStaysStaleWhenAnotherTakesItsPlace) {
    const zhost::Box b = make("stale_outlet");
    const t_outlet *before = host().inlet_target(b, 1);
    const zhost::Status sent = host().send(b, 0, "swap", {});
    EXPECT_EQ(sent.code, Code::violation);
    EXPECT_EQ(take(), std::vector<std::string>{"inlet_to: outlet outlet#2 is not a live outlet"});
    EXPECT_EQ(host().inlet_target(b, 1), before); // still aimed at outlet 0
    EXPECT_NE(host().outlet_at(b, 1), nullptr);
    EXPECT_EQ(host().handle_name(host().outlet_at(b, 1)), "outlet#3");
}

// The same for an instance record and a dictionary that went back: a box
// pokes the one made before it, and checks the dictionary it was made from.
TEST_F(Holes, AFreedRecordAndAFreedDictionaryStayStale) {
    const zhost::Box first = make("stale_record");
    host().send(first, 0, "poke", {}); // keeps first's record
    ASSERT_TRUE(host().box_free(first));
    const auto made = host().box_new("stale_record", {}); // checks first's dictionary
    EXPECT_EQ(made.status.code, Code::violation);         // made, with what its routine broke
    EXPECT_EQ(take(), std::vector<std::string>{"dictionary_hasentry: dictionary dict#1 is not a live dictionary"});
    const zhost::Box second = made.value;
    ASSERT_TRUE(host().box_live(second));
    const zhost::Status poked = host().send(second, 0, "poke", {}); // redraws first
    EXPECT_EQ(poked.code, Code::violation);
    EXPECT_EQ(poked.reason, "jbox_redraw: box box#1 is not a live box");
    EXPECT_EQ(take().size(), 1u);
    EXPECT_FALSE(host().redraw_pending(second));
}

// The graphics context of one paint is stale in the next, even in the same
// view, where a host keeping one context record per view would reuse it.
TEST_F(Holes, TheGraphicsContextOfAPaintIsStaleInTheNext) {
    const zhost::Box b = make("stale_record");
    t_patcherview *view = host().view_new();
    ASSERT_TRUE(host().view_place(view, b, t_rect{0, 0, 20, 20}));
    EXPECT_TRUE(host().paint(b, view));
    const auto second = host().paint(b, view);
    EXPECT_EQ(second.status.code, Code::violation);
    EXPECT_EQ(second.status.reason, "jgraphics_fill: graphics context jgraphics#1 is not a live graphics context");
    EXPECT_EQ(take().size(), 1u);
}

// A Box handle is never given out again: after its box is freed it names
// nothing, whatever boxes come after it.
TEST_F(Holes, AFreedBoxHandleNamesNoOtherBox) {
    const zhost::Box first = make("getter");
    ASSERT_TRUE(host().box_free(first));
    const zhost::Box second = make("getter");
    EXPECT_NE(first, second);
    EXPECT_FALSE(host().box_live(first));
    EXPECT_EQ(host().send_bang(first, 0).code, Code::no_such_box);
    EXPECT_EQ(host().box_free(first).code, Code::no_such_box);
    EXPECT_TRUE(host().box_live(second));
}

// Attribute fields are checked with arithmetic that cannot overflow, a box's
// fields must lie behind its box header, and a field that starts inside the
// record must end inside it too.
TEST_F(Holes, AttributeFieldsOutsideTheRecordOrOverTheHeaderAreRefused) {
    const zhost::Box b = make("far_field");
    for (const char *a : {"far", "wide", "header", "overrun"}) {
        SCOPED_TRACE(a);
        const std::string start = "class_addattr: attribute \"" + std::string(a) + "\" at offset ";
        EXPECT_TRUE(ztest::has_line(definition, {start, "does not fit the record of \"far_field\""}))
            << lines(definition);
        const auto got = host().attr_get(b, a);
        EXPECT_EQ(got.status.code, Code::refused);
        EXPECT_EQ(host().attr_set(b, a, {zhost::atom_long(1)}).code, Code::ok); // no field is written
    }
    EXPECT_TRUE(host().send_long(b, 1, 5)); // the box still works: its header is intact
}

// Direct routines are called only when registered with the type codes
// their call needs; a routine registered otherwise is reported and left alone.
TEST_F(Holes, DirectRoutinesWithTheWrongTypeCodesAreNotCalled) {
    const zhost::Box b = make("wrong_codes");
    t_patcherview *view = host().view_new();
    ASSERT_TRUE(host().view_place(view, b, t_rect{0, 0, 20, 20}));
    int32_t argc = 0;
    t_atom *argv = nullptr;
    const std::vector<std::pair<const char *, zhost::Status>> calls = {
        {"paint", host().paint(b, view).status},
        {"mousedown", host().mouse_down(b, view, t_pt{1, 1}, 0)},
        {"mousemove", host().mouse_move(b, view, t_pt{1, 1}, 0)},
        {"mouseleave", host().mouse_leave(b, view, t_pt{1, 1}, 0)},
        {"assist", host().assist(b, 1, 0).status},
        {"getvalueof", host().call_getvalueof(b, &argc, &argv)},
        {"setvalueof", host().value_set(b, {zhost::atom_long(1)})},
        {"preset", host().preset_store().status},
        {"stdargs", host().call_stdargs("wrong_codes", {}, 0, false).status},
    };
    const std::vector<std::string> v = take();
    ASSERT_EQ(v.size(), calls.size()) << lines(v);
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i].first);
        EXPECT_EQ(calls[i].second.code, Code::wrong_type_codes);
        std::string start = "\""; // appended, not "\"" + ...: GCC 12 at -O3 warns falsely (-Wrestrict) on that form
        start += calls[i].first;
        start += "\" of class \"wrong_codes\" is registered with";
        EXPECT_EQ(v[i].rfind(start, 0), 0u) << v[i];
    }
    EXPECT_EQ(attr(b, "calls"), 0);
    EXPECT_TRUE(host().call_stdargs("wrong_codes", {}, 0, false).value.entries.empty());
    take();
}

// jbox_free belongs in the free routine: anywhere else it is refused, and
// the box stays whole, so that freeing it later runs its free routine.
TEST_F(Holes, JboxFreeOutsideTheFreeRoutineIsRefusedAndTheBoxStaysFreeable) {
    const zhost::Box b = make("early_free");
    const zhost::Status sent = host().send(b, 0, "free_now", {});
    EXPECT_EQ(sent.code, Code::violation);
    EXPECT_EQ(sent.reason, "jbox_free: box#1 is neither in its free routine nor given up by its creation routine");
    take();
    EXPECT_TRUE(host().box_live(b));
    EXPECT_EQ(host().inlet_count(b), 2);
    ASSERT_TRUE(host().box_free(b));
    const zhost::Box other = make("early_free");
    host().send(other, 0, "count", {});
    EXPECT_EQ(attr(other, "frees"), 1); // the free routine of the first ran
}

// What free routines break while the patch is cleared comes back, and the
// patch is clean afterwards all the same.
TEST_F(Holes, ViolationsRaisedByFreeRoutinesAtTeardownAreKept) {
    make("faulty_free");
    make("faulty_free");
    const auto cleared = host().clear_patch();
    EXPECT_EQ(cleared.status.code, Code::unclean);
    ASSERT_EQ(cleared->violations.size(), 2u) << lines(cleared->violations);
    for (const std::string &v : cleared->violations) EXPECT_EQ(v.rfind("sysmem_freeptr: block 0x", 0), 0u) << v;
    EXPECT_TRUE(host().violations().empty());
    EXPECT_TRUE(host().boxes().empty());
    EXPECT_TRUE(host().clear_patch()); // nothing left to report
    EXPECT_TRUE(make("getter"));       // the module is still loaded
}

// Every result a routine gives reaches the caller, and every failure says
// what failed.
TEST_F(Holes, ResultsAreNotDropped) {
    EXPECT_EQ(host().box_new("no_such", {}).status.code, Code::no_such_class);
    zhost::Dict refuse;
    refuse.set_long("refuse", 1);
    const auto refused = host().box_new("refusing", refuse);
    EXPECT_EQ(refused.status.code, Code::refused);
    EXPECT_EQ(refused.status.reason, "the creation routine of \"refusing\" returned 0");

    const zhost::Box a = make("refusing");
    const zhost::Box b = make("refusing");
    const zhost::Status set = host().attr_set(a, "value", {zhost::atom_long(4)});
    EXPECT_EQ(set.code, Code::refused);
    EXPECT_EQ(set.result, 7);
    const auto value = host().value_get(a);
    EXPECT_EQ(value.status.code, Code::refused);
    EXPECT_EQ(value.status.result, 5);
    // Box a answers the preset with 3 (its value is set), b with 0: both are kept.
    const auto stored = host().preset_store();
    EXPECT_EQ(stored.status.code, Code::refused);
    ASSERT_EQ(stored->results.size(), 2u);
    EXPECT_EQ(stored->results[0], std::make_pair(a, int64_t{3}));
    EXPECT_EQ(stored->results[1], std::make_pair(b, int64_t{0}));
}

// A module's attribute getter is what reads the attribute.
TEST_F(Holes, AnAttributeGetterReadsTheValue) {
    const zhost::Box b = make("getter");
    const auto v = host().attr_get(b, "value");
    ASSERT_TRUE(v) << v.status.reason;
    EXPECT_EQ(*v, std::vector<zhost::Value>{zhost::atom_long(10)});
    EXPECT_EQ(host().memory_total().blocks, 0); // the getter's block went back
}

// A second cord between the same two ends is refused, as patching hosts do.
TEST_F(Holes, ADuplicateCordIsRefused) {
    const zhost::Box a = make("getter");
    const zhost::Box b = make("getter");
    const zhost::Sink s = host().sink_new("s");
    ASSERT_TRUE(host().connect(a, 0, s));
    EXPECT_EQ(host().connect(a, 0, s).code, Code::duplicate);
    ASSERT_TRUE(host().connect_boxes(a, 1, b, 1));
    EXPECT_EQ(host().connect_boxes(a, 1, b, 1).code, Code::duplicate);
    EXPECT_TRUE(host().connect_boxes(a, 1, b, 0)); // another inlet: another cord
    EXPECT_EQ(host().cord_count(a, 0), 1);
    EXPECT_EQ(host().cord_count(a, 1), 2);
}

// A patch cleared keeps the module: the next starts clean, with its boxes'
// names and handles never those of the patch before.
TEST_F(Holes, ClearingThePatchKeepsTheModule) {
    const zhost::Box old = make("getter");
    t_patcherview *view = host().view_new();
    host().sink_new("s");
    ASSERT_TRUE(host().clear_patch());
    EXPECT_TRUE(host().boxes().empty());
    EXPECT_EQ(host().memory_total().blocks, 0);
    EXPECT_EQ(host().view_free(view).code, Code::no_such_view);
    EXPECT_NE(host().find_class("getter"), nullptr);
    const zhost::Box fresh = make("getter");
    EXPECT_NE(fresh, old);
    EXPECT_FALSE(host().box_live(old));
}

} // namespace
