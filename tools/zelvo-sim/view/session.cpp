// session.cpp: playing the window's lines through the Runner.
#include "session.h"

#include "runner.h"
#include "script.h"

#include <sstream>

namespace zview {

// Members are initialised in the order the class declares them, not the order written here, so
// module_class_ and printer_ must be declared before runner_, which is built from both. Options
// takes the member module_class_ because the parameter has been moved from by then.
Session::Session(std::ostream &out, std::ostream &err, std::string module_class, std::string out_dir,
                 std::string in_dir)
    : err_(err), module_class_(std::move(module_class)), printer_(out, err),
      runner_(host::runner(printer_, sim::Options{std::move(out_dir), module_class_, std::move(in_dir)})) {}

// The window's views go before the Runner frees the boxes.
Session::~Session() {
    host::forget_views();
    runner_.reset();
}

void Session::play(std::streambuf *script) {
    try {
        runner_->run(script);
    } catch (...) {
        // The script may have changed boxes before the line that threw, so the scene is brought up
        // to date before the exception goes on.
        sync();
        throw;
    }
    sync();
}

void Session::play(const std::string &text) {
    std::istringstream in(text);
    play(in.rdbuf());
}

bool Session::run(const std::string &line) {
    // One line is one command: a pasted line break must not start another.
    if (line.find_first_of("\r\n") != std::string::npos) {
        err_ << "zelvo-sim view: one line at a time, please\n";
        return false;
    }
    try {
        // Only a ScriptError becomes a printed message and false; other exceptions pass through to
        // the caller.
        play(line);
    } catch (const sim::ScriptError &e) {
        err_ << "zelvo-sim view: " << sim::printable(line) << ": " << sim::printable(e.what()) << '\n';
        return false;
    }
    sync();
    return true;
}

void Session::sync() { scene_.sync(host::patch_of(*runner_)); }

std::string Session::word(const std::string &text) {
    // Text that would read as a number is quoted as well, so that 12 stays a symbol when the line
    // is parsed. Empty text becomes a pair of quotes, since it would otherwise vanish from the
    // line.
    const bool plain =
        !text.empty() && text.find_first_of(" \t\"\\#") == std::string::npos && !sim::as_double(sim::Word{text});
    if (plain) return text;
    std::string q = "\"";
    for (const char c : text) {
        // The parser undoes this escape: a"b is written "a\"b".
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

std::string Session::number(double v) { return sim::number_text(v); }

} // namespace zview
