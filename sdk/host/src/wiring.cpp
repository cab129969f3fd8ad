// wiring.cpp: inlets, outlets and cords, sinks, and the routing of messages
// along them.
//
// A message to an inlet either leaves by the outlet the inlet is aimed at or
// (at inlet 0) goes to the class's methods (dispatch.cpp). Leaving by an
// outlet, it travels every cord in order of connection. Each cord sits on
// two lists (its outlet's and its target box's), so either end takes it off
// in constant time, and freeing a box or deleting an outlet costs what they
// hold.
#include "wiring.h"
#include "classes.h"
#include "dict.h"
#include "dispatch.h"
#include "handles.h"
#include "host_boxes.h"
#include "host_state.h"
#include "module_calls.h"
#include "objects.h"
#include "symbols.h"
#include "sysmem.h"
#include "trace.h"

#include <algorithm>

namespace zhost::detail {

namespace {

constexpr size_t max_stops = 1024; // loop stops kept until taken

CordKey key_of(const Cord *c) {
    return CordKey{token_of(c->from->handle), token_of(c->sink ? c->sink->handle : c->to->handle), c->inlet};
}

// Takes the cord off both lists and forgets it.
void cord_remove(HostState &s, Cord *c) {
    OutletRec *out = c->from;
    (c->out_prev ? c->out_prev->out_next : out->head) = c->out_next;
    (c->out_next ? c->out_next->out_prev : out->tail) = c->out_prev;
    --out->cord_count;
    if (c->to) {
        (c->in_prev ? c->in_prev->in_next : c->to->in_head) = c->in_next;
        if (c->in_next) c->in_next->in_prev = c->in_prev;
    }
    s.objects.cord_keys.erase(key_of(c));
    delete c;
}

Cord *cord_add(HostState &s, OutletRec *out, SinkRec *sink, Obj *to, int64_t inlet) {
    Cord *c = new Cord;
    c->from = out;
    c->sink = sink;
    c->to = to;
    c->inlet = inlet;
    static InletRec unaimed; // for sinks and host boxes: aimed nowhere
    c->in = to && to->cls->host_box == HostBox::None ? to->inlets[static_cast<size_t>(inlet)].get() : &unaimed;
    c->id = ++s.objects.next_cord;
    c->out_prev = out->tail;
    (out->tail ? out->tail->out_next : out->head) = c;
    out->tail = c;
    ++out->cord_count;
    if (to) {
        c->in_next = to->in_head;
        if (to->in_head) to->in_head->in_prev = c;
        to->in_head = c;
    }
    s.objects.cord_keys.insert(key_of(c));
    return c;
}

void unaim(InletRec *in) {
    if (OutletRec *t = in->target) --t->aimed;
    in->target = nullptr;
}

// Whether the outlet went while a receiver ran: its token no longer leads
// to it. Out of line, so that the walk does not prepare for it.
[[gnu::noinline]] bool outlet_gone(const Handles &h, const void *handle, const OutletRec *out) {
    return token_get<OutletRec>(h, handle, Kind::Outlet) != out;
}

Status no_outlet(HostState &s, Obj *o, int64_t index) {
    return fail(Code::no_such_outlet, handle_text(s.handles, o->record) + " has no outlet " + std::to_string(index) +
                                          " (it has " + std::to_string(o->outlets.size() - o->dead_outlets) + ")");
}

Status no_inlet(HostState &s, Obj *o, int64_t index) {
    return fail(Code::no_such_inlet, handle_text(s.handles, o->record) + " has no inlet " + std::to_string(index));
}

SinkRec *sink_by(const Handles &h, Sink s) {
    return token_get<SinkRec>(h, reinterpret_cast<const void *>(static_cast<uintptr_t>(s.id)), Kind::Sink);
}

Status no_sink(Sink s) { return fail(Code::no_such_sink, "sink " + std::to_string(s.id) + " does not exist"); }

// The outlet of a live box, by index.
OutletRec *outlet_of(Obj *o, int64_t index) {
    compact_outlets(o);
    if (index < 0 || index >= static_cast<int64_t>(o->outlets.size())) return nullptr;
    return o->outlets[index].get();
}

// What a module's send may carry: integers, floats and symbols, which read
// the same whenever they are read.
bool atom_sendable(const t_atom &a) {
    return a.type == ZELVO_TYPE_LONG || a.type == ZELVO_TYPE_FLOAT || (a.type == ZELVO_TYPE_SYM && is_symbol(a.w.s));
}

} // namespace

void sink_settle(HostState &s, SinkRec *sink) {
    for (const SinkRec::Pending &p : sink->pending)
        sink->received.push_back(Received{p.selector->text, values_of(s, p.count, sink->atoms.data() + p.first)});
    sink->pending.clear();
    sink->atoms.clear();
}

// What reaches a sink is kept, a copy of every atom with it.
void sink_record(HostState &s, SinkRec *sink, t_symbol *selector, int32_t argc, const t_atom *argv) {
    const uint32_t n = argv && argc > 0 ? static_cast<uint32_t>(argc) : 0;
    if (std::all_of(argv, argv + n, atom_sendable)) {
        sink->pending.push_back(SinkRec::Pending{selector, static_cast<uint32_t>(sink->atoms.size()), n});
        sink->atoms.insert(sink->atoms.end(), argv, argv + n);
    } else {
        sink_settle(s, sink);
        sink->received.push_back(Received{selector->text, values_of(s, n, argv)});
    }
    if (!sink->listed) {
        sink->listed = true;
        s.objects.arrived.push_back(sink);
    }
}

// A loop of cords, or a fan-out that multiplies: the whole message stops
// at this cord, so that a loop with several cords in it cannot multiply its
// way round either.
[[gnu::cold, gnu::noinline]] static void message_stop(Objects &s, const OutletRec *out, const Cord *c,
                                                      const t_symbol *selector) {
    s.stopping = true;
    if (s.stops.size() >= max_stops) s.stops.erase(s.stops.begin());
    s.stops.push_back(CordStop{box_handle(out->owner), static_cast<int64_t>(out->index), box_handle(c->to), c->inlet,
                               selector->text,
                               s.cords_deep >= max_cord_depth ? CordStop::Limit::depth : CordStop::Limit::deliveries});
    s.delivered = max_deliveries;
}

// The first message a cord brings to a box since the last
// Host::activity_take, kept whole; the box is listed as active. Out of
// line, so that the walk keeps no registers for it.
[[gnu::cold, gnu::noinline]] static void first_arrival(HostState &s, const Cord *c, t_symbol *selector, int32_t argc,
                                                       const t_atom *argv) {
    note_active(s, c->to);
    c->to->first_inlet = c->inlet;
    c->to->first_arrival = Received{selector->text, values_of(s, argc, argv)};
}

// A message a cord brings to a box, counted for Host::activity_take. A box
// that has arrivals is listed as active already (activity_take clears both).
static inline void arrival(HostState &s, const Cord *c, t_symbol *selector, int32_t argc, const t_atom *argv) {
    if (c->to->arrivals++ == 0) first_arrival(s, c, selector, argc, argv);
}

// The same as dispatch, with the routine m that the class found once:
// its on_int with an integer atom, its on_float with a float atom, or its
// on_bang with none (their type codes fit those messages). Inline, so that
// the control API's sends keep one frame around the module's routine.
inline bool dispatch_known(HostState &s, Obj *o, const MethodRec *m, const t_atom *argv) {
    if (static_cast<t_jbox *>(o->record)->first_inlet != o->record) return false;
    ModuleCall call(s, o, m);
    switch (m->sig) {
    case Sig::Long: reinterpret_cast<zelvo_long_routine>(m->fn)(o->record, static_cast<int32_t>(argv->w.l)); break;
    case Sig::Float: reinterpret_cast<zelvo_float_routine>(m->fn)(o->record, argv->w.f); break;
    default: reinterpret_cast<zelvo_bang_routine>(m->fn)(o->record); break;
    }
    return true;
}

// What a message at an inlet of a live box comes to: a host box's own
// handling, the outlet the inlet is aimed at, or the module's method.
inline bool route(HostState &s, Obj *o, int64_t inlet, t_symbol *selector, int32_t argc, const t_atom *argv,
                  KnownRoutine known = nullptr) {
    if (static_cast<uint64_t>(inlet) >= o->inlets.size()) return false; // a negative one too
    if (o->cls->host_box != HostBox::None) return host_box_receive(s, o, inlet, selector, argc, argv);
    if (OutletRec *target = o->inlets[inlet]->target) {
        outlet_send(s, target, selector, argc, argv);
        return true;
    }
    if (inlet != 0) return false;
    if (const MethodRec *m = known ? o->cls->*known : nullptr) return dispatch_known(s, o, m, argv);
    return dispatch(s, o, selector, argc, argv);
}

namespace {

// Walks one outlet's cords in place, in the order they were made. A
// receiver may delete this outlet or free a box at the end of a cord (the
// topology count shows it): then the outlet is looked up again by its
// token and the walk goes on with the first cord connected after the last
// one served. The last cord, when its inlet is aimed at an outlet with
// cords, is left to the caller: it returns that outlet, to be walked next
// in place of a call one deeper (a chain of boxes costs no stack).
OutletRec *walk(HostState &state, OutletRec *out, t_symbol *selector, int32_t argc, const t_atom *argv) {
    Objects &s = state.objects;
    uint64_t last = 0;
    for (Cord *c = out->head; c;) {
        if (c->sink) {
            sink_record(state, c->sink, selector, argc, argv);
            c = c->out_next;
            continue;
        }
        // A box's cords go when it is released, so `to` is a live box. A
        // stopped message is at the limit of deliveries until it unwinds.
        if (s.cords_deep >= max_cord_depth || s.delivered >= max_deliveries) {
            if (!s.stopping) message_stop(s, out, c, selector);
            return nullptr;
        }
        ++s.delivered;
        arrival(state, c, selector, argc, argv);
        // An inlet aimed at an outlet forwards without a call into the
        // module, and to no cord at all (so nothing runs) when that outlet
        // has none.
        OutletRec *target = c->in->target;
        Cord *next = c->out_next;
        if (target && !target->head) {
            c = next;
            continue;
        }
        if (target && !next) return target;
        // Only a receiver can change the topology; out may be gone once it ran.
        last = c->id;
        const void *handle = out->handle;
        const uint64_t seen = s.topology;
        ++s.cords_deep;
        if (target) outlet_send(state, target, selector, argc, argv);
        else route(state, c->to, c->inlet, selector, argc, argv);
        --s.cords_deep;
        if (s.topology == seen) {
            c = next;
            continue;
        }
        if (outlet_gone(state.handles, handle, out)) return nullptr;
        for (c = out->head; c && c->id <= last;) c = c->out_next;
    }
    return nullptr;
}

} // namespace

[[gnu::noinline]] void outlet_send(HostState &state, OutletRec *out, t_symbol *selector, int32_t argc,
                                   const t_atom *argv) {
    Objects &s = state.objects;
    const int64_t deep = s.cords_deep;
    while ((out = walk(state, out, selector, argc, argv))) ++s.cords_deep;
    s.cords_deep = deep;
}

InletRec *inlet_make(HostState &s, Obj *o) {
    auto in = std::make_unique<InletRec>();
    in->owner = o;
    in->handle = token_new(s.handles, Kind::Inlet, in.get());
    InletRec *p = in.get();
    o->inlets.push_back(std::move(in));
    return p;
}

OutletRec *outlet_make(HostState &s, Obj *o) {
    compact_outlets(o);
    auto out = std::make_unique<OutletRec>();
    out->owner = o;
    out->index = o->outlets.size();
    out->handle = token_new(s.handles, Kind::Outlet, out.get());
    OutletRec *p = out.get();
    o->outlets.push_back(std::move(out));
    return p;
}

void inlet_aim(InletRec *in, OutletRec *out) {
    unaim(in);
    in->target = out;
    if (out) ++out->aimed;
}

// Closes the gaps deleted outlets left, keeping the order.
void compact_outlets(Obj *o) {
    if (o->dead_outlets == 0) return;
    auto &outs = o->outlets;
    outs.erase(std::remove(outs.begin(), outs.end(), nullptr), outs.end());
    for (size_t i = 0; i < outs.size(); ++i) outs[i]->index = i;
    o->dead_outlets = 0;
}

// The outlet's cords, the inlets aimed at it, and its token.
void outlet_release(HostState &s, OutletRec *out) {
    while (out->head) cord_remove(s, out->head);
    // Only the box's own inlets can be aimed at its outlet (inlet_to).
    if (out->aimed)
        for (auto &in : out->owner->inlets)
            if (in->target == out) unaim(in.get());
    token_release(s.handles, out->handle);
}

void wiring_release(HostState &s, Obj *o) {
    while (o->in_head) cord_remove(s, o->in_head);
    for (auto &in : o->inlets) {
        unaim(in.get());
        token_release(s.handles, in->handle);
    }
    for (auto &out : o->outlets)
        if (out) outlet_release(s, out.get());
    o->inlets.clear();
    o->outlets.clear();
    o->dead_outlets = 0;
}

MessageScope::MessageScope(Objects &objects) : objects_(objects) {
    if (objects_.nesting++ == 0) objects_.delivered = 0;
}

MessageScope::~MessageScope() {
    if (--objects_.nesting == 0) objects_.stopping = false; // a stopped message has unwound to where it was sent
}

bool deliver(HostState &s, Obj *o, int64_t inlet, t_symbol *selector, int32_t argc, const t_atom *argv,
             KnownRoutine known) {
    MessageScope message(s.objects);
    return route(s, o, inlet, selector, argc, argv, known);
}

void sinks_reset(HostState &state) {
    for (auto &s : state.objects.sinks) token_release(state.handles, s->handle);
    state.objects.sinks.clear();
    state.objects.cord_keys.clear();
    state.objects.arrived.clear();
}

} // namespace zhost::detail

