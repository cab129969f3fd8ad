// runner.cpp: the commands of the patch script language, played against
// the stand-in host through its control API.
#include "runner.h"

#include "patch.h"
#include "saved_state.h"
#include "suggest.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>

namespace sim {

// ===========================================================================
// The command table

constexpr size_t kAny = SIZE_MAX;

// The browser's player (ZELVO_WEB) has the commands its page plays: the box,
// print boxes and cords, the mouse, messages and attributes. Leaving out the
// rest leaves their code out of its program too (patch files, JSON, pictures,
// expectations), which would more than double what the page loads.
#if defined(ZELVO_WEB)
#define NOT_ON_WEB(...)
#else
#define NOT_ON_WEB(...) __VA_ARGS__,
#endif

struct Runner::Command {
    const char *name;
    size_t min_words, max_words; // after the command word
    Runner::Action (Runner::*prepare)(const Line &);
    const char *usage;
};

const std::vector<Runner::Command> &Runner::commands() {
    // The formatter does not know what NOT_ON_WEB leaves.
    // clang-format off
    static const std::vector<Command> table = {
        {"box", 1, kAny, &Runner::cmd_box,
         "box NAME [CLASS] [KEY=VALUE[,VALUE...]]...  |  box NAME [CLASS] {JSON}\n"
         "(CLASS may be left out when the module registers one class)"},
        NOT_ON_WEB({"legacy", 1, kAny, &Runner::cmd_legacy, "legacy NAME [CLASS] ATOM..."})
        NOT_ON_WEB({"reopen", 1, 2, &Runner::cmd_reopen, "reopen NAME [NEWNAME]"})
        NOT_ON_WEB({"delete", 1, 1, &Runner::cmd_delete, "delete NAME"})
#if defined(ZELVO_WEB)
        // Its cords all go into print boxes.
        {"connect", 4, 4, &Runner::connect_boxes, "connect NAME OUTLET BOX INLET"},
#else
        {"connect", 2, 4, &Runner::cmd_connect,
         "connect NAME OUTLET SINK  |  connect NAME all  |  connect NAME OUTLET BOX INLET"},
        {"disconnect", 4, 4, &Runner::cmd_disconnect, "disconnect NAME OUTLET BOX INLET"},
#endif
        NOT_ON_WEB({"message", 1, kAny, &Runner::cmd_message, "message NAME [WORD...]  (a message box)"})
        {"print", 1, 1, &Runner::cmd_print, "print NAME  (a print box)"},
        NOT_ON_WEB({"open", 1, 1, &Runner::cmd_open, "open FILE.zpatch"})
        {"bang", 1, 1, &Runner::cmd_bang, "bang NAME"},
        {"int", 2, 2, &Runner::cmd_int, "int NAME N"},
        NOT_ON_WEB({"float", 2, 2, &Runner::cmd_float, "float NAME F"})
        {"send", 2, kAny, &Runner::cmd_send, "send NAME WORD..."},
        NOT_ON_WEB({"inlet", 3, kAny, &Runner::cmd_inlet,
         "inlet NAME INLET WORD...  (any message; one named after an attribute sets it; int and float need "
         "their number)"})
        {"set", 2, kAny, &Runner::cmd_set, "set NAME ATTRIBUTE [VALUE...]"},
        {"get", 1, 2, &Runner::cmd_get, "get NAME [ATTRIBUTE]"},
        NOT_ON_WEB({"click", 1, 4, &Runner::cmd_click, "click NAME [X Y] [select]"})
        {"mousedown", 3, 5, &Runner::cmd_mouse, "mousedown NAME X Y [select | mods N]"},
        {"mousemove", 3, 5, &Runner::cmd_mouse, "mousemove NAME X Y [select | mods N]"},
        {"mouseleave", 1, 5, &Runner::cmd_mouse, "mouseleave NAME [X Y] [select | mods N]"},
        NOT_ON_WEB({"render", 2, 6, &Runner::cmd_render, "render NAME FILE.png [W H] [scale S]"})
        NOT_ON_WEB({"picture", 1, 3, &Runner::cmd_picture, "picture FILE.png [scale S]  (the whole patch)"})
        NOT_ON_WEB({"preset", 2, 2, &Runner::cmd_preset, "preset store|recall PRESET"})
        NOT_ON_WEB({"getvalue", 1, 1, &Runner::cmd_getvalue, "getvalue NAME"})
        NOT_ON_WEB({"setvalue", 1, kAny, &Runner::cmd_setvalue, "setvalue NAME [ATOM...]"})
        NOT_ON_WEB({"assist", 3, 3, &Runner::cmd_assist, "assist NAME inlet|outlet|KIND INDEX"})
        NOT_ON_WEB({"save", 1, 1, &Runner::cmd_save, "save NAME  |  save FILE.zpatch"})
        NOT_ON_WEB({"idle", 0, 0, &Runner::cmd_idle, "idle"})
        NOT_ON_WEB({"trace", 1, 1, &Runner::cmd_trace, "trace on|off"})
        NOT_ON_WEB({"echo", 0, kAny, &Runner::cmd_echo, "echo [TEXT...]"})
        NOT_ON_WEB({"help", 0, 1, &Runner::cmd_help, "help [COMMAND]"})
        // A usage of several lines gives one form of the command a line.
        NOT_ON_WEB({"expect", 1, kAny, &Runner::cmd_expect,
         "expect NAME ATTRIBUTE VALUE...\n"
         "expect NAME outlets|inlets N\n"
         "expect NAME value ATOM...\n"
         "expect NAME assist inlet|outlet INDEX TEXT|none\n"
         "expect sink SINK WORD...\n"
         "expect quiet [SINK...]\n"
         "expect modified|redraw|violations N\n"
         "expect stopped NAME OUTLET NAME INLET"})
    };
    // clang-format on
    return table;
}

const Runner::Command &Runner::find_command(int line, const Word &w) {
    const auto it =
        std::find_if(commands().begin(), commands().end(), [&](const Command &c) { return w.text == c.name; });
    if (it == commands().end() || w.quoted) {
        std::vector<std::string> names;
        for (const Command &c : commands()) names.push_back(c.name);
        throw ScriptError(line, "unknown command " + cut_quoted(w.text) + did_you_mean(w.text, names));
    }
    return *it;
}

// The text cut at each sep, as std::getline reads it (no piece after a sep
// that ends it), and its words between white space, as >> reads them: without
// a stream, which would bring all of iostreams into the browser's player.
static std::vector<std::string> pieces(std::string_view text, char sep) {
    std::vector<std::string> out;
    for (size_t from = 0; from < text.size();) {
        const size_t at = std::min(text.find(sep, from), text.size());
        out.emplace_back(text.substr(from, at - from));
        from = at + 1;
    }
    return out;
}

static std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> out;
    const auto space = [](char ch) { return std::isspace(static_cast<unsigned char>(ch)) != 0; };
    for (auto it = text.begin(); it != text.end();) {
        it = std::find_if_not(it, text.end(), space);
        const auto end = std::find_if(it, text.end(), space);
        if (it != end) out.emplace_back(it, end);
        it = end;
    }
    return out;
}

