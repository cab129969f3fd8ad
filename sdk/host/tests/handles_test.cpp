// Handle validation: whatever a module passes, the host checks it against
// what it handed out, records a violation naming the function and the value,
// does nothing else and keeps running.
#include "host_test.h"

#include <cstring>

namespace {

using htest::host;

using htest::has_line;
using htest::HostTest;
using htest::lines;

// One message makes the module pass seven bad handles. The status that send returns carries only
// the first violation, while take_violations returns all seven in the order they happened, so
// sent.reason and v[0] are the same text.
TEST_F(HostTest, BadHandlesFromAModuleAreNamedAndIgnored) {
    zhost::Box box = host().box_new("probe", {}).value;
    ASSERT_TRUE(box);
    const zhost::Status sent = host().send(box, 0, "bad_handles", {});
    EXPECT_EQ(sent.code, zhost::Code::violation); // the message was taken, and what it broke reported
    EXPECT_EQ(sent.reason, "inlet_to: inlet outlet#1 is not a live inlet");
    const std::vector<std::string> v = take_violations();
    ASSERT_EQ(v.size(), 7u) << lines(v);
    EXPECT_EQ(v[0], "inlet_to: inlet outlet#1 is not a live inlet");
    // rfind with position 0 can only match at the start, so this is a prefix test. It is used
    // where the host has no name for the pointer and prints its address, which changes from run to
    // run.
    EXPECT_EQ(v[1].rfind("jbox_redraw: box 0x", 0), 0u) << v[1];
    EXPECT_EQ(v[2], "dictionary_hasentry: dictionary box#1 is not a live dictionary");
    EXPECT_EQ(v[3], "object_method_imp: receiver 0 is not a live object");
    EXPECT_EQ(v[4].rfind("object_method_imp: receiver 0x", 0), 0u) << v[4];
    EXPECT_EQ(v[5], "patcherview_get_jgraphics: view box#1 is not a live view");
    EXPECT_EQ(v[6], "jgraphics_fill: graphics context box#1 is not a live graphics context");
    // Nothing happened: no redraw was asked for, the inlet is still aimed at outlet 0.
    EXPECT_EQ(host().counters().redraw_requests, 0u);
    EXPECT_EQ(host().inlet_target(box, 1), host().outlet_at(box, 0));
    // The box must still work after seven refused calls: 4 sent into inlet 0 has to reach the
    // module and show up in its attribute "last".
    EXPECT_TRUE(host().send_long(box, 0, 4));
    EXPECT_EQ(htest::long_attr(box, "last"), 4);
}

TEST_F(HostTest, PointersTheHostNeverGaveOutAreRejected) {
    zhost::Box box = host().box_new("probe", {}).value;
    // Real, readable stack memory, so the calls below must be refused because the host does not
    // know the address, not because reading it fails.
    int64_t local[8] = {};
    void *bogus = local;
    jbox_ready(static_cast<t_jbox *>(bogus));
    outlet_delete(static_cast<t_outlet *>(bogus));
    EXPECT_EQ(inlet4(bogus, nullptr, nullptr, nullptr), nullptr);
    EXPECT_NE(object_notify(bogus, gensym("modified"), nullptr), 0);
    // The record is a live handle of the wrong kind, so the violation can name it box#1, where the
    // stack pointer has no name to give.
    EXPECT_NE(class_register(gensym("box"), reinterpret_cast<t_class *>(htest::record_of(box))), 0); // a box as a class
    EXPECT_NE(object_attr_touch(htest::record_of(box), reinterpret_cast<t_symbol *>(bogus)), 0);
    const std::vector<std::string> v = take_violations();
    const char *want[] = {"jbox_ready: box",
                          "outlet_delete: outlet",
                          "inlet4: box",
                          "object_notify: object",
                          "class_register: class box#1 is not a live class",
                          "object_attr_touch: symbol"};
    // This must stop the test before the loop, which indexes want by the size of v: an eighth
    // violation, say, would read past the six entries.
    ASSERT_EQ(v.size(), std::size(want)) << lines(v);
    for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i].rfind(want[i], 0), 0u) << v[i];
    // The refused inlet4 added no inlet to the two the box has, and the refused object_attr_touch
    // left no touch behind.
    EXPECT_EQ(host().inlet_count(box), 2);
    EXPECT_TRUE(host().touches_take(box).empty());
}

