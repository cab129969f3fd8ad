// runner.cpp: the commands of the patch script language, played against
// the stand-in host through its control API.
#include "runner.h"
#include "patch.h"
#include "suggest.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

namespace sim {

// ===========================================================================
// The command table

constexpr size_t kAny = SIZE_MAX;

// Commands of the script language are looked up in one table, checked for their number of words,
// and run as member functions on the boxes, sinks, saved states and presets that the runner keeps
// by name. Commands that act on the host do so mostly through event(), which takes readings before
// and after the action and prints what changed. Those readings, together with the sink cursors,
// are what later expect lines are checked against. Mistakes in a script surface as ScriptError
// carrying the line number.
struct Runner::Command {
    const char *name;
    size_t min_words, max_words; // after the command word
    // A pointer to a member function, so run_planned has to supply the runner it is called on.
    void (Runner::*run)(const Line &);
    // May span several lines; cmd_help shows the first of them in its list and the whole text when
    // asked for one command.
    const char *usage;
};

// The table is a local static, built on the first call and unchanged afterwards. That lets
// find_command return references into it and run() keep pointers to its entries for the length of
// a script.
const std::vector<Runner::Command> &Runner::commands() {
    static const std::vector<Command> table = {
        {"box", 1, kAny, &Runner::cmd_box, "box NAME [KEY=VALUE[,VALUE...]]...  |  box NAME {JSON}"},
        {"legacy", 1, kAny, &Runner::cmd_legacy, "legacy NAME ATOM..."},
        {"reopen", 1, 2, &Runner::cmd_reopen, "reopen NAME [NEWNAME]"},
        {"delete", 1, 1, &Runner::cmd_delete, "delete NAME"},
        {"connect", 2, 4, &Runner::cmd_connect, "connect NAME OUTLET SINK  |  connect NAME all  |  connect NAME OUTLET BOX INLET"},
        {"message", 1, kAny, &Runner::cmd_message, "message NAME [WORD...]  (a message box)"},
        {"print", 1, 1, &Runner::cmd_print, "print NAME  (a print box)"},
        {"open", 1, 1, &Runner::cmd_open, "open FILE.zpatch"},
        {"bang", 1, 1, &Runner::cmd_bang, "bang NAME"},
        {"int", 2, 2, &Runner::cmd_int, "int NAME N"},
        {"float", 2, 2, &Runner::cmd_float, "float NAME F"},
        {"send", 2, kAny, &Runner::cmd_send, "send NAME WORD..."},
        {"set", 2, kAny, &Runner::cmd_set, "set NAME ATTRIBUTE [VALUE...]"},
        {"get", 1, 2, &Runner::cmd_get, "get NAME [ATTRIBUTE]"},
        {"click", 1, 4, &Runner::cmd_click, "click NAME [contact K] [select]"},
        {"mousedown", 3, 5, &Runner::cmd_mouse, "mousedown NAME X Y [select | mods N]"},
        {"mousemove", 3, 5, &Runner::cmd_mouse, "mousemove NAME X Y [select | mods N]"},
        {"mouseleave", 1, 5, &Runner::cmd_mouse, "mouseleave NAME [X Y] [select | mods N]"},
        {"render", 2, 6, &Runner::cmd_render, "render NAME FILE.png [W H] [scale S]"},
        {"picture", 1, 3, &Runner::cmd_picture, "picture FILE.png [scale S]  (the whole patch)"},
        {"preset", 2, 2, &Runner::cmd_preset, "preset store|recall PRESET"},
        {"getvalue", 1, 1, &Runner::cmd_getvalue, "getvalue NAME"},
        {"setvalue", 1, kAny, &Runner::cmd_setvalue, "setvalue NAME [ATOM...]"},
        {"assist", 3, 3, &Runner::cmd_assist, "assist NAME inlet|outlet|KIND INDEX"},
        {"save", 1, 1, &Runner::cmd_save, "save NAME  |  save FILE.zpatch"},
        {"idle", 0, 0, &Runner::cmd_idle, "idle"},
        {"trace", 1, 1, &Runner::cmd_trace, "trace on|off"},
        {"echo", 0, kAny, &Runner::cmd_echo, "echo [TEXT...]"},
        {"help", 0, 1, &Runner::cmd_help, "help [COMMAND]"},
        {"expect", 1, kAny, &Runner::cmd_expect,
         "expect NAME ATTRIBUTE VALUE...  |  expect NAME outlets|inlets N  |  expect NAME value ATOM...\n"
         "         expect NAME assist inlet|outlet INDEX TEXT|none  |  expect sink SINK WORD...\n"
         "         expect quiet [SINK...]  |  expect modified|redraw|violations N\n"
         "         expect stopped NAME OUTLET NAME INLET"},
    };
    return table;
}

// One line per command; the whole usage of one.
void Runner::cmd_help(const Line &l) {
    if (l.words.size() == 2) {
        // An unknown name after help throws from find_command, with the same suggestion as an
        // unknown command on a line of its own.
        printer_.event(std::string("usage: ") + find_command(l.number, l.words[1]).usage);
        return;
    }
    for (const Command &c : commands()) {
        const std::string usage = c.usage;
        const size_t end = usage.find('\n');
        // A usage of several lines is cut at its first break and points to the full text, as in
        // "(help expect)".
        printer_.event(end == std::string::npos ? usage : usage.substr(0, end) + "  ...  (help " + c.name + ")");
    }
}

// Gives the usages in full, further lines included. It needs no runner, so the command line's help
// can show it before a module is loaded.
std::string Runner::commands_help() {
    std::string s;
    for (const Command &c : commands())
        s += "  " + std::string(c.usage) + "\n";
    return s;
}

// A refusal by the module is not a script error: it is added to the event's line, and the script
// goes on.
static std::string taken(bool ok) { return ok ? "" : " (not taken)"; }

static std::string rect_text(const t_rect &r) {
    return number_text(r.width) + "x" + number_text(r.height);
}

// ===========================================================================
// Running

Runner::Runner(Printer &printer, Options options) : printer_(printer), options_(std::move(options)) {
    // The trace is how the runner sees the notifications a module sends;
    // the printer decides whether a person sees it too.
    zhost::trace_enable(true);
}

// Frees the boxes still alive at the end, each one's view before the box itself. main reads the
// violations after this has run, so those made while boxes are freed count as well.
Runner::~Runner() {
    for (auto &[name, b] : boxes_) {
        zhost::view_free(b.view);
        zhost::box_free(b.box);
    }
}

const Runner::Command &Runner::find_command(int line, const Word &w) {
    const auto it =
        std::find_if(commands().begin(), commands().end(), [&](const Command &c) { return w.text == c.name; });
    // A quoted word is not accepted as a command even when its spelling matches one.
    if (it == commands().end() || w.quoted) {
        std::vector<std::string> names;
        for (const Command &c : commands())
            names.push_back(c.name);
        throw ScriptError(line, "unknown command " + quoted(w.text) + did_you_mean(w.text, names));
    }
    return *it;
}

const Runner::Command &Runner::command_of(const Line &l) {
    const Command &c = find_command(l.number, l.words[0]);
    // The command word itself is not counted: "connect a 0 s0" gives 3, within the 2 to 4 that
    // connect allows, while "connect a" gives 1 and is refused.
    const size_t n = l.words.size() - 1;
    if (n < c.min_words || n > c.max_words)
        throw ScriptError(l.number, std::string(n < c.min_words ? "too few" : "too many") + " words for " + c.name +
                                        "; usage: " + c.usage);
    return c;
}

void Runner::run_planned(const Command &c, const Line &l) {
    try {
        (this->*(c.run))(l);
    } catch (const ScriptError &) {
        throw;
    } catch (const std::exception &e) {
        throw ScriptError(l.number, e.what());
    }
}

// Checks and plays a single line with no plan made ahead. The violations are assigned rather than
// added, since the host's list already holds the whole run.
void Runner::run_one(const Line &l) {
    run_planned(command_of(l), l);
    ++tally_.lines;
    tally_.violations = zhost::violations().size();
}

Tally Runner::run(const std::vector<Line> &lines) {
    // Command words and word counts are checked for the whole script before the first line is
    // played, so a misspelt command at the end stops it before anything happens. Box names and
    // values are looked at when their line is played.
    std::vector<const Command *> plan;
    for (const Line &l : lines)
        plan.push_back(&command_of(l));
    // Scripts under 200 lines report no progress, and the 0 also keeps the remainder below from
    // dividing by zero. With 250 lines the step is 25, giving reports at 25, 50 and so on up to
    // 250.
    const size_t step = lines.size() >= 200 ? lines.size() / 10 : 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        run_planned(*plan[i], lines[i]);
        if (step && (i + 1) % step == 0)
            printer_.progress(i + 1, lines.size());
    }
    tally_.lines += lines.size();
    tally_.violations = zhost::violations().size();
    return tally_;
}

