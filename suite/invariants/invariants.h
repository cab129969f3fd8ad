// invariants.h: the model of a dorvex2 box, with the operations and
// invariants shared by the validator's dorvex2 profile and the fuzzer.
//
// A World holds one loaded module and a few boxes of the class "dorvex2",
// each wired to a sink per outlet, and two views. step() draws one host
// operation from a Source (a seeded generator for the validator, the input
// bytes for the fuzzer), applies it through the host's control API and then
// checks the invariants it could have broken (the selection of the box it
// worked on, or that box's outlets too; every box after a preset recall);
// finish() checks all of them on every box before it frees them:
//
//   - 2 <= outputs <= 64, and the host sees that many outlets and 2 inlets;
//   - 0 <= int < outputs, and the data inlet is aimed at outlet int;
//   - data sent to the data inlet arrives at outlet int and nowhere else;
//   - cords and handles of the outlets that survive a resize stay;
//   - where an operation's outcome is fully defined (a number, a bang, a
//     stored value), int and outputs are exactly the expected ones;
//   - the host saw no contract violation;
//   - freeing a box gives back every block it still held.
//
// The hover highlight is not observable through the control API except as
// paint colours; it is left to the display tests.

#ifndef ZELVO_VALIDATE_INVARIANTS_H
#define ZELVO_VALIDATE_INVARIANTS_H

#include "checking.h"
#include "zelvo_host.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace zcheck {

// ---------------------------------------------------------------------------
// Values as the module must see them

// What atom_getlong gives for an atom: integers as they are, floats
// truncated toward zero and saturated (NaN 0), anything else 0.
int64_t long_of(const zhost::Value &v);
// A float turned into a 32-bit index: truncated toward zero, saturated at
// the 32-bit range, NaN 0.
int32_t int32_of(double f);
// The outlet a 32-bit index selects among n outlets.
int64_t clamp_index(int32_t index, int64_t n);
// The number of outlets a stored or set value gives.
int64_t clamp_outputs(int64_t v);
// The texts the box writes for assist (nullopt: nothing written).
std::optional<std::string> expected_assist(int32_t kind, int32_t index);

// ---------------------------------------------------------------------------
// Checks on one box

// The problems found with one box, each naming the value that broke it;
// empty when it is sound. `sinks` holds one sink per outlet to probe the
// routing with (null to skip the probe): data sent to the data inlet must
// reach the selected outlet's sink, and with EveryOutlet no other.
// `seen`, when given, receives outputs and int as read (-1 where unreadable).
enum class Probe { EveryOutlet, SelectedOutlet };
struct Seen {
    int64_t outputs = -1, position = -1;
};
std::vector<std::string> check_box(zhost::Box box, const std::vector<zhost::Sink> *sinks,
                                   Probe probe = Probe::EveryOutlet, Seen *seen = nullptr);
// "int" and "outputs" as the host reads them; nullopt when unreadable.
std::optional<int64_t> attr_long(zhost::Box box, const char *name);

// Sinks live as long as the patch: reuse them. They come
// back empty, and the checks keep them empty.
class SinkPool {
public:
    zhost::Sink get();
    void put(std::vector<zhost::Sink> &sinks);

private:
    std::vector<zhost::Sink> free_;
    int serial_ = 0;
};

// A box wired to one sink per outlet. verify() checks the box (check_box),
// that the outlets which were there at the last verify kept their handles
// and their cords, then wires any new outlet. verify_selection() checks
// only what a change of the selection can break (the range, the aim and
// the selected outlet's delivery) while the number of outlets stays, and
// else all of it.
struct Rig {
    explicit Rig(zhost::Box b = {}) : box(b) {}
    zhost::Box box;
    std::vector<zhost::Sink> sinks;  // sinks[i] hangs on outlet i
    std::vector<t_outlet *> outlets; // handles at the last verify
    int64_t connected = 0;           // outlets wired at the last verify
    Seen seen;                       // outputs and int at the last verify
    std::vector<std::string> verify(SinkPool &pool);
    std::vector<std::string> verify_selection(SinkPool &pool);
};

