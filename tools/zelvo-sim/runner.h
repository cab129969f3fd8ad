// runner.h: plays a patch script against the stand-in host through its
// control API (zelvo_host.h) and checks its expect lines.
#ifndef ZELVO_SIM_RUNNER_H
#define ZELVO_SIM_RUNNER_H

#include "printer.h"
#include "script.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct Options {
    std::string out_dir;               // where render writes relative paths
    std::string class_name = "dorvex2"; // the class that box, legacy and reopen create
    std::string in_dir;                // where open finds relative paths: the script's folder
};

class Runner {
public:
    Runner(Printer &printer, Options options);
    ~Runner();
    Runner(const Runner &) = delete;
    Runner &operator=(const Runner &) = delete;

    // Checks that every line names a known command with a fitting number of
    // words, then runs the lines in order. Throws ScriptError at the first
    // line that cannot run (the lines before it have run). Expect lines that
    // fail are counted in the tally, and the run goes on.
    Tally run(const std::vector<Line> &lines);
    // Runs one line at once, as the prompt does; throws ScriptError when it
    // cannot run, and the runner stays usable for the next line.
    void run_one(const Line &l);
    const Tally &tally() const { return tally_; }

    // One line per command, for --help.
    static std::string commands_help();

private:
    struct Box {
        void *box = nullptr;
        t_patcherview *view = nullptr; // the view mouse events happen in
        t_rect rect{0, 0, 39, 32};     // its place there, from patching_rect
        std::string cls;               // its class: the module's, "message" or "print"
        uint64_t order = 0;            // boxes are saved in the order they were made
    };
    struct SinkState {
        std::string name;
        zhost::Sink *sink = nullptr;
        size_t shown = 0;   // arrivals printed so far
        size_t checked = 0; // arrivals consumed by expect lines
        bool print_box = false; // the sink of the print box of that name
    };
    struct Command;
    static const std::vector<Command> &commands();
    static const Command &find_command(int line, const Word &w); // throws ScriptError for an unknown one
    static const Command &command_of(const Line &l); // and for a wrong number of words
    void run_planned(const Command &c, const Line &l);

    // Commands, one routine each.
    void cmd_box(const Line &l);
    void cmd_legacy(const Line &l);
    void cmd_reopen(const Line &l);
    void cmd_delete(const Line &l);
    void cmd_connect(const Line &l);
    void cmd_bang(const Line &l);
    void cmd_int(const Line &l);
    void cmd_float(const Line &l);
    void cmd_send(const Line &l);
    void cmd_set(const Line &l);
    void cmd_get(const Line &l);
    void cmd_mouse(const Line &l);
    void cmd_render(const Line &l);
    void cmd_preset(const Line &l);
    void cmd_getvalue(const Line &l);
    void cmd_setvalue(const Line &l);
    void cmd_assist(const Line &l);
    void cmd_save(const Line &l);
    void cmd_idle(const Line &l);
    void cmd_trace(const Line &l);
    void cmd_echo(const Line &l);
    void cmd_help(const Line &l);
    void cmd_expect(const Line &l);
    // Patches (patching.cpp)
    void cmd_open(const Line &l);
    void save_patch(const Line &l);
    void cmd_message(const Line &l);
    void cmd_print(const Line &l);
    void connect_boxes(const Line &l);
    void cmd_click(const Line &l);
    void cmd_picture(const Line &l);
    // Writes a rendered picture to path and lists it in the tally; the text
    // the event shows.
    std::string keep_picture(const Line &l, const zhost::Picture &picture, const std::filesystem::path &path);
    void get_all(const Line &l);
    void expect_stopped(const Line &l);
    // Takes the host's loop stops after an event: printed, and counted
    // until an expect line acknowledges them.
    void report_stops();
    std::string cord_text(void *from, int64_t outlet, void *to, int64_t inlet) const;
    // Adds a box made outside create() (by open) under its name.
    Box &adopt(const std::string &name, Box b);

    // Runs one host action as an event: prints head (plus what act returns,
    // the resulting position of *shown when given, and the notes), the trace
    // beneath it, any contract violations and what reached the sinks. With
    // quiet_position the position is shown only when it changed.
    void event(const std::string &head, Box *shown, const std::function<std::string()> &act,
               bool quiet_position = false);

    Box &box_at(const Line &l, size_t i);
    SinkState &sink_at(const Line &l, size_t i);
    SinkState &sink_named(const std::string &name);
    std::string name_of(void *box) const;
    std::string new_name(const Line &l, size_t i) const;
    // Creates a box under name with make(detail) as one event.
    void create(const std::string &name, const std::string &head, const std::function<void *(std::string &)> &make,
                const std::string &cls = "");
    // "CLASS has no attribute "ATTR"", with the nearest name when one is near.
    static std::string no_attribute(const std::string &cls, const std::string &attr);
    void place(Box &b);
    std::optional<int64_t> position(const Box &b) const;
    static int32_t assist_kind(const Line &l, size_t i); // inlet 1, outlet 2, or a number
    void check(int line, const std::string &what, bool ok, const std::string &got);
    void expect_sink(const Line &l);
    void expect_quiet(const Line &l);
    void expect_box(const Line &l);

    Printer &printer_;
    Options options_;
    Tally tally_;
    std::map<std::string, Box> boxes_;
    std::vector<SinkState> sinks_;
    std::map<std::string, zhost::Dict> saved_; // by box name; outlives the box
    std::map<std::string, int64_t> presets_;
    size_t last_modified_ = 0, last_redraws_ = 0; // of the latest event
    size_t violations_seen_ = 0;
    uint64_t next_order_ = 0;
    std::vector<std::string> last_stops_; // cords where the latest event's loops stopped
};

} // namespace sim

#endif
