// session.cpp: playing the window's lines through the Runner.
#include "session.h"

#include "runner.h"
#include "script.h"

#include <sstream>

namespace zview {

Session::Session(std::ostream &out, std::ostream &err, sim::Options options)
    : err_(err), printer_(out, err), runner_(host::runner(printer_, options)) {}

// The window's views go before the Runner frees the boxes.
Session::~Session() {
    host::forget_views();
    runner_.reset();
}

void Session::play(std::streambuf *script) {
    try {
        runner_->run(script);
    } catch (...) {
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
        play(line);
    } catch (const sim::ScriptError &e) {
        err_ << "zelvo-sim view: " << sim::printable(line) << ": " << sim::printable(e.what()) << '\n';
        return false;
    }
    sync();
    return true;
}

void Session::sync() { scene_.sync(host::patch_of(*runner_)); }

// A name that reads as a number, even one out of range, is quoted.
static bool numeric(const std::string &text) {
    try {
        return sim::as_double(sim::Word{text}).has_value();
    } catch (const sim::ScriptError &) {
        return true;
    }
}

std::string Session::word(const std::string &text) {
    const bool plain = !text.empty() && text.find_first_of(" \t\"\\#") == std::string::npos && !numeric(text);
    if (plain) return text;
    std::string q = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

std::string Session::number(double v) { return sim::number_text(v); }

// At inlet 0 a lone bang, int or float is played as the command of that
// name, and at inlet 1 any message as data, so that the console reads as a
// script would; anything else as `inlet BOX K MESSAGE`.
std::string Session::message_line(const std::string &box, int64_t inlet, const std::string &message) {
    const std::string name = word(box);
    try {
        const sim::Line l = sim::split_line(1, message);
        if (l.words.empty()) return "";
        const sim::Word &w = l.words[0];
        if (inlet == 0 && l.words.size() == 1 && !w.quoted) {
            if (w.text == "bang") return "bang " + name;
            if (sim::as_long(w)) return "int " + name + " " + w.text;
            if (sim::as_double(w)) return "float " + name + " " + w.text;
        }
    } catch (const sim::ScriptError &) {
        // the Runner says what is wrong with it
    }
    if (inlet == 1) return "send " + name + " " + message;
    return "inlet " + name + " " + std::to_string(inlet) + " " + message;
}

} // namespace zview