// The forms of a command, one a line, as its usage gives them; a line in
// brackets is a note on them.
static std::vector<std::string> usage_forms(const char *usage) { return pieces(usage, '\n'); }

static bool usage_note(const std::string &line) { return line.starts_with("("); }

// The usage on one line, as a message gives it.
static std::string usage_line(const std::vector<std::string> &forms) {
    std::string s;
    for (const std::string &f : forms) s += (s.empty() ? "" : usage_note(f) ? " " : "  |  ") + f;
    return s;
}

std::string Runner::usage_of(const Command &c) { return usage_line(usage_forms(c.usage)); }

// One line per command; the whole usage of one, one form a line.
Runner::Action Runner::cmd_help(const Line &l) {
    if (l.words.size() == 2)
        return [this, forms = usage_forms(find_command(l.number, l.words[1]).usage)] {
            for (size_t i = 0; i < forms.size(); ++i) printer_.event((i == 0 ? "usage: " : "       ") + forms[i]);
        };
    return [this] {
        for (const Command &c : commands()) {
            const std::vector<std::string> forms = usage_forms(c.usage);
            printer_.event(forms.size() == 1 ? forms[0] : forms[0] + "  ...  (help " + c.name + ")");
        }
    };
}

std::string Runner::commands_help() {
    std::string s;
    for (const Command &c : commands())
        for (const std::string &f : usage_forms(c.usage)) s += "  " + f + "\n";
    return s;
}

// A form of a command as its usage writes it, in places: "click NAME
// [contact K] [select]" has click, NAME, contact, K and select, and a place
// may give alternatives ("inlet|outlet|KIND"). Capitals stand for what the
// person gives; small letters are the command's own words.
struct UsageForm {
    std::string text;
    std::vector<std::vector<std::string>> places;
};

static bool own_word(const std::string &w) {
    return !w.empty() && std::all_of(w.begin(), w.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; });
}

static bool offers(const std::vector<std::string> &place, const std::string &w) {
    return std::find(place.begin(), place.end(), w) != place.end();
}

// Every form of the usage: one a line, and "  |  " between forms on a line.
static std::vector<UsageForm> usage_form_places(const char *usage) {
    std::vector<UsageForm> out;
    for (const std::string &line : usage_forms(usage)) {
        if (usage_note(line)) continue;
        for (size_t from = 0; from != std::string::npos;) {
            const size_t bar = line.find("  |  ", from);
            UsageForm f;
            f.text = line.substr(from, bar == std::string::npos ? bar : bar - from);
            from = bar == std::string::npos ? bar : bar + 5;
            for (std::string w : words_of(f.text)) {
                // Brackets and "..." set aside: "[select | mods N]" is select|mods, then N.
                std::erase_if(w, [](char ch) { return ch == '[' || ch == ']' || ch == '(' || ch == ')'; });
                if (w.ends_with("...")) w.resize(w.size() - 3);
                if (w.empty() || w == "|") continue;
                f.places.push_back(pieces(w, '|'));
            }
            out.push_back(std::move(f));
        }
    }
    return out;
}

std::vector<std::string> Runner::complete(const std::string &before, const std::string &typed) const {
    const std::vector<std::string> done = words_of(before); // the words before the one typed
    std::set<std::string> found;
    auto offer = [&](const std::string &word) {
        if (word.starts_with(typed)) found.insert(word);
    };
    if (done.empty()) {
        for (const Command &c : commands()) offer(c.name);
        return {found.begin(), found.end()};
    }
    const auto command =
        std::find_if(commands().begin(), commands().end(), [&](const Command &c) { return done[0] == c.name; });
    if (command == commands().end()) return {};
    const size_t at = done.size(); // the place of the typed word in the line
    const auto box = boxes_.find(done.size() > 1 ? done[1] : std::string());
    for (const UsageForm &f : usage_form_places(command->usage)) {
        if (at >= f.places.size()) continue;
        // The form fits the words typed: each of its own words stands where it is written.
        bool fitting = true;
        for (size_t i = 1; i < at && fitting; ++i)
            fitting = offers(f.places[i], done[i]) ||
                      std::any_of(f.places[i].begin(), f.places[i].end(), [](const auto &w) { return !own_word(w); });
        if (!fitting) continue;
        for (const std::string &w : f.places[at]) {
            if (w == "NAME" || w == "BOX") {
                for (const auto &[name, b] : boxes_) offer(name);
            } else if (w == "SINK") {
                for (const auto &[name, index] : sink_index_) offer(name);
            } else if (w == "COMMAND") {
                for (const Command &c : commands()) offer(c.name);
            } else if (w == "ATTRIBUTE") {
                if (box != boxes_.end())
                    for (const zhost::AttrInfo &a : class_of(box->second).attrs) offer(a.name);
            } else if (w.starts_with("KEY=")) {
                for (const std::string &c : classes_)
                    for (const zhost::AttrInfo &a : host_.find_class(c)->attrs) offer(a.name + "=");
            } else if (own_word(w)) {
                offer(w);
            }
        }
    }
    return {found.begin(), found.end()};
}

// A line whose box name was left out reads its next word as the name:
// "expect outlets 3" would look for a box "outlets" with an attribute "3".
// When the word in the name's place cannot be a name there (a number, a
// word the command's own forms give after NAME, an attribute's name) and
// no box is named so, the fault is the missing name: the message says so
// and gives the forms that fit. Empty when the line does not look so.
std::string Runner::missing_name(const Command &c, const Line &l) const {
#if defined(ZELVO_WEB)
    // The browser's page names its box in every line it plays.
    (void)c;
    (void)l;
    return {};
#else
    if (l.words.size() < 2 || l.words[1].quoted) return {};
    const std::string &word = l.words[1].text;
    if (boxes_.count(word) || planned_.count(word)) return {};
    std::vector<std::string> named, fitting, with_attribute;
    for (const UsageForm &f : usage_form_places(c.usage)) {
        if (f.places.size() < 2) continue;
        if (f.places[1] != std::vector<std::string>{"NAME"}) {
            if (offers(f.places[1], word)) return {}; // "expect sink ...": one of the command's own words
            continue;
        }
        named.push_back(f.text);
        bool own = false, attribute = false;
        for (size_t i = 2; i < f.places.size(); ++i) {
            own = own || (own_word(word) && offers(f.places[i], word));
            attribute = attribute || offers(f.places[i], "ATTRIBUTE");
        }
        if (own) fitting.push_back(f.text);
        if (attribute) with_attribute.push_back(f.text);
    }
    if (named.empty()) return {};
    std::string why;
    if (!fitting.empty()) {
        why = cut_quoted(word) + " names no box";
    } else if (as_double(l.words[1])) {
        why = cut_quoted(word) + " cannot name a box";
        fitting = named;
    } else if (!with_attribute.empty() && attr_of_any_class(word)) {
        why = cut_quoted(word) + " names no box";
        fitting = with_attribute;
    } else {
        return {};
    }
    return "the box name is missing (" + why + "); usage: " + usage_line(fitting);
#endif
}

