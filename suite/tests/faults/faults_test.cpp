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

#include "host_fixture.h"
#include "module_path.h"
#include "zelvo_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef DORVEX2_DEFAULT_MODULE
#error "DORVEX2_DEFAULT_MODULE must name the built module"
#endif

namespace {

using ztest::host;
using ztest::lines;

int64_t attr(zhost::Box box, const char *name) {
    const auto v = host().attr_get(box, name);
    return v && v->size() == 1 ? (*v)[0].l : -1;
}

class Faults : public ztest::HostFixture {
protected:
    void SetUp() override {
        start(dorvex2_support::module_path(DORVEX2_DEFAULT_MODULE));
        ASSERT_TRUE(loaded) << loaded.reason;
        base_ = host().memory_total();
    }
    void TearDown() override {
        host().fail_allocations(0);
        HostFixture::TearDown();
    }
    // The box, or an empty handle when none was made.
    zhost::Box make(int64_t outputs) {
        zhost::Dict d;
        d.set_long("outputs", outputs);
        return host().box_new("dorvex2", d).value;
    }
    void expect_memory_at_start() {
        const auto now = host().memory_total();
        EXPECT_EQ(now.blocks, base_.blocks);
        EXPECT_EQ(now.bytes, base_.bytes);
    }
    zhost::MemoryBalance base_;
};

TEST_F(Faults, NoRecordMeansNoBoxAndNothingTaken) {
    host().trace_enable(true);
    host().fail_allocations(1);
    EXPECT_FALSE(make(4));
    host().fail_allocations(0);
    EXPECT_TRUE(host().boxes().empty());
    expect_memory_at_start();
    // The creation routine stops at the failed allocation.
    for (const auto &l : host().trace_take()) EXPECT_EQ(l.find("jbox_new"), std::string::npos) << l;
    // And the next creation, with memory, works.
    zhost::Box box = make(4);
    ASSERT_TRUE(box);
    EXPECT_EQ(host().outlet_count(box), 4);
    host().box_free(box);
    expect_memory_at_start();
}

// The record comes, the first outlet array does not: a box without outlets
// could not route, so creation gives the box back and makes none.
TEST_F(Faults, NoFirstOutletArrayMeansNoBox) {
    host().trace_enable(true);
    host().fail_allocations(1, 1);
    EXPECT_FALSE(make(4));
    host().fail_allocations(0);
    EXPECT_TRUE(host().boxes().empty());
    expect_memory_at_start();
    const std::vector<std::string> trace = host().trace_take();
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

TEST_F(Faults, ResizeWithoutMemoryLeavesTheBoxAsItWas) {
    struct Case {
        int64_t from, to, position;
    };
    const Case cases[] = {{4, 8, 2}, {8, 4, 6}, {2, 64, 1}, {64, 2, 63}, {5, 3, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE("outputs " + std::to_string(c.from) + " to " + std::to_string(c.to) + " at int " +
                     std::to_string(c.position));
        zhost::Box box = make(c.from);
        ASSERT_TRUE(box);
        host().send_long(box, 0, c.position);
        std::vector<zhost::Sink> sinks;
        std::vector<t_outlet *> outlets;
        for (int64_t i = 0; i < c.from; ++i) {
            std::string name = "s"; // appended: GCC 12 -O3 warns falsely (-Wrestrict) on "s" + ...
            name += std::to_string(i);
            sinks.push_back(host().sink_new(name));
            ASSERT_TRUE(host().connect(box, i, sinks.back()));
            outlets.push_back(host().outlet_at(box, i));
        }
        const auto before = host().memory_total();
        host().trace_enable(true);
        host().trace_clear();
        host().fail_allocations(1);
        host().attr_set(box, "outputs", {zhost::atom_long(c.to)});
        host().fail_allocations(0);
        const auto trace = host().trace_take();
        host().trace_enable(false);

        EXPECT_EQ(host().outlet_count(box), c.from);
        EXPECT_EQ(attr(box, "outputs"), c.from);
        EXPECT_EQ(attr(box, "int"), c.position);
        for (int64_t i = 0; i < c.from; ++i) {
            EXPECT_EQ(host().outlet_at(box, i), outlets[size_t(i)]) << "outlet " << i;
            EXPECT_EQ(host().cord_count(box, i), 1) << "outlet " << i;
        }
        EXPECT_EQ(host().inlet_target(box, 1), outlets[size_t(c.position)]);
        EXPECT_FALSE(host().in_dynlet_bracket(box));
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
        const auto after = host().memory_total();
        EXPECT_EQ(after.blocks, before.blocks);
        EXPECT_EQ(after.bytes, before.bytes);

        // Data still leaves by the selected outlet, and only there.
        for (zhost::Sink s : sinks) host().sink_clear(s);
        EXPECT_TRUE(host().send(box, 1, "hello", {zhost::atom_long(7)}));
        for (int64_t i = 0; i < c.from; ++i)
            EXPECT_EQ(host().sink_received(sinks[size_t(i)]).size(), i == c.position ? 1u : 0u) << "outlet " << i;

        // With memory back, the same resize goes through.
        host().attr_set(box, "outputs", {zhost::atom_long(c.to)});
        EXPECT_EQ(host().outlet_count(box), c.to);
        EXPECT_EQ(attr(box, "int"), std::min(c.position, c.to - 1));
        host().box_free(box);
        expect_memory_at_start();
    }
}

TEST_F(Faults, GetvalueofWithoutMemoryWritesNothing) {
    zhost::Box box = make(3);
    ASSERT_TRUE(box);
    host().send_long(box, 0, 2);
    t_atom mine;
    mine.type = ZELVO_TYPE_LONG;
    mine.w.l = 99;
    struct Case {
        int32_t count;
        t_atom *array;
    };
    const Case cases[] = {{0, nullptr}, {2, nullptr}, {0, &mine}};
    for (const Case &c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count) + (c.array ? " with an array" : " without an array"));
        int32_t count = c.count;
        t_atom *array = c.array;
        const auto before = host().memory_total();
        host().fail_allocations(1);
        EXPECT_TRUE(host().call_getvalueof(box, &count, &array));
        host().fail_allocations(0);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(array, c.array);
        EXPECT_EQ(mine.w.l, 99);
        EXPECT_EQ(host().memory_total().blocks, before.blocks);
    }
    // With memory the answer comes: one atom holding the position.
    const auto value = host().value_get(box);
    ASSERT_TRUE(value) << value.status.reason;
    EXPECT_EQ(*value, std::vector<zhost::Value>{zhost::atom_long(2)});
    host().box_free(box);
    expect_memory_at_start();
}

// Each allocation of a box's life fails in turn, alone and from there on:
// nothing crashes, the host sees no contract broken, nothing leaks, and a
// resize with memory brings the box back in shape.
TEST_F(Faults, EveryAllocationFailingLeavesNoLeak) {
    auto life = [&](zhost::Box *made) {
        zhost::Box box = make(3);
        *made = box;
        if (!box) return;
        host().attr_set(box, "outputs", {zhost::atom_long(7)});
        host().value_get(box);
        host().send_bang(box, 0);
        host().attr_set(box, "outputs", {zhost::atom_long(2)});
    };
    host().counters_clear();
    zhost::Box box;
    life(&box);
    ASSERT_TRUE(box);
    host().box_free(box);
    const int64_t allocations = int64_t(host().counters().allocations);
    ASSERT_GE(allocations, 4); // record, two arrays, the value's atom
    expect_memory_at_start();

    for (int64_t run : {int64_t{1}, int64_t{1000}})
        for (int64_t skip = 0; skip <= allocations; ++skip) {
            SCOPED_TRACE(std::to_string(run) + " allocations failing after " + std::to_string(skip));
            host().fail_allocations(run, skip);
            life(&box);
            host().fail_allocations(0);
            if (skip == 0) {
                EXPECT_FALSE(box); // no record, no box
            }
            if (box) {
                host().attr_set(box, "outputs", {zhost::atom_long(5)});
                EXPECT_EQ(host().outlet_count(box), 5);
                EXPECT_EQ(attr(box, "outputs"), 5);
                const int64_t k = attr(box, "int");
                EXPECT_TRUE(k >= 0 && k < 5) << k;
                EXPECT_EQ(host().inlet_target(box, 1), host().outlet_at(box, k));
                host().box_free(box);
            }
            EXPECT_TRUE(host().violations().empty()) << lines(host().violations());
            host().violations_clear();
            expect_memory_at_start();
        }
}

} // namespace