// Runs act between two sets of readings and prints one line made of head, act's own text and what
// changed. shown is the box whose position and outlet count are followed, or null for none. If act
// throws, nothing is printed, the event is not counted and the last counts stay as they were.
void Runner::event(const std::string &head, Box *shown, const std::function<std::string()> &act, bool quiet_position) {
    zhost::trace_take(); // calls made before this event are not its own
    // The host's counter runs on, so the event's own redraws are the difference: 7 before and 9
    // after make 2.
    const uint64_t redraws_before = zhost::counters().redraw_requests;
    const int64_t outlets_before = shown ? zhost::outlet_count(shown->box) : 0;
    const std::optional<int64_t> position_before = shown ? position(*shown) : std::nullopt;

    std::string text = head + act();

    // Taken straight after the action and before the position and outlet queries below, so that
    // calls those might cause are not counted as the event's.
    const std::vector<std::string> calls = zhost::trace_take();
    last_modified_ = static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [](const std::string &c) {
        // rfind with position 0 tests whether the text starts with the given words; it does not
        // search further along.
        return c.rfind("object_notify(", 0) == 0 && c.find("\"modified\"") != std::string::npos;
    }));
    last_redraws_ = static_cast<size_t>(zhost::counters().redraw_requests - redraws_before);
    // The action may have led to the box being freed, so it is queried again only while the host
    // still knows it.
    if (shown && zhost::box_live(shown->box)) {
        const auto p = position(*shown);
        // With quiet_position the position is printed only when it differs from the one before;
        // otherwise it is printed whenever the box has one.
        if (p && (!quiet_position || p != position_before))
            text += " -> position " + std::to_string(*p);
        const int64_t outlets = zhost::outlet_count(shown->box);
        if (outlets != outlets_before)
            text += ", " + std::to_string(outlets) + " outlets";
    }
    printer_.event(text + notes_text(last_modified_, last_redraws_));
    printer_.calls(calls);

    const std::vector<std::string> violations = zhost::violations();
    // The host's list grows over the run, so violations_seen_ marks where the unprinted ones
    // begin. If 2 were seen and there are now 3, only the one at index 2 is printed.
    for (size_t i = violations_seen_; i < violations.size(); ++i)
        printer_.violation(violations[i]);
    violations_seen_ = violations.size();
    report_stops();

    for (SinkState &s : sinks_) {
        const auto &got = zhost::sink_received(s.sink);
        // shown is a separate cursor from checked: printing an arrival leaves it waiting for an
        // expect line.
        for (size_t i = s.shown; i < got.size(); ++i)
            printer_.arrival(s.name, got[i], s.print_box);
        s.shown = got.size();
    }
    ++tally_.events;
}