TEST_F(HostTest, MemoryGivenBackTwiceOrNeverTakenIsAViolation) {
    zhost::Box box = host().box_new("probe", {}).value;
    // Taken after the box exists, so the blocks it holds are part of the baseline. The totals must
    // return to it exactly: a second release that was counted again would leave them too low.
    const zhost::MemoryBalance before = host().memory_total();
    host().send(box, 0, "free_twice", {});
    host().send(box, 0, "free_foreign", {});
    sysmem_freeptr(nullptr); // null is allowed
    const std::vector<std::string> v = take_violations();
    ASSERT_EQ(v.size(), 2u) << lines(v);
    EXPECT_EQ(v[0], "sysmem_freeptr: block block#2 is not a live block"); // a released block keeps its name
    EXPECT_EQ(v[1].rfind("sysmem_freeptr: block 0x", 0), 0u) << v[1];     // never a block
    EXPECT_EQ(host().memory_total().blocks, before.blocks);
    EXPECT_EQ(host().memory_total().bytes, before.bytes);
}

// take_violations also empties the list. That is why, after the refused call has been taken,
// violations() can be expected empty once preset_store has run and the same box has answered with
// its value, 3.
TEST_F(HostTest, PresetIntOnlyWhileThePresetIsStored) {
    zhost::Box box = host().box_new("probe", {}).value;
    host().send(box, 0, "preset_outside", {});
    EXPECT_EQ(take_violations(), std::vector<std::string>{"preset_int: box#1 called it outside a preset store"});
    host().send_long(box, 0, 3);
    const int64_t slot = host().preset_store()->index;
    EXPECT_TRUE(host().violations().empty()) << lines(host().violations());
    const auto contents = host().preset_contents(slot);
    ASSERT_EQ(contents.size(), 1u);
    EXPECT_EQ(contents[0].box, box);
    EXPECT_EQ(contents[0].value, 3);
}

TEST_F(HostTest, APresetMessageIsAnsweredIntoAPresetThatIsDiscarded) {
    zhost::Box box = host().box_new("probe", {}).value;
    zhost::Box from = host().box_new("probe", {}).value;
    // The cord gives "preset" a second way in: sent to inlet 1 of from, it leaves by outlet 0,
    // where that inlet is aimed, and arrives at inlet 0 of box.
    ASSERT_TRUE(host().connect_boxes(from, 0, box, 0));
    host().send_long(box, 0, 5);
    EXPECT_TRUE(host().send(box, 0, "preset", {}));
    EXPECT_TRUE(host().send_atoms(box, 0, "preset", 0, nullptr));
    EXPECT_TRUE(host().send(from, 1, "preset", {})); // the aimed inlet passes it along the cord
    EXPECT_TRUE(host().violations().empty()) << lines(host().violations());
    // Nothing was kept: the first store is still preset 0, with the values of its own time.
    host().send_long(box, 0, 8);
    // Index 0 shows that the three "preset" messages above used up no number, and the failed
    // recall of 1 shows that no second preset exists.
    EXPECT_EQ(host().preset_store()->index, 0);
    EXPECT_FALSE(host().preset_recall(1));
    const auto contents = host().preset_contents(0);
    // One entry for each of the two boxes, with box, made first, in front. Its value is 8, sent
    // just before the store, and not the 5 it held while the messages were answered.
    ASSERT_EQ(contents.size(), 2u);
    EXPECT_EQ(contents[0].box, box);
    EXPECT_EQ(contents[0].value, 8);
    // Outside any "preset", preset_int is still the module's fault.
    host().send(box, 0, "preset_outside", {});
    EXPECT_EQ(take_violations(), std::vector<std::string>{"preset_int: box#1 called it outside a preset store"});
}

TEST_F(HostTest, ABoxWhoseFirstInletIsNotItselfIsAViolation) {
    zhost::Dict d;
    d.set_long("no_first_inlet", 1);
    zhost::Box box = host().box_new("probe", d).value;
    // The missing first inlet is reported but does not cost the module its box: creation succeeds,
    // and only delivery to inlet 0 fails below.
    ASSERT_TRUE(box);
    EXPECT_EQ(take_violations(), std::vector<std::string>{
                                     "creation routine of \"probe\": box box#1 did not set its first inlet to itself"});
    EXPECT_FALSE(host().send_long(box, 0, 1)); // inlet 0 reaches no method
}

