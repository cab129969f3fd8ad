// ops.cpp: the measured operations, one table.
#include "ops.h"

#include "host_session.h"
#include "module_path.h"

#include <cstdlib>
#include <memory>

namespace bench {
namespace {

// The one session shared by the whole program. prepare() replaces it and finish() drops it, while
// host() dereferences it unchecked, so host() may be called only between the two.
std::unique_ptr<ztest::HostSession> g_session;

// Every box sits in one view at this size: 64 contacts 5 units apart do not
// overlap (the contact diameter is 4.48), so the hit test at the last
// contact tests all 64 rectangles.
constexpr t_rect kRect{0, 0, 320, 32};
constexpr double kContactY = 26.56;               // middle of the contacts' row
// Contact n is centred at (n + 0.5) * 5: contact 63 at x = 317.5 and contact 62 at 312.5, both
// inside the 320 wide box. A change of width or outlet count must carry these points along.
constexpr t_pt kContact63{63.5 * 5.0, kContactY}; // centre of contact 63 of 64
constexpr t_pt kContact62{62.5 * 5.0, kContactY};
constexpr int32_t kSelect = 2;

// Sinks record every message; clearing them every 1024 steps keeps their
// memory bounded at a cost that is the same for every N that is a multiple
// of 1024 (opcount's N and 2N are).
void clear_sinks(Fixture &f, uint64_t i) {
    // True at i = 1023, 2047 and so on, so the clear follows the 1024th send of each round and
    // takes that message with it.
    if ((i & 1023) != 1023) return;
    if (f.sink) host().sink_clear(f.sink);
    // Set-ups with a single sink leave this handle empty, and the test skips it.
    if (f.sink2) host().sink_clear(f.sink2);
}

// Needs f.view to be set already, since the new box is placed in it. A box that could not be made
// is returned empty and unplaced; when it is f.box, prepare() turns that into an error.
zhost::Box make_box(Fixture &f, int64_t outputs) {
    zhost::Dict saved;
    saved.set_long("outputs", outputs);
    const zhost::Box box = host().box_new("dorvex2", saved).value;
    if (box) host().view_place(f.view, box, kRect);
    return box;
}

void with_box(Fixture &f, int64_t outputs) {
    f.view = host().view_new();
    f.box = make_box(f, outputs);
}

void box2(Fixture &f) { with_box(f, 2); }
void box64(Fixture &f) { with_box(f, 64); }

// The vectors are built here so that a step can pass one without allocating. A step that indexes
// with i & 1 gets a on even steps and b on odd ones.
void alternating_longs(Fixture &f, int64_t a, int64_t b) {
    f.values[0] = {zhost::atom_long(a)};
    f.values[1] = {zhost::atom_long(b)};
}

void box2_ints(Fixture &f) {
    box2(f);
    alternating_longs(f, 1, 0);
}

// Here the two values are not taken in turn by successive steps: one step sets 64 and then 2. The
// box starts with 2 outlets, so each step begins and ends in the same state.
void box2_resize(Fixture &f) {
    box2(f);
    alternating_longs(f, 64, 2);
}

void box64_at_last(Fixture &f) {
    box64(f);
    // With hover already on 63, the first step of hit_64 finds nothing to change, like the later
    // ones. mousemove_64 begins at contact 62, so its first step changes the hover too.
    host().mouse_move(f.box, f.view, kContact63, kSelect); // hover is 63 from now on
}

// Makes no box, only the saved state that each step creates one from. prepare() therefore exempts
// these set-ups from its check for a box.
void create_saved(Fixture &f, int64_t outputs) { f.saved.set_long("outputs", outputs); }
void create2(Fixture &f) { create_saved(f, 2); }
void create64(Fixture &f) { create_saved(f, 64); }

void data_one_box(Fixture &f) {
    box2(f);
    f.sink = host().sink_new("out");
    host().connect(f.box, 0, f.sink);
    f.values[0] = {zhost::atom_long(1)};
}

// Builds on the one-box set-up, so the cost of the second cord is the difference between
// data_int_fanout and data_int.
void data_fanout(Fixture &f) {
    data_one_box(f);
    f.sink2 = host().sink_new("out2");
    host().connect(f.box, 0, f.sink2);
}

// A second cord from outlet 0 into the data inlet of another box, whose
// outlets lead nowhere: one more cord into a box that passes the message on.
void data_fanout_box(Fixture &f) {
    data_one_box(f);
    f.downstream = make_box(f, 2);
    host().connect_boxes(f.box, 0, f.downstream, 1);
}

// A box of the sending module, whose "int" sends the number out of its
// outlet 0 (outlet_int), with `cords` cords from there into the data
// inlets of dorvex2 boxes whose outlets lead nowhere.
void sender_with(Fixture &f, int cords) {
    // The sender itself is not placed in the view; only the receiving boxes are, through
    // make_box(), which is why the view is made first. With cords = 0 the loop does not run and
    // the step measures the send alone.
    f.view = host().view_new();
    f.box = host().box_new("sender", zhost::Dict{}).value;
    for (int i = 0; i < cords; ++i) host().connect_boxes(f.box, 0, make_box(f, 2), 1);
}
void sender0(Fixture &f) { sender_with(f, 0); }
void sender1(Fixture &f) { sender_with(f, 1); }
void sender2(Fixture &f) { sender_with(f, 2); }

// The number enters at inlet 1 of the upstream box and reaches f.box only through the cord, then
// the sink: two boxes passed in one step.
void data_chain(Fixture &f) {
    data_one_box(f);
    f.upstream = make_box(f, 2);
    host().connect_boxes(f.upstream, 0, f.box, 1);
}

// Where a step alternates, it works from the parity of i: "int" sends ~i & 1, which is 1 at i = 0
// and 0 at i = 1, so no step repeats the value before it. The table never changes after
// construction, so pointers to its entries stay valid.
const std::vector<Operation> kOperations = {
    {"bang", "\"bang\" on the control inlet, 2 outlets (alternates 1, 0)", box2,
     [](Fixture &f, uint64_t) { host().send_bang(f.box, 0); }},
    {"int", "\"int\" on the control inlet, alternating 1 and 0", box2,
     [](Fixture &f, uint64_t i) { host().send_long(f.box, 0, int64_t(~i & 1)); }},
    {"int_same", "\"int\" 0 on the control inlet, position already 0", box2,
     [](Fixture &f, uint64_t) { host().send_long(f.box, 0, 0); }},
    {"float", "\"float\" on the control inlet, alternating 1.5 and 0.5", box2,
     [](Fixture &f, uint64_t i) { host().send_float(f.box, 0, (i & 1) ? 0.5 : 1.5); }},
    {"attr_int", "setting the attribute int, alternating 1 and 0", box2_ints,
     [](Fixture &f, uint64_t i) { host().attr_set(f.box, "int", f.values[i & 1]); }},
    {"outputs_2_64_2", "setting outputs to 64, then back to 2 (one step: both)", box2_resize,
     [](Fixture &f, uint64_t) {
         host().attr_set(f.box, "outputs", f.values[0]);
         host().attr_set(f.box, "outputs", f.values[1]);
     }},
    {"paint_2", "paint, 2 outlets, counting only (scale 0)", box2,
     [](Fixture &f, uint64_t) { host().paint(f.box, f.view, 0.0); }},
    {"paint_64", "paint, 64 outlets, counting only (scale 0)", box64,
     [](Fixture &f, uint64_t) { host().paint(f.box, f.view, 0.0); }},
    {"render_2", "paint, 2 outlets, rendered with Cairo (scale 1, 320 x 32)", box2,
     [](Fixture &f, uint64_t) { host().paint(f.box, f.view, 1.0); }},
    {"render_64", "paint, 64 outlets, rendered with Cairo (scale 1, 320 x 32)", box64,
     [](Fixture &f, uint64_t) { host().paint(f.box, f.view, 1.0); }},
    {"hit_64", "mouse move with the select flag over contact 63 of 64, hover unchanged (the hit test)", box64_at_last,
     [](Fixture &f, uint64_t) { host().mouse_move(f.box, f.view, kContact63, kSelect); }},
    {"mousemove_64", "mouse move with the select flag, alternating contacts 62 and 63 (hover changes, redraw)",
     box64_at_last,
     [](Fixture &f, uint64_t i) { host().mouse_move(f.box, f.view, (i & 1) ? kContact63 : kContact62, kSelect); }},
    {"create_free_2", "box_new from saved state with 2 outlets, then box_free", create2,
     [](Fixture &f, uint64_t) { host().box_free(host().box_new("dorvex2", f.saved).value); }},
    {"create_free_64", "box_new from saved state with 64 outlets, then box_free", create64,
     [](Fixture &f, uint64_t) { host().box_free(host().box_new("dorvex2", f.saved).value); }},
    {"data_int", "\"int\" on the data inlet, passed to outlet 0, one cord to a sink", data_one_box,
     [](Fixture &f, uint64_t i) {
         host().send_long(f.box, 1, 1);
         clear_sinks(f, i);
     }},
    {"data_msg", "\"hello 1\" on the data inlet, passed to outlet 0, one cord to a sink", data_one_box,
     [](Fixture &f, uint64_t i) {
         host().send(f.box, 1, "hello", f.values[0]);
         clear_sinks(f, i);
     }},
    {"data_int_chain", "\"int\" through two boxes: upstream data inlet, cord, box data inlet, sink", data_chain,
     [](Fixture &f, uint64_t i) {
         host().send_long(f.upstream, 1, 1);
         clear_sinks(f, i);
     }},
    {"data_int_fanout", "\"int\" on the data inlet, outlet 0 with two cords to two sinks", data_fanout,
     [](Fixture &f, uint64_t i) {
         host().send_long(f.box, 1, 1);
         clear_sinks(f, i);
     }},
    {"data_int_fanout_box", "\"int\" on the data inlet, outlet 0 corded to a sink and to another box's data inlet",
     data_fanout_box,
     [](Fixture &f, uint64_t i) {
         host().send_long(f.box, 1, 1);
         clear_sinks(f, i);
     }},
    {"send_int_0", "\"int\" to a sending box, which sends it out of an outlet with no cords (outlet_int)", sender0,
     [](Fixture &f, uint64_t) { host().send_long(f.box, 0, 1); }},
    {"send_int_1", "\"int\" to a sending box, sent out of its outlet through one cord into a box's data inlet", sender1,
     [](Fixture &f, uint64_t) { host().send_long(f.box, 0, 1); }},
    {"send_int_2", "\"int\" to a sending box, sent out of its outlet through two cords into two boxes", sender2,
     [](Fixture &f, uint64_t) { host().send_long(f.box, 0, 1); }},
};

} // namespace

const std::vector<Operation> &operations() { return kOperations; }

zhost::Host &host() { return g_session->host(); }

// The fault text is copied out before the session is destroyed. Counters and violations have to be
// read before this call, as the host is gone afterwards. Without a session it returns "".
std::string finish() {
    const std::string fault = g_session ? g_session->end().fault() : "";
    g_session.reset();
    return fault;
}

// Compares by content and returns null for an unknown name. The scaling benchmarks look up "bang"
// and use the result unchecked, so that entry has to keep its name.
const Operation *find_operation(const std::string &name) {
    for (const Operation &op : kOperations)
        if (name == op.name) return &op;
    return nullptr;
}

std::string module_path() { return dorvex2_support::module_path(DORVEX2_DEFAULT_MODULE); }

std::string prepare(const Operation &op, Fixture &f) {
    // Drops handles left from an earlier host, which would mean nothing to the new one.
    f = Fixture{};
    g_session.reset(); // one host at a time
    // Assigning alone would construct the new session while the old one still lived, hence the
    // separate reset first.
    g_session = std::make_unique<ztest::HostSession>();
    const zhost::Status loaded = host().load_module(module_path());
    if (!loaded) return loaded.reason;
    // Set-ups are recognised by function pointer. A new set-up that makes a "sender" box must be
    // added here, or the module that provides it is not loaded.
    if (op.setup == sender0 || op.setup == sender1 || op.setup == sender2) {
        const zhost::Status sender = host().load_module(BENCH_SENDER_MODULE);
        if (!sender) return sender.reason;
    }
    host().trace_enable(false);
    op.setup(f);
    const bool needs_box = op.setup != create2 && op.setup != create64;
    if (needs_box && !f.box) return std::string(op.name) + ": the box was not created";
    host().idle(); // no redraw left over from the set-up
    // Comes last, so that loading, set-up and the idle above stay out of the per-step figures.
    host().counters_clear();
    return "";
}

} // namespace bench
