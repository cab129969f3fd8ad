// objects.h: instances and boxes, and the records of their wiring: inlets,
// outlets, cords and sinks (objects.cpp creates and frees boxes; wiring.h
// routes along cords). Used by every part that acts on a box.
#ifndef ZHOST_OBJECTS_H
#define ZHOST_OBJECTS_H

#include "handles.h"
#include "zelvo.h"
#include "zelvo_host.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zhost::detail {

struct ClassRec;
struct Obj;
struct ViewRec;
struct OutletRec;
struct SinkRec;

// What a box reported through object_notify or object_attr_touch since the
// last take: the newest `cap` entries, so a box nobody asks keeps its size.
class SymLog {
public:
    static constexpr uint32_t cap = 1024;
    void push(t_symbol *s) {
        if (size_ < room_) {
            buf_[size_++] = s;
        } else if (room_ == cap) { // full: the newest takes the oldest's place
            buf_[head_] = s;
            head_ = (head_ + 1) & (cap - 1);
        } else {
            push_slow(s);
        }
    }
    std::vector<std::string> take(); // oldest first, and clears
    bool empty() const { return size_ == 0; }

private:
    void push_slow(t_symbol *s); // grows the room
    static_assert((cap & (cap - 1)) == 0, "the ring wraps by masking");
    std::unique_ptr<t_symbol *[]> buf_;
    uint32_t size_ = 0, room_ = 0;
    uint32_t head_ = 0; // the oldest once the ring is full
};

struct InletRec {
    void *handle = nullptr;
    Obj *owner = nullptr;
    OutletRec *target = nullptr; // set by inlet_to: an outlet of the same box
};

// A cord, on two lists at once: its outlet's, in order of connection, and
// (for a cord into a box) the box's list of cords into it. Either end can
// take it off both in constant time.
struct Cord {
    OutletRec *from = nullptr;
    SinkRec *sink = nullptr; // or:
    Obj *to = nullptr;
    int64_t inlet = 0;
    InletRec *in = nullptr; // to's inlet (inlets stay as long as their box), or one aimed nowhere
    uint64_t id = 0;        // rises in order of connection
    Cord *out_prev = nullptr, *out_next = nullptr;
    Cord *in_prev = nullptr, *in_next = nullptr;
};

struct OutletRec {
    void *handle = nullptr;
    Obj *owner = nullptr;
    size_t index = 0; // its slot in the owner's outlets
    Cord *head = nullptr, *tail = nullptr;
    size_t cord_count = 0;
    size_t aimed = 0; // how many of the owner's inlets are aimed here with inlet_to
};

// A sink records plain messages (numbers and symbols, which live as long as
// the host) as atoms in an arena, and makes Received values of them only
// when they are read. A message with any other atom is made at once, since
// the name of a handle may change; the arena goes first to keep the order.
struct SinkRec {
    struct Pending {
        t_symbol *selector;
        uint32_t first, count; // in atoms
    };
    void *handle = nullptr;
    std::string name;
    std::vector<Received> received; // what has been read, oldest first
    std::vector<Pending> pending;   // what arrived since
    std::vector<t_atom> atoms;      // the pending messages' atoms
    bool listed = false;            // in Objects::arrived
};
// Makes Received values of what is pending (Host::sink_received).
void sink_settle(HostState &s, SinkRec *sink);

struct BoxObject {
    void *handle = nullptr;
    Obj *owner = nullptr;
};

// Where a box sits in a view.
struct Place {
    ViewRec *view = nullptr;
    t_rect rect{0, 0, 0, 0};
    size_t index = 0; // its place in view->placed
};