TEST_F(HostTest, DynletEndWithoutBeginAndUnknownMessages) {
    zhost::Box box = host().box_new("probe", {}).value;
    t_object *pbox = nullptr;
    // The box object found under "#B" is a handle of its own, with its own name pbox#1, separate
    // from the record box#1.
    ASSERT_EQ(object_obex_lookup(htest::record_of(box), gensym("#B"), &pbox), 0);
    ASSERT_EQ(host().handle_name(pbox), "pbox#1");
    object_method_imp(pbox, gensym("dynlet_end"), 0, 0, 0, 0, 0, 0, 0, 0);
    object_method_imp(pbox, gensym("resize"), 0, 0, 0, 0, 0, 0, 0, 0);
    const std::vector<std::string> v = take_violations();
    EXPECT_EQ(v, (std::vector<std::string>{"object_method_imp: dynlet_end on pbox#1 without dynlet_begin",
                                           "object_method_imp: pbox#1 does not answer \"resize\""}));
    // An unmatched dynlet_end must not disturb the bracket state, so the box still counts as
    // outside one.
    EXPECT_FALSE(host().in_dynlet_bracket(box));
}

TEST_F(HostTest, ClassDefinitionOutsideExtMainIsRefused) {
    // The address of gensym only serves as a non-null function pointer for the creation routine.
    // The class is refused, so nothing is created through it.
    EXPECT_EQ(class_new("late", reinterpret_cast<zelvo_method>(&gensym), nullptr, 64, nullptr, ZELVO_TYPE_GIMME,
                        static_cast<intptr_t>(0)),
              nullptr);
    EXPECT_EQ(take_violations(), std::vector<std::string>{"class_new: called outside ext_main"});
    EXPECT_EQ(host().find_class("late"), nullptr);
}

TEST_F(HostTest, ObjectAllocOutsideCreationIsRefused) {
    zhost::Box box = host().box_new("probe", {}).value;
    host().send(box, 0, "alloc_late", {});
    EXPECT_EQ(take_violations(), std::vector<std::string>{"object_alloc: called outside a creation routine"});
    // Only the box made at the start remains: the refused object_alloc did not leave a second one
    // in the host's list.
    EXPECT_EQ(host().boxes().size(), 1u);
}

// Two ways for a creation routine to end without a box. Giving up cleanly raises nothing, while
// abandoning the record is a violation; in both cases the host must end with no boxes and no
// blocks.
TEST_F(HostTest, ARecordGivenUpOnGoesBackToTheHost) {
    zhost::Dict d;
    d.set_long("give_up", 1);
    EXPECT_FALSE(host().box_new("probe", d));
    EXPECT_TRUE(host().violations().empty()) << lines(host().violations());
    zhost::Dict a;
    a.set_long("abandon", 1);
    EXPECT_FALSE(host().box_new("probe", a));
    // The name is box#2 because the attempt before it already used box#1: numbers are not handed
    // out again after a failed creation.
    EXPECT_EQ(take_violations(),
              std::vector<std::string>{"creation routine of \"probe\" left box#2 behind without jbox_free"});
    EXPECT_TRUE(host().boxes().empty());
    EXPECT_EQ(host().memory_total().blocks, 0);
}

TEST_F(HostTest, FailedAllocationsMakeNoBoxAndLeakNothing) {
    host().fail_allocations(1, 1); // the creation routine's block succeeds, object_alloc fails
    EXPECT_FALSE(host().box_new("probe", {}));
    // Failed attempts count too: the first request is let through and the second refused, which
    // makes 2. The block from the first must have been given back for the total to be 0.
    EXPECT_EQ(host().counters().allocations, 2u);
    EXPECT_EQ(host().memory_total().blocks, 0);
    EXPECT_TRUE(host().boxes().empty());
    EXPECT_TRUE(host().box_new("probe", {})); // injection is over
}

} // namespace

