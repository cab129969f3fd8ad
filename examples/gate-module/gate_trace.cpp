// gate_trace.cpp: a test program for the gate module, as a module author
// would write one against the installed host's control API (zelvo_host.h).
//
//   gate_trace MODULE      (build/gate.so, or gate.qlb64 on Windows)
//
// It loads the module, makes a gate box with a sink on its outlet, and plays
// a few events with the trace on. Each event is printed with, indented under
// it, every call the module made into the host during it, and what reached
// the sink. It exits with status 1 when data does not pass while the gate is
// open and stop while it is closed, or when the host recorded a contract
// violation; with 2 when the module cannot be loaded or the box not made.
#include "zelvo_host.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Prints what the host traced since the last event, and what reached the
// sink; returns how many messages reached it.
size_t report(zhost::Host &host, zhost::Sink sink, const std::string &event) {
    std::printf("%s\n", event.c_str());
    for (const std::string &line : host.trace_take()) std::printf("    %s\n", line.c_str());
    const auto &received = host.sink_received(sink);
    for (const zhost::Received &r : received)
        std::printf("  sink <- %s %s\n", r.message.c_str(), zhost::to_text(r.args).c_str());
    const size_t count = received.size();
    host.sink_clear(sink);
    return count;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gate_trace MODULE\n");
        return 2;
    }
    zhost::Host host;
    if (const zhost::Status loaded = host.load_module(argv[1]); !loaded) {
        std::fprintf(stderr, "gate_trace: %s\n", loaded.reason.c_str());
        return 2;
    }
    const zhost::Result<zhost::Box> made = host.box_new("gate", zhost::Dict{});
    if (!made) {
        std::fprintf(stderr, "gate_trace: no gate box: %s\n", made.status.reason.c_str());
        return 2;
    }
    const zhost::Box gate = *made;
    const zhost::Sink sink = host.sink_new("out");
    host.connect(gate, 0, sink);

    host.trace_enable(true);
    bool ok = true;
    const std::vector<zhost::Value> data = {zhost::atom_long(1), zhost::atom_long(2)};

    host.send_long(gate, 0, 1);
    report(host, sink, "int 1 (opens the gate)");
    host.send(gate, 1, "hello", data);
    ok &= report(host, sink, "data hello 1 2") == 1;
    host.send_bang(gate, 0);
    report(host, sink, "bang (closes it)");
    host.send(gate, 1, "hello", data);
    ok &= report(host, sink, "data hello 1 2") == 0;

    for (const std::string &v : host.violations()) std::printf("contract violation: %s\n", v.c_str());
    ok &= host.violation_count() == 0;
    std::printf("%s\n", ok ? "gate_trace: data passed while open and stopped while closed"
                           : "gate_trace: FAILED: the gate did not pass or stop the data as it should");
    return ok ? 0 : 1;
}
