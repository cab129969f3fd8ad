// session.cpp: playing the window's lines through the Runner.
#include "session.h"

#include "runner.h"
#include "script.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace zview {

Session::Session(std::ostream &out, std::ostream &err, sim::Options options)
    : out_(out), err_(err), printer_(out, err), runner_(host::runner(printer_, options)) {}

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
        last_refusal_ = "one line at a time, please";
        if (listener) listener(line, true, last_refusal_);
        return false;
    }
    out_ << line << '\n';
    try {
        std::istringstream in(line);
        runner_->run(in.rdbuf());
        // A line that only delivers an event (a click, a message) leaves the
        // boxes, their places and cords as they were, unless a box grew or
        // lost ports or asked to be shown anew: then, and after any other
        // line, the patch is read whole.
        if (!(delivers_only(line) && scene_.update_shown())) sync();
    } catch (const sim::ScriptError &e) {
        sync();
        err_ << "zelvo-sim view: " << sim::printable(line) << ": " << sim::printable(e.what()) << '\n';
        last_refusal_ = e.what();
        if (listener) listener(line, true, e.what());
        return false;
    }
    if (log_.is_open()) log_ << line << std::endl;
    if (listener) listener(line, false, "");
    return true;
}

bool Session::log_to(const std::string &path) {
    log_.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
    return log_.is_open();
}

void Session::log_script(const std::string &text) {
    opened_ = text;
    if (!log_.is_open()) return;
    log_ << text;
    if (!text.empty() && text.back() != '\n') log_ << '\n';
    log_.flush();
}

std::string Session::save_file(const std::string &path) {
    // A box the layout moved is saved where it is shown.
    for (const ShownBox &b : scene_.boxes())
        if (b.at.x != b.from.x || b.at.y != b.from.y) {
            const std::string line = "set " + word(b.name) + " patching_rect " + number(b.at.x) + " " + number(b.at.y) +
                                     " " + number(b.at.width) + " " + number(b.at.height);
            if (!run(line)) return "cannot place " + b.name;
        }
    const std::string why = host::save_patch(*runner_, path);
    const std::string line = "save " + word(std::filesystem::path(path).filename().string());
    if (!why.empty()) {
        err_ << "zelvo-sim view: " << sim::printable(line) << ": " << sim::printable(why) << '\n';
        if (listener) listener(line, true, why);
        return why;
    }
    out_ << line << "\nsaved -> " << sim::printable(path) << '\n';
    if (log_.is_open()) log_ << line << std::endl;
    if (listener) listener(line, false, "");
    return "";
}

bool Session::open_file(const std::string &path) {
    const Patch before = host::patch_of(*runner_);
    for (auto b = before.boxes.rbegin(); b != before.boxes.rend(); ++b)
        if (!run("delete " + word(b->name))) return false;
    return run("open " + word(path));
}

std::vector<std::string> Session::classes() const { return host::box_classes(); }

void Session::sync() { scene_.sync(host::patch_of(*runner_)); }

bool Session::delivers_only(const std::string &line) {
    static const char *const events[] = {"mousemove", "mousedown", "mouseleave", "bang", "int",  "float", "send",
                                         "inlet",     "click",     "assist",     "get",  "idle", "echo"};
    const std::string command = line.substr(0, line.find(' '));
    return std::find(std::begin(events), std::end(events), command) != std::end(events);
}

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