// What an event shows of the host's status: only that nothing took it (a
// routine that refused or broke a rule still took it; violations are shown
// on their own), and why, when the message did not bring the number that
// the routine's type codes ask for.
static std::string taken(const zhost::Status &s) {
    const bool took = s.ok() || s.code == zhost::Code::violation || s.code == zhost::Code::refused;
    if (took) return "";
    return s.code == zhost::Code::bad_argument ? " (not taken: " + s.reason + ")" : " (not taken)";
}

static std::string rect_text(const t_rect &r) { return number_text(r.width) + "x" + number_text(r.height); }

// A rectangle given as patching_rect's values is held to the rule a patch
// file's is, when it is given: so that no box gets a place that saving it
// would refuse. Throws ScriptError (line 0) naming what breaks it.
static void check_rect(const std::string &what, const std::vector<zhost::Value> &v) {
    if (v.size() != 4) return; // the count is checked with the attribute's type
    double r[4];
    for (size_t i = 0; i < 4; ++i) {
        if (v[i].kind == zhost::Value::Kind::Symbol) return;
        r[i] = v[i].kind == zhost::Value::Kind::Float ? v[i].f : static_cast<double>(v[i].l);
    }
    if (const std::string fault = zhost::rect_fault_text({r[0], r[1], r[2], r[3]}); !fault.empty())
        throw ScriptError(0, what + ": the rectangle " + zhost::to_text(v) + " is refused (" + fault +
                                 "): " + zhost::rect_rule);
}

// ===========================================================================
// Running

// A line's number on every error raised while it is checked or run: the
// word readers raise theirs without one.
template <class F> static auto at_line(const Line &l, F f) -> decltype(f()) {
    try {
        return f();
    } catch (const ScriptError &e) {
        if (e.line != 0) throw;
        throw ScriptError(l.number, e.what());
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &e) {
        throw ScriptError(l.number, e.what());
    }
}

Runner::Runner(zhost::Host &host, Printer &printer, Options options)
    : host_(host), printer_(printer), options_(std::move(options)), classes_(host_.class_names("box")),
      out_(options_.out_dir) {
    if (classes_.empty()) throw ScriptError(0, "the module registered no box class");
    // The trace is how the runner sees the notifications a module sends;
    // the printer decides whether a person sees it too.
    host_.trace_enable(true);
    view_ = host_.view_new();
}

Runner::~Runner() {
    for (auto &[name, b] : boxes_) host_.box_free(b.box);
    host_.view_free(view_);
}

Runner::Action Runner::prepare(const Line &l) {
    return at_line(l, [&] {
        const std::string &name = l.words[0].text;
        const Command *const it = &find_command(l.number, l.words[0]);
        const size_t n = l.words.size() - 1;
        try {
            if (n < it->min_words || n > it->max_words)
                throw ScriptError(l.number, std::string(n < it->min_words ? "too few" : "too many") + " words for " +
                                                name + "; usage: " + usage_of(*it));
            return (this->*(it->prepare))(l);
        } catch (const ScriptError &) {
            if (const std::string missing = missing_name(*it, l); !missing.empty())
                throw ScriptError(l.number, missing);
            throw;
        }
    });
}

void Runner::play(const Line &l) {
    const Action act = prepare(l);
    try {
        at_line(l, act);
    } catch (const ScriptError &e) {
        // A box looked up by the word in the name's place, and not found.
        const std::string missing = missing_name(find_command(l.number, l.words[0]), l);
        if (!missing.empty() && std::string_view(e.what()).starts_with("no box named " + cut_quoted(l.words[1].text)))
            throw ScriptError(l.number, missing);
        throw;
    }
    ++tally_.lines;
    printer_.line_done();
}

namespace {
// The text of a script read ahead, read again as a stream.
struct TextBuf : std::streambuf {
    explicit TextBuf(std::string &text) { setg(text.data(), text.data(), text.data() + text.size()); }
};
} // namespace

void Runner::run(std::streambuf *in) {
    // Read ahead and check, keeping only the text.
    std::string ahead_text, text;
    LineReader ahead(in);
    size_t ahead_lines = 0;
    bool whole = true;
    while (true) {
        if (ahead_text.size() >= kCheckedWholeBytes) {
            whole = false;
            break;
        }
        if (!ahead.next_text(text)) break;
        const Line l = split_line(ahead.number(), text);
        if (!l.words.empty()) {
            prepare(l);
            ++ahead_lines;
        }
        ahead_text.append(text).push_back('\n');
    }
    // Then run. Progress goes to every tenth of a script read whole, and
    // to 100,000, 200,000, 500,000, 1,000,000 ... lines of a longer one.
    const size_t step = whole && ahead_lines >= 200 ? ahead_lines / 10 : 0;
    size_t next_report = 100000;
    auto report = [&] {
        if (step && tally_.lines % step == 0) {
            printer_.progress(tally_.lines, ahead_lines);
        } else if (!whole && tally_.lines == next_report) {
            printer_.progress(tally_.lines, 0);
            const size_t lead = std::to_string(next_report).front() - '0';
            next_report = next_report / lead * (lead == 2 ? 5 : 2);
        }
    };
    TextBuf buf(ahead_text);
    LineReader checked(&buf);
    Line l;
    while (checked.next(l)) {
        play(l);
        report();
    }
    if (whole) return;
    LineReader rest(in, ahead.number() + 1);
    while (rest.next(l)) {
        play(l);
        report();
    }
}

