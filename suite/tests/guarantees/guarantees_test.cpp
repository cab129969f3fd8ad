// What the module's hot paths may cost, as the host counts it: the data
// inlet runs no module code, painting is one allocation-free pass of a
// fixed number of calls, control messages allocate nothing, and the four
// symbols used on every message and repaint are looked up once, when the
// class is defined.
#include "host_fixture.h"
#include "module_path.h"
#include "zelvo_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using ztest::host;

size_t count_lines(const std::vector<std::string> &trace, const std::string &line) {
    return size_t(std::count(trace.begin(), trace.end(), line));
}

size_t count_prefix(const std::vector<std::string> &trace, const std::string &prefix) {
    return size_t(
        std::count_if(trace.begin(), trace.end(), [&](const std::string &l) { return l.rfind(prefix, 0) == 0; }));
}

class Guarantees : public ztest::HostFixture {
protected:
    void SetUp() override {
        start(dorvex2_support::module_path(DORVEX2_DEFAULT_MODULE));
        ASSERT_TRUE(loaded) << loaded.reason;
    }
    // A box with n outlets in a view at the default size 39 x 32.
    zhost::Box make_box(int64_t outputs) {
        zhost::Dict saved;
        saved.set_long("outputs", outputs);
        zhost::Box box = host().box_new("dorvex2", saved).value;
        EXPECT_TRUE(box);
        view = host().view_new();
        host().view_place(view, box, t_rect{0, 0, 39, 32});
        host().idle();
        return box;
    }
    t_patcherview *view = nullptr;
};

// ---------------------------------------------------------------------------
// The data inlet

struct DataCase {
    const char *name;
    std::function<zhost::Status(zhost::Box box)> send;
    zhost::Received expected;
};

TEST_F(Guarantees, DataInletRunsNoModuleRoutine) {
    const std::vector<DataCase> cases = {
        {"int", [](zhost::Box b) { return host().send_long(b, 1, 7); }, {"int", {zhost::atom_long(7)}}},
        {"float", [](zhost::Box b) { return host().send_float(b, 1, 2.5); }, {"float", {zhost::atom_float(2.5)}}},
        {"bang", [](zhost::Box b) { return host().send_bang(b, 1); }, {"bang", {}}},
        {"hello",
         [](zhost::Box b) { return host().send(b, 1, "hello", {zhost::atom_sym("world")}); },
         {"hello", {zhost::atom_sym("world")}}},
    };
    zhost::Box box = make_box(4);
    zhost::Sink other = host().sink_new("outlet 0");
    zhost::Sink selected = host().sink_new("outlet 2");
    ASSERT_TRUE(host().connect(box, 0, other));
    ASSERT_TRUE(host().connect(box, 2, selected));
    ASSERT_TRUE(host().send_long(box, 0, 2));
    for (const DataCase &c : cases) {
        SCOPED_TRACE(c.name);
        host().sink_clear(selected);
        host().counters_clear();
        EXPECT_TRUE(c.send(box));
        const zhost::Counters n = host().counters();
        EXPECT_EQ(n.module_calls, 0u);
        EXPECT_EQ(n.host_calls, 0u);
        ASSERT_EQ(host().sink_received(selected).size(), 1u);
        EXPECT_EQ(host().sink_received(selected)[0].message, c.expected.message);
        EXPECT_EQ(host().sink_received(selected)[0].args, c.expected.args);
    }
    EXPECT_TRUE(host().sink_received(other).empty());
}

// ---------------------------------------------------------------------------
// Painting: 20 drawing calls plus 5 per contact (2 for its lead, 3 for its
// circle); 5 more host calls for the three colours, the context and the
// rectangle. Rendering with Cairo changes nothing of what the module calls.

struct PaintCase {
    int64_t outlets;
    double scale;
};
void PrintTo(const PaintCase &c, std::ostream *os) { *os << c.outlets << " outlets, scale " << c.scale; }

class PaintCost : public Guarantees, public ::testing::WithParamInterface<PaintCase> {};

TEST_P(PaintCost, OnePassNoAllocationNoLookup) {
    const PaintCase c = GetParam();
    if (c.scale > 0 && !zhost::can_render()) GTEST_SKIP() << "this host build does not render with Cairo";
    zhost::Box box = make_box(c.outlets);
    const zhost::MemoryBalance before = host().memory_total();
    host().counters_clear();
    const zhost::Picture picture = host().paint(box, view, c.scale).value;
    const zhost::Counters n = host().counters();
    EXPECT_EQ(n.paints, 1u);
    EXPECT_EQ(n.module_calls, 1u);
    EXPECT_EQ(n.allocations, 0u);
    EXPECT_EQ(n.gensym_calls, 0u);
    EXPECT_EQ(n.drawing_calls, uint64_t(20 + 5 * c.outlets));
    EXPECT_EQ(n.host_calls, uint64_t(25 + 5 * c.outlets));
    EXPECT_EQ(host().memory_total().blocks, before.blocks);
    EXPECT_EQ(picture.rendered, c.scale > 0);
}

