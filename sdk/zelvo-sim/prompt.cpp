// prompt.cpp: the interactive prompt, through libedit's readline interface
// where the build has it, plain lines where not (Windows).
#include "prompt.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#if defined(ZELVO_SIM_HAVE_LIBEDIT)
#include <csignal>
#include <editline/readline.h>
#endif

namespace sim {

namespace {

constexpr const char *kPrompt = "zelvo> ";

#if defined(ZELVO_SIM_HAVE_LIBEDIT)
// Ctrl-C drops the line being typed and gives a fresh prompt, as a shell's
// does; it does not end zelvo-sim. The handler only notes it: the read
// under readline then fails with EINTR, and readline gives up the line.
volatile std::sig_atomic_t interrupted = 0;
extern "C" void note_interrupt(int) { interrupted = 1; }

// The handler is ours for as long as the prompt runs.
class InterruptsNoted {
public:
    InterruptsNoted() {
        rl_catch_signals = 0; // libedit's own handler would pass the signal on and end the program
        struct sigaction sa {};
        sa.sa_handler = note_interrupt;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0; // no SA_RESTART: the read must be interrupted
        sigaction(SIGINT, &sa, &before_);
    }
    ~InterruptsNoted() { sigaction(SIGINT, &before_, nullptr); }
    InterruptsNoted(const InterruptsNoted &) = delete;
    InterruptsNoted &operator=(const InterruptsNoted &) = delete;

private:
    struct sigaction before_ {};
};
#endif

// One line from the terminal; nullopt at the end of input.
std::optional<std::string> read_line(std::ostream &out) {
#if defined(ZELVO_SIM_HAVE_LIBEDIT)
    char *raw = readline(kPrompt);
    if (!raw && interrupted) {
        interrupted = 0;
        out << "^C\n" << std::flush;
        return std::string();
    }
    if (!raw) return std::nullopt;
    std::string line(raw);
    std::free(raw);
    if (line.find_first_not_of(" \t") != std::string::npos) add_history(line.c_str());
    return line;
#else
    out << kPrompt << std::flush;
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    return line;
#endif
}

} // namespace

bool stdin_is_terminal() {
#if defined(_WIN32)
    // _isatty is true for any character device, NUL among them; only a
    // console has a console mode.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

bool stdout_is_watched() {
#if defined(_WIN32)
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    return GetFileType(out) == FILE_TYPE_PIPE || GetConsoleMode(out, &mode) != 0;
#else
    struct stat st {};
    if (fstat(STDOUT_FILENO, &st) != 0) return false;
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || isatty(STDOUT_FILENO) != 0;
#endif
}

Tally run_prompt(Runner &runner, std::ostream &out, std::ostream &err) {
#if defined(ZELVO_SIM_HAVE_LIBEDIT)
    const InterruptsNoted noted;
#endif
    out << "zelvo-sim: type help for the commands, quit or Ctrl-D to end\n" << std::flush;
    int number = 0;
    for (;;) {
        const std::optional<std::string> text = read_line(out);
        if (!text) {
            out << '\n'; // the end of input leaves the cursor after the prompt
            break;
        }
        ++number;
        try {
            if (text->size() > kMaxLineBytes)
                throw ScriptError(number, "the line is longer than " + std::to_string(kMaxLineBytes) + " bytes");
            const Line l = split_line(number, *text);
            if (l.words.empty()) continue;
            if (l.words.size() == 1 && !l.words[0].quoted && (l.words[0].text == "quit" || l.words[0].text == "exit"))
                break;
            runner.run_one(l);
        } catch (const ScriptError &e) {
            out << std::flush;
            err << "zelvo-sim: line " << number << ": " << printable(e.what()) << '\n' << std::flush;
        }
        out << std::flush;
    }
    return runner.tally();
}

} // namespace sim
