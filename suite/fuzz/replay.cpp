// replay.cpp: runs fuzz inputs (files, or every file in a folder) through
// the fuzzer's entry without libFuzzer, in any build. A broken invariant
// aborts with the input's name and the operations that led there.
//
//   dorvex2_fuzz_replay fuzz/corpus crash-1234abcd

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern const char *zfuzz_current_input;
extern uint64_t zfuzz_operations;

int main(int argc, char **argv) {
    namespace fs = std::filesystem;
    if (argc < 2) {
        std::fprintf(stderr, "usage: dorvex2_fuzz_replay FILE-OR-FOLDER...\n");
        return 2;
    }
    LLVMFuzzerInitialize(&argc, &argv);
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path p = argv[i];
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            for (auto &e : fs::directory_iterator(p))
                if (e.is_regular_file()) inputs.push_back(e.path());
        } else if (fs::is_regular_file(p, ec)) {
            inputs.push_back(p);
        } else {
            std::fprintf(stderr, "dorvex2_fuzz_replay: no such file or folder: %s\n", argv[i]);
            return 2;
        }
    }
    std::sort(inputs.begin(), inputs.end());
    for (auto &p : inputs) {
        std::ifstream in(p, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const std::string name = p.string();
        zfuzz_current_input = name.c_str();
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("dorvex2_fuzz_replay: %zu inputs replayed, %llu operations, every invariant held\n", inputs.size(),
                static_cast<unsigned long long>(zfuzz_operations));
    return 0;
}