void Runner::event(const std::string &head, Box *shown, const std::function<std::string()> &act, bool quiet_value) {
    const int64_t outlets_before = shown ? host_.outlet_count(shown->box) : 0;
    const std::optional<std::string> value_before = shown ? value_text(*shown) : std::nullopt;
    host_.trace_take();             // calls made before this event are not its own
    host_.notifications_take_all(); // nor notifications
    host_.activity_take();          // nor arrivals and redraws
    const uint64_t redraws_before = host_.counters().redraw_requests;

    std::string text = head + act();

    const std::vector<std::string> calls = host_.trace_take();
    // The host keeps what each box notified: the modified notifications of this event.
    last_modified_ = 0;
    std::map<zhost::Box, size_t> modified; // by box
    for (const auto &[box, notes] : host_.notifications_take_all()) {
        modified[box] = static_cast<size_t>(std::count(notes.begin(), notes.end(), "modified"));
        last_modified_ += modified[box];
    }
    last_redraws_ = static_cast<size_t>(host_.counters().redraw_requests - redraws_before);
    // The boxes that cords brought the event's messages to, each with what
    // became of it; what they notified is theirs, not the event's own box's.
    // A print box shows what it printed below, as a sink does.
    std::vector<std::string> boxes_reached;
    size_t own_modified = last_modified_, own_redraws = last_redraws_;
    for (zhost::BoxActivity &a : host_.activity_take()) {
        if (a.arrivals == 0 || host_.box_sink(a.box)) continue;
        const auto named = names_.find(a.box);
        if (named == names_.end()) continue;
        const size_t m = modified.count(a.box) ? modified[a.box] : 0;
        own_modified -= std::min(own_modified, m);
        own_redraws -= std::min(own_redraws, static_cast<size_t>(a.redraws));
        std::string line = named->second + " inlet " + std::to_string(a.first_inlet) + " <- " + received_text(a.first);
        if (a.arrivals > 1) line += " (and " + counted(a.arrivals - 1, "more message", "more messages") + ")";
        // What it shows of itself, when it changed at all.
        if (m > 0 || a.redraws > 0)
            if (const auto v = value_text(boxes_.at(named->second))) line += " -> value " + *v;
        boxes_reached.push_back(line + notes_text(m, a.redraws));
    }
    // What became of the box: its value (shown when it changed, or always
    // unless quiet_value), and its count of outlets when that changed.
    if (shown && host_.box_live(shown->box)) {
        std::vector<std::string> changed;
        const auto v = value_text(*shown);
        if (v && (!quiet_value || v != value_before)) changed.push_back("value " + *v);
        const int64_t outlets = host_.outlet_count(shown->box);
        if (outlets != outlets_before) changed.push_back(counted(outlets, "outlet"));
        for (size_t i = 0; i < changed.size(); ++i) text += (i == 0 ? " -> " : ", ") + changed[i];
    }
    printer_.event(text + notes_text(own_modified, own_redraws));
    printer_.calls(calls);
    for (const std::string &r : boxes_reached) printer_.reached(r);

    const std::vector<std::string> violations = host_.violations();
    for (size_t i = violations_seen_; i < violations.size(); ++i) printer_.violation(violations[i]);
    violations_seen_ = violations.size();
    report_stops();

    // What reached the sinks that received, in the order the sinks were made.
    std::vector<size_t> reached;
    for (const zhost::Sink s : host_.sinks_received_take())
        if (const auto it = sink_of_id_.find(s.id); it != sink_of_id_.end()) reached.push_back(it->second);
    std::sort(reached.begin(), reached.end());
    for (const size_t i : reached) {
        SinkState &s = sinks_[i];
        const auto &got = host_.sink_received(s.sink);
        for (size_t k = s.shown; k < got.size(); ++k) printer_.arrival(s.name, got[k], s.print_box);
        s.shown = got.size();
    }
    ++tally_.events;
}

// ===========================================================================
// Boxes and sinks by name

Runner::Box &Runner::box_named(const std::string &name) {
    const auto it = boxes_.find(name);
    if (it == boxes_.end()) {
        std::vector<std::string> names;
        for (const auto &[n, b] : boxes_) names.push_back(n);
        throw ScriptError(0, "no box named " + cut_quoted(name) + did_you_mean(name, names));
    }
    return it->second;
}

Runner::SinkState &Runner::sink_made(const std::string &name) {
    const auto [it, made] = sink_index_.try_emplace(name, sinks_.size());
    if (made) sink_add({name, host_.sink_new(name)});
    return sinks_[it->second];
}

void Runner::sink_add(SinkState s) {
    sink_of_id_[s.sink.id] = sinks_.size();
    sinks_.push_back(std::move(s));
}

Runner::SinkState &Runner::sink_named(const std::string &name) {
    const auto it = sink_index_.find(name);
    if (it == sink_index_.end()) throw ScriptError(0, "no sink named " + cut_quoted(name) + " (connect creates sinks)");
    return sinks_[it->second];
}

zhost::Box Runner::box_of(const std::string &name) const {
    const auto it = boxes_.find(name);
    return it == boxes_.end() ? zhost::Box{} : it->second.box;
}

std::vector<std::pair<std::string, zhost::Sink>> Runner::named_sinks() const {
    std::vector<std::pair<std::string, zhost::Sink>> out;
    for (const SinkState &s : sinks_)
        if (!s.print_box) out.emplace_back(s.name, s.sink);
    return out;
}

std::string Runner::name_of(zhost::Box box) const {
    const auto it = names_.find(box);
    return it != names_.end() ? it->second : host_.handle_name(box);
}

// Words that expect lines give a meaning of their own cannot name boxes.
std::string Runner::new_name(const Line &l, size_t i) {
    static const char *const reserved[] = {"sink", "quiet", "modified", "redraw", "violations", "all", "stopped"};
    const Word &w = l.words.at(i);
    if (w.text.empty() || as_double(w) || is_patch_file(w.text) ||
        std::find(std::begin(reserved), std::end(reserved), w.text) != std::end(reserved))
        throw ScriptError(l.number, cut_quoted(w.text) + " cannot name a box");
    return w.text;
}

// A name is a box's or a sink's: expect sink and connect find either by it.
void Runner::not_taken(const std::string &name) const {
    if (boxes_.count(name)) throw ScriptError(0, "a box named " + cut_quoted(name) + " exists already");
    if (sink_index_.count(name))
        throw ScriptError(0, "a sink named " + cut_quoted(name) + " exists already: a box cannot take its name");
}

std::vector<const zhost::ClassInfo *> Runner::box_classes() const {
    std::vector<const zhost::ClassInfo *> all;
    for (const std::string &c : classes_) all.push_back(host_.find_class(c));
    for (const char *host_box : {"message", "print"}) all.push_back(host_.find_class(host_box));
    return all;
}

bool Runner::attr_of_any_class(const std::string &name) const {
    for (const zhost::ClassInfo *c : box_classes())
        if (find_attr(*c, name)) return true;
    return false;
}

