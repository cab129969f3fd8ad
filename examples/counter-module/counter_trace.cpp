// counter_trace.cpp: a test program for the counter module, as a module
// author would write one against the installed host's control API
// (zelvo_host.h).
//
//   counter_trace MODULE      (build/counter.so, or counter.qlb64 on Windows)
//
// It loads the module, makes a counter box with a sink on its outlet, and
// plays a few events with the trace on. Each event is printed with,
// indented under it, every call the module made into the host during it,
// and what reached the sink. It exits with status 1 when the counts sent
// are not 1, 4 and 13, or when the host recorded a contract violation;
// with 2 when the module cannot be loaded or the box not made.
#include "zelvo_host.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Prints what the host traced since the last event, and what reached the
// sink; returns the integers that reached it.
std::vector<int64_t> report(zhost::Host &host, zhost::Sink sink, const std::string &event) {
    std::printf("%s\n", event.c_str());
    for (const std::string &line : host.trace_take()) std::printf("    %s\n", line.c_str());
    std::vector<int64_t> counts;
    for (const zhost::Received &r : host.sink_received(sink)) {
        std::printf("  sink <- %s %s\n", r.message.c_str(), zhost::to_text(r.args).c_str());
        if (r.message == "int" && r.args.size() == 1) counts.push_back(r.args[0].l);
    }
    host.sink_clear(sink);
    return counts;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: counter_trace MODULE\n");
        return 2;
    }
    zhost::Host host;
    if (const zhost::Status loaded = host.load_module(argv[1]); !loaded) {
        std::fprintf(stderr, "counter_trace: %s\n", loaded.reason.c_str());
        return 2;
    }
    const zhost::Result<zhost::Box> made = host.box_new("counter", zhost::Dict{});
    if (!made) {
        std::fprintf(stderr, "counter_trace: no counter box: %s\n", made.status.reason.c_str());
        return 2;
    }
    const zhost::Box counter = *made;
    const zhost::Sink sink = host.sink_new("out");
    host.connect(counter, 0, sink);

    host.trace_enable(true);
    std::vector<int64_t> counts;
    auto take = [&](const std::string &event) {
        for (const int64_t n : report(host, sink, event)) counts.push_back(n);
    };

    host.send_bang(counter, 0);
    take("bang (counts from 0 by the step, 1)");
    host.send(counter, 0, "step", {zhost::atom_long(3)});
    take("step 3 (an attribute message: the setter runs)");
    host.send_bang(counter, 0);
    take("bang");
    host.send_long(counter, 0, 10);
    take("int 10 (sets the count, sends nothing)");
    host.send_bang(counter, 0);
    take("bang");

    for (const std::string &v : host.violations()) std::printf("contract violation: %s\n", v.c_str());
    const bool ok = counts == std::vector<int64_t>{1, 4, 13} && host.violation_count() == 0;
    std::printf("%s\n", ok ? "counter_trace: counted 1, 4 and 13"
                           : "counter_trace: FAILED: the counter did not send 1, 4 and 13");
    return ok ? 0 : 1;
}