using namespace zhost;
using namespace zhost::detail;

extern "C" {

ZELVO_API t_inlet *inlet4(void *x, void *who, const char *s1, const char *s2) {
    ZH_CALL("inlet4", x, who, s1, s2);
    HostState &s = st();
    Obj *o = box_of(s, x);
    if (!o) {
        bad_handle(s, "inlet4", "box", x);
        return nullptr;
    }
    if (who || s1 || s2) violation(s, "inlet4: who, s1 and s2 must be 0");
    return static_cast<t_inlet *>(inlet_make(s, o)->handle);
}

ZELVO_API t_zelvo_err inlet_to(t_inlet *inlet, t_outlet *outlet) {
    ZH_CALL("inlet_to", inlet, outlet);
    HostState &s = st();
    InletRec *in = token_get<InletRec>(s.handles, inlet, Kind::Inlet);
    if (!in) {
        bad_handle(s, "inlet_to", "inlet", inlet);
        return ZELVO_ERR_INVALID_HANDLE;
    }
    OutletRec *out = token_get<OutletRec>(s.handles, outlet, Kind::Outlet);
    if (outlet && !out) {
        bad_handle(s, "inlet_to", "outlet", outlet);
        return ZELVO_ERR_INVALID_HANDLE;
    }
    if (out && out->owner != in->owner) {
        violation_with(s, [&s, in, inlet, outlet] {
            const Handles &h = s.handles;
            return "inlet_to: " + handle_text(h, outlet) + " is not an outlet of " + handle_text(h, in->owner->record) +
                   ", the box of " + handle_text(h, inlet);
        });
        return ZELVO_ERR_GENERIC;
    }
    inlet_aim(in, out);
    return ZELVO_ERR_NONE;
}

ZELVO_API t_outlet *outlet_append(void *x, t_symbol *type, t_symbol *label) {
    ZH_CALL("outlet_append", x, type, label);
    HostState &s = st();
    Obj *o = box_of(s, x);
    if (!o) {
        bad_handle(s, "outlet_append", "box", x);
        return nullptr;
    }
    if (o->dynlet_depth == 0 && checking(s, Check::DynletBracket)) {
        violation(s, "outlet_append: " + handle_text(s.handles, x) + " is not between dynlet_begin and dynlet_end");
        return nullptr;
    }
    if (type || label) violation(s, "outlet_append: type and label must be 0");
    return static_cast<t_outlet *>(outlet_make(s, o)->handle);
}

ZELVO_API void outlet_delete(t_outlet *outlet) {
    ZH_CALL("outlet_delete", outlet);
    HostState &s = st();
    OutletRec *out = token_get<OutletRec>(s.handles, outlet, Kind::Outlet);
    if (!out) {
        bad_handle(s, "outlet_delete", "outlet", outlet);
        return;
    }
    Obj *o = out->owner;
    if (o->dynlet_depth == 0 && checking(s, Check::DynletBracket)) {
        violation(s, "outlet_delete: " + handle_text(s.handles, o->record) +
                         " is not between dynlet_begin and dynlet_end");
        return;
    }
    ++s.objects.topology;
    outlet_release(s, out);
    // The slot empties now; the outlets close up when the bracket ends or
    // the host next needs them in order.
    o->outlets[out->index].reset();
    ++o->dead_outlets;
}

} // extern "C"

