// ops.h: the operations that the benchmarks time and opcount counts.
//
// One table serves both: dorvex2-bench runs each operation under Google
// Benchmark, opcount runs one of them N times under callgrind. Each
// operation has a set-up, run once on a fresh host with the module loaded
// and tracing off, and a step, the one call being measured. Steps do no
// allocation of their own: whatever they pass is built in the set-up.
#ifndef DORVEX2_BENCH_OPS_H
#define DORVEX2_BENCH_OPS_H

#include "zelvo_host.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct Fixture {
    zhost::Box box;        // the box under test
    zhost::Box upstream;   // a box whose outlet 0 feeds the box's data inlet
    zhost::Box downstream; // a box whose data inlet outlet 0 of the box feeds
    t_patcherview *view = nullptr;
    zhost::Sink sink;                    // on outlet 0 of the box
    zhost::Sink sink2;                   // a second cord on the same outlet
    zhost::Dict saved;                   // for creation
    std::vector<zhost::Value> values[2]; // alternating arguments, built once
};

struct Operation {
    const char *name;
    const char *what; // one line for the tables
    void (*setup)(Fixture &);
    void (*step)(Fixture &, uint64_t i); // i counts the steps from 0
};

const std::vector<Operation> &operations();
const Operation *find_operation(const std::string &name);

// DORVEX2_MODULE from the environment, else the module this was built with.
std::string module_path();

// The host the operations run on.
zhost::Host &host();

// Makes a fresh host, loads the module with tracing off and runs the
// set-up. Returns "" or what went wrong.
std::string prepare(const Operation &op, Fixture &f);
// Ends the run as every suite ends a test: what the module broke (the
// violations left unread, what clearing the patch found), "" when nothing;
// then destroys the host.
std::string finish();

} // namespace bench

#endif
