// printer.h: what zelvo-sim shows a person. One readable line per event,
// the module's host calls indented beneath it when tracing, what reached
// the sinks, the outcome of each expect line and a closing summary.
#ifndef ZELVO_SIM_PRINTER_H
#define ZELVO_SIM_PRINTER_H

#include "zelvo_host.h"

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct Tally {
    size_t lines = 0, events = 0, boxes = 0;
    size_t passed = 0, failed = 0;
    size_t violations = 0;
    size_t stops = 0;                  // loops stopped that no expect line acknowledged
    std::vector<std::string> pictures; // PNG files written, in order
};

// Where the printer's text goes, a piece at a time. The browser's player
// keeps it in a string without any stream, since a stream alone brings all
// of iostreams and locales into its program (web/).
using Writer = std::function<void(std::string_view)>;

class Printer {
public:
    Printer(Writer out, Writer progress) : out_(std::move(out)), progress_(std::move(progress)) {}
    Printer(std::ostream &out, std::ostream &progress) : Printer(to_stream(out), to_stream(progress)) {
        flush_ = [&out] { out.flush(); };
    }

    bool trace = false; // show the host calls under each event
    // Whether each script line's output goes out as soon as the line ran,
    // for a reader at the other end of a pipe (zelvo-sim | tee log); a file
    // or the null device gets it in blocks, which costs less.
    bool flush_each_line = false;

    void event(const std::string &text);
    void calls(const std::vector<std::string> &lines); // only when tracing
    void reached(const std::string &text);             // a box the event's messages reached, indented
    void violation(const std::string &text);           // always shown
    void arrival(const std::string &sink, const zhost::Received &r, bool print_box = false);
    // A message the host stopped: round a loop, or past its deliveries.
    void stopped(const std::string &message, const std::string &cord, zhost::CordStop::Limit limit);
    void pass(const std::string &what);
    void fail(int line, const std::string &what, const std::string &got);
    void progress(size_t done, size_t total); // total 0 when not known
    void summary(const Tally &t);
    // The end of a script line's output.
    void line_done() {
        if (flush_each_line && flush_) flush_();
    }

private:
    static Writer to_stream(std::ostream &os) {
        return [&os](std::string_view text) { os.write(text.data(), static_cast<std::streamsize>(text.size())); };
    }
    Writer out_;
    Writer progress_;
    std::function<void()> flush_; // the stream's, when it writes to one
};

// The text as it may reach a terminal (the host's, shared with the validator).
using zhost::printable;

// "hello 1 2" for a message, "5" for an int or float, "1 2 3" for a list.
std::string received_text(const zhost::Received &r);
// "1 outlet", "2 outlets": a count with its noun, singular or plural.
std::string counted(uint64_t n, std::string_view one, std::string_view many = {});
// Values as a line shows them: "1 0.5 go"; "(empty)" for none, so that no
// line ends in a blank; "(none)" for a read that failed.
std::string values_text(const std::vector<zhost::Value> &values);
std::string values_text(const zhost::Result<std::vector<zhost::Value>> &read);
// " (modified, redraw)", " (redraw)", "" when neither happened.
std::string notes_text(size_t modified, size_t redraws);

} // namespace sim

#endif