// ---------------------------------------------------------------------------
// Sending: what a module sends out of its outlets

namespace zhost::detail {
namespace {

// Whether the routine under way is one of the outlet's box: its own
// routine, or the creation routine that made it.
bool running_for(HostState &s, const Obj *owner) {
    const Frame *f = current_frame(s.frames);
    if (!f) return false;
    if (f->obj == owner) return true;
    return f->creating &&
           std::find(f->creating->made.begin(), f->creating->made.end(), owner) != f->creating->made.end();
}

// Why the atoms cannot go along a cord; "" when they can.
std::string atoms_fault(const HostState &s, int32_t argc, const t_atom *argv) {
    if (argc < 0 || (argc > 0 && !argv)) return std::to_string(argc) + " atoms at " + handle_text(s.handles, argv);
    int64_t size = 0;
    const int64_t room =
        argc > 0 && mem_known(s.memory, argv, &size) ? size / static_cast<int64_t>(sizeof(t_atom)) : argc;
    if (argc > room)
        return std::to_string(argc) + " atoms at " + handle_text(s.handles, argv) + ", a block with room for " +
               std::to_string(room);
    for (int32_t i = 0; i < argc; ++i) {
        const t_atom &a = argv[i];
        if (atom_sendable(a)) continue;
        return "atom " + std::to_string(i) + " is " +
               (a.type == ZELVO_TYPE_SYM
                    ? "the symbol " + handle_text(s.handles, a.w.s) + ", which is not a live symbol"
                    : "of type " + std::to_string(a.type)) +
               "; a cord carries integers, floats and symbols";
    }
    return {};
}

// The checks every send makes, then the send. made: the selector and the
// atoms are the host's own (outlet_int's "int" and one integer), which need
// no check.
t_zelvo_err outlet_send_checked(HostState &s, const char *fn, t_outlet *outlet, t_symbol *selector, int32_t argc,
                                const t_atom *argv, bool made) {
    OutletRec *out = token_get<OutletRec>(s.handles, outlet, Kind::Outlet);
    if (!out) {
        bad_handle(s, fn, "outlet", outlet);
        return ZELVO_ERR_INVALID_HANDLE;
    }
    if (!running_for(s, out->owner)) {
        violation_with(s, [&s, fn, outlet, out] {
            return std::string(fn) + ": " + handle_text(s.handles, outlet) + " is an outlet of " +
                   handle_text(s.handles, out->owner->record) + ", and no routine of that box is running";
        });
        return ZELVO_ERR_GENERIC;
    }
    if (!s.views.painting.empty()) {
        violation_with(s, [&s, fn, outlet] {
            return std::string(fn) + ": " + handle_text(s.handles, outlet) +
                   " sent to while a box paints; a paint method only draws";
        });
        return ZELVO_ERR_GENERIC;
    }
    if (!made) {
        if (!need_symbol(fn, "symbol", selector)) return ZELVO_ERR_INVALID_HANDLE;
        if (std::string why = atoms_fault(s, argc, argv); !why.empty()) {
            violation(s, std::string(fn) + ": " + why);
            return ZELVO_ERR_GENERIC;
        }
    }
    MessageScope message(s.objects);
    outlet_send(s, out, selector, argc, argc > 0 ? argv : nullptr);
    return ZELVO_ERR_NONE;
}

t_atom atom_of(int64_t type, int64_t l, double f) {
    t_atom a{};
    a.type = type;
    if (type == ZELVO_TYPE_FLOAT) a.w.f = f;
    else a.w.l = l;
    return a;
}

} // namespace
} // namespace zhost::detail

