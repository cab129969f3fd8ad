// The module when the host yields no memory.
//
// The host's fail_allocations(n, skip) makes the next n calls of
// sysmem_newptr and object_alloc, after skip successful ones, return null.
// What the module then does:
//   - no record from object_alloc: the creation routine returns null, no box
//     exists and nothing is left allocated;
//   - no array for an outputs resize: the box stays exactly as it was (same
//     outlets, count, position and routing) and "dynlet_end" is still sent;
//   - no atom for getvalueof: result 0, count and pointer left as they were.

#include "zelvo_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef DORVEX2_DEFAULT_MODULE
#  error "DORVEX2_DEFAULT_MODULE must name the built module"
#endif

namespace {

std::string module_path()
{
    const char *env = std::getenv("DORVEX2_MODULE");
    return env && *env ? std::string(env) : std::string(DORVEX2_DEFAULT_MODULE);
}

std::string lines(const std::vector<std::string> &v)
{
    std::string out;
    for (auto &l : v) out += "  " + l + "\n";
    return out;
}

int64_t attr(void *box, const char *name)
{
    const auto v = zhost::attr_get(box, name);
    return v && v->size() == 1 ? (*v)[0].l : -1;
}

class Faults : public ::testing::Test {
protected:
    void SetUp() override
    {
        zhost::fail_allocations(0);
        zhost::reset();
        const auto loaded = zhost::load_module(module_path());
        ASSERT_TRUE(loaded.ok) << loaded.error;
        base_ = zhost::memory_total();
    }
    void TearDown() override
    {
        zhost::fail_allocations(0);
        EXPECT_TRUE(zhost::violations().empty()) << lines(zhost::violations());
        zhost::reset();
    }
    void *make(int64_t outputs)
    {
        zhost::Dict d;
        d.set_long("outputs", outputs);
        return zhost::box_new("dorvex2", d);
    }
    void expect_memory_at_start()
    {
        const auto now = zhost::memory_total();
        EXPECT_EQ(now.blocks, base_.blocks);
        EXPECT_EQ(now.bytes, base_.bytes);
    }
    zhost::MemoryBalance base_;
};

TEST_F(Faults, NoRecordMeansNoBoxAndNothingTaken)
{
    zhost::trace_enable(true);
    zhost::fail_allocations(1);
    EXPECT_EQ(make(4), nullptr);
    zhost::fail_allocations(0);
    EXPECT_TRUE(zhost::boxes().empty());
    expect_memory_at_start();
    // The creation routine stops at the failed allocation.
    for (const auto &l : zhost::trace_take()) EXPECT_EQ(l.find("jbox_new"), std::string::npos) << l;
    // And the next creation, with memory, works.
    void *box = make(4);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(zhost::outlet_count(box), 4);
    zhost::box_free(box);
    expect_memory_at_start();
}

// The record comes, the first outlet array does not: a box without outlets
// could not route, so creation gives the box back and makes none.
TEST_F(Faults, NoFirstOutletArrayMeansNoBox)
{
    zhost::trace_enable(true);
    zhost::fail_allocations(1, 1);
    EXPECT_EQ(make(4), nullptr);
    zhost::fail_allocations(0);
    EXPECT_TRUE(zhost::boxes().empty());
    expect_memory_at_start();
    const std::vector<std::string> trace = zhost::trace_take();
    ASSERT_GE(trace.size(), 3u) << lines(trace);
    // The last calls: the bracket closes, then the box is given back.
    EXPECT_EQ(trace[trace.size() - 2].rfind("object_method_imp(", 0), 0u) << lines(trace);
    EXPECT_NE(trace[trace.size() - 2].find("\"dynlet_end\""), std::string::npos) << lines(trace);
    EXPECT_EQ(trace.back().rfind("jbox_free(box#", 0), 0u) << lines(trace);
    for (const auto &l : trace) {
        EXPECT_EQ(l.find("outlet_append"), std::string::npos) << l;
        EXPECT_EQ(l.find("attr_dictionary_process"), std::string::npos) << l;
        EXPECT_EQ(l.find("jbox_ready"), std::string::npos) << l;
    }
}

TEST_F(Faults, ResizeWithoutMemoryLeavesTheBoxAsItWas)
{
    struct Case { int64_t from, to, position; };
    const Case cases[] = {{4, 8, 2}, {8, 4, 6}, {2, 64, 1}, {64, 2, 63}, {5, 3, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE("outputs " + std::to_string(c.from) + " to " + std::to_string(c.to) + " at int " +
                     std::to_string(c.position));
        void *box = make(c.from);
        ASSERT_NE(box, nullptr);
        zhost::send_long(box, 0, c.position);
        std::vector<zhost::Sink *> sinks;
        std::vector<t_outlet *> outlets;
        for (int64_t i = 0; i < c.from; ++i) {
            std::string name = "s"; // appended: GCC 12 -O3 warns falsely (-Wrestrict) on "s" + ...
            name += std::to_string(i);
            sinks.push_back(zhost::sink_new(name));
            ASSERT_TRUE(zhost::connect(box, i, sinks.back()));
            outlets.push_back(zhost::outlet_at(box, i));
        }
        const auto before = zhost::memory_total();
        zhost::trace_enable(true);
        zhost::trace_clear();
        zhost::fail_allocations(1);
        zhost::attr_set(box, "outputs", {zhost::atom_long(c.to)});
        zhost::fail_allocations(0);
        const auto trace = zhost::trace_take();
        zhost::trace_enable(false);

        EXPECT_EQ(zhost::outlet_count(box), c.from);
        EXPECT_EQ(attr(box, "outputs"), c.from);
        EXPECT_EQ(attr(box, "int"), c.position);
        for (int64_t i = 0; i < c.from; ++i) {
            EXPECT_EQ(zhost::outlet_at(box, i), outlets[size_t(i)]) << "outlet " << i;
            EXPECT_EQ(zhost::cord_count(box, i), 1) << "outlet " << i;
        }
        EXPECT_EQ(zhost::inlet_target(box, 1), outlets[size_t(c.position)]);
        EXPECT_FALSE(zhost::in_dynlet_bracket(box));
        const auto begin = std::find_if(trace.begin(), trace.end(),
                                        [](auto &l) { return l.find("\"dynlet_begin\"") != std::string::npos; });
        const auto end = std::find_if(trace.begin(), trace.end(),
                                      [](auto &l) { return l.find("\"dynlet_end\"") != std::string::npos; });
        EXPECT_NE(begin, trace.end()) << lines(trace);
        EXPECT_NE(end, trace.end()) << lines(trace);
        EXPECT_LT(begin, end) << lines(trace);
        for (auto &l : trace) {
            EXPECT_EQ(l.rfind("outlet_append", 0), std::string::npos) << l;
            EXPECT_EQ(l.rfind("outlet_delete", 0), std::string::npos) << l;
            EXPECT_EQ(l.rfind("inlet_to", 0), std::string::npos) << l;
        }
        const auto after = zhost::memory_total();
        EXPECT_EQ(after.blocks, before.blocks);
        EXPECT_EQ(after.bytes, before.bytes);

        // Data still leaves by the selected outlet, and only there.
        for (auto *s : sinks) zhost::sink_clear(s);
        EXPECT_TRUE(zhost::send(box, 1, "hello", {zhost::atom_long(7)}));
        for (int64_t i = 0; i < c.from; ++i)
            EXPECT_EQ(zhost::sink_received(sinks[size_t(i)]).size(), i == c.position ? 1u : 0u) << "outlet " << i;

        // With memory back, the same resize goes through.
        zhost::attr_set(box, "outputs", {zhost::atom_long(c.to)});
        EXPECT_EQ(zhost::outlet_count(box), c.to);
        EXPECT_EQ(attr(box, "int"), std::min(c.position, c.to - 1));
        zhost::box_free(box);
        expect_memory_at_start();
    }
}

TEST_F(Faults, GetvalueofWithoutMemoryWritesNothing)
{
    void *box = make(3);
    ASSERT_NE(box, nullptr);
    zhost::send_long(box, 0, 2);
    t_atom mine;
    mine.type = ZELVO_TYPE_LONG;
    mine.w.l = 99;
    struct Case { int32_t count; t_atom *array; };
    const Case cases[] = {{0, nullptr}, {2, nullptr}, {0, &mine}};
    for (const Case &c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count) + (c.array ? " with an array" : " without an array"));
        int32_t count = c.count;
        t_atom *array = c.array;
        const auto before = zhost::memory_total();
        zhost::fail_allocations(1);
        EXPECT_EQ(zhost::call_getvalueof(box, &count, &array), 0);
        zhost::fail_allocations(0);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(array, c.array);
        EXPECT_EQ(mine.w.l, 99);
        EXPECT_EQ(zhost::memory_total().blocks, before.blocks);
    }
    // With memory the answer comes: one atom holding the position.
    const auto value = zhost::value_get(box);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, std::vector<zhost::Value>{zhost::atom_long(2)});
    zhost::box_free(box);
    expect_memory_at_start();
}