struct Obj {
    void *record = nullptr; // what object_alloc returned
    void *handle = nullptr; // the control side's Box id, a token
    ClassRec *cls = nullptr;
    bool boxed = false;   // jbox_new was called
    bool freeing = false; // jbox_free was called
    bool in_free = false; // its free routine is running
    int64_t box_flags = 0;
    BoxObject pbox;
    std::vector<std::unique_ptr<InletRec>> inlets; // inlet 0 is the first inlet
    // In order; a deleted outlet leaves an empty slot until the next
    // compact_outlets, so that deleting k outlets costs one pass, not k.
    std::vector<std::unique_ptr<OutletRec>> outlets;
    size_t dead_outlets = 0;
    Cord *in_head = nullptr; // cords into this box
    int dynlet_depth = 0;
    t_rect patching_rect{0, 0, 0, 0};
    t_symbol *style = nullptr;
    bool redraw = false;
    SymLog touches, notifications;
    bool listed_notified = false; // in Objects::notified
    // What reached it along cords, and its redraw requests, since the last
    // Host::activity_take: listed once in Objects::active.
    bool listed_active = false;
    uint64_t arrivals = 0, redraws = 0;
    int64_t first_inlet = -1;
    Received first_arrival;
    std::vector<Place> places;            // in order of the views' creation
    Obj *prev = nullptr, *next = nullptr; // live objects, in order of creation
    std::vector<t_atom> message;          // a message box's stored message
    SinkRec *print_to = nullptr;          // where a print box records what arrives
};

// The two ends of a cord: the outlet's token, the sink's or box's token and
// the inlet. No two cords share them.
struct CordKey {
    uint64_t from = 0, to = 0;
    int64_t inlet = 0;
    bool operator==(const CordKey &) const = default;
};
struct CordKeyHash {
    size_t operator()(const CordKey &k) const noexcept {
        return std::hash<uint64_t>{}(k.from * 0x9E3779B97F4A7C15ull ^ k.to ^ static_cast<uint64_t>(k.inlet) << 40);
    }
};

struct Objects {
    Obj *first = nullptr, *last = nullptr;            // in order of creation
    std::unordered_map<uint64_t, MemoryBalance> held; // by box number: blocks its routines took
    uint64_t next_cord = 0;
    uint64_t topology = 0;                              // counts removals of outlets and cords
    std::unordered_set<CordKey, CordKeyHash> cord_keys; // one per cord
    std::vector<std::unique_ptr<SinkRec>> sinks;
    int64_t cords_deep = 0;      // cords into boxes the message under way has crossed in a row
    int64_t nesting = 0;         // deliveries from outside under way: every cord walk is inside one
    int64_t delivered = 0;       // cords into boxes the message under way has crossed in all
    bool stopping = false;       // a message went round a loop: no cord delivers until it has unwound
    std::vector<CordStop> stops; // the newest 1024 since the last take
    // The boxes that notified since the last Host::notifications_take_all,
    // each once: what it reads, so that it costs what was notified, not the
    // number of boxes.
    std::vector<Box> notified;
    // The same for the sinks that received: Host::sinks_received_take.
    std::vector<SinkRec *> arrived;
    // The same for the boxes that cords reached or that asked for a
    // redraw: Host::activity_take.
    std::vector<Box> active;
};

Obj *obj_of(HostState &s, const void *p); // a live instance record (boxed or not), or null
Obj *box_of(HostState &s, const void *p); // a live box (after jbox_new, before jbox_free), or null
// A live instance by its control handle, boxed or not; a live box.
inline Obj *obj_by(HostState &s, Box b);
inline Obj *box_by(HostState &s, Box b);
inline Box box_handle(const Obj *o) { return Box{o ? token_of(o->handle) : 0}; }
inline uint32_t box_number(const Obj *o) { return token_number(o->handle); }
void obj_release(HostState &s, Obj *o); // the host side of a box: inlets, outlets, cords, box object
void free_box(HostState &s, Obj *o);    // runs the free routine, then releases the box and its record
void obj_destroy(HostState &s, Obj *o); // gives back the record and forgets the instance
void objects_reset(HostState &s);
Obj *create_box(HostState &s, ClassRec *c, int64_t argc, t_atom *argv);
Status no_box(HostState &s, Box b);
Obj *obj_make(HostState &s, ClassRec *c); // a zeroed, guarded record of the class, registered as a live object
// A live box record of class c made by the host itself, with its first
// inlet: what object_alloc and jbox_new make for a module.
Obj *host_obj_new(HostState &s, ClassRec *c);

} // namespace zhost::detail

#endif // ZHOST_OBJECTS_H
