// fuzz_target.cpp: the fuzzer's one entry. Each input is decoded into a
// sequence of host operations on one or more boxes (see
// suite/invariants/invariants.h); what each operation could break is checked
// after it, and every invariant on every box at the end of the input. A
// broken invariant runs the input again with the log on, prints the
// operations that led to it and aborts, so that libFuzzer keeps the input
// as a crash file.

#include "invariants.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#ifndef DORVEX2_DEFAULT_MODULE
#error "DORVEX2_DEFAULT_MODULE must name the built module"
#endif

// Set by the replay runner to the file being replayed.
const char *zfuzz_current_input = nullptr;
// Operations applied since start-up, for the smoke run's total and the
// benchmark.
uint64_t zfuzz_operations = 0;

namespace {

const int kMaxOperations = 256;

std::string module_path() {
    const char *env = std::getenv("DORVEX2_MODULE");
    return env && *env ? std::string(env) : std::string(DORVEX2_DEFAULT_MODULE);
}

// Runs the input; the problems and the operation they came at, or none.
struct Run {
    std::vector<std::string> problems;
    int op = 0;
};
Run run(zcheck::World &world, const uint8_t *data, size_t size) {
    Run r;
    std::string error;
    if (!world.start(&error)) {
        std::fprintf(stderr, "dorvex2 fuzz: %s\n", error.c_str());
        std::abort();
    }
    zcheck::ByteSource src(data, size);
    for (; r.op < kMaxOperations && !src.exhausted(); ++r.op) {
        r.problems = world.step(src);
        ++zfuzz_operations;
        if (!r.problems.empty()) return r;
    }
    r.problems = world.finish();
    return r;
}

// Runs the failed input again with the log on, prints what led there and
// aborts, so that libFuzzer keeps the input as a crash file.
[[noreturn]] void report(const Run &first, const uint8_t *data, size_t size) {
    // A new host: the failed input may have left the patch unclean.
    zcheck::fresh_host(module_path());
    zcheck::World world(module_path());
    const Run again = run(world, data, size);
    std::fprintf(stderr, "\ndorvex2 fuzz: invariant broken at operation %d of this input\n", first.op);
    for (auto &p : first.problems) std::fprintf(stderr, "  %s\n", p.c_str());
    if (again.problems != first.problems || again.op != first.op)
        std::fprintf(stderr, "run again, the input broke %s at operation %d: the host did not start it clean\n",
                     again.problems.empty() ? "nothing" : "otherwise", again.op);
    std::fprintf(stderr, "operations, oldest first:\n");
    for (auto &line : world.log()) std::fprintf(stderr, "  %s\n", line.c_str());
    std::fprintf(stderr, "input (%zu bytes):", size);
    for (size_t i = 0; i < size && i < 512; ++i) std::fprintf(stderr, "%s%02x", i % 32 ? " " : "\n  ", data[i]);
    std::fprintf(stderr, "%s\n", size > 512 ? "\n  ..." : "");
    if (zfuzz_current_input) std::fprintf(stderr, "replay: dorvex2_fuzz_replay %s\n", zfuzz_current_input);
    else std::fprintf(stderr, "replay: dorvex2_fuzz_replay CRASH-FILE (libFuzzer names it below)\n");
    std::fflush(stderr);
    std::abort();
}

} // namespace

// libFuzzer calls this once before the first input. Keeping the module
// mapped across the host's resets registers its coverage counters once, at
// start-up, rather than once per input.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The smoke run adds up the operations of its runs: each writes its
    // count at exit into the file DORVEX2_FUZZ_COUNT names.
    if (std::getenv("DORVEX2_FUZZ_COUNT"))
        std::atexit([] {
            if (FILE *f = std::fopen(std::getenv("DORVEX2_FUZZ_COUNT"), "w")) {
                std::fprintf(f, "%llu\n", static_cast<unsigned long long>(zfuzz_operations));
                std::fclose(f);
            }
        });
#if !defined(_WIN32)
    static void *pinned = dlopen(module_path().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!pinned) std::fprintf(stderr, "dorvex2 fuzz: cannot map %s: %s\n", module_path().c_str(), dlerror());
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The log costs more than the operations: it is written only when an
    // input is run again to show how it failed.
    static zcheck::World world = [] {
        zcheck::World w(module_path());
        w.set_logging(false);
        return w;
    }();
    const Run r = run(world, data, size);
    if (!r.problems.empty()) report(r, data, size);
    return 0;
}
