// runner.h: plays a patch script against the stand-in host through its
// control API (zelvo_host.h) and checks its expect lines.
#ifndef ZELVO_SIM_RUNNER_H
#define ZELVO_SIM_RUNNER_H

#include "out_dir.h"
#include "printer.h"
#include "script.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace sim {

struct Options {
    std::string out_dir = kDefaultOutDir; // where render writes its pictures
    std::string in_dir;                   // where open finds relative paths: the script's folder
    // Files that open finds by their name before it looks in in_dir: the
    // built-in demo's patch, which travels inside the program.
    std::map<std::string, std::string> files;
};

// A script up to this size is read and checked whole before its first line
// runs; a longer one is checked so far first, then line by line as it runs.
constexpr size_t kCheckedWholeBytes = 16 * 1024 * 1024;

class Runner {
public:
    // The module must have registered a box class: box and legacy make
    // boxes of the classes it registered, and their attributes check the
    // script. Throws ScriptError (line 0) when it registered none.
    Runner(zhost::Host &host, Printer &printer, Options options);
    ~Runner();
    Runner(const Runner &) = delete;
    Runner &operator=(const Runner &) = delete;

    // Plays the script read from in. Every check a line's own words allow
    // (the command, the count of words, numbers and their range, attribute
    // names and value types, picture names) is made for the first
    // kCheckedWholeBytes of the script before its first line runs; what
    // depends on the patch (a box, sink or saved state that does not exist,
    // an outlet out of range, a cord that exists already) when the line
    // runs. Either way the first line that cannot run throws ScriptError.
    // Expect lines that fail are counted in the tally, and the run goes on.
    void run(std::streambuf *in);
    // Runs one line at once, as the prompt does; throws ScriptError when it
    // cannot run, and the runner stays usable for the next line.
    void run_one(const Line &l) { play(l); }
    // What ran so far; complete after run() returned.
    const Tally &tally() const { return tally_; }

    // One line per command, for --help.
    static std::string commands_help();
    // What the word being typed may become, for Tab at the prompt: given
    // the line before it, and what of it is typed. Commands first, then
    // what each command's forms take at that place: box names, attributes
    // of the box named, sinks, the command's own words.
    std::vector<std::string> complete(const std::string &before, const std::string &typed) const;

    // For a front end that shows the patch (zelvo-sim view): the boxes with
    // their names and classes, and the sinks that are not a print box's own,
    // each in the order made.
    struct NamedBox {
        std::string name;
        zhost::Box box;
        std::string cls; // the module's class, "message" or "print"
    };
    // Kept in order as boxes come and go, so that an edit (a move, a cord)
    // costs nothing here however many boxes there are.
    const std::vector<NamedBox> &named_boxes() const { return made_; }
    // The box of that name, none when there is none.
    zhost::Box box_of(const std::string &name) const;
    std::vector<std::pair<std::string, zhost::Sink>> named_sinks() const;

private:
    using Action = std::function<void()>;
    struct Box {
        zhost::Box box;
        t_rect rect{};                              // its place in the patcher's view, from patching_rect
        std::set<std::pair<int64_t, size_t>> cords; // outlet, sink index
        std::string cls;                            // its class: the module's, "message" or "print"
    };
    struct SinkState {
        std::string name;
        zhost::Sink sink;
        size_t shown = 0;       // arrivals printed so far
        size_t checked = 0;     // arrivals consumed by expect lines
        bool print_box = false; // the sink of the print box of that name
    };
    struct Command;
    static const std::vector<Command> &commands();
    static const Command &find_command(int line, const Word &w); // throws ScriptError for an unknown one
    static std::string usage_of(const Command &c);               // on one line
    // What to say when the line's box name seems left out; "" when not.
    std::string missing_name(const Command &c, const Line &l) const;
    bool attr_of_any_class(const std::string &name) const;
    // Every class a box may have: the module's, then the host's own.
    std::vector<const zhost::ClassInfo *> box_classes() const;

    // Checks the line's own words and returns what runs it; throws
    // ScriptError with the line's number.
    Action prepare(const Line &l);
    void play(const Line &l);