// ===========================================================================
// Boxes and sinks by name

Runner::Box &Runner::box_at(const Line &l, size_t i) {
    const std::string &name = l.words.at(i).text;
    const auto it = boxes_.find(name);
    if (it == boxes_.end()) {
        // The names of the boxes alive now serve as candidates for the suggestion in the message.
        std::vector<std::string> names;
        for (const auto &[n, b] : boxes_)
            names.push_back(n);
        throw ScriptError(l.number, "no box named " + quoted(name) + did_you_mean(name, names));
    }
    return it->second;
}

// Finds a sink or makes it on first use, so connecting several outlets to one name gathers them in
// one sink. Callers copy the handle out at once and do not hold the reference while further sinks
// are added.
Runner::SinkState &Runner::sink_named(const std::string &name) {
    for (SinkState &s : sinks_)
        if (s.name == name)
            return s;
    sinks_.push_back({name, zhost::sink_new(name)});
    return sinks_.back();
}

// Unlike sink_named this does not create a sink, so a misspelt name in an expect line is an error
// and not an empty sink that passes as quiet.
Runner::SinkState &Runner::sink_at(const Line &l, size_t i) {
    if (i >= l.words.size())
        throw ScriptError(l.number, "missing sink name");
    for (SinkState &s : sinks_)
        if (s.name == l.words[i].text)
            return s;
    throw ScriptError(l.number, "no sink named " + quoted(l.words[i].text) + " (connect creates sinks)");
}

