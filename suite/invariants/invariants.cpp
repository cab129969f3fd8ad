// invariants.cpp: the model of a dorvex2 box, its operations and
// invariants. See invariants.h.

#include "invariants.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace zcheck {

using zhost::Value;

// ===========================================================================
// Values as the module must see them

int64_t long_of(const Value &v) {
    // Floats go through the same limits an integer has: NaN counts as 0, values beyond the range
    // stop at its ends, and the rest drop their fraction (2.7 gives 2, -2.7 gives -2). The range
    // is tested before the cast because casting a double that does not fit is undefined. Any other
    // kind of value counts as 0.
    switch (v.kind) {
    case Value::Kind::Long: return v.l;
    case Value::Kind::Float:
        if (std::isnan(v.f)) return 0;
        // The bound is 2^63, one more than INT64_MAX, which has no exact double; testing with >=
        // therefore turns away exactly the values the cast could not hold.
        if (v.f >= 9223372036854775808.0) return INT64_MAX;
        if (v.f <= -9223372036854775808.0) return INT64_MIN;
        return static_cast<int64_t>(v.f);
    default: return 0;
    }
}

// Saturates, where the integer path keeps the low 32 bits: 4294967297.0 gives INT32_MAX here, but
// the same number as a long, cast to int32_t, gives 1. The model needs both rules, this one for
// floats sent to the first inlet.
int32_t int32_of(double f) {
    if (std::isnan(f)) return 0;
    if (f >= 2147483647.0) return INT32_MAX;
    if (f <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(f);
}

// Needs n of at least 1: with n 0 the result would be -1. With n 4, index -3 gives 0 and index 9
// gives 3.
int64_t clamp_index(int32_t index, int64_t n) {
    int64_t i = index < 0 ? 0 : index;
    return i >= n ? n - 1 : i;
}

// The same limits check_box demands of the attribute: 0 gives 2, 70 gives 64.
int64_t clamp_outputs(int64_t v) { return v < 2 ? 2 : v > 64 ? 64 : v; }

// No value means the box must give no text at all. An outlet's index is not held against the
// outlet count, so kind 2 with index -1 expects "Outlet -1".
std::optional<std::string> expected_assist(int32_t kind, int32_t index) {
    if (kind == 1 && index == 0) return "(bang/int) Control Inlet";
    if (kind == 1 && index == 1) return "Data inlet";
    if (kind == 2) return "Outlet " + std::to_string(index);
    return std::nullopt;
}

// ===========================================================================
// Checks on one box

std::optional<int64_t> attr_long(zhost::Box box, const char *name) {
    // Strict about form: a missing attribute, a list of any length but one, or a single value that
    // is not a Long gives nothing, which callers can tell from a real number.
    auto v = host().attr_get(box, name);
    if (!v || v->size() != 1 || (*v)[0].kind != Value::Kind::Long) return std::nullopt;
    return (*v)[0].l;
}

// Checks run from the plainest to those that build on them, and return early once a later one
// would lack its footing. With sinks given, sink i must already be connected to outlet i; without
// them the probe is left out.
std::vector<std::string> check_box(zhost::Box box, const std::vector<zhost::Sink> *sinks, Probe probe, Seen *seen) {
    std::vector<std::string> p;
    // Names are made only for a message: checks pass far more often than not.
    auto name = [box] { return host().handle_name(box); };
    if (!host().box_live(box)) return {name() + " is not live"};
    if (host().in_dynlet_bracket(box)) p.push_back(name() + ": left inside a dynlet_begin/dynlet_end bracket");

    const auto outputs = attr_long(box, "outputs");
    const auto position = attr_long(box, "int");
    // Filled before the returns below, so the caller has figures even when an attribute cannot be
    // read; -1 marks that one and can match no valid model.
    if (seen) *seen = Seen{outputs.value_or(-1), position.value_or(-1)};
    const int64_t outlets = host().outlet_count(box);
    if (!outputs) return {name() + ": outputs is not one integer"};
    if (!position) return {name() + ": int is not one integer"};
    const int64_t n = *outputs, k = *position;
    if (n < 2 || n > 64) p.push_back(name() + ": outputs " + std::to_string(n) + " outside 2..64");
    if (outlets != n)
        p.push_back(name() + ": host sees " + std::to_string(outlets) + " outlets, outputs is " + std::to_string(n));
    const int64_t inlets = host().inlet_count(box);
    if (inlets != 2) p.push_back(name() + ": " + std::to_string(inlets) + " inlets, not 2");
    // A position out of range ends the check here, because k is the index into the outlets and the
    // sinks below.
    if (k < 0 || k >= n) {
        p.push_back(name() + ": int " + std::to_string(k) + " outside 0.." + std::to_string(n - 1));
        return p;
    }
    // Both handles are compared, and a missing outlet fails by itself: two nulls would otherwise
    // count as equal.
    t_outlet *selected = host().outlet_at(box, k);
    t_outlet *aimed = host().inlet_target(box, 1);
    if (!selected || aimed != selected)
        p.push_back(name() + ": data inlet aimed at " + (aimed ? host().handle_name(aimed) : "nothing") + ", outlet " +
                    std::to_string(k) + " is " + (selected ? host().handle_name(selected) : "missing"));

    // A rig keeps its sinks when its box shrinks, so there may be more sinks than outlets. There
    // must not be fewer, and the host's count must agree with the attribute before an outlet is
    // matched to a sink by index.
    if (sinks && outlets == n && n <= int64_t(sinks->size())) {
        // Data at the data inlet must leave by outlet int (and, probing
        // every outlet, only there).
        static int64_t tag = 0;
        // Each probe carries a new number, shared by all boxes, so a message left from an earlier
        // probe cannot pass for this one.
        ++tag;
        // Every sink is left empty (see Rig): only the selected one needs
        // clearing, in case data sent to the box went there.
        const int64_t first = probe == Probe::EveryOutlet ? 0 : k, last = probe == Probe::EveryOutlet ? n : k + 1;
        host().sink_clear((*sinks)[size_t(k)]);
        if (!host().send(box, 1, "probe", {zhost::atom_long(tag)}))
            p.push_back(name() + ": data inlet did not take \"probe\"");
        for (int64_t i = first; i < last; ++i) {
            const auto &got = host().sink_received((*sinks)[size_t(i)]);
            const bool want = i == k;
            // The selected sink must hold one message and no more, with this probe's tag. With n 4
            // and k 2, a full probe wants that message at outlet 2 and nothing at outlets 0, 1 and
            // 3.
            const bool ok = want ? got.size() == 1 && got[0].message == "probe" &&
                                       got[0].args == std::vector<Value>{zhost::atom_long(tag)}
                                 : got.empty();
            if (!ok)
                p.push_back(name() + ": outlet " + std::to_string(i) + " received " + std::to_string(got.size()) +
                            " messages for data sent with int " + std::to_string(k));
        }
        // Emptied again because the next probe may select another outlet, and would then expect to
        // find this sink empty.
        host().sink_clear((*sinks)[size_t(k)]);
    }
    return p;
}

// Takes the sink returned last, or makes a new one when none is free. Reused sinks are already
// empty, since put clears them on their way in.
zhost::Sink SinkPool::get() {
    if (free_.empty()) {
        // Appended, not "s" + ...: GCC 12 at -O3 warns falsely (-Wrestrict) on that form.
        std::string name = "s";
        name += std::to_string(++serial_);
        return host().sink_new(name);
    }
    zhost::Sink s = free_.back();
    free_.pop_back();
    return s;
}

// The caller's list is emptied as well, so the same sinks cannot be handed back twice and end up
// under two boxes.
void SinkPool::put(std::vector<zhost::Sink> &sinks) {
    for (zhost::Sink s : sinks) host().sink_clear(s);
    free_.insert(free_.end(), sinks.begin(), sinks.end());
    sinks.clear();
}

// The cheaper check, for steps not expected to change the outlets: it sends one probe and looks at
// the selected sink only. If the box is gone or its outlet count has moved, the handles and cords
// held here no longer fit, and the full check takes over.
std::vector<std::string> Rig::verify_selection(SinkPool &pool) {
    if (!host().box_live(box) || host().outlet_count(box) != int64_t(outlets.size())) return verify(pool);
    return check_box(box, &sinks, Probe::SelectedOutlet, &seen);
}

// Brings the rig in line with the box's present outlets before checking: handles that should have
// stayed are compared, old cords counted, and new outlets connected. A new box gets its first
// cords here.
std::vector<std::string> Rig::verify(SinkPool &pool) {
    std::vector<std::string> problems;
    // Reset first, so that the return for a dead box does not leave the figures of an earlier
    // check behind.
    seen = Seen{};
    if (!host().box_live(box)) return {host().handle_name(box) + " is not live"};
    auto name = [this] { return host().handle_name(box); };
    const int64_t n = host().outlet_count(box);
    // An outlet count outside this range is not followed; check_box reports it, as it cannot agree
    // with a valid outputs value.
    if (n >= 0 && n <= 64) {
        // The outlets present both before and now. Going from 5 to 3 or from 3 to 5 keeps the
        // first three, whose handles must be unchanged; any beyond them just have their handles
        // recorded.
        const int64_t kept = std::min<int64_t>(n, int64_t(outlets.size()));
        outlets.resize(size_t(n));
        for (int64_t i = 0; i < n; ++i) {
            t_outlet *const handle = host().outlet_at(box, i);
            if (i < kept && handle != outlets[size_t(i)])
                problems.push_back(name() + ": outlet " + std::to_string(i) + " changed its handle");
            outlets[size_t(i)] = handle;
        }
        // A resize must neither drop nor double the cord of an outlet that stays.
        for (int64_t i = 0; i < std::min(n, connected); ++i)
            if (const int64_t cords = host().cord_count(box, i); cords != 1)
                problems.push_back(name() + ": outlet " + std::to_string(i) + " has " + std::to_string(cords) +
                                   " cords, not 1");
        while (int64_t(sinks.size()) < n) sinks.push_back(pool.get());
        // Connects only outlets without a cord from here. After 5, then 3, then 5 outlets,
        // connected is 3, so outlets 3 and 4 are joined again to the sinks they had before.
        for (int64_t i = std::min(n, connected); i < n; ++i) host().connect(box, i, sinks[size_t(i)]);
        connected = n;
    }
    // Comes after the connecting, since a probe of every outlet needs a sink on each.
    auto p = check_box(box, &sinks, Probe::EveryOutlet, &seen);
    problems.insert(problems.end(), p.begin(), p.end());
    return problems;
}

// ===========================================================================
// The world

// A log line is made only while the world logs (the fuzzer logs only when
// it runs an input again to show how it failed).
#define ZNOTE(...)                                                                                                     \
    do {                                                                                                               \
        if (logging_) note(__VA_ARGS__);                                                                               \
    } while (0)

// Where a box stands in a view until place() moves it. The mouse operation passes the same 39 and
// 32 when it asks for a point.
static const t_rect kDefaultRect{0, 0, 39, 32};

// Must run before the first step of each input. Boxes left by an input that stopped early are
// dropped from the model here without free_box; readying the host is left to clean_host. On
// failure the views and the baseline are not renewed, so the world must not be stepped.
bool World::start(std::string *error) {
    boxes_.clear();
    pool_ = SinkPool();
    log_.clear();
    presets_.clear();
    const zhost::Status loaded = clean_host(module_);
    if (!loaded) {
        if (error) *error = loaded.reason;
        return false;
    }
    views_[0] = host().view_new();
    views_[1] = host().view_new();
    // Taken with both views open and no box made, which is the state the last free_box of an input
    // has to return to.
    baseline_ = host().memory_total();
    // Violations recorded while the host was made ready are not charged to the first step.
    host().violations_clear();
    return true;
}

void World::note(const std::string &line) {
    if (!logging_) return;
    // Keeps the last 24 lines: the 25th pushes out the oldest, so a report shows the operations
    // nearest the failure.
    log_.push_back(line);
    if (log_.size() > 24) log_.pop_front();
}

// The pointer goes into boxes_ and is stale once a box is added or freed. With no box it is null,
// and nothing is read from the input.
World::Tracked *World::pick(Source &src) { return boxes_.empty() ? nullptr : &boxes_[src.below(boxes_.size())]; }

// Enters a box the host has already made. If either expected figure is missing, neither is
// compared in this step; the check then takes over what the box shows, and later steps build on
// that.
void World::add_box(zhost::Box box, std::optional<int64_t> outputs, std::optional<int64_t> position) {
    Tracked t;
    t.box = box;
    t.known = outputs && position;
    t.outputs = outputs.value_or(2);
    t.position = position.value_or(0);
    // Compared with the step of a preset's store to tell whether this box existed then.
    t.born = steps_;
    // Placed in both views, since paint and mouse pick either one.
    for (int v = 0; v < 2; ++v) {
        host().view_place(views_[v], box, kDefaultRect);
        t.placed[v] = kDefaultRect;
    }
    boxes_.push_back(std::move(t));
    // The step's check turns to the new box, whatever box the operation began with, and in full,
    // because that is what gives it its sinks.
    scope_.box = box;
    scope_.structure = true;
}

// Frees a box and accounts for its memory. Name and sizes are read first, as the messages need
// them once the box is gone.
void World::free_box(size_t index, std::vector<std::string> &problems) {
    zhost::Box box = boxes_[index].box;
    const std::string name = host().handle_name(box);
    const auto before = host().memory_total();
    // The total must fall by exactly what the box held: with 10 blocks out and 3 of them its own,
    // 7 must remain, in blocks and in bytes alike.
    const auto held = host().memory_of(box);
    host().box_free(box);
    const auto after = host().memory_total();
    if (after.blocks != before.blocks - held.blocks || after.bytes != before.bytes - held.bytes)
        problems.push_back("freeing " + name + " left " + std::to_string(after.blocks) + " blocks (" +
                           std::to_string(after.bytes) + " bytes), expected " +
                           std::to_string(before.blocks - held.blocks));
    // The sinks outlive the box and serve a later one.
    pool_.put(boxes_[index].sinks);
    // Later boxes move down by one, so Tracked pointers and higher indexes taken before this call
    // no longer hold.
    boxes_.erase(boxes_.begin() + int64_t(index));
    // Finds what the check above cannot: a block lost by an earlier operation and owned by no box
    // is in both totals there, and shows only against the baseline.
    if (boxes_.empty()) {
        const auto now = host().memory_total();
        if (now.blocks != baseline_.blocks || now.bytes != baseline_.bytes)
            problems.push_back("no box left but " + std::to_string(now.blocks - baseline_.blocks) + " blocks (" +
                               std::to_string(now.bytes - baseline_.bytes) + " bytes) still out");
    }
}

// Makes a saved state and, beside it, the figures a box opened from it must show. Without an entry
// these are 2 outputs and position 0; outputs is left empty when the entry is too free to predict.
zhost::Dict World::any_saved_state(Source &src, std::optional<int64_t> &outputs, std::optional<int64_t> &position) {
    zhost::Dict d;
    outputs = 2;
    position = 0;
    std::vector<std::pair<std::string, std::vector<Value>>> entries;
    if (src.coin()) {
        // Three draws in four give a single integer, whose clamped result is known: -5 gives 2
        // outputs, 1000 gives 64. The fourth may give a list of any make, and then nothing is
        // expected.
        if (src.below(4) != 0) {
            const int64_t v = src.any_long();
            entries.push_back({"outputs", {zhost::atom_long(v)}});
            outputs = clamp_outputs(v);
        } else {
            entries.push_back({"outputs", src.any_values(3)});
            outputs.reset();
        }
    }
    // Held back until the end: the position is clamped to the outputs, whichever of the two
    // entries comes first in the state.
    std::vector<Value> int_values;
    if (src.coin()) {
        int_values = src.below(4) != 0 ? std::vector<Value>{zhost::atom_long(src.any_long())} : src.any_values(3);
        entries.push_back({"int", int_values});
    }
    // The rectangle, the colour and the unknown key change neither expected figure, so the box
    // must show the same outputs and position with or without them.
    if (src.below(4) == 0) entries.push_back({"patching_rect", src.any_values(5)});
    static const char *const colours[] = {"bgcolor", "color", "switchcolor"};
    if (src.below(4) == 0) entries.push_back({colours[src.below(3)], src.any_values(5)});
    if (src.below(8) == 0) entries.push_back({"unknown_key", src.any_values(2)});
    // The host keeps the order it is given; shuffle a little.
    if (entries.size() > 1 && src.coin()) std::swap(entries.front(), entries.back());
    for (auto &e : entries) d.set(e.first, e.second);
    // The low 32 bits are taken before clamping: with 8 outputs, 4294967299 gives position 3, not
    // 7. When outputs is unknown the position stays 0, which does no harm as add_box then compares
    // neither.
    if (outputs && !int_values.empty()) position = clamp_index(static_cast<int32_t>(long_of(int_values[0])), *outputs);
    return d;
}

// One operation, then its check. The bytes drawn depend on the branches taken, so adding, dropping
// or reordering a draw changes what a stored input does from there on.
std::vector<std::string> World::step(Source &src) {
    std::vector<std::string> problems;
    ++steps_;
    // The last check copied the real figures into the model, so each box can be predicted again,
    // even one whose last outcome was left open.
    for (auto &t : boxes_) t.known = true;
    scope_ = Scope{};
    apply(src, problems);
    // Switched off whatever the operation did, so the check does not run short of memory.
    host().fail_allocations(0);
    check(problems);
    return problems;
}

// One operation. Each case updates the model where the outcome is defined
// and clears `known` where it is the host's or the module's free choice.
void World::apply(Source &src, std::vector<std::string> &problems) {
    // The input picks these by number. OpCount must stay last, as it is the count drawn from; a
    // name added before others shifts them, and stored inputs then decode into other operations.
    enum Op {
        New,
        NewLegacy,
        Free,
        Bang,
        Int,
        Float,
        Other,
        SetInt,
        SetOutputs,
        SetColour,
        SetRaw,
        ValueSet,
        ValueGet,
        GetValueRaw,
        SetValueRaw,
        PresetStore,
        PresetRecall,
        Place,
        Paint,
        Idle,
        MouseDown,
        MouseMove,
        MouseLeave,
        Reopen,
        Assist,
        Stdargs,
        Starve,
        NewView,
        JsonRoundTrip,
        OpCount
    };
    const Op op = static_cast<Op>(src.below(OpCount));
    // Starve is listed because it can do without a box, but it still picks one below when there is
    // one.
    const bool needs_box = !(op == New || op == NewLegacy || op == PresetStore || op == PresetRecall || op == Idle ||
                             op == Stdargs || op == NewView || op == Starve);
    if (needs_box && boxes_.empty()) return apply_new(src, problems); // nothing to work on yet
    Tracked *t = (needs_box || op == Starve) && !boxes_.empty() ? pick(src) : nullptr;
    if (t) scope_.box = t->box;
    // These may touch the outlets or are meant to leave them alone under odd input, so every
    // outlet is probed; the others get the single probe unless add_box asks for more.
    scope_.structure = op == SetOutputs || op == SetRaw || op == SetColour || op == Starve;
    // A preset may hold values for several boxes, so all of them are checked.
    scope_.all = op == PresetRecall;
    switch (op) {
    case New:
        // At most four boxes live at once: at four, a request for another frees one instead.
        if (boxes_.size() >= 4) return free_random(src, problems);
        return apply_new(src, problems);
    case NewLegacy:
        if (boxes_.size() >= 4) return free_random(src, problems);
        return apply_new_legacy(src, problems);
    case Free:
        ZNOTE("box_free(" + host().handle_name(t->box) + ")");
        // The index is worked out from the pointer's place in the vector; t is stale after the
        // call.
        return free_box(size_t(t - boxes_.data()), problems);
    case Bang: return send_bang(t);
    case Int: return send_long(src, t);
    case Float: return send_float(src, t);
    case Other: return send_any(src, t);
    case SetInt: return set_int(src, t);
    case SetOutputs: return set_outputs(src, t);
    case SetColour: return set_look(src, t);
    case SetRaw: return set_raw_atoms(src, t);
    case ValueSet: return value_set(src, t);
    case ValueGet: return check_value_get(t, problems);
    case GetValueRaw: return check_getvalueof_raw(src, t, problems);
    case SetValueRaw: return check_setvalueof_raw(src, t, problems);
    case PresetStore:
        ZNOTE("preset_store()");
        // The step goes in with the index, so that preset_recall can tell boxes that were there
        // from boxes made since.
        presets_.push_back({host().preset_store()->index, steps_});
        return;
    case PresetRecall: return preset_recall(src);
    case Place: return place(src, t);
    case Paint: return paint(src, t);
    case Idle:
        ZNOTE("idle()");
        host().idle();
        return;
    case MouseDown: return mouse(src, t, Mouse::Down);
    case MouseMove: return mouse(src, t, Mouse::Move);
    case MouseLeave: return mouse(src, t, Mouse::Leave);
    case Reopen: return reopen(t, false, problems);
    case JsonRoundTrip: return reopen(t, true, problems);
    case Assist: return check_assist(src, t, problems);
    case Stdargs: return check_stdargs(src, problems);
    case Starve: return apply_starved(src, t, problems);
    case NewView: return new_view(src);
    case OpCount: break;
    }
}

// Any argument list at all must make a box, and always one with 2 outputs.
void World::apply_new_legacy(Source &src, std::vector<std::string> &problems) {
    std::vector<Value> args = src.any_values(7);
    ZNOTE("box_new_legacy(\"dorvex2\", " + show(args) + ")");
    zhost::Box box = host().box_new_legacy("dorvex2", args).value;
    if (!box) {
        problems.push_back("legacy arguments " + show(args) + " made no box");
        return;
    }
    // The fifth argument is the position, held to the two outputs: 7 gives 1. Four arguments or
    // fewer leave it at 0.
    const int64_t pos = args.size() >= 5 ? clamp_index(static_cast<int32_t>(long_of(args[4])), 2) : 0;
    add_box(box, 2, pos);
}

// ---------------------------------------------------------------------------
// Messages to the first inlet, and any message to any inlet

void World::send_bang(Tracked *t) {
    ZNOTE("send_bang(" + host().handle_name(t->box) + ", 0)");
    host().send_bang(t->box, 0);
    // Steps on by one and wraps: with 4 outputs, 2 goes to 3 and 3 goes to 0.
    t->position = t->position + 1 < t->outputs ? t->position + 1 : 0;
}

void World::send_long(Source &src, Tracked *t) {
    const int64_t v = src.any_long();
    ZNOTE("send_long(" + host().handle_name(t->box) + ", 0, " + std::to_string(v) + ")");
    host().send_long(t->box, 0, v);
    // Only the low 32 bits count, so 4294967297 selects outlet 1 and 2147483648, which turns
    // negative, selects outlet 0.
    t->position = clamp_index(static_cast<int32_t>(v), t->outputs);
}

void World::send_float(Source &src, Tracked *t) {
    const double f = src.any_double();
    ZNOTE("send_float(" + host().handle_name(t->box) + ", 0, " + show(f) + ")");
    host().send_float(t->box, 0, f);
    // A float stops at the ends of the range instead of wrapping: 1e12 selects the last outlet.
    t->position = clamp_index(int32_of(f), t->outputs);
}

void World::send_any(Source &src, Tracked *t) {
    static const char *const selectors[] = {"list",     "int",       "float", "bang",   "set",
                                            "anything", "mousedown", "paint", "notify", "zz_unknown"};
    // Real message names are sent with arguments that need not suit them, beside one name the box
    // does not know.
    const std::string sel = selectors[src.below(sizeof selectors / sizeof selectors[0])];
    const auto args = src.any_values(4);
    // A box has inlets 0 and 1, so -1 and 2 try one beyond each end.
    const int64_t inlet = int64_t(src.below(4)) - 1; // -1 .. 2
    ZNOTE("send(" + host().handle_name(t->box) + ", " + std::to_string(inlet) + ", \"" + sel + "\", " + show(args) +
          ")");
    host().send(t->box, inlet, sel, args);
    // An unknown message, or anything sent to the data inlet, must leave outputs and position
    // alone, and the model holds the box to that. The rest may change it in ways not followed
    // here.
    if (sel != "zz_unknown" && inlet != 1) t->known = false;
}

// ---------------------------------------------------------------------------
// Attributes

void World::set_int(Source &src, Tracked *t) {
    const auto values = src.coin() ? std::vector<Value>{src.any_value()} : src.any_values(3);
    ZNOTE("attr_set(" + host().handle_name(t->box) + ", \"int\", " + show(values) + ")");
    host().attr_set(t->box, "int", values);
    // The first value counts and an empty list changes nothing. A float goes by way of 64 bits
    // here, unlike send_float: 1e12 has the low 32 bits -727379968 and selects outlet 0, not the
    // last.
    if (!values.empty()) t->position = clamp_index(static_cast<int32_t>(long_of(values[0])), t->outputs);
}

void World::set_outputs(Source &src, Tracked *t) {
    std::vector<Value> values;
    // Most draws lie in 0..69, a little past both ends of 2..64, so that the clamp and real
    // resizes both come up often.
    if (src.below(4) != 0) values = {zhost::atom_long(src.below(3) ? int64_t(src.below(70)) : src.any_long())};
    else values = src.any_values(3);
    ZNOTE("attr_set(" + host().handle_name(t->box) + ", \"outputs\", " + show(values) + ")");
    host().attr_set(t->box, "outputs", values);
    if (!values.empty()) {
        // The count is settled before the position: from 8 outputs at position 6 down to 4 gives
        // position 3. Growing leaves the position as it is.
        t->outputs = clamp_outputs(long_of(values[0]));
        t->position = std::min(t->position, t->outputs - 1);
    }
}

// The colours, the style and the rectangle: any values at all.
void World::set_look(Source &src, Tracked *t) {
    // The model is not touched, so the check demands that outputs and position come through
    // unchanged.
    static const char *const colours[] = {"bgcolor", "color", "switchcolor", "style", "patching_rect"};
    const char *attr = colours[src.below(5)];
    std::vector<Value> values = src.any_values(6);
    ZNOTE("attr_set(" + host().handle_name(t->box) + ", \"" + attr + "\", " + show(values) + ")");
    host().attr_set(t->box, attr, values);
}

// Sets attributes with counts and pointers that do not fit together: no atoms with or without a
// list, then one atom with no list. Neither may change outputs or position, as the model stays as
// it was.
void World::set_raw_atoms(Source &src, Tracked *t) {
    static const char *const attrs[] = {"int", "outputs", "bgcolor", "color", "switchcolor", "nope"};
    const char *attr = attrs[src.below(6)];
    t_atom atoms[2] = {};
    atoms[0].type = int64_t(src.below(6)); // includes tags no atom has
    atoms[0].w.l = src.any_long();
    const bool null_list = src.coin();
    ZNOTE(std::string("attr_set_atoms(") + host().handle_name(t->box) + ", \"" + attr + "\", 0, " +
          (null_list ? "0" : "atoms") + ")");
    host().attr_set_atoms(t->box, attr, 0, null_list ? nullptr : atoms);
    if (!null_list && src.coin()) {
        ZNOTE(std::string("attr_set_atoms(") + host().handle_name(t->box) + ", \"" + attr + "\", 1, 0)");
        host().attr_set_atoms(t->box, attr, 1, nullptr);
    }
}

// ---------------------------------------------------------------------------
// The value, through the host and through the module's own routines

void World::value_set(Source &src, Tracked *t) {
    const auto values = src.any_values(3);
    ZNOTE("value_set(" + host().handle_name(t->box) + ", " + show(values) + ")");
    host().value_set(t->box, values);
    // The same rule as setting the attribute int: first value, low 32 bits, clamped; an empty list
    // changes nothing.
    if (!values.empty()) t->position = clamp_index(static_cast<int32_t>(long_of(values[0])), t->outputs);
}

void World::check_value_get(Tracked *t, std::vector<std::string> &problems) {
    ZNOTE("value_get(" + host().handle_name(t->box) + ")");
    // The value and the attribute int are two ways to read one position and must agree. The model
    // is left out here; the step's check compares it afterwards.
    const auto got = host().value_get(t->box);
    const auto pos = attr_long(t->box, "int");
    if (!got || !pos || *got != std::vector<Value>{zhost::atom_long(*pos)})
        problems.push_back(host().handle_name(t->box) + ": value_get gave " + (got ? show(*got) : "nothing") +
                           " with int " + (pos ? std::to_string(*pos) : "?"));
}

// The caller's own array: nothing allocated, count 1, first atom the
// position, the others untouched. Null out-pointers: nothing at all.
void World::check_getvalueof_raw(Source &src, Tracked *t, std::vector<std::string> &problems) {
    t_atom arr[3];
    for (int i = 0; i < 3; ++i) {
        // Marks 1000 to 1002 show which atoms were written: the first must become the position,
        // while 1001 and 1002 must survive.
        arr[i].type = ZELVO_TYPE_LONG;
        arr[i].w.l = 1000 + i;
    }
    // The count goes in as 1, 2 or 3 and must come back as 1 each time.
    int32_t count = int32_t(src.below(3)) + 1;
    t_atom *argv = arr;
    const auto before = host().memory_total();
    // If int cannot be read, -1 makes the comparison below fail rather than pass unnoticed.
    const auto pos = attr_long(t->box, "int").value_or(-1);
    ZNOTE("call_getvalueof(" + host().handle_name(t->box) + ", &" + std::to_string(count) + ", &array of 3)");
    const int64_t r = host().call_getvalueof(t->box, &count, &argv).result;
    const auto after = host().memory_total();
    if (r != 0 || count != 1 || argv != arr || arr[0].type != ZELVO_TYPE_LONG || arr[0].w.l != pos ||
        arr[1].w.l != 1001 || arr[2].w.l != 1002 || after.blocks != before.blocks)
        problems.push_back(host().handle_name(t->box) + ": getvalueof on the caller's array gave result " +
                           std::to_string(r) + ", count " + std::to_string(count) + ", first atom " +
                           std::to_string(arr[0].w.l) + " with int " + std::to_string(pos));
    // One of the two pointers is null, and the other must keep its starting value: a half-done
    // answer is a failure too.
    int32_t c2 = 0;
    t_atom *p2 = nullptr;
    const bool null_count = src.coin();
    ZNOTE("call_getvalueof(" + host().handle_name(t->box) + (null_count ? ", 0, &ptr)" : ", &count, 0)"));
    const int64_t r2 = null_count ? host().call_getvalueof(t->box, nullptr, &p2).result
                                  : host().call_getvalueof(t->box, &c2, nullptr).result;
    if (r2 != 0 || c2 != 0 || p2 != nullptr || host().memory_total().blocks != before.blocks)
        problems.push_back(host().handle_name(t->box) + ": getvalueof with a null out-pointer wrote or allocated");
}

void World::check_setvalueof_raw(Source &src, Tracked *t, std::vector<std::string> &problems) {
    t_atom a;
    a.type = ZELVO_TYPE_LONG;
    a.w.l = src.any_long();
    const int kind = int(src.below(3));
    // Three malformed calls: no atoms but a list, one atom but no list, and a count from INT32_MIN
    // to INT32_MIN + 3, where subtracting from it can overflow.
    const int32_t argc = kind == 0 ? 0 : kind == 1 ? 1 : INT32_MIN + int32_t(src.below(4));
    const bool null_argv = kind == 1;
    ZNOTE("call_setvalueof(" + host().handle_name(t->box) + ", " + std::to_string(argc) + ", " +
          (null_argv ? "0" : "[" + std::to_string(a.w.l) + "]") + ")");
    const int64_t r = host().call_setvalueof(t->box, argc, null_argv ? nullptr : &a).result;
    if (r != 0) problems.push_back(host().handle_name(t->box) + ": setvalueof gave " + std::to_string(r) + ", not 0");
    // A negative count is no list: whether its atom is read is the
    // module's choice. The other two change nothing.
    if (kind == 2) t->known = false;
}

// A stored preset most of the time, now and then any index at all.
void World::preset_recall(Source &src) {
    // A freely drawn index carries step 0, so any box it turns out to name counts as made later
    // and its position is not predicted.
    Stored p{src.any_long(), 0};
    if (!presets_.empty() && src.below(4) != 0) p = presets_[src.below(presets_.size())];
    ZNOTE("preset_recall(" + std::to_string(p.index) + ")");
    // Read before the recall, so the expected values do not depend on what the recall does.
    const auto contents = host().preset_contents(p.index);
    host().preset_recall(p.index);
    // Boxes the preset does not name must keep their position. A stored value is clamped to the
    // outputs the box has now: 5 recalled into a box since cut to 4 outputs gives 3.
    for (auto &e : contents)
        for (auto &b : boxes_) {
            if (b.box != e.box) continue;
            // A box made after the store may sit where a freed one was.
            if (b.born >= p.when) b.known = false;
            else b.position = clamp_index(static_cast<int32_t>(e.value), b.outputs);
        }
}

// ---------------------------------------------------------------------------
// Views, painting and the mouse

void World::place(Source &src, Tracked *t) {
    const t_rect r = src.any_rect();
    const int v = int(src.below(2));
    ZNOTE("view_place(view " + std::to_string(v) + ", " + host().handle_name(t->box) + ", rect(" + show(r.x) + ", " +
          show(r.y) + ", " + show(r.width) + ", " + show(r.height) + "))");
    host().view_place(views_[v], t->box, r);
    // Kept because paint judges by this size whether to render.
    t->placed[v] = r;
}

void World::paint(Source &src, Tracked *t) {
    const int v = int(src.below(2));
    // Render only where the picture stays small (rendering costs more
    // than all the rest); the drawing calls are made at every size.
    const t_rect &r = t->placed[v];
    // A rectangle with a NaN side fails these comparisons and so is not rendered.
    const bool small = r.width >= 0 && r.height >= 0 && r.width <= 64 && r.height <= 64;
    // One small picture in sixteen is rendered; the draw is made only for small ones, so the size
    // also decides how many bytes are used.
    const double scale = small && src.below(16) == 0 ? 1.0 : 0.0;
    ZNOTE("paint(" + host().handle_name(t->box) + ", view " + std::to_string(v) + ", " + show(scale) + ")");
    host().paint(t->box, views_[v], scale);
}

void World::mouse(Source &src, Tracked *t, Mouse what) {
    static const int32_t mods[] = {0, 2, 3, 0x12, 1, 4, -1};
    // Seven draws in eight take a listed value, the last any bits at all.
    const int32_t m = src.below(8) < 7 ? mods[src.below(7)] : src.any_int32();
    const int v = int(src.below(2));
    const t_pt pt = src.any_point(39, 32);
    // Indexed by the Mouse value, so the names must keep the order of that enum.
    static const char *const calls[] = {"mouse_down", "mouse_move", "mouse_leave"};
    ZNOTE(std::string(calls[int(what)]) + "(" + host().handle_name(t->box) + ", view " + std::to_string(v) + ", pt(" +
          show(pt.x) + ", " + show(pt.y) + "), " + std::to_string(m) + ")");
    switch (what) {
    case Mouse::Down:
        host().mouse_down(t->box, views_[v], pt, m);
        // Of the listed values, 2, 3, 0x12 and -1 have this bit and leave the outcome open; 0, 1
        // and 4 do not, and a press then steps on as a bang does. Moving and leaving below must
        // not change the position.
        if (m & 2) t->known = false; // the hit test decides; the range checks still hold
        else t->position = t->position + 1 < t->outputs ? t->position + 1 : 0;
        return;
    case Mouse::Move: host().mouse_move(t->box, views_[v], pt, m); return;
    case Mouse::Leave: host().mouse_leave(t->box, views_[v], pt, m); return;
    }
}

// One view closed and a new one opened in its place, every box placed in it.
void World::new_view(Source &src) {
    const int v = int(src.below(2));
    ZNOTE("view_free(view " + std::to_string(v) + "), view_new()");
    host().view_free(views_[v]);
    views_[v] = host().view_new();
    // The new view has no box placed in it, and the old rectangles went with the old view, so both
    // the host and the model start again from the default.
    for (auto &b : boxes_) {
        host().view_place(views_[v], b.box, kDefaultRect);
        b.placed[v] = kDefaultRect;
    }
}

// ---------------------------------------------------------------------------
// What the module tells the host: assistance and typed-in arguments

void World::check_assist(Source &src, Tracked *t, std::vector<std::string> &problems) {
    const int32_t kind = src.coin() ? int32_t(src.below(4)) : src.any_int32();
    // Half the draws run from -1 to 64, one beyond each end of the largest outlet range; the
    // others may be any number.
    const int32_t index = src.coin() ? int32_t(src.below(66)) - 1 : src.any_int32();
    ZNOTE("assist(" + host().handle_name(t->box) + ", " + std::to_string(kind) + ", " + std::to_string(index) + ")");
    const auto got = host().assist(t->box, kind, index).value;
    const auto want = expected_assist(kind, index);
    if (got != want)
        problems.push_back(host().handle_name(t->box) + ": assist " + std::to_string(kind) + " " +
                           std::to_string(index) + " gave " + (got ? "\"" + *got + "\"" : "nothing") + ", expected " +
                           (want ? "\"" + *want + "\"" : "nothing"));
}

void World::check_stdargs(Source &src, std::vector<std::string> &problems) {
    const auto args = src.any_values(7);
    const int kind = int(src.below(4));
    // The count is at times less than the list, at times -1 to -3, and otherwise exact. It does
    // not exceed the list, so the reads below stay within it.
    const int32_t argc = kind == 0   ? int32_t(src.below(args.size() + 1))
                         : kind == 1 ? -int32_t(src.below(3)) - 1
                                     : int32_t(args.size());
    const bool null_dict = kind == 3 && src.coin();
    ZNOTE("call_stdargs(\"dorvex2\", " + show(args) + ", " + std::to_string(argc) + (null_dict ? ", null" : "") + ")");
    const auto made = host().call_stdargs("dorvex2", args, argc, null_dict);
    const int64_t r = made.status.result;
    const zhost::Dict &out = made.value;
    zhost::Dict want;
    // Four arguments make the rectangle and a fifth the position; with fewer than four, a negative
    // count or no dictionary, nothing may be written. A count of 4 over 7 arguments gives the
    // rectangle alone.
    if (!null_dict && argc > 3) {
        want.set("patching_rect", std::vector<Value>(args.begin(), args.begin() + 4));
        // The number goes in unclamped, as the saved state may hold any: 2.7 becomes 2, but 500
        // stays 500.
        if (argc >= 5) want.set("int", {zhost::atom_long(long_of(args[4]))});
    }
    if (r != 0 || !same(out, want))
        problems.push_back("stdargs with " + show(args) + " and count " + std::to_string(argc) + " gave " +
                           std::to_string(r) + " and " + zhost::dict_to_json(out) + ", expected 0 and " +
                           zhost::dict_to_json(want));
}

// Saves the box and opens a new one from what was saved, in place of it;
// through_json takes the saved state through its JSON text and back first.
void World::reopen(Tracked *t, bool through_json, std::vector<std::string> &problems) {
    // Taken now, as messages after the free still need it.
    const std::string name = host().handle_name(t->box);
    zhost::Dict saved = host().box_save(t->box).value;
    if (through_json) {
        const auto json = zhost::dict_to_json(saved);
        std::string err;
        const auto back = zhost::saved_state_from_json(json, &err);
        ZNOTE("reopen " + name + " from " + json);
        // JSON has no NaN or infinities: such a state comes back otherwise.
        if (json_safe(saved)) {
            // What came back must equal what was saved, and is then used to open the box. A state
            // JSON cannot carry is opened from the original instead.
            if (!back || !same(*back, saved)) {
                problems.push_back(name + ": saved state " + json + " does not survive JSON: " + err);
                return;
            }
            saved = *back;
        }
    } else {
        ZNOTE("reopen " + name + " from its saved state");
    }
    // Copied out before free_box erases the entry t points to.
    const int64_t outputs = t->outputs, position = t->position;
    const bool known = t->known;
    free_box(size_t(t - boxes_.data()), problems);
    zhost::Box box = host().box_new("dorvex2", saved).value;
    if (!box) {
        problems.push_back("reopening from " + zhost::dict_to_json(saved) + " made no box");
        return;
    }
    // The new box must show the old one's figures. It counts as born in this step, so presets
    // stored earlier no longer predict its position.
    add_box(box, outputs, position);
    boxes_.back().known = known;
    // Saving the new box must give back the state it was opened from, so nothing is lost or
    // altered on the way.
    const zhost::Dict again = host().box_save(box).value;
    if (!same(again, saved))
        problems.push_back(host().handle_name(box) + ": saved " + zhost::dict_to_json(again) +
                           " after reopening from " + zhost::dict_to_json(saved));
}

void World::apply_new(Source &src, std::vector<std::string> &problems) {
    std::optional<int64_t> outputs, position;
    const zhost::Dict d = any_saved_state(src, outputs, position);
    ZNOTE("box_new(\"dorvex2\", " + zhost::dict_to_json(d) + ")");
    zhost::Box box = host().box_new("dorvex2", d).value;
    // No saved state may be refused, however odd its values.
    if (!box) {
        problems.push_back("saved state " + zhost::dict_to_json(d) + " made no box");
        return;
    }
    add_box(box, outputs, position);
}

void World::free_random(Source &src, std::vector<std::string> &problems) {
    const size_t i = src.below(boxes_.size());
    ZNOTE("box_free(" + host().handle_name(boxes_[i].box) + ")");
    free_box(i, problems);
}

// The host yields no memory for one allocation: creation gives no box, a
// resize leaves the box exactly as it was, getvalueof writes nothing.
void World::apply_starved(Source &src, Tracked *t, std::vector<std::string> &problems) {
    const auto before = host().memory_total();
    // Without a box to work on, only creation can be tried.
    const int what = t ? int(src.below(3)) : 0;
    if (what == 0) {
        ZNOTE("fail_allocations(1); box_new(\"dorvex2\", {})");
        host().fail_allocations(1, 0);
        zhost::Box box = host().box_new("dorvex2", zhost::Dict{}).value;
        // Switched off at once: the lines that follow must have memory again.
        host().fail_allocations(0);
        // A box made against the rule is still entered in the model, so that it is checked and
        // freed like the others, with no figures expected of it.
        if (box) {
            problems.push_back("box_new made " + host().handle_name(box) + " with no memory for its record");
            add_box(box, std::nullopt, std::nullopt);
        }
        const auto after = host().memory_total();
        if (after.blocks != before.blocks)
            problems.push_back("failed creation left " + std::to_string(after.blocks - before.blocks) + " blocks");
        return;
    }
    const std::string name = host().handle_name(t->box);
    if (what == 1) {
        // From 2 to 64, so the request itself is valid and only the missing memory stands in its
        // way.
        const int64_t n = int64_t(src.below(63)) + 2;
        ZNOTE("fail_allocations(1); attr_set(" + name + ", \"outputs\", [" + std::to_string(n) + "])");
        // The trace is on for this one call, to show whether the module closed its bracket on the
        // failing path.
        host().trace_enable(true);
        host().trace_clear();
        host().fail_allocations(1, 0);
        host().attr_set(t->box, "outputs", {zhost::atom_long(n)});
        host().fail_allocations(0);
        const auto lines = host().trace_take();
        host().trace_enable(false);
        const bool ended = std::any_of(lines.begin(), lines.end(), [](const std::string &l) {
            return l.find("\"dynlet_end\"") != std::string::npos;
        });
        // Demanded even when n is the count the box already has. The check after the step also
        // reports a bracket still open.
        if (!ended) problems.push_back(name + ": no \"dynlet_end\" after a resize without memory");
        return; // the model stays: same outlets, count and position
    }
    // No array is offered, unlike in check_getvalueof_raw, so an answer needs memory; with none to
    // be had, both must stay as they are.
    int32_t count = 0;
    t_atom *argv = nullptr;
    ZNOTE("fail_allocations(1); call_getvalueof(" + name + ", &0, &null)");
    host().fail_allocations(1, 0);
    const int64_t r = host().call_getvalueof(t->box, &count, &argv).result;
    host().fail_allocations(0);
    if (r != 0 || count != 0 || argv != nullptr)
        problems.push_back(name + ": getvalueof without memory gave " + std::to_string(r) + " and count " +
                           std::to_string(count) + (argv ? " with a pointer" : ""));
}

void World::check(std::vector<std::string> &problems) {
    for (auto &t : boxes_) {
        // Only boxes the operation could reach are checked, which keeps a step cheap; finish looks
        // at all of them.
        if (!scope_.all && t.box != scope_.box) continue;
        auto p = scope_.structure ? t.verify(pool_) : t.verify_selection(pool_);
        const int64_t n = t.seen.outputs, k = t.seen.position;
        // An unreadable attribute was seen as -1, so it shows up here as well as in the problems
        // of the box check.
        if (t.known && (n != t.outputs || k != t.position))
            problems.push_back(host().handle_name(t.box) + ": outputs " + std::to_string(n) + " and int " +
                               std::to_string(k) + ", expected " + std::to_string(t.outputs) + " and " +
                               std::to_string(t.position));
        problems.insert(problems.end(), p.begin(), p.end());
        // The model takes over what the box shows, whether or not it was predicted, so the next
        // step starts from the real state.
        t.outputs = n;
        t.position = k;
    }
    // Violations belong to the host, not to one box, so they are collected once after the boxes,
    // including those the probes raised.
    auto v = take_violations();
    problems.insert(problems.end(), v.begin(), v.end());
}

// Ends an input that ran without a problem: every outlet of every box is probed, then the boxes
// are freed, the last one against the baseline. The world needs start() before it is stepped
// again.
std::vector<std::string> World::finish() {
    std::vector<std::string> problems;
    scope_ = Scope{};
    scope_.all = scope_.structure = true;
    for (auto &t : boxes_) t.known = false; // the model was checked after the last step
    check(problems);
    while (!boxes_.empty()) free_box(boxes_.size() - 1, problems);
    // The check above already took its own violations; these are the ones raised while freeing.
    auto v = take_violations();
    problems.insert(problems.end(), v.begin(), v.end());
    return problems;
}

} // namespace zcheck
