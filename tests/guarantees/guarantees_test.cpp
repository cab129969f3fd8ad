// What the module's hot paths may cost, as the host counts it: the data
// inlet runs no module code, painting is one allocation-free pass of a
// fixed number of calls, control messages allocate nothing, and the four
// symbols used on every message and repaint are looked up once, when the
// class is defined.
#include "zelvo_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::string module_path() {
    if (const char *env = std::getenv("DORVEX2_MODULE"); env && *env) return env;
    return DORVEX2_DEFAULT_MODULE;
}

size_t count_lines(const std::vector<std::string> &trace, const std::string &line) {
    return size_t(std::count(trace.begin(), trace.end(), line));
}

size_t count_prefix(const std::vector<std::string> &trace, const std::string &prefix) {
    return size_t(std::count_if(trace.begin(), trace.end(),
                                [&](const std::string &l) { return l.rfind(prefix, 0) == 0; }));
}

class Guarantees : public ::testing::Test {
protected:
    void SetUp() override {
        zhost::reset();
        const zhost::LoadResult loaded = zhost::load_module(module_path());
        ASSERT_TRUE(loaded.ok) << loaded.error;
    }
    void TearDown() override {
        for (const std::string &v : zhost::violations()) ADD_FAILURE() << "contract violation: " << v;
        zhost::reset();
    }
    // A box with n outlets in a view at the default size 39 x 32.
    void *make_box(int64_t outputs) {
        zhost::Dict saved;
        saved.set_long("outputs", outputs);
        void *box = zhost::box_new("dorvex2", saved);
        EXPECT_NE(box, nullptr);
        view = zhost::view_new();
        zhost::view_place(view, box, t_rect{0, 0, 39, 32});
        zhost::idle();
        return box;
    }
    t_patcherview *view = nullptr;
};

// ---------------------------------------------------------------------------
// The data inlet

struct DataCase {
    const char *name;
    std::function<bool(void *box)> send;
    zhost::Received expected;
};

TEST_F(Guarantees, DataInletRunsNoModuleRoutine) {
    const std::vector<DataCase> cases = {
        {"int", [](void *b) { return zhost::send_long(b, 1, 7); }, {"int", {zhost::atom_long(7)}}},
        {"float", [](void *b) { return zhost::send_float(b, 1, 2.5); }, {"float", {zhost::atom_float(2.5)}}},
        {"bang", [](void *b) { return zhost::send_bang(b, 1); }, {"bang", {}}},
        {"hello", [](void *b) { return zhost::send(b, 1, "hello", {zhost::atom_sym("world")}); },
         {"hello", {zhost::atom_sym("world")}}},
    };
    void *box = make_box(4);
    zhost::Sink *other = zhost::sink_new("outlet 0");
    zhost::Sink *selected = zhost::sink_new("outlet 2");
    ASSERT_TRUE(zhost::connect(box, 0, other));
    ASSERT_TRUE(zhost::connect(box, 2, selected));
    ASSERT_TRUE(zhost::send_long(box, 0, 2));
    for (const DataCase &c : cases) {
        SCOPED_TRACE(c.name);
        zhost::sink_clear(selected);
        zhost::counters_clear();
        EXPECT_TRUE(c.send(box));
        const zhost::Counters n = zhost::counters();
        EXPECT_EQ(n.module_calls, 0u);
        EXPECT_EQ(n.host_calls, 0u);
        ASSERT_EQ(zhost::sink_received(selected).size(), 1u);
        EXPECT_EQ(zhost::sink_received(selected)[0].message, c.expected.message);
        EXPECT_EQ(zhost::sink_received(selected)[0].args, c.expected.args);
    }
    EXPECT_TRUE(zhost::sink_received(other).empty());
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
    void *box = make_box(c.outlets);
    const zhost::MemoryBalance before = zhost::memory_total();
    zhost::counters_clear();
    const zhost::Picture picture = zhost::paint(box, view, c.scale);
    const zhost::Counters n = zhost::counters();
    EXPECT_EQ(n.paints, 1u);
    EXPECT_EQ(n.module_calls, 1u);
    EXPECT_EQ(n.allocations, 0u);
    EXPECT_EQ(n.gensym_calls, 0u);
    EXPECT_EQ(n.drawing_calls, uint64_t(20 + 5 * c.outlets));
    EXPECT_EQ(n.host_calls, uint64_t(25 + 5 * c.outlets));
    EXPECT_EQ(zhost::memory_total().blocks, before.blocks);
    EXPECT_EQ(picture.rendered, c.scale > 0);
}