// Searches by handle, since the host reports boxes by address. A handle that is not among the
// script's boxes, for instance one deleted since, gets the host's own name for it.
std::string Runner::name_of(void *box) const {
    for (const auto &[name, b] : boxes_)
        if (b.box == box)
            return name;
    return zhost::handle_name(box);
}

// Words that expect lines give a meaning of their own cannot name boxes.
std::string Runner::new_name(const Line &l, size_t i) const {
    static const char *const reserved[] = {"sink", "quiet", "modified", "redraw", "violations", "all", "stopped"};
    const Word &w = l.words.at(i);
    // Names that look like patch files are refused because cmd_save tells a box from a file by
    // that test alone.
    if (w.text.empty() || as_double(w) || is_patch_file(w.text) ||
        std::find(std::begin(reserved), std::end(reserved), w.text) != std::end(reserved))
        throw ScriptError(l.number, quoted(w.text) + " cannot name a box");
    if (boxes_.count(w.text))
        throw ScriptError(l.number, "a box named " + quoted(w.text) + " exists already");
    return w.text;
}

// The position is the first value of the attribute "int". A box without that attribute, or whose
// first value is not an integer, has none, and callers then leave the position out of their text.
std::optional<int64_t> Runner::position(const Box &b) const {
    const auto v = zhost::attr_get(b.box, "int");
    if (!v || v->empty() || v->front().kind != zhost::Value::Kind::Long)
        return std::nullopt;
    return v->front().l;
}

// The box sits in its view where its patching_rect says.
void Runner::place(Box &b) {
    const auto v = zhost::attr_get(b.box, "patching_rect");
    // Anything but four values leaves the rectangle as it was, and the box is still placed in the
    // view with it. Integers in the list are converted, so 10 and 10.0 give the same place.
    if (v && v->size() == 4) {
        double r[4];
        for (size_t i = 0; i < 4; ++i)
            r[i] = (*v)[i].kind == zhost::Value::Kind::Float ? (*v)[i].f : static_cast<double>((*v)[i].l);
        b.rect = {r[0], r[1], r[2], r[3]};
    }
    zhost::view_place(b.view, b.box, b.rect);
}

// Makes a box through make, which may write into detail a text to be shown after head. An empty
// cls stands for the class named in the options. The new box is declared outside the action so
// that it can be adopted once the event is over.
void Runner::create(const std::string &name, const std::string &head, const std::function<void *(std::string &)> &make,
                    const std::string &cls) {
    Box made;
    made.cls = cls.empty() ? options_.class_name : cls;
    event(head, nullptr, [&] {
        std::string detail;
        made.box = make(detail);
        // A refused creation is printed, not thrown. Nothing is adopted, so the name stays free
        // and the script goes on.
        if (!made.box)
            return detail + ": not created (the creation routine gave null)";
        made.view = zhost::view_new();
        place(made);
        const auto p = position(made);
        return detail + ": " + std::to_string(zhost::outlet_count(made.box)) + " outlets" +
               (p ? ", position " + std::to_string(*p) : std::string()) + ", " + rect_text(made.rect);
    });
    // adopt runs after the event, so anything a print box's sink received while the box was made
    // is shown with the next event.
    if (made.box)
        adopt(name, made);
}

// ===========================================================================
// Commands: boxes