    // Commands, one routine each: the checks of the words, returning the
    // action that does the rest.
    Action cmd_box(const Line &l);
    Action cmd_legacy(const Line &l);
    Action cmd_reopen(const Line &l);
    Action cmd_delete(const Line &l);
    Action cmd_connect(const Line &l);
    Action cmd_bang(const Line &l);
    Action cmd_int(const Line &l);
    Action cmd_float(const Line &l);
    Action cmd_send(const Line &l);
    Action cmd_inlet(const Line &l);
    Action cmd_set(const Line &l);
    Action cmd_get(const Line &l);
    Action cmd_mouse(const Line &l);
    Action cmd_render(const Line &l);
    Action cmd_preset(const Line &l);
    Action cmd_getvalue(const Line &l);
    Action cmd_setvalue(const Line &l);
    Action cmd_assist(const Line &l);
    Action cmd_save(const Line &l);
    Action cmd_idle(const Line &l);
    Action cmd_trace(const Line &l);
    Action cmd_echo(const Line &l);
    Action cmd_expect(const Line &l);
    Action cmd_help(const Line &l);
    // Patches (patching.cpp)
    Action cmd_open(const Line &l);
    Action save_patch(const Line &l);
    Action cmd_message(const Line &l);
    Action cmd_print(const Line &l);
    Action connect_boxes(const Line &l);
    Action cmd_disconnect(const Line &l);
    Action cord_line(const Line &l, bool make);
    Action cmd_click(const Line &l);
    Action cmd_picture(const Line &l);
    Action get_all(const Line &l);
    Action expect_stopped(const Line &l);
    // Takes the host's loop stops after an event: printed, and counted
    // until an expect line acknowledges them.
    void report_stops();
    std::string cord_text(zhost::Box from, int64_t outlet, zhost::Box to, int64_t inlet) const;
    // Adds a made box under its name.
    void adopt(const std::string &name, Box b);
    // The class of the box of that name.
    const zhost::ClassInfo &class_of(const Box &b) const;
    bool attribute_message(const Box &b, int64_t inlet, const std::string &selector) const;
    static std::string value_outcome(const std::string &attr, const std::vector<zhost::Value> &given,
                                     const zhost::Result<std::vector<zhost::Value>> &before,
                                     const std::vector<zhost::Value> &after);

    // Runs one host action as an event: prints head (plus what act returns,
    // the resulting value of *shown when given, its outlets when they
    // changed, and the notes), the trace beneath it, any contract violations
    // and what reached the sinks (the host lists those that received). With
    // quiet_value the value is shown only when it changed.
    void event(const std::string &head, Box *shown, const std::function<std::string()> &act, bool quiet_value = false);

    Box &box_named(const std::string &name);
    SinkState &sink_named(const std::string &name); // null when there is none
    SinkState &sink_made(const std::string &name);  // made on first use
    void sink_add(SinkState s);                     // into sinks_, findable by the host's sink
    std::string name_of(zhost::Box box) const;
    static std::string new_name(const Line &l, size_t i); // a word that may name a box
    void not_taken(const std::string &name) const;
    // An attribute of the module's class or of one of the host's boxes; the
    // box's own class is checked when the line runs. A name no class has is
    // refused at once, naming the class of the box when it is known: the box
    // exists, or a line checked before makes it.
    const zhost::AttrInfo &attr_named(const std::string &box, const std::string &name) const;
    // "CLASS has no attribute "ATTR"", with the nearest name when one is near.
    static std::string no_attribute(const zhost::ClassInfo &c, const std::string &attr);
    // Creates a box of class cls under name with make(detail) as one event.
    void create(const std::string &name, const std::string &head, const std::function<zhost::Box(std::string &)> &make,
                const std::string &cls);
    void forget(const std::string &name);
    void place(Box &b);
    // The class a box or legacy line makes: the word given (a class the
    // module registered, or one of the host's), else the module's one class;
    // throws ScriptError naming the classes when the module has several.
    const zhost::ClassInfo &class_named(const Word &w) const;
    const zhost::ClassInfo &module_class(const std::string &command) const;
    bool is_module_class(const std::string &name) const;
    // The box's value as getvalueof gives it (for a class that has it), as
    // text; nullopt for a class without, or a value it would not give. The
    // calls the module makes for it are no part of any event's trace.
    std::optional<std::string> value_text(const Box &b);
    static int32_t assist_kind(const Line &l, size_t i); // inlet 1, outlet 2, or a number
    // The rule of every picture: the scale word at i, and the area in units
    // at a scale. Each throws ScriptError naming what breaks it.
    static double picture_scale(const Line &l, size_t i);
    static void check_picture_size(const t_rect &size, double scale);
    void check(int line, const std::string &what, bool ok, const std::string &got);
    Action expect_sink(const Line &l);
    Action expect_quiet(const Line &l);
    Action expect_box(const Line &l);

    zhost::Host &host_;
    t_patcherview *view_ = nullptr; // the patcher's view: every box has its place there
    Printer &printer_;
    Options options_;
    std::vector<std::string> classes_; // the module's box classes, in the order registered
    OutDir out_;
    Tally tally_;
    std::map<std::string, Box> boxes_;
    std::map<zhost::Box, std::string> names_; // of the boxes in boxes_
    std::vector<NamedBox> made_;              // the boxes of boxes_, in the order they were made
    std::vector<SinkState> sinks_;
    std::unordered_map<std::string, size_t> sink_index_;
    std::unordered_map<uint64_t, size_t> sink_of_id_; // index in sinks_ by the host's sink
    struct Saved {
        zhost::Dict state;
        std::string cls; // reopen makes a box of the class that was saved
    };
    std::map<std::string, Saved> saved_;                   // by box name; outlives the box
    std::unordered_map<std::string, std::string> planned_; // box name -> class, from the lines checked so far
    std::map<std::string, int64_t> presets_;
    size_t last_modified_ = 0, last_redraws_ = 0; // of the latest event
    size_t violations_seen_ = 0;
    std::vector<std::string> last_stops_; // cords where the latest event's loops stopped
};

} // namespace sim

#endif