INSTANTIATE_TEST_SUITE_P(Outlets, PaintCost,
                         ::testing::Values(PaintCase{2, 0}, PaintCase{4, 0}, PaintCase{64, 0},
                                           PaintCase{2, 2}, PaintCase{64, 2}),
                         [](const ::testing::TestParamInfo<PaintCase> &i) {
                             return std::to_string(i.param.outlets) + (i.param.scale > 0 ? "_rendered" : "_counted");
                         });

// ---------------------------------------------------------------------------
// Control messages allocate nothing. A change of position touches the
// attribute int, which looks up "int" (the one symbol not cached); a
// message that leaves the position as it is looks up nothing.

struct ControlCase {
    const char *name;
    std::function<bool(void *box)> send;
    int64_t position_after; // from position 0 on a box with 3 outlets
};

TEST_F(Guarantees, ControlMessagesAllocateNothing) {
    const std::vector<ControlCase> cases = {
        {"bang", [](void *b) { return zhost::send_bang(b, 0); }, 1},
        {"int 2", [](void *b) { return zhost::send_long(b, 0, 2); }, 2},
        {"int 0, unchanged", [](void *b) { return zhost::send_long(b, 0, 0); }, 0},
        {"float 1.5", [](void *b) { return zhost::send_float(b, 0, 1.5); }, 1},
        {"attribute int 2", [](void *b) { return zhost::attr_set(b, "int", {zhost::atom_long(2)}); }, 2},
        {"attribute int 0, unchanged", [](void *b) { return zhost::attr_set(b, "int", {zhost::atom_long(0)}); }, 0},
    };
    void *box = make_box(3);
    for (const ControlCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(zhost::send_long(box, 0, 0));
        const zhost::MemoryBalance before = zhost::memory_total();
        zhost::counters_clear();
        zhost::trace_enable(true);
        zhost::trace_clear();
        EXPECT_TRUE(c.send(box));
        const std::vector<std::string> trace = zhost::trace_take();
        zhost::trace_enable(false);
        const zhost::Counters n = zhost::counters();
        const bool moved = c.position_after != 0;
        EXPECT_EQ(n.allocations, 0u);
        EXPECT_EQ(zhost::memory_total().blocks, before.blocks);
        EXPECT_EQ(n.redraw_requests, 1u);
        EXPECT_EQ(n.gensym_calls, moved ? 1u : 0u);
        EXPECT_EQ(count_lines(trace, "gensym(\"int\")"), moved ? 1u : 0u);
        EXPECT_EQ(count_prefix(trace, "object_notify("), 1u);
        const auto value = zhost::attr_get(box, "int");
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, std::vector<zhost::Value>{zhost::atom_long(c.position_after)});
    }
}

// ---------------------------------------------------------------------------
// The cached symbols

const std::vector<std::string> kCachedLookups = {
    "gensym(\"modified\")", "gensym(\"bgcolor\")", "gensym(\"color\")", "gensym(\"switchcolor\")"};

TEST_F(Guarantees, DefinitionCachesFourSymbolsAtItsEnd) {
    zhost::reset();
    zhost::trace_enable(true);
    const zhost::LoadResult loaded = zhost::load_module(module_path());
    ASSERT_TRUE(loaded.ok) << loaded.error;
    const std::vector<std::string> trace = zhost::trace_take();
    zhost::trace_enable(false);
    ASSERT_GE(trace.size(), kCachedLookups.size());
    const std::vector<std::string> tail(trace.end() - long(kCachedLookups.size()), trace.end());
    EXPECT_EQ(tail, kCachedLookups);
    // The colour names are also looked up earlier, to reach their attribute
    // objects; "modified" is not needed before the cache is filled.
    EXPECT_EQ(count_lines(trace, "gensym(\"modified\")"), 1u);
}

TEST_F(Guarantees, CachedSymbolsAreNeverLookedUpAgain) {
    zhost::trace_enable(true);
    void *box = make_box(4);
    zhost::send_bang(box, 0);
    zhost::send_long(box, 0, 3);
    zhost::send_float(box, 0, 1.5);
    zhost::attr_set(box, "int", {zhost::atom_long(2)});
    zhost::mouse_move(box, view, t_pt{4.875, 26.56}, 2);
    zhost::mouse_down(box, view, t_pt{4.875, 26.56}, 2);
    zhost::paint(box, view, 0.0);
    zhost::idle();
    const std::vector<std::string> trace = zhost::trace_take();
    zhost::trace_enable(false);
    for (const std::string &lookup : kCachedLookups) EXPECT_EQ(count_lines(trace, lookup), 0u) << lookup;
    // The cached symbols were used all the same: five modified notifications
    // and three colour reads per paint.
    EXPECT_EQ(count_prefix(trace, "object_notify("), 5u);
    EXPECT_GE(count_prefix(trace, "object_attr_getjrgba("), 3u);
    EXPECT_EQ(count_prefix(trace, "object_attr_getjrgba(") % 3, 0u);
}

} // namespace