void Runner::cmd_box(const Line &l) {
    const std::string name = new_name(l, 1);
    zhost::Dict saved;
    // An unquoted third word that begins with a brace makes the rest of the line JSON; otherwise
    // the words from there on must be KEY=VALUE pairs.
    if (l.words.size() > 2 && !l.words[2].quoted && l.words[2].text.front() == '{') {
        std::string error;
        const auto parsed = zhost::dict_from_json(l.rest(2), &error);
        if (!parsed)
            throw ScriptError(l.number, "cannot read the saved state " + l.rest(2) + ": " +
                                            (error.empty() ? std::string("malformed JSON") : error));
        saved = *parsed;
    } else {
        for (size_t i = 2; i < l.words.size(); ++i) {
            const Word &w = l.words[i];
            const size_t eq = w.text.find('=');
            // Both sides of the first equals sign need text, so "=3" and "outputs=" are refused.
            // Later equals signs belong to the value.
            if (w.quoted || eq == std::string::npos || eq == 0 || eq + 1 == w.text.size())
                throw ScriptError(l.number, "expected KEY=VALUE, not " + quoted(w.text));
            std::vector<zhost::Value> values;
            // Splits the value at commas: "size=40,20" gives the two values 40 and 20. An empty
            // piece is an error, so "size=40,,20" and "size=40," are both refused.
            for (size_t from = eq + 1;;) {
                const size_t comma = w.text.find(',', from);
                const std::string part = w.text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
                if (part.empty())
                    throw ScriptError(l.number, "empty value in " + quoted(w.text));
                values.push_back(as_value(Word{part}));
                if (comma == std::string::npos)
                    break;
                from = comma + 1;
            }
            saved.set(w.text.substr(0, eq), std::move(values));
        }
    }
    create(name, "box " + name, [&](std::string &) { return zhost::box_new(options_.class_name, saved); });
}

void Runner::cmd_legacy(const Line &l) {
    const std::string name = new_name(l, 1);
    const std::vector<zhost::Value> args = values_from(l, 2);
    create(name, "box " + name + " from legacy " + zhost::to_text(args), [&](std::string &detail) {
        // The dictionary is handed to the host's legacy creation and then printed as JSON, so the
        // script's output shows the state the old arguments led to.
        zhost::Dict d;
        void *b = zhost::box_new_legacy(options_.class_name, args, &d);
        detail = " via " + zhost::dict_to_json(d);
        return b;
    });
}

void Runner::cmd_reopen(const Line &l) {
    const std::string &from = l.words[1].text;
    // Saved states are kept under the name the box had when saved and outlive the box, so a
    // deleted box can be reopened.
    const auto it = saved_.find(from);
    if (it == saved_.end())
        throw ScriptError(l.number, "nothing saved from " + quoted(from) + "; save it first");
    const zhost::Dict saved = it->second;
    // Without a new name the old one is used again, which new_name allows only after the first box
    // has been deleted.
    const std::string name = l.words.size() > 2 ? new_name(l, 2) : new_name(l, 1);
    create(name, "box " + name + " reopened from " + from + "'s saved state",
           [&](std::string &) { return zhost::box_new(options_.class_name, saved); });
}

void Runner::cmd_delete(const Line &l) {
    // A copy, because the erase on the next line destroys the entry while the handles are still
    // needed for freeing.
    Box b = box_at(l, 1);
    boxes_.erase(l.words[1].text);
    // A print box's sink leaves the list before the box is freed, since event() reads the listed
    // sinks after its action. The print_box test keeps an ordinary sink that happens to have the
    // same name.
    sinks_.erase(std::remove_if(sinks_.begin(), sinks_.end(),
                                [&](const SinkState &s) { return s.print_box && s.name == l.words[1].text; }),
                 sinks_.end());
    event(l.words[1].text + ": deleted", nullptr, [&] {
        zhost::view_free(b.view);
        zhost::box_free(b.box);
        return std::string();
    });
}

void Runner::cmd_save(const Line &l) {
    // The ending of the word decides: a patch file name saves the whole patch, anything else must
    // name a box.
    if (is_patch_file(l.words[1].text))
        return save_patch(l);
    Box &b = box_at(l, 1);
    event(l.words[1].text + ": saved", nullptr, [&] {
        const zhost::Dict d = zhost::box_save(b.box);
        // Saving again under the same name replaces the earlier state, and reopen uses the latest.
        saved_[l.words[1].text] = d;
        return " " + zhost::dict_to_json(d);
    });
}