const zhost::AttrInfo &Runner::attr_named(const std::string &box, const std::string &name) const {
    const std::vector<const zhost::ClassInfo *> all = box_classes();
    for (const zhost::ClassInfo *c : all)
        if (const zhost::AttrInfo *a = find_attr(*c, name)) return *a;
    if (const auto it = boxes_.find(box); it != boxes_.end())
        throw ScriptError(0, no_attribute(class_of(it->second), name));
    if (const auto p = planned_.find(box); p != planned_.end())
        throw ScriptError(0, no_attribute(*host_.find_class(p->second), name));
    // A box the script does not make itself, as one from a patch file.
    std::vector<std::string> names;
    for (const zhost::ClassInfo *c : all)
        for (const zhost::AttrInfo &a : c->attrs) names.push_back(a.name);
    throw ScriptError(0, "no box class has an attribute " + cut_quoted(name) + did_you_mean(name, names));
}

std::string Runner::no_attribute(const zhost::ClassInfo &c, const std::string &attr) {
    std::vector<std::string> names;
    for (const zhost::AttrInfo &a : c.attrs) names.push_back(a.name);
    return c.name + " has no attribute " + cut_quoted(attr) + did_you_mean(attr, names);
}

const zhost::ClassInfo &Runner::class_of(const Box &b) const { return *host_.find_class(b.cls); }

bool Runner::is_module_class(const std::string &name) const {
    return std::find(classes_.begin(), classes_.end(), name) != classes_.end();
}

static std::string classes_text(const std::vector<std::string> &classes) {
    std::string s;
    for (size_t i = 0; i < classes.size(); ++i)
        s += (i == 0 ? "" : i + 1 == classes.size() ? " and " : ", ") + cut_quoted(classes[i]);
    return s;
}

const zhost::ClassInfo &Runner::module_class(const std::string &command) const {
    if (classes_.size() != 1)
        throw ScriptError(0, command + " NAME needs the class: the module registers " + classes_text(classes_) + " (" +
                                 command + " NAME CLASS ...)");
    return *host_.find_class(classes_.front());
}

const zhost::ClassInfo &Runner::class_named(const Word &w) const {
    if (const zhost::ClassInfo *c = host_.find_class(w.text);
        c && (is_module_class(w.text) || w.text == "message" || w.text == "print"))
        return *c;
    std::vector<std::string> names = classes_;
    names.insert(names.end(), {"message", "print"});
    throw ScriptError(0, "no box class " + cut_quoted(w.text) + did_you_mean(w.text, names) +
                             " (the module registers " + classes_text(classes_) + ")");
}

std::optional<std::string> Runner::value_text(const Box &b) {
    const zhost::ClassInfo &c = class_of(b);
    if (std::none_of(c.methods.begin(), c.methods.end(),
                     [](const zhost::MethodInfo &m) { return m.name == "getvalueof"; }))
        return std::nullopt;
    // Reading it is the runner's own business: the calls it costs are kept
    // out of the trace the events show.
    const bool tracing = host_.trace_enabled();
    host_.trace_enable(false);
    const auto v = host_.value_get(b.box);
    host_.trace_enable(tracing);
    if (!v) return std::nullopt;
    return zhost::to_text(*v);
}

// The box sits in its view where its patching_rect says.
void Runner::place(Box &b) {
    if (const auto r = rect_of(host_, b.box)) b.rect = *r;
    host_.view_place(view_, b.box, b.rect);
}

void Runner::create(const std::string &name, const std::string &head,
                    const std::function<zhost::Box(std::string &)> &make, const std::string &cls) {
    not_taken(name);
    Box made;
    made.cls = cls;
    event(head, nullptr, [&] {
        std::string detail;
        made.box = make(detail);
        if (!made.box) return detail + ": not created (the creation routine gave null)";
        // Legacy arguments, or a class's own creation routine, may give a
        // rectangle that no patch could hold: the box goes again.
        if (const auto v = host_.attr_get(made.box, "patching_rect")) {
            try {
                check_rect(head, *v);
            } catch (const ScriptError &) {
                host_.box_free(std::exchange(made.box, zhost::Box{}));
                throw;
            }
        }
        place(made);
        const auto v = value_text(made);
        return detail + ": " + counted(host_.outlet_count(made.box), "outlet") + (v ? ", value " + *v : std::string()) +
               ", " + rect_text(made.rect);
    });
    if (made.box) adopt(name, std::move(made));
}

void Runner::forget(const std::string &name) {
    const auto it = boxes_.find(name);
    names_.erase(it->second.box);
    made_.erase(std::find_if(made_.begin(), made_.end(), [&](const NamedBox &b) { return b.box == it->second.box; }));
    boxes_.erase(it);
    // A print box's sink goes with its name (its record stays, unreachable).
    if (const auto s = sink_index_.find(name); s != sink_index_.end() && sinks_[s->second].print_box)
        sink_index_.erase(s);
}

// ===========================================================================
// Commands: boxes

// box NAME [CLASS] [KEY=V...] | box NAME [CLASS] {JSON}: a word after the
// name that is no KEY=V and no JSON names the class.
Runner::Action Runner::cmd_box(const Line &l) {
    const std::string name = new_name(l, 1);
    size_t i = 2;
    const bool class_given = i < l.words.size() && l.words[i].text.find('=') == std::string::npos &&
                             (l.words[i].quoted || (l.words[i].text.front() != '{' && l.words[i].text.front() != '['));
    const zhost::ClassInfo &c = class_given ? class_named(l.words[i++]) : module_class("box");
    planned_[name] = c.name;
    const bool json =
        i < l.words.size() && !l.words[i].quoted && (l.words[i].text.front() == '{' || l.words[i].text.front() == '[');
#if defined(ZELVO_WEB)
    // Nor does it read JSON: the page makes its box with KEY=VALUE words.
    if (json) throw ScriptError(l.number, "this build of zelvo-sim takes a box's state as KEY=VALUE words only");
    zhost::Dict saved = saved_state_from_words(words_from(l, i));
#else
    zhost::Dict saved = json ? saved_state_from_json(l.rest(i)) : saved_state_from_words(words_from(l, i));
#endif
    check_saved_state(c, saved);
    for (const auto &[key, values] : saved.entries)
        if (key == "patching_rect") check_rect("box " + name, values);
    const std::string head = "box " + name + (class_given ? " " + c.name : std::string());
    return [this, name, head, cls = c.name, saved = std::move(saved)] {
        create(
            name, head, [&](std::string &) { return host_.box_new(cls, saved).value; }, cls);
    };
}