// ---------------------------------------------------------------------------
// The world of the fuzzer and of the validator's random operations

class World {
public:
    explicit World(std::string module_path) : module_(std::move(module_path)) {}
    // A clean patch with the module loaded (clean_host), two views. False
    // (with the reason) when the module does not load or the last input
    // left something behind.
    bool start(std::string *error);
    // Applies one operation drawn from src and checks what it could have
    // broken. Returns the problems; the operation log shows what led there.
    std::vector<std::string> step(Source &src);
    // Checks every invariant on every box, frees them all and checks the
    // memory is back where it started.
    std::vector<std::string> finish();
    // The last operations, oldest first, one line each.
    const std::deque<std::string> &log() const { return log_; }
    size_t live_boxes() const { return boxes_.size(); }
    // Whether step() writes the log (on by default). Off, the log stays
    // empty and the operations run faster.
    void set_logging(bool on) { logging_ = on; }

private:
    struct Tracked : Rig {
        int64_t outputs = 2, position = 0; // the model
        bool known = true;                 // the model is exact after this step
        uint64_t born = 0;                 // the step that made it
        t_rect placed[2];                  // where it sits in each view
    };

    void note(const std::string &line);
    Tracked *pick(Source &src);
    void add_box(zhost::Box box, std::optional<int64_t> outputs, std::optional<int64_t> position);
    void free_box(size_t index, std::vector<std::string> &problems);
    void apply(Source &src, std::vector<std::string> &problems);
    void apply_new(Source &src, std::vector<std::string> &problems);
    void apply_new_legacy(Source &src, std::vector<std::string> &problems);
    void send_bang(Tracked *t);
    void send_long(Source &src, Tracked *t);
    void send_float(Source &src, Tracked *t);
    void send_any(Source &src, Tracked *t);
    void set_int(Source &src, Tracked *t);
    void set_outputs(Source &src, Tracked *t);
    void set_look(Source &src, Tracked *t);
    void set_raw_atoms(Source &src, Tracked *t);
    void value_set(Source &src, Tracked *t);
    void check_value_get(Tracked *t, std::vector<std::string> &problems);
    void check_getvalueof_raw(Source &src, Tracked *t, std::vector<std::string> &problems);
    void check_setvalueof_raw(Source &src, Tracked *t, std::vector<std::string> &problems);
    void preset_recall(Source &src);
    void place(Source &src, Tracked *t);
    void paint(Source &src, Tracked *t);
    enum class Mouse { Down, Move, Leave };
    void mouse(Source &src, Tracked *t, Mouse what);
    void new_view(Source &src);
    void check_assist(Source &src, Tracked *t, std::vector<std::string> &problems);
    void check_stdargs(Source &src, std::vector<std::string> &problems);
    void apply_starved(Source &src, Tracked *t, std::vector<std::string> &problems);
    void free_random(Source &src, std::vector<std::string> &problems);
    void check(std::vector<std::string> &problems);
    void reopen(Tracked *t, bool through_json, std::vector<std::string> &problems);

    // What the operation of this step may have changed, and so what step()
    // checks after it: one box's selection, or its outlets too; every box's
    // selection after a preset recall.
    struct Scope {
        zhost::Box box;
        bool structure = false;
        bool all = false;
    };
    Scope scope_;
    bool logging_ = true;
    zhost::Dict any_saved_state(Source &src, std::optional<int64_t> &outputs, std::optional<int64_t> &position);

    std::string module_;
    std::vector<Tracked> boxes_;
    SinkPool pool_;
    t_patcherview *views_[2] = {nullptr, nullptr};
    zhost::MemoryBalance baseline_;
    std::deque<std::string> log_;
    struct Stored {
        int64_t index;
        uint64_t when;
    };
    std::vector<Stored> presets_;
    uint64_t steps_ = 0;
};

} // namespace zcheck

#endif