void Runner::cmd_connect(const Line &l) {
    Box &b = box_at(l, 1);
    const std::string &name = l.words[1].text;
    if (l.words[2].text == "all" && !l.words[2].quoted) {
        if (l.words.size() != 3)
            throw ScriptError(l.number, "connect NAME all takes no sink name: the sinks are s0, s1, ...");
        const int64_t n = zhost::outlet_count(b.box);
        // Outlet i goes to the sink named s followed by i, so three outlets use s0, s1 and s2.
        // Sinks of those names that exist already are shared, not replaced.
        for (int64_t i = 0; i < n; ++i)
            zhost::connect(b.box, i, sink_named("s" + std::to_string(i)).sink);
        const std::string last = std::to_string(n - 1);
        printer_.event("cords " + name + " outlets 0.." + last + " -> sinks s0..s" + last);
        return;
    }
    // Five words are a cord between two boxes. The remaining form, a cord to a sink, needs exactly
    // four.
    if (l.words.size() == 5)
        return connect_boxes(l);
    const int64_t outlet = long_at(l, 2, "outlet index");
    if (l.words.size() != 4)
        throw ScriptError(l.number, "missing sink name; usage: connect NAME OUTLET SINK");
    const std::string &sink = l.words[3].text;
    if (boxes_.count(sink))
        throw ScriptError(l.number, quoted(sink) + " is a box; a cord to it names its inlet: connect " + name + " " +
                                        l.words[2].text + " " + sink + " INLET");
    // Checked before sink_named is called, so a line with a bad outlet does not leave an unused
    // sink behind.
    if (outlet < 0 || outlet >= zhost::outlet_count(b.box))
        throw ScriptError(l.number, name + " has no outlet " + std::to_string(outlet));
    if (!zhost::connect(b.box, outlet, sink_named(sink).sink))
        throw ScriptError(l.number, "cannot connect outlet " + std::to_string(outlet) + " of " + name);
    printer_.event("cord " + name + " outlet " + std::to_string(outlet) + " -> sink " + sink);
}

// ===========================================================================
// Commands: messages

void Runner::cmd_bang(const Line &l) {
    Box &b = box_at(l, 1);
    event(l.words[1].text + ": bang", &b, [&] { return taken(zhost::send_bang(b.box, 0)); });
}

void Runner::cmd_int(const Line &l) {
    Box &b = box_at(l, 1);
    const int64_t v = long_at(l, 2, "the int");
    event(l.words[1].text + ": int " + std::to_string(v), &b, [&] { return taken(zhost::send_long(b.box, 0, v)); });
}

void Runner::cmd_float(const Line &l) {
    Box &b = box_at(l, 1);
    const double v = double_at(l, 2, "the float");
    event(l.words[1].text + ": float " + l.words[2].text, &b, [&] { return taken(zhost::send_float(b.box, 0, v)); });
}

void Runner::cmd_send(const Line &l) {
    Box &b = box_at(l, 1);
    const Message m = as_message(words_from(l, 2));
    // Sent with index 1, where bang, int and float use 0. No box is passed as shown, so the
    // printed line carries no position.
    event(l.words[1].text + ": data " + l.rest(2), nullptr,
          [&] { return taken(zhost::send(b.box, 1, m.selector, m.args)); });
}

// ===========================================================================
// Commands: attributes, value, presets, assist

void Runner::cmd_set(const Line &l) {
    Box &b = box_at(l, 1);
    const std::string &attr = l.words[2].text;
    const std::vector<zhost::Value> values = values_from(l, 3);
    // Reading the attribute first separates two cases: an unknown name is a script error, while a
    // value the box refuses is printed as not taken.
    if (!zhost::attr_get(b.box, attr))
        throw ScriptError(l.number, no_attribute(b.cls, attr));
    // The last argument of this call keeps the position quiet unless it changed, except for int
    // and outputs, where it is printed even when it stays the same.
    event(l.words[1].text + ": set " + l.rest(2), &b, [&] {
        const bool ok = zhost::attr_set(b.box, attr, values);
        // The runner keeps its own copy of the rectangle for clicks and pictures, so it has to be
        // read again after a change that was accepted.
        if (ok && attr == "patching_rect")
            place(b);
        return taken(ok);
    }, attr != "int" && attr != "outputs");
}