extern "C" {

ZELVO_API t_zelvo_err outlet_bang(t_outlet *outlet) {
    ZH_CALL("outlet_bang", outlet);
    return outlet_send_checked(st(), "outlet_bang", outlet, names().bang, 0, nullptr, true);
}

ZELVO_API t_zelvo_err outlet_int(t_outlet *outlet, int64_t n) {
    ZH_CALL("outlet_int", outlet, n);
    const t_atom a = atom_of(ZELVO_TYPE_LONG, n, 0.0);
    return outlet_send_checked(st(), "outlet_int", outlet, names().int_, 1, &a, true);
}

ZELVO_API t_zelvo_err outlet_float(t_outlet *outlet, double f) {
    ZH_CALL("outlet_float", outlet, f);
    const t_atom a = atom_of(ZELVO_TYPE_FLOAT, 0, f);
    return outlet_send_checked(st(), "outlet_float", outlet, names().float_, 1, &a, true);
}

ZELVO_API t_zelvo_err outlet_list(t_outlet *outlet, int32_t argc, const t_atom *argv) {
    ZH_CALL("outlet_list", outlet, argc, a_atoms(argc, argv));
    return outlet_send_checked(st(), "outlet_list", outlet, names().list, argc, argv, false);
}

ZELVO_API t_zelvo_err outlet_anything(t_outlet *outlet, t_symbol *selector, int32_t argc, const t_atom *argv) {
    ZH_CALL("outlet_anything", outlet, selector, argc, a_atoms(argc, argv));
    return outlet_send_checked(st(), "outlet_anything", outlet, selector, argc, argv, false);
}

} // extern "C"

