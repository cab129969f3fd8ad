// process.h: the validator's child processes, the one place that knows the
// platform.
//
// A check runs in a child that is this very program, started by the path
// of its own executable (never looked up through PATH), with its standard
// output and error going to a log file, and stopped when it overruns its
// time.

#ifndef ZELVO_VALIDATE_PROCESS_H
#define ZELVO_VALIDATE_PROCESS_H

#include <string>
#include <vector>

namespace zvalidate {

// The path of the running executable; "" when the system will not say.
std::string own_executable();

struct Outcome {
    enum class Kind { Exited, Died, TimedOut, NotStarted };
    Kind kind = Kind::NotStarted;
    int exit_code = 0;  // Exited
    std::string how;    // Died: "signal 11 (Segmentation fault)", "exception 0xc0000005"; NotStarted: why
    double seconds = 0; // wall time
};

// Runs exe with args (args[0] is passed as the program's name), output and
// errors into log_path, for at most timeout_seconds.
Outcome run_child(const std::string &exe, const std::vector<std::string> &args, const std::string &log_path,
                  double timeout_seconds);

// Calls `expired` on a thread of its own once `seconds` have passed, while
// the process still runs. A child uses it to name the routine it hangs in
// before it ends itself, which the parent, stopping it from outside, cannot.
void call_after(double seconds, void (*expired)());

// A new folder of this user's alone for the children's result and log
// files; "" (with the reason) when none can be made. remove_folder takes it
// away with what it holds.
std::string make_private_folder(std::string *error);
void remove_folder(const std::string &path);

} // namespace zvalidate

#endif
