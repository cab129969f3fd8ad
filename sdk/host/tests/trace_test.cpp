// The trace: one line per call a module makes into the host, in the
// formats the control API documents; nothing for the host's own work.
#include "host_test.h"

#include <cmath>
#include <functional>
#include <regex>

namespace {

using htest::host;

using htest::HostTest;
using htest::lines;

// Compares whole lines and gives the first match, so a line that occurs twice is found at its
// earlier place. The npos returned for a missing line is the largest size_t and can't be a real
// index.
size_t index_of(const std::vector<std::string> &v, const std::string &line) {
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] == line) return i;
    return std::string::npos;
}

// The fault module loaded with the trace on: what ext_main called is in
// definition_trace.
class TracedDefinition : public ztest::HostFixture {
protected:
    void SetUp() override { start(HOST_FAULT_MODULE, true); }
};

TEST_F(TracedDefinition, ClassDefinitionLinesInOrder) {
    // Stops the test here on an empty trace, since the next check reads element 0.
    ASSERT_FALSE(definition_trace.empty());
    // The fourth argument may be any number, but regex_match must cover the whole line, so
    // everything else in it is fixed.
    EXPECT_TRUE(std::regex_match(definition_trace[0], std::regex(R"(class_new\("probe", fn#1, fn#2, \d+, 0, 8, 0\))")))
        << definition_trace[0];
    // A selection, not the full trace: other lines may stand between these, as the jump from fn#5
    // to fn#24 shows. Their order must hold.
    const std::vector<std::string> want = {
        "jbox_initclass(class#1, 0)",
        "class_addmethod(class#1, fn#3, \"bang\", 0)",
        "class_addmethod(class#1, fn#4, \"int\", 1, 0)",
        "class_addmethod(class#1, fn#5, \"float\", 2, 0)",
        "class_addmethod(class#1, jbox_notify, \"notify\", 9, 0)",
        "attribute_new_format(\"category\", 0, 0, \"s\", \"Probe\")",
        "class_sticky(class#1, \"sticky_attr\", \"category\", attr#3)",
        "attr_offset_new(\"last\", \"atom_long\", 0, 0, fn#24, 48)",
        "class_attr_addattr_format(class#1, \"value\", \"label\", \"symbol\", 0, \"s\", \"First\")",
        "attr_offset_array_new(\"colour\", \"float64\", 4, 0, 0, 0, 0, 80)",
        "object_method_imp(attr#8, \"setmethod\", \"set\", jgraphics_attr_setrgba, 0, 0, 0, 0, 0, 0)",
        "class_register(\"box\", class#1)",
        "class_parameter_mappable(class#1, mapping(3, 2, \"value\"))",
    };
    // Index 0 is the class_new line checked above, so the first wanted line has to come at 1 or
    // later.
    size_t at = 0;
    for (const std::string &line : want) {
        const size_t i = index_of(definition_trace, line);
        // Ends the test at a missing line; otherwise npos would be stored in at and every later
        // line would fail the order check too.
        ASSERT_NE(i, std::string::npos) << "missing: " << line << "\n" << lines(definition_trace);
        EXPECT_GT(i, at) << line;
        at = i;
    }
}

// Here the whole trace of one creation is compared, so an extra, missing or moved call fails the
// test, unlike the selection in ClassDefinitionLinesInOrder.
TEST_F(TracedDefinition, CreationLinesNameEveryHandle) {
    zhost::Box box = host().box_new("probe", {}).value;
    ASSERT_TRUE(box);
    const std::vector<std::string> want = {
        "object_dictionaryarg(1, [dict#1])",
        "sysmem_newptr(100)",
        "object_alloc(class#1)",
        "jbox_new(box#1, 0, 1, [dict#1])",
        "gensym(\"give_up\")",
        "dictionary_hasentry(dict#1, \"give_up\")",
        "gensym(\"abandon\")",
        "dictionary_hasentry(dict#1, \"abandon\")",
        "gensym(\"no_first_inlet\")",
        "dictionary_hasentry(dict#1, \"no_first_inlet\")",
        "inlet4(box#1, 0, 0, 0)",
        "gensym(\"#B\")",
        "object_obex_lookup(box#1, \"#B\", &object)",
        "gensym(\"dynlet_begin\")",
        "object_method_imp(pbox#1, \"dynlet_begin\", 0, 0, 0, 0, 0, 0, 0, 0)",
        "outlet_append(box#1, 0, 0)",
        "outlet_append(box#1, 0, 0)",
        "gensym(\"#B\")",
        "object_obex_lookup(box#1, \"#B\", &object)",
        "gensym(\"dynlet_end\")",
        "object_method_imp(pbox#1, \"dynlet_end\", 0, 0, 0, 0, 0, 0, 0, 0)",
        "inlet_to(inlet#2, outlet#1)",
        "attr_dictionary_process(box#1, dict#1)",
        "jbox_ready(box#1)",
    };
    EXPECT_EQ(host().trace_take(), want);
    // Each kind of handle has its own count starting at 1, while inlet_at and outlet_at take
    // indexes from 0: outlet index 1 is outlet#2.
    EXPECT_EQ(host().handle_name(box), "box#1");
    EXPECT_EQ(host().handle_name(host().inlet_at(box, 0)), "inlet#1");
    EXPECT_EQ(host().handle_name(host().outlet_at(box, 1)), "outlet#2");
}

