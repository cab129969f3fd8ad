// fuzz_bench.cpp: how many fuzz operations per second the fuzzer's entry
// runs, without libFuzzer and without sanitizers (the build of the bench
// preset). Each input is decoded and checked exactly as the fuzzer does;
// items per second are host operations (World::step calls).
//
//   dorvex2_fuzz_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern uint64_t zfuzz_operations;

#ifndef DORVEX2_FUZZ_CORPUS
#error "DORVEX2_FUZZ_CORPUS must name the committed corpus"
#endif

namespace {

using Inputs = std::vector<std::vector<uint8_t>>;

Inputs corpus() {
    Inputs out;
    for (auto &e : std::filesystem::directory_iterator(DORVEX2_FUZZ_CORPUS)) {
        std::ifstream in(e.path(), std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

// Random inputs of the sizes libFuzzer tries most (up to its default 4096).
Inputs random_inputs() {
    std::mt19937_64 rng(1);
    Inputs out(64);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i].resize(64 + 64 * i);
        for (auto &b : out[i]) b = static_cast<uint8_t>(rng());
    }
    return out;
}

void run(benchmark::State &state, const Inputs &inputs) {
    const uint64_t before = zfuzz_operations;
    size_t i = 0;
    for (auto _ : state) {
        const auto &in = inputs[i++ % inputs.size()];
        LLVMFuzzerTestOneInput(in.data(), in.size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(zfuzz_operations - before));
    state.counters["ops_per_input"] =
        benchmark::Counter(double(zfuzz_operations - before) / double(state.iterations()));
}

void BM_FuzzCorpus(benchmark::State &state) {
    static const Inputs inputs = corpus();
    run(state, inputs);
}
BENCHMARK(BM_FuzzCorpus);

void BM_FuzzRandomInputs(benchmark::State &state) {
    static const Inputs inputs = random_inputs();
    run(state, inputs);
}
BENCHMARK(BM_FuzzRandomInputs);

} // namespace

int main(int argc, char **argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
