// patch_fuzz.cpp: the fuzzer of the patch reader. Each input is a patch
// file's text. It is read and built as zelvo-sim opens a file; a patch that
// builds is saved, read and built again, and saved once more:
//
//   - a file refused, when read or when built, leaves no box behind;
//   - a patch that builds saves a file that opens, and saving that gives the
//     same bytes (a saved file is a fixed point);
//   - no contract violation is recorded, and clearing the patch finds the
//     host clean (no violation left, no memory held).
//
// A broken rule prints the input and the rule and aborts, so that libFuzzer
// keeps the input as a crash file. Seeds: examples/*.zpatch and
// examples/errors/*.zpatch (make fuzz-patch, and the smoke run of make test).

#include "patch.h"
#include "zelvo_host.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifndef DORVEX2_DEFAULT_MODULE
#error "DORVEX2_DEFAULT_MODULE must name the built module"
#endif

namespace {

std::string module_path() {
    const char *env = std::getenv("DORVEX2_MODULE");
    return env && *env ? std::string(env) : std::string(DORVEX2_DEFAULT_MODULE);
}

zhost::Host &host() {
    static zhost::Host *h = [] {
        auto *made = new zhost::Host; // lives for the whole run: the module stays mapped
        if (const zhost::Status s = made->load_module(module_path()); !s) {
            std::fprintf(stderr, "patch fuzz: cannot load %s: %s\n", module_path().c_str(), s.reason.c_str());
            std::abort();
        }
        return made;
    }();
    return *h;
}

[[noreturn]] void broken(std::string_view input, const std::string &rule) {
    std::fprintf(stderr, "\npatch fuzz: %s\ninput (%zu bytes):\n%.*s\n", rule.c_str(), input.size(),
                 static_cast<int>(input.size() < 2048 ? input.size() : 2048), input.data());
    std::fflush(stderr);
    std::abort();
}

// A failed read or build leaves no box and raises no violation.
void refused_cleanly(std::string_view input, const char *stage, const std::string &why) {
    if (!host().boxes().empty())
        broken(input, std::string("a patch refused when ") + stage + " left boxes behind (" + why + ")");
    if (!host().violations().empty())
        broken(input,
               std::string("a patch refused when ") + stage + " raised a violation: " + host().violations().front());
}

// Reads and builds; empty when the file is refused (cleanly).
std::optional<std::vector<sim::BuiltBox>> open_patch(std::string_view input, std::string_view text, const char *what) {
    sim::Patch patch;
    try {
        patch = sim::read_patch(host(), text);
    } catch (const sim::PatchError &e) {
        if (what) broken(input, std::string(what) + " was refused when read: " + e.what());
        refused_cleanly(input, "read", e.what());
        return std::nullopt;
    }
    try {
        return sim::build_patch(host(), std::move(patch));
    } catch (const sim::PatchError &e) {
        if (what) broken(input, std::string(what) + " was refused when built: " + e.what());
        refused_cleanly(input, "built", e.what());
        return std::nullopt;
    }
}

// Saves the live boxes, as save FILE.zpatch does.
std::string save(std::string_view input, const std::vector<sim::BuiltBox> &boxes) {
    try {
        return sim::write_patch_that_opens(host(), sim::capture_patch(host(), boxes));
    } catch (const sim::PatchError &e) {
        broken(input, std::string("a patch that opened cannot be saved: ") + e.what());
    }
}

void free_all(const std::vector<sim::BuiltBox> &boxes) {
    for (const sim::BuiltBox &b : boxes) host().box_free(b.box);
}

} // namespace

// For the replay runner (replay.cpp), which runs the seeds in every build.
const char *zfuzz_current_input = nullptr;
uint64_t zfuzz_operations = 0; // inputs run

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    (void)host();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    ++zfuzz_operations;
    if (const auto built = open_patch(input, input, nullptr)) {
        const std::string saved = save(input, *built);
        free_all(*built);
        const auto again = open_patch(input, saved, "the file a save wrote");
        const std::string resaved = save(input, *again);
        free_all(*again);
        if (resaved != saved) broken(input, "a saved file, opened and saved again, changed:\n" + saved + resaved);
    }
    if (!host().violations().empty()) broken(input, "a contract violation: " + host().violations().front());
    if (const auto left = host().clear_patch(); !left)
        broken(input, "the patch did not clear clean: " + left.status.reason);
    return 0;
}