TEST_F(TracedDefinition, HostWorkMakesNoLines) {
    zhost::Box box = host().box_new("probe", {}).value;
    // Drops the lines that creating the box made, so that the empty trace expected below speaks
    // for the three calls alone.
    host().trace_clear();
    // The colour setter is the host's own; "int" reaches a routine that calls nothing.
    host().attr_set(box, "colour", {zhost::atom_float(1), zhost::atom_float(1), zhost::atom_float(1)});
    host().send_long(box, 0, 2);
    host().send(box, 1, "hello", {zhost::atom_long(1)});
    EXPECT_EQ(host().trace_take(), std::vector<std::string>{});
    // "last" was defined with a setter of the module's, fn#24, so this set runs module code, and
    // the one call that code makes into the host is traced.
    host().attr_set(box, "last", {zhost::atom_long(3)}); // the module's setter reads the atom
    EXPECT_EQ(host().trace_take(), std::vector<std::string>{"atom_getlong([3])"});
}

TEST_F(TracedDefinition, ArgumentsAreFormattedAsDocumented) {
    // A whole float is written without a point, so 10.0 shows as [10]. The cases share this atom
    // and run in order: atom_getlong has to come before atom_setlong, which overwrites it with -2.
    t_atom a = htest::float_atom(10.0);
    const struct {
        std::function<void()> call;
        const char *line;
    } cases[] = {
        {[] {
             // 27.009999999999998 needs all 17 digits to read back as the same double; a format
             // with fewer digits would show 27.01 and fail.
             jgraphics_ptinrect(t_pt{27.009999999999998, 1.92}, t_rect{0, 0, 39, 32});
         },
         "jgraphics_ptinrect(pt(27.009999999999998, 1.92), rect(0, 0, 39, 32))"},
        {[&] { atom_getlong(&a); }, "atom_getlong([10])"},
        {[&] { atom_setlong(&a, -2); }, "atom_setlong(&atom, -2)"},
        {[] { sysmem_freeptr(nullptr); }, "sysmem_freeptr(0)"},
        {[] { str_tr("7.0.0"); }, "str_tr(\"7.0.0\")"},
        {[] { gensym("say \"hi\""); }, "gensym(\"say \\\"hi\\\"\")"},
        {[] { common_symbols_gettable(); }, "common_symbols_gettable()"},
    };
    for (const auto &c : cases) {
        // Each case expects exactly one line, so nothing from before the call may be left in the
        // trace.
        host().trace_clear();
        c.call();
        EXPECT_EQ(host().trace_take(), std::vector<std::string>{c.line});
    }
}

TEST(Trace, OffByDefaultAndStillCounted) {
    zhost::Host fresh;
    // The API functions called below are free functions that take no host, so the current host has
    // to be set before them.
    htest::current_host() = &fresh;
    EXPECT_FALSE(host().trace_enabled());
    gensym("x");
    gensym_tr("y");
    EXPECT_TRUE(host().trace_take().empty());
    // Both calls count although neither left a line; gensym_tr counts as a gensym call too.
    EXPECT_EQ(host().counters().host_calls, 2u);
    EXPECT_EQ(host().counters().gensym_calls, 2u);
    host().trace_enable(true);
    gensym("x");
    // Only the call made after enabling has a line; the two earlier ones aren't added afterwards.
    EXPECT_EQ(host().trace_take(), std::vector<std::string>{"gensym(\"x\")"});
    EXPECT_TRUE(host().trace_take().empty()); // taking clears
    // fresh is a local, so the pointer must be reset before it goes out of scope. The checks above
    // are all EXPECT, which carry on after a failure; an ASSERT would return early and skip this
    // line.
    htest::current_host() = nullptr;
}

} // namespace