// Each allocation of a box's life fails in turn, alone and from there on:
// nothing crashes, the host sees no contract broken, nothing leaks, and a
// resize with memory brings the box back in shape.
TEST_F(Faults, EveryAllocationFailingLeavesNoLeak)
{
    auto life = [&](void **made) {
        void *box = make(3);
        *made = box;
        if (!box) return;
        zhost::attr_set(box, "outputs", {zhost::atom_long(7)});
        zhost::value_get(box);
        zhost::send_bang(box, 0);
        zhost::attr_set(box, "outputs", {zhost::atom_long(2)});
    };
    zhost::counters_clear();
    void *box = nullptr;
    life(&box);
    ASSERT_NE(box, nullptr);
    zhost::box_free(box);
    const int64_t allocations = int64_t(zhost::counters().allocations);
    ASSERT_GE(allocations, 4); // record, two arrays, the value's atom
    expect_memory_at_start();

    for (int64_t run : {int64_t{1}, int64_t{1000}})
        for (int64_t skip = 0; skip <= allocations; ++skip) {
            SCOPED_TRACE(std::to_string(run) + " allocations failing after " + std::to_string(skip));
            zhost::fail_allocations(run, skip);
            life(&box);
            zhost::fail_allocations(0);
            if (skip == 0) {
                EXPECT_EQ(box, nullptr); // no record, no box
            }
            if (box) {
                zhost::attr_set(box, "outputs", {zhost::atom_long(5)});
                EXPECT_EQ(zhost::outlet_count(box), 5);
                EXPECT_EQ(attr(box, "outputs"), 5);
                const int64_t k = attr(box, "int");
                EXPECT_TRUE(k >= 0 && k < 5) << k;
                EXPECT_EQ(zhost::inlet_target(box, 1), zhost::outlet_at(box, k));
                zhost::box_free(box);
            }
            EXPECT_TRUE(zhost::violations().empty()) << lines(zhost::violations());
            zhost::violations_clear();
            expect_memory_at_start();
        }
}

} // namespace