// legacy NAME [CLASS] ATOM...: a first atom that is a symbol naming one of
// the module's classes is the class.
Runner::Action Runner::cmd_legacy(const Line &l) {
    const std::string name = new_name(l, 1);
    size_t i = 2;
    const bool class_given = i < l.words.size() && as_value(l.words[i]).kind == zhost::Value::Kind::Symbol &&
                             is_module_class(l.words[i].text);
    const std::string cls = class_given ? l.words[i++].text : module_class("legacy").name;
    planned_[name] = cls;
    std::vector<zhost::Value> args = values_from(l, i);
    return [this, name, cls, class_given, args = std::move(args)] {
        // The state the class's stdargs makes of the arguments is checked as
        // a saved state written in the script would be, before a box is made.
        const zhost::Result<zhost::Dict> d =
            host_.call_stdargs(cls, args, static_cast<int32_t>(std::min<size_t>(args.size(), INT32_MAX)), false);
        if (d)
            if (const std::string fault = attribute_values_fault(*host_.find_class(cls), d.value); !fault.empty())
                throw ScriptError(0, "legacy: " + fault + " (as " + cls + "'s stdargs reads the arguments, into " +
                                         zhost::dict_to_json(d.value) + ")");
        const std::string head =
            "box " + name + (class_given ? " " + cls : std::string()) + " from legacy " + zhost::to_text(args);
        // A rectangle no patch could hold, which the host would not take.
        if (const std::vector<zhost::Value> *rect = d.value.get("patching_rect")) check_rect(head, *rect);
        create(
            name, head,
            [&](std::string &detail) {
                detail = " via " + zhost::dict_to_json(d.value);
                return d ? host_.box_new(cls, d.value).value : zhost::Box{};
            },
            cls);
    };
}

Runner::Action Runner::cmd_reopen(const Line &l) {
    const std::string from = l.words[1].text;
    const std::string name = l.words.size() > 2 ? new_name(l, 2) : new_name(l, 1);
    const auto from_class = planned_.find(from);
    if (from_class != planned_.end()) planned_[name] = from_class->second;
    return [this, from, name] {
        const auto it = saved_.find(from);
        if (it == saved_.end()) throw ScriptError(0, "nothing saved from " + cut_quoted(from) + "; save it first");
        const Saved saved = it->second;
        create(
            name, "box " + name + " reopened from " + from + "'s saved state",
            [&](std::string &) { return host_.box_new(saved.cls, saved.state).value; }, saved.cls);
    };
}

Runner::Action Runner::cmd_delete(const Line &l) {
    return [this, name = l.words[1].text] {
        const Box b = box_named(name);
        forget(name);
        event(name + ": deleted", nullptr, [&] {
            host_.box_free(b.box);
            return std::string();
        });
    };
}

Runner::Action Runner::cmd_save(const Line &l) {
    if (is_patch_file(l.words[1].text)) return save_patch(l);
    return [this, name = l.words[1].text] {
        Box &b = box_named(name);
        event(name + ": saved", nullptr, [&] {
            const zhost::Dict d = host_.box_save(b.box).value;
            saved_[name] = {d, b.cls};
            return " " + zhost::dict_to_json(d);
        });
    };
}

// Cords are made once, as patching hosts do; the whole of "connect NAME
// all" is refused before any of its cords is made.
static std::string cord_exists(const std::string &box, int64_t outlet, const std::string &sink) {
    return "a cord from " + box + " outlet " + std::to_string(outlet) + " to sink " + sink + " exists already";
}

Runner::Action Runner::cmd_connect(const Line &l) {
    const std::string name = l.words[1].text;
    if (l.words[2].text == "all" && !l.words[2].quoted) {
        if (l.words.size() != 3)
            throw ScriptError(l.number, "connect NAME all takes no sink name: the sinks are s0, s1, ...");
        return [this, name] {
            Box &b = box_named(name);
            const int64_t n = host_.outlet_count(b.box);
            for (int64_t i = 0; i < n; ++i) {
                const auto s = sink_index_.find("s" + std::to_string(i));
                if (s != sink_index_.end() && b.cords.count({i, s->second}))
                    throw ScriptError(0, cord_exists(name, i, "s" + std::to_string(i)));
            }
            for (int64_t i = 0; i < n; ++i) {
                const std::string sink = "s" + std::to_string(i);
                const zhost::Status made = host_.connect(b.box, i, sink_made(sink).sink);
                if (!made)
                    throw ScriptError(0, "cannot connect outlet " + std::to_string(i) + " of " + name + ": " +
                                             made.reason);
                b.cords.insert({i, sink_index_.at(sink)});
            }
            const std::string last = std::to_string(n - 1);
            if (n == 0) printer_.event("no cords: " + name + " has no outlets");
            else if (n == 1) printer_.event("cord " + name + " outlet 0 -> sink s0");
            else printer_.event("cords " + name + " outlets 0.." + last + " -> sinks s0..s" + last);
        };
    }
    if (l.words.size() == 5) return connect_boxes(l);
    const int64_t outlet = long_at(l, 2, "the outlet index");
    if (outlet < 0) throw ScriptError(l.number, "the outlet index must be 0 or more, not " + std::to_string(outlet));
    if (l.words.size() != 4) throw ScriptError(l.number, "missing sink name; usage: connect NAME OUTLET SINK");
    const std::string sink = l.words[3].text;
    if (sink.empty()) throw ScriptError(l.number, "a sink needs a name");
    return [this, name, outlet, sink, text = l.words[2].text] {
        Box &b = box_named(name);
        if (boxes_.count(sink))
            throw ScriptError(0, cut_quoted(sink) + " is a box; a cord to it names its inlet: connect " + name + " " +
                                     text + " " + sink + " INLET");
        if (outlet >= host_.outlet_count(b.box))
            throw ScriptError(0, name + " has no outlet " + std::to_string(outlet));
        const SinkState &s = sink_made(sink);
        const size_t index = sink_index_.at(sink);
        if (b.cords.count({outlet, index})) throw ScriptError(0, cord_exists(name, outlet, sink));
        const zhost::Status made = host_.connect(b.box, outlet, s.sink);
        if (!made)
            throw ScriptError(0,
                              "cannot connect outlet " + std::to_string(outlet) + " of " + name + ": " + made.reason);
        b.cords.insert({outlet, index});
        printer_.event("cord " + name + " outlet " + std::to_string(outlet) + " -> sink " + sink);
    };
}

// ===========================================================================
// Commands: messages

Runner::Action Runner::cmd_bang(const Line &l) {
    return [this, name = l.words[1].text] {
        Box &b = box_named(name);
        event(name + ": bang", &b, [&] { return taken(host_.send_bang(b.box, 0)); });
    };
}

Runner::Action Runner::cmd_int(const Line &l) {
    const int64_t v = long_at(l, 2, "the int");
    return [this, name = l.words[1].text, v] {
        Box &b = box_named(name);
        event(name + ": int " + std::to_string(v), &b, [&] { return taken(host_.send_long(b.box, 0, v)); });
    };
}

Runner::Action Runner::cmd_float(const Line &l) {
    const double v = double_at(l, 2, "the float");
    return [this, name = l.words[1].text, text = l.words[2].text, v] {
        Box &b = box_named(name);
        event(name + ": float " + text, &b, [&] { return taken(host_.send_float(b.box, 0, v)); });
    };
}