void Runner::cmd_get(const Line &l) {
    if (l.words.size() == 2)
        return get_all(l);
    Box &b = box_at(l, 1);
    const std::string &attr = l.words[2].text;
    const auto v = zhost::attr_get(b.box, attr);
    if (!v)
        throw ScriptError(l.number, no_attribute(b.cls, attr));
    printer_.event(l.words[1].text + ": " + attr + " is " + zhost::to_text(*v));
}

void Runner::cmd_getvalue(const Line &l) {
    Box &b = box_at(l, 1);
    event(l.words[1].text + ": getvalue", nullptr, [&] {
        const auto v = zhost::value_get(b.box);
        return v ? " -> " + zhost::to_text(*v) : std::string(" (no getvalueof)");
    });
}

void Runner::cmd_setvalue(const Line &l) {
    Box &b = box_at(l, 1);
    const std::vector<zhost::Value> values = values_from(l, 2);
    event(l.words[1].text + ": setvalue " + zhost::to_text(values), &b,
          [&] { return taken(zhost::value_set(b.box, values)); });
}

// Shared by the assist command and expect assist. Words other than inlet and outlet must be
// numbers and go to the host as given, so a script can try other kinds too.
int32_t Runner::assist_kind(const Line &l, size_t i) {
    const std::string &k = l.words.at(i).text;
    if (k == "inlet")
        return 1;
    if (k == "outlet")
        return 2;
    return static_cast<int32_t>(long_at(l, i, "assist kind (inlet, outlet or a number)"));
}

void Runner::cmd_assist(const Line &l) {
    Box &b = box_at(l, 1);
    const int32_t kind = assist_kind(l, 2);
    const int32_t index = static_cast<int32_t>(long_at(l, 3, "the index"));
    event(l.words[1].text + ": assist " + l.rest(2), nullptr, [&] {
        const auto text = zhost::assist(b.box, kind, index);
        return text ? " -> " + quoted(*text) : std::string(" -> (none)");
    });
}

void Runner::cmd_preset(const Line &l) {
    const std::string &what = l.words[1].text;
    const std::string &preset = l.words[2].text;
    if (what == "store") {
        event("preset " + preset + " stored", nullptr, [&] {
            const int64_t index = zhost::preset_store();
            // The host knows presets by index, the script by name. Storing under a name already
            // used points it at the new index.
            presets_[preset] = index;
            std::string s = ":";
            for (const zhost::PresetEntry &e : zhost::preset_contents(index))
                s.append(" ").append(name_of(e.box)).append(" ").append(std::to_string(e.value));
            return s;
        });
    } else if (what == "recall") {
        const auto it = presets_.find(preset);
        if (it == presets_.end())
            throw ScriptError(l.number, "no preset named " + quoted(preset));
        event("preset " + preset + " recalled", nullptr, [&] {
            // The recall has to run before the loop, so that the positions listed are those after
            // it.
            std::string s = taken(zhost::preset_recall(it->second)) + ":";
            for (const auto &[name, b] : boxes_)
                if (const auto p = position(b))
                    s += " " + name + " position " + std::to_string(*p);
            return s;
        });
    } else {
        throw ScriptError(l.number, "preset takes store or recall, not " + quoted(what));
    }
}

// ===========================================================================
// Commands: the mouse and pictures

void Runner::cmd_mouse(const Line &l) {
    Box &b = box_at(l, 1);
    // One function serves the three mouse commands and tells them apart by the command word.
    const std::string &kind = l.words[0].text;
    size_t i = 2;
    t_pt point{0, 0};
    std::string head = l.words[1].text + ": " + kind;
    // Coordinates are recognised by being numbers, which lets mouseleave go without them:
    // "mouseleave a select" uses the point (0, 0).
    if (i < l.words.size() && as_double(l.words[i])) {
        point = {double_at(l, i, "x"), double_at(l, i + 1, "y")};
        head += " (" + number_text(point.x) + ", " + number_text(point.y) + ")";
        i += 2;
    }
    int32_t mods = 0;
    if (i < l.words.size() && l.words[i].text == "select") {
        mods = 2; // the select flag
        head += " select";
        ++i;
    } else if (i < l.words.size() && l.words[i].text == "mods") {
        mods = static_cast<int32_t>(long_at(l, i + 1, "modifier flags"));
        head += " mods " + std::to_string(mods);
        i += 2;
    }
    if (i < l.words.size())
        throw ScriptError(l.number, "unexpected " + quoted(l.words[i].text) + "; usage: " + kind +
                                        " NAME X Y [select | mods N]");
    // Only a press is given a box to follow, so moving and leaving print no position.
    event(head, kind == "mousedown" ? &b : nullptr, [&] {
        if (kind == "mousedown")
            zhost::mouse_down(b.box, b.view, point, mods);
        else if (kind == "mousemove")
            zhost::mouse_move(b.box, b.view, point, mods);
        else
            zhost::mouse_leave(b.box, b.view, point, mods);
        return std::string();
    });
}

