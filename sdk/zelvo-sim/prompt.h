// prompt.h: zelvo-sim at a terminal. Lines are typed one at a time, with
// line editing, Tab completion and a history kept between sessions where
// the build has libedit, and each runs at once: its events are printed
// before the next prompt. A line that cannot run is reported by its number
// (lines with words are counted as entered) and the prompt goes on. With
// libedit, Ctrl-C drops the line being typed. End of input (Ctrl-D) or
// "quit" ends it.
#ifndef ZELVO_SIM_PROMPT_H
#define ZELVO_SIM_PROMPT_H

#include "runner.h"

#include <ostream>

namespace sim {

// Whether standard input is a terminal: then zelvo-sim gives its prompt.
bool stdin_is_terminal();
// Whether standard output is a pipe or a terminal, where someone may be
// reading as it comes (not a file, nor the null device).
bool stdout_is_watched();

// Runs lines typed at the prompt until the end; errors go to err. Returns
// the runner's tally.
Tally run_prompt(Runner &runner, std::ostream &out, std::ostream &err);

} // namespace sim

#endif