Runner::Action Runner::cmd_send(const Line &l) {
    Message m = as_message(words_from(l, 2));
    return [this, name = l.words[1].text, text = l.rest(2), m = std::move(m)] {
        Box &b = box_named(name);
        event(name + ": data " + text, nullptr, [&] { return taken(host_.send(b.box, 1, m.selector, m.args)); });
    };
}

// Any message to any inlet, as a cord from a message box would bring it; the
// position is shown only when the message moved it.
Runner::Action Runner::cmd_inlet(const Line &l) {
    const int64_t inlet = long_at(l, 2, "the inlet index");
    if (inlet < 0) throw ScriptError(l.number, "the inlet index must be 0 or more, not " + std::to_string(inlet));
    Message m = as_message(words_from(l, 3));
    return [this, name = l.words[1].text, inlet, text = l.rest(2), m = std::move(m)] {
        Box &b = box_named(name);
        const int64_t inlets = host_.inlet_count(b.box);
        if (inlet >= inlets)
            throw ScriptError(0, name + " has no inlet " + std::to_string(inlet) + " (it has " +
                                     std::to_string(inlets) + ")");
        if (!attribute_message(b, inlet, m.selector)) {
            event(
                name + ": inlet " + text, &b, [&] { return taken(host_.send(b.box, inlet, m.selector, m.args)); },
                true);
            return;
        }
        // An attribute message: held to the rules of set, and reported as set
        // reports what became of the value.
        if (m.selector == "patching_rect") check_rect("inlet", m.args);
        const auto before = host_.attr_get(b.box, m.selector);
        event(
            name + ": inlet " + text, &b,
            [&] {
                const std::string not_taken = taken(host_.send(b.box, inlet, m.selector, m.args));
                if (!not_taken.empty()) return not_taken;
                if (m.selector == "patching_rect") place(b);
                const auto after = host_.attr_get(b.box, m.selector);
                if (!after) return std::string(" (refused)");
                return value_outcome(m.selector, m.args, before, *after);
            },
            true);
    };
}

// Whether the host takes the message as an attribute message: at a module
// box's inlet 0, not aimed elsewhere, named after an attribute that no
// method of the class shares a name with.
bool Runner::attribute_message(const Box &b, int64_t inlet, const std::string &selector) const {
    const zhost::ClassInfo &c = class_of(b);
    if (inlet != 0 || !(c.flags & ZELVO_CLASS_FLAG_MODULE) || host_.inlet_target(b.box, 0)) return false;
    for (const zhost::MethodInfo &m : c.methods)
        if (m.name == selector) return false;
    return find_attr(c, selector) != nullptr;
}

// What became of values given to an attribute: nothing to say when it holds
// them as given.
std::string Runner::value_outcome(const std::string &attr, const std::vector<zhost::Value> &given,
                                  const zhost::Result<std::vector<zhost::Value>> &before,
                                  const std::vector<zhost::Value> &after) {
    if (given.empty()) return " (no value: " + attr + " stays " + values_text(after) + ")";
    if (same_values(after, given)) return {};
    if (before && *before == after) return " (refused: " + attr + " stays " + values_text(after) + ")";
    return " (" + attr + " became " + values_text(after) + ")";
}

// ===========================================================================
// Commands: attributes, value, presets, assist

Runner::Action Runner::cmd_set(const Line &l) {
    const std::string attr = l.words[2].text;
    std::vector<zhost::Value> values = values_from(l, 3);
    // With no value the setter is called with none, as an inspector may.
    const zhost::AttrInfo &a = attr_named(l.words[1].text, attr);
    const std::string fault = values.empty() ? std::string() : attr_values_fault(a, values);
    if (!fault.empty()) throw ScriptError(l.number, "set: " + fault);
    if (attr == "patching_rect") check_rect("set", values);
    return [this, name = l.words[1].text, attr, text = l.rest(2), values = std::move(values)] {
        Box &b = box_named(name);
        if (!find_attr(class_of(b), attr)) throw ScriptError(0, no_attribute(class_of(b), attr));
        const auto before = host_.attr_get(b.box, attr);
        event(
            name + ": set " + text, &b,
            [&] {
                const zhost::Status set = host_.attr_set(b.box, attr, values);
                if (set && attr == "patching_rect") place(b);
                const auto after = host_.attr_get(b.box, attr);
                if (!set || !after) return std::string(" (refused)");
                return value_outcome(attr, values, before, *after);
            },
            true);
    };
}

Runner::Action Runner::cmd_get(const Line &l) {
    if (l.words.size() == 2) return get_all(l);
    const std::string attr = l.words[2].text;
    attr_named(l.words[1].text, attr);
    return [this, name = l.words[1].text, attr] {
        Box &b = box_named(name);
        if (!find_attr(class_of(b), attr)) throw ScriptError(0, no_attribute(class_of(b), attr));
        const auto v = host_.attr_get(b.box, attr);
        printer_.event(name + ": " + attr + " is " + values_text(v));
    };
}

Runner::Action Runner::cmd_getvalue(const Line &l) {
    return [this, name = l.words[1].text] {
        Box &b = box_named(name);
        event(name + ": getvalue", nullptr, [&] {
            const auto v = host_.value_get(b.box);
            return v ? " -> " + values_text(*v) : std::string(" (no getvalueof)");
        });
    };
}

Runner::Action Runner::cmd_setvalue(const Line &l) {
    std::vector<zhost::Value> values = values_from(l, 2);
    return [this, name = l.words[1].text, values = std::move(values)] {
        Box &b = box_named(name);
        event(name + ": setvalue" + (values.empty() ? std::string() : " " + zhost::to_text(values)), &b,
              [&] { return taken(host_.value_set(b.box, values)); });
    };
}

int32_t Runner::assist_kind(const Line &l, size_t i) {
    const std::string &k = l.words.at(i).text;
    if (k == "inlet") return 1;
    if (k == "outlet") return 2;
    return int32_at(l, i, "the assist kind (inlet, outlet or a number)");
}

Runner::Action Runner::cmd_assist(const Line &l) {
    const int32_t kind = assist_kind(l, 2);
    const int32_t index = int32_at(l, 3, "the index");
    return [this, name = l.words[1].text, text = l.rest(2), kind, index] {
        Box &b = box_named(name);
        event(name + ": assist " + text, nullptr, [&] {
            const auto got = host_.assist(b.box, kind, index).value;
            std::string text = got ? " -> " + cut_quoted(*got) : std::string(" -> (none)");
            // The box answers for any index; a person should know it has no such one.
            if (kind == 1 || kind == 2) {
                const int64_t count = kind == 1 ? host_.inlet_count(b.box) : host_.outlet_count(b.box);
                if (index < 0 || index >= count)
                    text += " (" + name + " has " + counted(count, kind == 1 ? "inlet" : "outlet") + ")";
            }
            return text;
        });
    };
}