namespace {

TEST_F(HostTest, JboxNotifyChecksItsSymbolsAndItsSender) {
    zhost::Box box = host().box_new("probe", {}).value;
    t_object *pbox = nullptr;
    ASSERT_EQ(object_obex_lookup(htest::record_of(box), gensym("#B"), &pbox), 0);
    t_symbol *s = gensym("box"), *msg = gensym("attr_modified");
    int64_t local = 0;
    // Each row changes one argument of an otherwise valid call, so a violation can only come from
    // that argument. A null sender is accepted, but a null symbol is not, and it is printed as 0.
    struct Case {
        const char *what;
        t_symbol *s, *msg;
        void *sender;
        const char *violation; // "" for none; else the start of the one line
    } cases[] = {
        {"box object as sender", s, msg, pbox, ""},
        {"instance as sender", s, msg, htest::record_of(box), ""},
        {"no sender", s, msg, nullptr, ""},
        {"null name", nullptr, msg, nullptr, "jbox_notify: symbol 0 is not a live symbol"},
        {"null message", s, nullptr, nullptr, "jbox_notify: symbol 0 is not a live symbol"},
        {"box as message", s, static_cast<t_symbol *>(htest::record_of(box)), nullptr,
         "jbox_notify: symbol box#1 is not a live symbol"},
        {"outlet as sender", s, msg, host().outlet_at(box, 0), "jbox_notify: object outlet#1 is not a live object"},
        {"foreign sender", s, msg, &local, "jbox_notify: object 0x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const t_zelvo_err rc = jbox_notify(htest::record_of(box), c.s, c.msg, c.sender, nullptr);
        // Taking the violations on each pass empties the list, so every case starts from none and
        // the count of one below belongs to this call alone.
        const std::vector<std::string> v = take_violations();
        if (*c.violation == '\0') {
            EXPECT_EQ(rc, ZELVO_ERR_NONE);
            EXPECT_TRUE(v.empty()) << lines(v);
        } else {
            EXPECT_EQ(rc, ZELVO_ERR_INVALID_HANDLE);
            // Guards v[0] on the next line. A failed ASSERT leaves the whole test, so the
            // remaining cases would not run.
            ASSERT_EQ(v.size(), 1u) << lines(v);
            EXPECT_EQ(v[0].rfind(c.violation, 0), 0u) << v[0];
        }
    }
}

TEST_F(HostTest, AnInletIsAimedOnlyAtAnOutletOfItsOwnBox) {
    zhost::Box a = host().box_new("probe", {}).value;
    zhost::Box b = host().box_new("probe", {}).value;
    zhost::Sink sink = host().sink_new("a0");
    ASSERT_TRUE(host().connect(a, 0, sink));
    t_inlet *data = host().inlet_at(a, 1); // inlet#2, aimed at a's outlet 0 (outlet#1)
    // Outlets are numbered across boxes: a has outlet#1 and outlet#2, b has outlet#3 and outlet#4,
    // so index 1 of b is outlet#4. It is a live outlet, just of another box, hence the generic
    // error and not the one for an invalid handle.
    EXPECT_EQ(inlet_to(data, host().outlet_at(b, 1)), ZELVO_ERR_GENERIC);
    EXPECT_EQ(take_violations(),
              std::vector<std::string>{"inlet_to: outlet#4 is not an outlet of box#1, the box of inlet#2"});
    EXPECT_EQ(host().inlet_target(a, 1), host().outlet_at(a, 0)); // unchanged
    // Checks the aim by its effect: a value sent into inlet 1 still leaves by outlet 0 and reaches
    // the sink connected there.
    EXPECT_TRUE(host().send_long(a, 1, 9));
    ASSERT_EQ(host().sink_received(sink).size(), 1u);
    EXPECT_EQ(inlet_to(data, host().outlet_at(a, 1)), ZELVO_ERR_NONE); // its own: fine
    EXPECT_EQ(host().inlet_target(a, 1), host().outlet_at(a, 1));
}

// A definition that breaks the rules: the class sloppy of the fault module
// keeps what each call returned as metadata of its attribute "results" (what
// the calls raised is checked with the rest of the module's definition, in
// holes_test.cpp).
TEST_F(HostTest, DefinitionCallsWithANullTypeOrAWrongStickyKindAreRefused) {
    const zhost::ClassInfo *c = host().find_class("sloppy");
    ASSERT_NE(c, nullptr);
    const zhost::AttrInfo *value = nullptr, *results = nullptr, *late = nullptr;
    // The loop variable has to stay a reference, because the addresses kept here are used after
    // the loop and must point into the class's own list.
    for (const auto &a : c->attrs) {
        if (a.name == "value") value = &a;
        if (a.name == "results") results = &a;
        if (a.name == "late") late = &a;
    }
    ASSERT_TRUE(value && results && late);
    // Nothing was added with a null type: "value" keeps its one entry.
    ASSERT_EQ(value->meta.size(), 1u);
    EXPECT_EQ(value->meta[0].text, "Value");
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto &m : results->meta) got.emplace_back(m.key, m.text);
    // Each key names a call and each text is the code it returned, compared in the order they were
    // added. A bad class gives -2, a null type or wrong kind -1, and the final correct clear 0.
    const std::vector<std::pair<std::string, std::string>> expected = {{"parse_null_type", "-1"},
                                                                       {"format_null_type", "-1"},
                                                                       {"clear_bad_class", "-2"},
                                                                       {"clear_bad_kind", "-1"},
                                                                       {"clear", "0"}};
    EXPECT_EQ(got, expected);
    // The clear with the wrong kind closed nothing: "late" got the category.
    EXPECT_EQ(late->category, "Late");
}

} // namespace
