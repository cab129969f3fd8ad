// printer.cpp: formatting of events, expectations and the summary.
#include "printer.h"

namespace sim {

// Turns what a script run did into lines of text and hands them, newline included, to out_, except
// progress reports, which go to progress_. The free functions build fragments, and the Printer
// methods put a prefix before them that marks the kind of line. Text handed in by callers passes
// through printable on its way out. Printer counts nothing itself: summary reads a Tally that the
// caller has filled in.
std::string received_text(const zhost::Received &r) {
    const std::string args = zhost::to_text(r.args);
    if (r.message == "int" || r.message == "float" || r.message == "list") return args;
    // Testing for empty arguments keeps a bare message such as "bang" from ending in a blank.
    return args.empty() ? r.message : r.message + " " + args;
}

// The result starts with a blank so that callers can append it directly: 2 modified and 1 redraw
// give " (modified x2, redraw)".
std::string notes_text(size_t modified, size_t redraws) {
    std::vector<std::string> notes;
    if (modified > 0) notes.push_back(modified == 1 ? "modified" : "modified x" + std::to_string(modified));
    if (redraws > 0) notes.push_back(redraws == 1 ? "redraw" : "redraw x" + std::to_string(redraws));
    // Must come before notes[0] is read below, which needs at least one note.
    if (notes.empty()) return {};
    std::string s = " (" + notes[0];
    for (size_t i = 1; i < notes.size(); ++i) s += ", " + notes[i];
    return s + ")";
}

void Printer::event(const std::string &text) { out_(printable(text) + '\n'); }

void Printer::calls(const std::vector<std::string> &lines) {
    // Tested on each call, so callers may pass the lines whether or not tracing is on.
    if (!trace) return;
    for (const std::string &l : lines) out_("    " + printable(l) + '\n');
}

void Printer::reached(const std::string &text) { out_("  " + printable(text) + '\n'); }

void Printer::violation(const std::string &text) { out_("  CONTRACT VIOLATION: " + printable(text) + '\n'); }

void Printer::arrival(const std::string &sink, const zhost::Received &r, bool print_box) {
    out_((print_box ? "  print " : "  sink ") + printable(sink) + " <- " + printable(received_text(r)) + '\n');
}

void Printer::stopped(const std::string &message, const std::string &cord, zhost::CordStop::Limit limit) {
    out_("  LOOP STOPPED: \"" + printable(message) + "\" at the cord " + printable(cord) + ", past " +
         (limit == zhost::CordStop::Limit::depth ? std::to_string(zhost::max_cord_depth) + " cords in a row\n"
                                                 : std::to_string(zhost::max_deliveries) + " deliveries into boxes\n"));
}

void Printer::pass(const std::string &what) { out_("  ok: " + printable(what) + '\n'); }

void Printer::fail(int line, const std::string &what, const std::string &got) {
    out_("  FAILED at line " + std::to_string(line) + ": expect " + printable(what) + "; " + printable(got) + '\n');
}

void Printer::progress(size_t done, size_t total) {
    if (total > 0) progress_("zelvo-sim: line " + std::to_string(done) + " of " + std::to_string(total) + '\n');
    else progress_("zelvo-sim: " + std::to_string(done) + " lines done\n");
}

std::string counted(uint64_t n, std::string_view one, std::string_view many) {
    // Zero takes the plural, as in "0 outlets". An empty many just adds "s" to one, so "box" has
    // to bring "boxes" along.
    return std::to_string(n) + " " + std::string(n == 1 ? one : many.empty() ? std::string(one) + "s" : many);
}

std::string values_text(const std::vector<zhost::Value> &values) {
    return values.empty() ? "(empty)" : zhost::to_text(values);
}

std::string values_text(const zhost::Result<std::vector<zhost::Value>> &read) {
    return read ? values_text(*read) : "(none)";
}

static std::string count(size_t n, const char *one, const char *many) { return counted(n, one, many); }

void Printer::summary(const Tally &t) {
    // Expectations are the sum of both outcomes: 7 passed and 1 failed read "8 expectations, 1
    // failed".
    std::string s = "summary: " + count(t.lines, "line", "lines") + ", " + count(t.events, "event", "events") + ", " +
                    count(t.boxes, "box", "boxes") + "; " + count(t.passed + t.failed, "expectation", "expectations") +
                    ", " + std::to_string(t.failed) + " failed; " +
                    count(t.violations, "contract violation", "contract violations");
    // Left out at zero, unlike the violations, whose count is printed even when it is 0.
    if (t.stops > 0) s += "; " + count(t.stops, "loop stopped", "loops stopped");
    out_(s + '\n');
    for (const std::string &p : t.pictures) out_("picture: " + printable(p) + '\n');
}

} // namespace sim
