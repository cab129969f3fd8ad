// scaling.cpp: how the host's costs grow with the size of the patch. Each
// benchmark runs on a patch of N dorvex2 boxes, each placed in one view and
// fed by a cord from the box before it, every box marked for redraw:
//
//   idle/N       one idle: each box painted once (counting only, scale 0)
//   teardown/N   clearing the patch: every free routine, every record, cord
//                and place given back
//
// The figure that matters is the time per box, which stays flat when the
// cost is linear. perf-doc writes the table into docs/performance.md.
#include "ops.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// Fills the patch: N boxes in one view, in a chain of cords, all marked.
void build(int64_t n) {
    zhost::Host &h = bench::host();
    t_patcherview *view = h.view_new();
    zhost::Dict saved;
    saved.set_long("outputs", 2);
    zhost::Box before;
    for (int64_t i = 0; i < n; ++i) {
        const zhost::Box b = h.box_new("dorvex2", saved).value;
        h.view_place(view, b, t_rect{0, 0, 39, 32});
        if (before) h.connect_boxes(before, 0, b, 1);
        before = b;
    }
}

std::string prepare() {
    bench::Fixture f;
    return bench::prepare(*bench::find_operation("bang"), f); // a fresh host with the module
}

void idle(benchmark::State &state) {
    const int64_t n = state.range(0);
    if (const std::string error = prepare(); !error.empty()) return state.SkipWithError(error.c_str());
    bench::host().clear_patch();
    build(n);
    for (auto _ : state) {
        state.PauseTiming();
        for (zhost::Box b : bench::host().boxes()) bench::host().send_bang(b, 0);
        state.ResumeTiming();
        benchmark::DoNotOptimize(bench::host().idle());
    }
    state.counters["boxes"] = double(n);
    if (const std::string fault = bench::finish(); !fault.empty()) state.SkipWithError(fault.c_str());
}

void teardown(benchmark::State &state) {
    const int64_t n = state.range(0);
    if (const std::string error = prepare(); !error.empty()) return state.SkipWithError(error.c_str());
    for (auto _ : state) {
        state.PauseTiming();
        bench::host().clear_patch();
        build(n);
        state.ResumeTiming();
        benchmark::DoNotOptimize(bench::host().clear_patch());
    }
    state.counters["boxes"] = double(n);
    if (const std::string fault = bench::finish(); !fault.empty()) state.SkipWithError(fault.c_str());
}

} // namespace

BENCHMARK(idle)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Arg(32000)->Arg(64000)->Unit(
    benchmark::kMillisecond);
BENCHMARK(teardown)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Arg(32000)->Arg(64000)->Unit(
    benchmark::kMillisecond);

BENCHMARK_MAIN();
