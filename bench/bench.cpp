// bench.cpp: wall-clock benchmarks of the operations in ops.cpp, tracing off.
// Each benchmark also reports, per step, what the host counted: module
// routines called, module calls into the host, allocations and drawing calls.
#include "ops.h"

#include <benchmark/benchmark.h>

namespace {

void run(benchmark::State &state, const bench::Operation *op) {
    bench::Fixture f;
    if (const std::string error = bench::prepare(*op, f); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    uint64_t i = 0;
    for (auto _ : state) op->step(f, i++);
    const zhost::Counters c = bench::host().counters();
    const auto per_step = [&](uint64_t n) { return benchmark::Counter(double(n) / double(i ? i : 1)); };
    state.counters["module_calls"] = per_step(c.module_calls);
    state.counters["host_calls"] = per_step(c.host_calls);
    state.counters["allocations"] = per_step(c.allocations);
    state.counters["drawing_calls"] = per_step(c.drawing_calls);
    // A run that broke a contract of the host reports no figure.
    if (const std::string fault = bench::finish(); !fault.empty()) state.SkipWithError(fault.c_str());
}

} // namespace

int main(int argc, char **argv) {
    for (const bench::Operation &op : bench::operations()) benchmark::RegisterBenchmark(op.name, run, &op);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