void Runner::cmd_render(const Line &l) {
    Box &b = box_at(l, 1);
    const std::string &file = l.words[2].text;
    // Starts from the box's own size; a width and height on the line replace it for this picture
    // only and leave b.rect alone.
    t_rect size{0, 0, b.rect.width, b.rect.height};
    double scale = 4;
    size_t i = 3;
    if (i < l.words.size() && as_double(l.words[i])) {
        size.width = double_at(l, i, "width");
        size.height = double_at(l, i + 1, "height");
        i += 2;
    }
    if (i < l.words.size() && l.words[i].text == "scale") {
        scale = double_at(l, i + 1, "scale");
        i += 2;
    }
    if (i < l.words.size())
        throw ScriptError(l.number, "unexpected " + quoted(l.words[i].text) + "; usage: render NAME FILE.png [W H] [scale S]");
    // Checked before the event begins, so a refused line paints nothing. A scale of exactly 64 is
    // still accepted.
    if (size.width <= 0 || size.height <= 0 || scale <= 0 || scale > 64)
        throw ScriptError(l.number, "render needs a positive size and a scale from above 0 to 64");
    const std::filesystem::path path = options_.out_dir.empty() ? std::filesystem::path(file)
                                                                : std::filesystem::path(options_.out_dir) / file;
    event(l.words[1].text + ": render " + rect_text(size) + " at scale " + number_text(scale), nullptr, [&] {
        // A view made for this picture keeps the requested size out of the box's own view. It is
        // freed before keep_picture, which throws when the file cannot be written.
        t_patcherview *view = zhost::view_new();
        zhost::view_place(view, b.box, size);
        const zhost::Picture picture = zhost::paint(b.box, view, scale);
        zhost::view_free(view);
        return keep_picture(l, picture, path);
    });
}

// Shared by render and picture, and run inside their events so that its text ends the event's
// line. A picture that was not rendered is reported with its reason and the script goes on, while
// a failed write throws.
std::string Runner::keep_picture(const Line &l, const zhost::Picture &picture, const std::filesystem::path &path) {
    if (!picture.rendered)
        return " (not rendered: " + picture.why_not + ")";
    std::error_code ec;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    std::string error;
    if (!zhost::write_png(picture, path.string(), &error))
        throw ScriptError(l.number, "cannot write " + path.generic_string() + ": " + error);
    // Recorded once the file has been written, so the tally lists no picture that failed.
    tally_.pictures.push_back(path.generic_string());
    return " -> " + path.generic_string() + " (" + std::to_string(picture.width) + "x" +
           std::to_string(picture.height) + " pixels)";
}

void Runner::cmd_idle(const Line &) {
    event("idle", nullptr, [&] { return ": " + std::to_string(zhost::idle()) + " paints"; });
}

// ===========================================================================
// Commands: the run itself

void Runner::cmd_trace(const Line &l) {
    const std::string &v = l.words[1].text;
    if (v != "on" && v != "off")
        throw ScriptError(l.number, "trace takes on or off, not " + quoted(v));
    // Changes the printer's switch alone. The host's own trace stays on, because event() counts
    // the modified notices from it.
    printer_.trace = v == "on";
}

// Goes straight to the printer and not through event(), so an expect modified or redraw after an
// echo still refers to the event before it.
void Runner::cmd_echo(const Line &l) { printer_.event(l.rest(1)); }

} // namespace sim