namespace zhost {

int64_t Host::inlet_count(Box box) const {
    Obj *o = box_by(*state_, box);
    return o ? static_cast<int64_t>(o->inlets.size()) : 0;
}

int64_t Host::outlet_count(Box box) const {
    Obj *o = box_by(*state_, box);
    if (!o) return 0;
    compact_outlets(o);
    return static_cast<int64_t>(o->outlets.size());
}

t_outlet *Host::outlet_at(Box box, int64_t index) const {
    Obj *o = box_by(*state_, box);
    OutletRec *out = o ? outlet_of(o, index) : nullptr;
    return out ? static_cast<t_outlet *>(out->handle) : nullptr;
}

t_inlet *Host::inlet_at(Box box, int64_t index) const {
    Obj *o = box_by(*state_, box);
    if (!o || index < 0 || index >= static_cast<int64_t>(o->inlets.size())) return nullptr;
    return static_cast<t_inlet *>(o->inlets[index]->handle);
}

t_outlet *Host::inlet_target(Box box, int64_t inlet) const {
    Obj *o = box_by(*state_, box);
    if (!o || inlet < 0 || inlet >= static_cast<int64_t>(o->inlets.size())) return nullptr;
    const OutletRec *t = o->inlets[inlet]->target;
    return t ? static_cast<t_outlet *>(t->handle) : nullptr;
}

bool Host::in_dynlet_bracket(Box box) const {
    Obj *o = box_by(*state_, box);
    return o && o->dynlet_depth > 0;
}

Sink Host::sink_new(const std::string &name) {
    HostState &state = *state_;
    auto s = std::make_unique<SinkRec>();
    s->name = name;
    s->handle = token_new(state.handles, Kind::Sink, s.get());
    const Sink h{token_of(s->handle)};
    state.objects.sinks.push_back(std::move(s));
    return h;
}

const std::vector<Received> &Host::sink_received(Sink s) const {
    HostState &state = *state_;
    static const std::vector<Received> none;
    SinkRec *r = sink_by(state_->handles, s);
    if (!r) return none;
    sink_settle(state, r);
    return r->received;
}

std::vector<Sink> Host::sinks_received_take() {
    HostState &s = *state_;
    std::vector<Sink> out;
    for (SinkRec *r : std::exchange(s.objects.arrived, {})) {
        r->listed = false;
        out.push_back(Sink{token_of(r->handle)});
    }
    return out;
}

Status Host::sink_clear(Sink s) {
    SinkRec *r = sink_by(state_->handles, s);
    if (!r) return no_sink(s);
    r->received.clear();
    r->pending.clear();
    r->atoms.clear();
    return {};
}

std::string Host::sink_name(Sink s) const {
    SinkRec *r = sink_by(state_->handles, s);
    return r ? r->name : "";
}

Status Host::connect(Box box, int64_t outlet, Sink s) {
    HostState &state = *state_;
    Obj *o = box_by(*state_, box);
    if (!o) return no_box(state, box);
    OutletRec *out = outlet_of(o, outlet);
    if (!out) return no_outlet(state, o, outlet);
    SinkRec *sink = sink_by(state_->handles, s);
    if (!sink) return no_sink(s);
    if (state.objects.cord_keys.count(CordKey{token_of(out->handle), token_of(sink->handle), 0}))
        return fail(Code::duplicate, "outlet " + std::to_string(outlet) + " of " +
                                         handle_text(state.handles, o->record) + " is already connected to sink \"" +
                                         sink->name + "\"");
    cord_add(state, out, sink, nullptr, 0);
    return {};
}

namespace {

// The two ends of a cord between boxes, checked: both live boxes, the outlet
// one of the first box's.
struct BoxEnds {
    Obj *from = nullptr, *to = nullptr;
    OutletRec *out = nullptr;
    Status fault;
};

BoxEnds box_ends(HostState &s, Box from, int64_t outlet, Box to) {
    BoxEnds e;
    e.from = box_by(s, from);
    if (!e.from) return e.fault = no_box(s, from), e;
    e.to = box_by(s, to);
    if (!e.to) return e.fault = no_box(s, to), e;
    e.out = outlet_of(e.from, outlet);
    if (!e.out) e.fault = no_outlet(s, e.from, outlet);
    return e;
}

std::string cord_text(HostState &s, const BoxEnds &e, int64_t outlet, int64_t inlet) {
    return "outlet " + std::to_string(outlet) + " of " + handle_text(s.handles, e.from->record) + " to inlet " +
           std::to_string(inlet) + " of " + handle_text(s.handles, e.to->record);
}

} // namespace

Status Host::connect_boxes(Box from, int64_t outlet, Box to, int64_t inlet) {
    HostState &s = *state_;
    const BoxEnds e = box_ends(s, from, outlet, to);
    if (!e.fault) return e.fault;
    if (inlet < 0 || inlet >= static_cast<int64_t>(e.to->inlets.size())) return no_inlet(s, e.to, inlet);
    if (s.objects.cord_keys.count(CordKey{token_of(e.out->handle), token_of(e.to->handle), inlet}))
        return fail(Code::duplicate, "a cord from " + cord_text(s, e, outlet, inlet) + " exists already");
    cord_add(s, e.out, nullptr, e.to, inlet);
    return {};
}

// A walk over the outlet's cords, should one be under way, sees the cord go
// through the topology count, as it sees an outlet deleted.
Status Host::disconnect_boxes(Box from, int64_t outlet, Box to, int64_t inlet) {
    HostState &s = *state_;
    const BoxEnds e = box_ends(s, from, outlet, to);
    if (!e.fault) return e.fault;
    for (Cord *c = e.out->head; c; c = c->out_next)
        if (c->to == e.to && c->inlet == inlet) {
            ++s.objects.topology;
            cord_remove(s, c);
            return {};
        }
    return fail(Code::bad_argument, "no cord from " + cord_text(s, e, outlet, inlet));
}

int64_t Host::cord_count(Box box, int64_t outlet) const {
    Obj *o = box_by(*state_, box);
    OutletRec *out = o ? outlet_of(o, outlet) : nullptr;
    return out ? static_cast<int64_t>(out->cord_count) : 0;
}

std::vector<CordEnd> Host::cords_from(Box box, int64_t outlet) const {
    std::vector<CordEnd> ends;
    Obj *o = box_by(*state_, box);
    if (OutletRec *out = o ? outlet_of(o, outlet) : nullptr)
        for (const Cord *c = out->head; c; c = c->out_next)
            ends.push_back(c->sink ? CordEnd{Box{}, 0, Sink{token_of(c->sink->handle)}}
                                   : CordEnd{box_handle(c->to), c->inlet, Sink{}});
    return ends;
}

std::vector<CordStop> Host::cord_stops_take() {
    HostState &s = *state_;
    std::vector<CordStop> out;
    out.swap(s.objects.stops);
    return out;
}

namespace {

// Delivers to an inlet of a live box and says what became of it; at inlet
// 0 through the routine the class found once, when the sender knows which.
template <KnownRoutine known = nullptr>
Status send_to(HostState &s, Obj *o, int64_t inlet, t_symbol *sel, int32_t argc, const t_atom *argv) {
    if (inlet < 0 || inlet >= static_cast<int64_t>(o->inlets.size()))
        return failing([&s, o, inlet] { return no_inlet(s, o, inlet); });
    const size_t before = s.violations.size();
    const bool took = deliver(s, o, inlet, sel, argc, argv, known);
    if (s.violations.size() > before) return failing([&s, before] { return status_since(s, before); });
    if (!took)
        return failing([&s, o, inlet, sel, argc, argv] {
            if (std::string why = argument_fault(o, inlet, sel, argc, argv); !why.empty())
                return fail(Code::bad_argument, std::move(why));
            return fail(Code::not_taken, "nothing at inlet " + std::to_string(inlet) + " of " +
                                             handle_text(s.handles, o->record) + " took \"" + sel->text + "\"");
        });
    return {};
}

// One atom on the stack (or none), straight to the inlet.
template <KnownRoutine known> Status send_one(HostState &s, Box box, int64_t inlet, t_symbol *sel, const t_atom *a) {
    Obj *o = box_by(s, box);
    if (!o) return failing([&s, box] { return no_box(s, box); });
    return send_to<known>(s, o, inlet, sel, a ? 1 : 0, a);
}

} // namespace

Status Host::send_atoms(Box box, int64_t inlet, const std::string &selector, int32_t argc, t_atom *argv) {
    Obj *o = box_by(*state_, box);
    if (!o) return no_box(*state_, box);
    if (argc < 0 || (argc > 0 && !argv))
        return fail(Code::bad_argument, std::to_string(argc) + " atoms at " + handle_text(state_->handles, argv));
    return send_to(*state_, o, inlet, sym(selector), argc, argv);
}

Status Host::send(Box box, int64_t inlet, const std::string &selector, const std::vector<Value> &args) {
    Obj *o = box_by(*state_, box);
    if (!o) return no_box(*state_, box);
    if (selector.empty()) {
        const Message m = message_of(args);
        return send(box, inlet, m.selector, m.args);
    }
    t_symbol *sel = sym(selector);
    const size_t n = args.size();
    t_atom small[16];
    std::vector<t_atom> big;
    t_atom *atoms = small;
    if (n > 16) {
        big.resize(n);
        atoms = big.data();
    }
    atoms_into(args.data(), n, atoms);
    return send_to(*state_, o, inlet, sel, static_cast<int32_t>(n), atoms);
}

Message message_of(std::vector<Value> atoms) {
    Message m;
    if (atoms.empty()) {
        m.selector = "bang";
    } else if (atoms[0].kind == Value::Kind::Symbol) {
        m.selector = atoms[0].s;
        atoms.erase(atoms.begin());
    } else if (atoms.size() > 1) {
        m.selector = "list";
    } else {
        m.selector = atoms[0].kind == Value::Kind::Long ? "int" : "float";
    }
    m.args = std::move(atoms);
    return m;
}

Status Host::send_bang(Box box, int64_t inlet) {
    return send_one<&ClassRec::on_bang>(*state_, box, inlet, names().bang, nullptr);
}

Status Host::send_long(Box box, int64_t inlet, int64_t v) {
    t_atom a{};
    a.type = ZELVO_TYPE_LONG;
    a.w.l = v;
    return send_one<&ClassRec::on_int>(*state_, box, inlet, names().int_, &a);
}

Status Host::send_float(Box box, int64_t inlet, double v) {
    t_atom a{};
    a.type = ZELVO_TYPE_FLOAT;
    a.w.f = v;
    return send_one<&ClassRec::on_float>(*state_, box, inlet, names().float_, &a);
}

} // namespace zhost
