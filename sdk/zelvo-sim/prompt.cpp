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
#include <cstring>
#include <editline/readline.h>
#include <filesystem>
#include <vector>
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

// The handler is ours while a line is read, so that Ctrl-C drops the line
// being typed. While a line runs, Ctrl-C ends zelvo-sim as it ends any
// program: a module's routine that never returns can be stopped no other way.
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

// ---------------------------------------------------------------------------
// History kept between sessions, in the user's state folder (never in the
// current one): $XDG_STATE_HOME/zelvo-sim/history, or else
// $HOME/.local/state/zelvo-sim/history. The newest kHistoryLines lines.
constexpr int kHistoryLines = 1000;

std::string history_path() {
    namespace fs = std::filesystem;
    // Relative values are ignored, as the XDG rules say.
    auto absolute = [](const char *v) { return v && *v && fs::path(v).is_absolute() ? fs::path(v) : fs::path(); };
    fs::path state = absolute(std::getenv("XDG_STATE_HOME"));
    if (state.empty()) {
        const fs::path home = absolute(std::getenv("HOME"));
        if (home.empty()) return {};
        state = home / ".local" / "state";
    }
    return (state / "zelvo-sim" / "history").string();
}

// Reads the history in; the path where it is kept, "" when it cannot be.
std::string history_open(std::ostream &err) {
    namespace fs = std::filesystem;
    const std::string path = history_path();
    if (path.empty()) return {};
    std::error_code ec;
    const fs::path dir = fs::path(path).parent_path();
    if (fs::create_directories(dir, ec); ec) {
        err << "zelvo-sim: the prompt keeps no history: cannot make " << printable(dir.string()) << ": "
            << printable(ec.message()) << '\n';
        return {};
    }
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec); // the lines are the user's own
    stifle_history(kHistoryLines);
    read_history(path.c_str()); // none yet is no fault
    return path;
}

// ---------------------------------------------------------------------------
// Tab completes commands, box names, attributes and a command's own words,
// as the runner knows them (Runner::complete).
const Runner *completing = nullptr;
std::string completing_before; // the line before the word being completed
std::vector<std::string> completions;

extern "C" char *next_completion(const char *typed, int state) {
    static size_t next = 0;
    if (state == 0) {
        completions = completing->complete(completing_before, typed);
        next = 0;
    }
    return next < completions.size() ? strdup(completions[next++].c_str()) : nullptr;
}

extern "C" char **complete_word(const char *typed, int start, int) {
    rl_attempted_completion_over = 1; // no file names in their place
    completing_before.assign(rl_line_buffer, static_cast<size_t>(start));
    char **matches = rl_completion_matches(typed, next_completion);
    // "outputs=" waits for its value.
    rl_completion_append_character = completions.size() == 1 && completions[0].ends_with("=") ? '\0' : ' ';
    return matches;
}

// One line from the terminal; nullopt at the end of input. A line dropped
// with Ctrl-C comes back empty.
std::optional<std::string> read_line(std::ostream &out, const std::string &history) {
    char *raw = readline(kPrompt);
    if (!raw && interrupted) {
        interrupted = 0;
        out << "^C\n" << std::flush;
        return std::string();
    }
    if (!raw) return std::nullopt;
    std::string line(raw);
    std::free(raw);
    if (line.find_first_not_of(" \t") != std::string::npos) {
        add_history(line.c_str());
        if (!history.empty()) write_history(history.c_str());
    }
    return line;
}
#else
// One line from the terminal; nullopt at the end of input.
std::optional<std::string> read_line(std::ostream &out, const std::string &) {
    out << kPrompt << std::flush;
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    return line;
}
#endif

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
    std::string history;
#if defined(ZELVO_SIM_HAVE_LIBEDIT)
    history = history_open(err);
    completing = &runner;
    rl_basic_word_break_characters = " \t";
    rl_attempted_completion_function = complete_word;
#endif
    out << "zelvo-sim: type help for the commands, quit or Ctrl-D to end\n" << std::flush;
    // Lines are numbered as they are entered; a blank one, or one dropped
    // with Ctrl-C, takes no number.
    int number = 0;
    for (;;) {
        const std::optional<std::string> text = [&] {
#if defined(ZELVO_SIM_HAVE_LIBEDIT)
            const InterruptsNoted noted;
#endif
            return read_line(out, history);
        }();
        if (!text) {
            out << '\n'; // the end of input leaves the cursor after the prompt
            break;
        }
        const size_t first = text->find_first_not_of(" \t");
        if (first == std::string::npos || (*text)[first] == '#') continue; // nothing to run
        ++number;
        try {
            if (text->size() > kMaxLineBytes)
                throw ScriptError(number, "the line is longer than " + std::to_string(kMaxLineBytes) + " bytes");
            const Line l = split_line(number, *text);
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
