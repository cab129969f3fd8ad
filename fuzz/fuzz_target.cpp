// fuzz_target.cpp: the fuzzer's one entry. Each input is decoded into a
// sequence of host operations on one or more boxes (see
// tools/validate/invariants.h); every invariant is checked after every
// operation. A broken invariant prints the operations that led to it and
// aborts, so that libFuzzer keeps the input as a crash file.

#include "invariants.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#if !defined(_WIN32)
#  include <dlfcn.h>
#endif

#ifndef DORVEX2_DEFAULT_MODULE
#  error "DORVEX2_DEFAULT_MODULE must name the built module"
#endif

// Set by the replay runner to the file being replayed.
const char *zfuzz_current_input = nullptr;
// Operations applied since start-up, for the smoke run's total and the
// benchmark.
uint64_t zfuzz_operations = 0;

namespace {

const int kMaxOperations = 256;

std::string module_path()
{
    const char *env = std::getenv("DORVEX2_MODULE");
    return env && *env ? std::string(env) : std::string(DORVEX2_DEFAULT_MODULE);
}

[[noreturn]] void report(const std::vector<std::string> &problems, const zcheck::World &world, int op,
                         const uint8_t *data, size_t size)
{
    std::fprintf(stderr, "\ndorvex2 fuzz: invariant broken at operation %d of this input\n", op);
    for (auto &p : problems) std::fprintf(stderr, "  %s\n", p.c_str());
    std::fprintf(stderr, "operations, oldest first:\n");
    for (auto &line : world.log()) std::fprintf(stderr, "  %s\n", line.c_str());
    std::fprintf(stderr, "input (%zu bytes):", size);
    for (size_t i = 0; i < size && i < 512; ++i) std::fprintf(stderr, "%s%02x", i % 32 ? " " : "\n  ", data[i]);
    std::fprintf(stderr, "%s\n", size > 512 ? "\n  ..." : "");
    if (zfuzz_current_input)
        std::fprintf(stderr, "replay: dorvex2_fuzz_replay %s\n", zfuzz_current_input);
    else
        std::fprintf(stderr, "replay: dorvex2_fuzz_replay CRASH-FILE (libFuzzer names it below)\n");
    std::fflush(stderr);
    std::abort();
}

} // namespace

// libFuzzer calls this once before the first input. Keeping the module
// mapped across the host's resets registers its coverage counters once, at
// start-up, rather than once per input.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
#if !defined(_WIN32)
    static void *pinned = dlopen(module_path().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!pinned) std::fprintf(stderr, "dorvex2 fuzz: cannot map %s: %s\n", module_path().c_str(), dlerror());
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string module = module_path();
    zcheck::World world(module);
    std::string error;
    if (!world.start(&error)) {
        std::fprintf(stderr, "dorvex2 fuzz: %s\n", error.c_str());
        std::abort();
    }
    zcheck::ByteSource src(data, size);
    int op = 0;
    for (; op < kMaxOperations && !src.exhausted(); ++op) {
        const auto problems = world.step(src);
        ++zfuzz_operations;
        if (!problems.empty()) report(problems, world, op, data, size);
    }
    const auto problems = world.finish();
    if (!problems.empty()) report(problems, world, op, data, size);
    return 0;
}
