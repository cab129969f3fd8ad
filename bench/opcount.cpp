// opcount: runs one named operation N times, for counting instructions.
//
//   opcount OPERATION N    set up, then N steps; prints the host's counters
//                          per step as one JSON object on stdout
//   opcount --list         the operations, one per line: name, tab, description
//
// scripts/callgrind-bench runs it under callgrind with N and 2N and takes
// the difference, which cancels loading, set-up and exit.
#include "ops.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const bench::Operation &op : bench::operations()) std::printf("%s\t%s\n", op.name, op.what);
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: opcount OPERATION N | opcount --list\n");
        return 2;
    }
    const bench::Operation *op = bench::find_operation(argv[1]);
    char *end = nullptr;
    const unsigned long long n = std::strtoull(argv[2], &end, 10);
    if (!op || !end || *end || n == 0) {
        std::fprintf(stderr, "opcount: unknown operation \"%s\" or bad count \"%s\"\n", argv[1], argv[2]);
        return 2;
    }
    bench::Fixture f;
    if (const std::string error = bench::prepare(*op, f); !error.empty()) {
        std::fprintf(stderr, "opcount: %s\n", error.c_str());
        return 1;
    }
    for (uint64_t i = 0; i < n; ++i) op->step(f, i);
    const zhost::Counters c = bench::host().counters();
    for (const std::string &v : bench::host().violations()) std::fprintf(stderr, "opcount: violation: %s\n", v.c_str());
    const double d = double(n);
    std::printf("{\"operation\": \"%s\", \"n\": %llu, \"module_calls\": %g, \"host_calls\": %g, "
                "\"gensym_calls\": %g, \"allocations\": %g, \"redraw_requests\": %g, \"paints\": %g, "
                "\"drawing_calls\": %g}\n",
                op->name, n, double(c.module_calls) / d, double(c.host_calls) / d, double(c.gensym_calls) / d,
                double(c.allocations) / d, double(c.redraw_requests) / d, double(c.paints) / d,
                double(c.drawing_calls) / d);
    return bench::host().violations().empty() ? 0 : 1;
}
