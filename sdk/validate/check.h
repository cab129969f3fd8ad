// check.h: the named checks of zelvo-sim validate and the context one runs in.
//
// Each check runs alone in a child process (see validate.cpp). It gets a
// fresh host with the module loaded, draws every random choice from its own
// stream of the seed, and ends with a verdict: passed, failed (with one line
// per problem, naming the value that broke it) or skipped (with the reason,
// for instance a profile whose class the module does not define). A crash or
// a hang has no verdict of the check's own: the parent reports it.

#ifndef ZELVO_VALIDATE_CHECK_H
#define ZELVO_VALIDATE_CHECK_H

#include "checking.h"
#include "zelvo_host.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zvalidate {

struct Ctx {
    std::string module;
    zcheck::SeededSource rng{0};
    std::vector<std::string> failures;
    std::string skipped;       // non-empty: the check does not apply, and why
    zhost::MemoryBalance base; // after loading

    // Records a failure when ok is false; returns ok.
    bool expect(bool ok, const std::string &what) {
        if (!ok) failures.push_back(what);
        return ok;
    }
    void add(const std::vector<std::string> &problems, const std::string &context);
    // Host contract violations since the last call, as failures in context.
    void violations(const std::string &context) { add(zcheck::take_violations(), context); }
    // A fresh host with the module loaded, or false (recorded).
    bool start();
    // Memory back where it was after loading; false (recorded) when not.
    bool memory_back(const std::string &when);
    // Enough failures to show what is wrong: stop piling more on.
    bool enough() const { return failures.size() >= 20; }
};

struct Check {
    const char *name;
    const char *profile; // "" for any module, else the class the profile is for
    const char *summary; // one line for --list and --help
    void (*run)(Ctx &);
};

// The checks of one class that no check driven by the registry can make
// (what its messages must do, where its contacts lie): a suite hands them
// to zelvo_validate_main in a validator program of its own. Each check of
// it names the class in Check::profile, and skips when the module does not
// define that class.
struct Profile {
    std::string cls;
    std::vector<Check> checks;
};

// Every check, in the order they run: the ones for any module, then each
// profile's.
const std::vector<Check> &all_checks();
const std::vector<Check> &checks_for_any_module(); // checks_any.cpp

// Decimal text of a number, for messages.
std::string str(int64_t v);

} // namespace zvalidate

#endif