INSTANTIATE_TEST_SUITE_P(Outlets, PaintCost,
                         ::testing::Values(PaintCase{2, 0}, PaintCase{4, 0}, PaintCase{64, 0}, PaintCase{2, 2},
                                           PaintCase{64, 2}),
                         [](const ::testing::TestParamInfo<PaintCase> &i) {
                             return std::to_string(i.param.outlets) + (i.param.scale > 0 ? "_rendered" : "_counted");
                         });

// ---------------------------------------------------------------------------
// Control messages allocate nothing. A change of position touches the
// attribute int, which looks up "int" (the one symbol not cached); a
// message that leaves the position as it is looks up nothing.

struct ControlCase {
    const char *name;
    std::function<zhost::Status(zhost::Box box)> send;
    int64_t position_after; // from position 0 on a box with 3 outlets
};

TEST_F(Guarantees, ControlMessagesAllocateNothing) {
    const std::vector<ControlCase> cases = {
        {"bang", [](zhost::Box b) { return host().send_bang(b, 0); }, 1},
        {"int 2", [](zhost::Box b) { return host().send_long(b, 0, 2); }, 2},
        {"int 0, unchanged", [](zhost::Box b) { return host().send_long(b, 0, 0); }, 0},
        {"float 1.5", [](zhost::Box b) { return host().send_float(b, 0, 1.5); }, 1},
        {"attribute int 2", [](zhost::Box b) { return host().attr_set(b, "int", {zhost::atom_long(2)}); }, 2},
        {"attribute int 0, unchanged", [](zhost::Box b) { return host().attr_set(b, "int", {zhost::atom_long(0)}); },
         0},
    };
    zhost::Box box = make_box(3);
    for (const ControlCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(host().send_long(box, 0, 0));
        const zhost::MemoryBalance before = host().memory_total();
        host().counters_clear();
        host().trace_enable(true);
        host().trace_clear();
        EXPECT_TRUE(c.send(box));
        const std::vector<std::string> trace = host().trace_take();
        host().trace_enable(false);
        const zhost::Counters n = host().counters();
        const bool moved = c.position_after != 0;
        EXPECT_EQ(n.allocations, 0u);
        EXPECT_EQ(host().memory_total().blocks, before.blocks);
        EXPECT_EQ(n.redraw_requests, 1u);
        EXPECT_EQ(n.gensym_calls, moved ? 1u : 0u);
        EXPECT_EQ(count_lines(trace, "gensym(\"int\")"), moved ? 1u : 0u);
        EXPECT_EQ(count_prefix(trace, "object_notify("), 1u);
        const auto value = host().attr_get(box, "int");
        ASSERT_TRUE(value.ok());
        EXPECT_EQ(*value, std::vector<zhost::Value>{zhost::atom_long(c.position_after)});
    }
}

// ---------------------------------------------------------------------------
// The cached symbols

const std::vector<std::string> kCachedLookups = {"gensym(\"modified\")", "gensym(\"bgcolor\")", "gensym(\"color\")",
                                                 "gensym(\"switchcolor\")"};

TEST_F(Guarantees, DefinitionCachesFourSymbolsAtItsEnd) {
    start(dorvex2_support::module_path(DORVEX2_DEFAULT_MODULE),
          true); // a fresh host, to see the definition from its start
    ASSERT_TRUE(loaded) << loaded.reason;
    const std::vector<std::string> &trace = definition_trace;
    host().trace_enable(false);
    ASSERT_GE(trace.size(), kCachedLookups.size());
    const std::vector<std::string> tail(trace.end() - long(kCachedLookups.size()), trace.end());
    EXPECT_EQ(tail, kCachedLookups);
    // The colour names are also looked up earlier, to reach their attribute
    // objects; "modified" is not needed before the cache is filled.
    EXPECT_EQ(count_lines(trace, "gensym(\"modified\")"), 1u);
}

TEST_F(Guarantees, CachedSymbolsAreNeverLookedUpAgain) {
    host().trace_enable(true);
    zhost::Box box = make_box(4);
    host().send_bang(box, 0);
    host().send_long(box, 0, 3);
    host().send_float(box, 0, 1.5);
    host().attr_set(box, "int", {zhost::atom_long(2)});
    host().mouse_move(box, view, t_pt{4.875, 26.56}, 2);
    host().mouse_down(box, view, t_pt{4.875, 26.56}, 2);
    host().paint(box, view, 0.0);
    host().idle();
    const std::vector<std::string> trace = host().trace_take();
    host().trace_enable(false);
    for (const std::string &lookup : kCachedLookups) EXPECT_EQ(count_lines(trace, lookup), 0u) << lookup;
    // The cached symbols were used all the same: five modified notifications
    // and three colour reads per paint.
    EXPECT_EQ(count_prefix(trace, "object_notify("), 5u);
    EXPECT_GE(count_prefix(trace, "object_attr_getjrgba("), 3u);
    EXPECT_EQ(count_prefix(trace, "object_attr_getjrgba(") % 3, 0u);
}

} // namespace