Runner::Action Runner::cmd_preset(const Line &l) {
    const std::string what = l.words[1].text;
    const std::string preset = l.words[2].text;
    if (what == "store") {
        return [this, preset] {
            event("preset " + preset + " stored", nullptr, [&] {
                const int64_t index = host_.preset_store()->index;
                presets_[preset] = index;
                std::string s = ":";
                for (const zhost::PresetEntry &e : host_.preset_contents(index))
                    s.append(" ").append(name_of(e.box)).append(" ").append(std::to_string(e.value));
                return s;
            });
        };
    }
    if (what == "recall") {
        return [this, preset] {
            const auto it = presets_.find(preset);
            if (it == presets_.end()) throw ScriptError(0, "no preset named " + cut_quoted(preset));
            event("preset " + preset + " recalled", nullptr, [&] {
                std::string s = taken(host_.preset_recall(it->second)) + ":";
                for (auto &[name, b] : boxes_)
                    if (const auto v = value_text(b)) s.append(" ").append(name).append(" value ").append(*v);
                return s;
            });
        };
    }
    throw ScriptError(l.number, "preset takes store or recall, not " + cut_quoted(what));
}

// ===========================================================================
// Commands: the mouse and pictures

Runner::Action Runner::cmd_mouse(const Line &l) {
    const std::string kind = l.words[0].text;
    size_t i = 2;
    t_pt point{0, 0};
    std::string head = l.words[1].text + ": " + kind;
    if (i < l.words.size() && as_double(l.words[i])) {
        point = {double_at(l, i, "x"), double_at(l, i + 1, "y")};
        head += " (" + number_text(point.x) + ", " + number_text(point.y) + ")";
        i += 2;
    }
    int32_t mods = 0;
    if (i < l.words.size() && l.words[i].text == "select") {
        mods = zhost::select_flag;
        head += " select";
        ++i;
    } else if (i < l.words.size() && l.words[i].text == "mods") {
        mods = int32_at(l, i + 1, "the modifier flags");
        head += " mods " + std::to_string(mods);
        i += 2;
    }
    if (i < l.words.size())
        throw ScriptError(l.number, "unexpected " + cut_quoted(l.words[i].text) + "; usage: " + kind +
                                        " NAME X Y [select | mods N]");
    return [this, name = l.words[1].text, kind, head, point, mods] {
        Box &b = box_named(name);
        event(head, kind == "mousedown" ? &b : nullptr, [&] {
            if (kind == "mousedown") host_.mouse_down(b.box, view_, point, mods);
            else if (kind == "mousemove") host_.mouse_move(b.box, view_, point, mods);
            else host_.mouse_leave(b.box, view_, point, mods);
            return std::string();
        });
    };
}

// One rule for every picture, a render of one box or the picture of the
// whole patch: the host's limits of a render, and areas of a width and a
// height above 0; zelvo-sim asks for nothing the host would not draw.
double Runner::picture_scale(const Line &l, size_t i) {
    const double scale = double_at(l, i, "the scale");
    if (!(scale >= zhost::min_render_scale && scale <= zhost::max_render_scale))
        throw ScriptError(l.number, "the scale must lie from 1/" + number_text(1 / zhost::min_render_scale) + " to " +
                                        number_text(zhost::max_render_scale) + " pixels per unit, not " +
                                        number_text(scale));
    return scale;
}

void Runner::check_picture_size(const t_rect &size, double scale) {
    if (!(size.width > 0 && size.height > 0))
        throw ScriptError(0, "a render of " + rect_text(size) +
                                 " draws nothing: a picture needs a width and a height above 0");
    const double w = std::ceil(size.width * scale), h = std::ceil(size.height * scale);
    if (w > zhost::max_render_pixels || h > zhost::max_render_pixels)
        throw ScriptError(0, "a render of " + rect_text(size) + " at scale " + number_text(scale) + " would be " +
                                 number_text(w) + "x" + number_text(h) + " pixels; the most is " +
                                 std::to_string(zhost::max_render_pixels) + " a side");
}

Runner::Action Runner::cmd_render(const Line &l) {
    const std::string file = l.words[2].text;
    std::optional<t_rect> size;
    double scale = 4;
    size_t i = 3;
    if (i < l.words.size() && as_double(l.words[i])) {
        size = t_rect{0, 0, double_at(l, i, "the width"), double_at(l, i + 1, "the height")};
        i += 2;
    }
    if (i < l.words.size() && l.words[i].text == "scale") {
        scale = picture_scale(l, i + 1);
        i += 2;
    }
    if (i < l.words.size())
        throw ScriptError(l.number, "unexpected " + cut_quoted(l.words[i].text) +
                                        "; usage: render NAME FILE.png [W H] [scale S]");
    if (size) check_picture_size(*size, scale);
    const std::string fault = picture_name_fault(file);
    if (!fault.empty()) throw ScriptError(l.number, fault);
    if (!zhost::can_render())
        throw ScriptError(l.number, "cannot render: this build of the host draws no pictures (it has no Cairo)");
    return [this, name = l.words[1].text, file, size, scale] {
        Box &b = box_named(name);
        const t_rect area = size ? *size : t_rect{0, 0, b.rect.width, b.rect.height};
        check_picture_size(area, scale);
        const std::string path = out_.path_of(file);
        event(name + ": render " + rect_text(area) + " at scale " + number_text(scale), nullptr, [&] {
            t_patcherview *view = host_.view_new();
            host_.view_place(view, b.box, area);
            const zhost::Picture picture = host_.paint(b.box, view, scale).value;
            host_.view_free(view);
            if (!picture.rendered) throw ScriptError(0, "render drew no picture: " + picture.why_not);
            out_.write(file, png_bytes(picture));
            tally_.pictures.push_back(path);
            return " -> " + path + " (" + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                   " pixels)";
        });
    };
}

Runner::Action Runner::cmd_idle(const Line &) {
    return [this] { event("idle", nullptr, [&] { return ": " + counted(host_.idle(), "paint"); }); };
}

// ===========================================================================
// Commands: the run itself

Runner::Action Runner::cmd_trace(const Line &l) {
    const std::string v = l.words[1].text;
    if (v != "on" && v != "off") throw ScriptError(l.number, "trace takes on or off, not " + cut_quoted(v));
    return [this, on = v == "on"] { printer_.trace = on; };
}

Runner::Action Runner::cmd_echo(const Line &l) {
    return [this, text = l.rest(1)] { printer_.event(text); };
}

} // namespace sim
