// host_internal.h: the stand-in host's records and the helpers its parts share.
//
// One HostState, owned by the live Host, holds everything a module can
// see. The public zelvo.h functions are thin wrappers: they count the call,
// write the trace line, check every handle and then call an internal
// routine of the host. The host's own code calls the internal routines
// only, so nothing it does on its own shows up in the trace.
//
// Handles. What a module may only pass back (inlets, outlets, dictionaries,
// views, graphics contexts, attribute and box objects) is a token, not an
// address: its bits name a slot of the handle table, the kind and a number
// never given out twice for that kind, so a released token stays stale
// whatever the allocator does, and no token is ever dereferenced. What a
// module reads or writes in place (class records, instance records, blocks
// of memory) is real memory; an instance record or block that was given
// back stays allocated, poisoned under ASan, until the patch is cleared, so
// that its address is not handed out again meanwhile.
#ifndef ZHOST_HOST_INTERNAL_H
#define ZHOST_HOST_INTERNAL_H

#include "zelvo.h"
#include "zelvo_host.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Symbols are the one module-side handle the host defines as a record: they
// are interned, never released and live for the whole process.
struct t_symbol {
    std::string text;
};

namespace zhost::detail {

class Canvas;
struct ClassRec;
struct AttrRec;
struct Obj;
struct OutletRec;
struct ViewRec;
struct SinkRec;

// ===========================================================================
// Handles (handles.cpp)

enum class Kind : uint8_t { Class, Box, BoxObject, Inlet, Outlet, Dict, Attr, View, Graphics, Block, Sink, Count };
const char *kind_word(Kind k); // "class", "box", ... as used in names and violations

// A token: 0xA in the top four bits (no address of either platform has
// them), then the kind, a 32-bit number counted per kind from 1 and never
// reused, and the 24-bit slot of the handle table.
namespace token_bits {
constexpr uint64_t tag = 0xA;
constexpr int kind_shift = 56, number_shift = 24;
constexpr uint64_t slot_mask = (uint64_t{1} << 24) - 1;
} // namespace token_bits

struct TokenSlot {
    uint64_t token = 0; // 0 while free
    void *data = nullptr;
};

// A record of real memory handed out: its kind, name number and what it is.
struct RecordEntry {
    Kind kind;
    uint32_t number;
    bool live;
    void *data;
};

struct Handles {
    std::vector<TokenSlot> slots;
    std::vector<uint32_t> free_slots;
    uint32_t next[static_cast<size_t>(Kind::Count)] = {};
    std::unordered_map<const void *, RecordEntry> records;
    std::unordered_map<const void *, uint32_t> routines;
    uint32_t next_routine = 0;
    // The live records found last, by address bits: a control message
    // checks the same box a few times. A slot is cleared when its record is
    // added or released.
    static constexpr size_t cache_slots = 8;
    const void *cache_key[cache_slots] = {};
    const RecordEntry *cache_val[cache_slots] = {};
};

// Tokens. token_new returns the handle (null when the table is full).
void *token_new(Kind k, void *data);
void token_release(const void *handle);
inline uint64_t token_of(const void *h) { return reinterpret_cast<uintptr_t>(h); }
inline bool token_shaped(const void *h) { return (token_of(h) >> 60) == token_bits::tag; }
inline Kind token_kind(const void *h) { return static_cast<Kind>((token_of(h) >> token_bits::kind_shift) & 0xF); }
inline uint32_t token_number(const void *h) {
    return static_cast<uint32_t>((token_of(h) >> token_bits::number_shift) & 0xFFFFFFFFu);
}
// What a live token of kind k stands for, or null (inline, below).
inline void *token_data(const void *h, Kind k);
template <class T> T *token_get(const void *h, Kind k) { return static_cast<T *>(token_data(h, k)); }

// Records of real memory.
void record_add(const void *p, Kind k, void *data, uint32_t number = 0); // number 0: the next of its kind
void record_release(const void *p);                                      // stale from now on, keeps its name
void record_forget(const void *p);                                       // no name either (its memory is going back)
const RecordEntry *record_live(const void *p);   // live records only (the cache first, inline, below)
const RecordEntry *record_lookup(const void *p); // the same, past the cache
const RecordEntry *record_named(const void *p);  // live or released
inline bool record_is(const void *p, Kind k) {
    const RecordEntry *r = record_live(p);
    return r && r->kind == k;
}

std::string handle_text(const void *p);    // "box#1", "0" for null, "0x..." when unknown
std::string handle_name_of(const void *p); // "box#1", "" when unknown
void handles_reset(bool keep_modules);     // keep_modules: classes, attributes and routines stay

// Routines handed over by a module: fn#N in order of first appearance.
void note_routine(zelvo_method fn);
std::string routine_text(zelvo_method fn); // "fn#3", "jbox_notify", "0"
zelvo_method host_routine_notify();
zelvo_method host_routine_setrgba();

// ===========================================================================
// Symbols (symbols.cpp); they outlive every Host

t_symbol *sym(std::string_view text);
t_symbol *sym_find(std::string_view text); // null when never made: lookups by name make no symbol
t_symbol *sym_of_text(const char *s);      // gensym's lookup, with a cache for repeated literals
// Symbols found last, by address bits. Symbols are never released, so a
// slot never goes stale.
constexpr size_t symbol_cache_slots = 16;
extern const void *g_symbol_cache[symbol_cache_slots];
bool is_symbol_lookup(const void *p);
inline bool is_symbol(const void *p) {
    return (p && g_symbol_cache[(reinterpret_cast<uintptr_t>(p) >> 4) % symbol_cache_slots] == p) ||
           is_symbol_lookup(p);
}
// The symbols the host itself compares with, made once.
struct Names {
    t_symbol *bang, *int_, *float_, *list, *preset, *paint, *setmethod, *gettype, *get, *set, *dynlet_begin,
        *dynlet_end, *box_object, *mousedown, *mousemove, *mouseleave, *assist, *getvalueof, *setvalueof, *stdargs;
};
extern const Names g_names; // made when the library loads
inline const Names &names() { return g_names; }

// ===========================================================================
// Classes (classes.cpp) and attribute values (attributes.cpp)

// How the host calls a method, from its type codes (classified once).
enum class Sig : uint8_t { None, Long, Float, Gimme, Direct, Other };

struct MethodRec {
    std::string name;
    t_symbol *sym = nullptr;
    std::vector<int> codes;
    Sig sig = Sig::Other;
    zelvo_method fn = nullptr;
};

// The kind of a bound field, from the attribute's type (classified once).
enum class Field : uint8_t { None, Long, Int32, Char, Float64, Float32, Symbol, Object };

struct AttrRec {
    void *handle = nullptr; // its token, as the module holds it
    AttrInfo info;
    t_symbol *name = nullptr;
    Field field = Field::None;
    zelvo_method getter = nullptr;
    zelvo_method setter = nullptr;
    t_symbol *type = nullptr;
    ClassRec *owner = nullptr;               // set by class_addattr
    std::vector<t_atom> held;                // a free-standing attribute's values
    std::vector<zhost::Value> default_value; // from the "default" metadata
    bool field_ok = false;                   // offset and size lie within the record
    bool paints = false;                     // carries "paint"
    bool saved = false;                      // carries "save"
};

// The host's own box classes (host_boxes.cpp), which no module defines.
enum class HostBox : uint8_t { None, Message, Print };

struct ClassRec {
    t_class pub{}; // first: the module reads and writes its flags
    ClassInfo info;
    zelvo_method mnew = nullptr, mfree = nullptr;
    bool is_box = false;
    HostBox host_box = HostBox::None;
    std::vector<AttrRec *> attrs;               // in order of addition
    std::vector<const t_symbol *> attr_names;   // attrs[i]'s name, to scan
    std::vector<MethodRec> methods;             // in order of registration
    std::vector<const t_symbol *> method_names; // methods[i]'s name, to scan
    // The method and attribute found last: a box asked the same again and
    // again finds it at once. Cleared whenever the list of methods moves.
    mutable const t_symbol *hot_method_name = nullptr, *hot_attr_name = nullptr;
    mutable const MethodRec *hot_method = nullptr;
    mutable AttrRec *hot_attr = nullptr;
    std::vector<std::pair<std::string, std::string>> stickies; // open sticky name -> text
};

struct Classes {
    std::vector<std::unique_ptr<ClassRec>> all;
    std::vector<std::unique_ptr<AttrRec>> attrs;
    std::vector<std::pair<std::pair<std::string, std::string>, ClassRec *>> registered; // (ns, name)
};

const MethodRec *method_find(const ClassRec *c, const t_symbol *name);
const MethodRec *method_find(const ClassRec *c, std::string_view name);
// The routine the host calls directly for a request of its own ("paint",
// "assist", ...), when registered with the type codes `want` that call
// needs. Null otherwise, with *why saying so; a routine registered with
// other codes is a violation, and is not called.
const MethodRec *direct_method(const ClassRec *c, const t_symbol *name, Sig want, Status *why);
ClassRec *class_lookup(const std::string &name, const std::string &name_space);
void classes_reset();
void attr_setmethod(AttrRec *a, const t_symbol *which, zelvo_method fn); // which: "get" or "set"
t_symbol *attr_type_symbol(const AttrRec *a);
AttrRec *attr_find(const ClassRec *c, const t_symbol *name);
AttrRec *attr_find(const ClassRec *c, std::string_view name);
AttrRec *attr_make(const char *name, t_symbol *type, int64_t size, zelvo_method get, zelvo_method set, int64_t offset);
Field field_kind(std::string_view type);
size_t field_size(Field f);
// Whether a field of `elements` elements of `elem` bytes at offset lies
// inside a record of `record` bytes, behind its first `header` bytes; no
// arithmetic on the way can overflow.
bool field_inside(int64_t offset, int64_t elements, size_t elem, int64_t record, int64_t header);

// ===========================================================================
// Objects and boxes (objects.cpp), inlets, outlets and cords (wiring.cpp)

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
    OutletRec *target = nullptr;                           // set by inlet_to
    InletRec *aimed_prev = nullptr, *aimed_next = nullptr; // on target's list of aimed inlets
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
    InletRec *aimed = nullptr; // the inlets aimed here with inlet_to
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
void sink_settle(SinkRec *sink);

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

Obj *obj_of(const void *p); // a live instance record (boxed or not), or null
Obj *box_of(const void *p); // a live box (after jbox_new, before jbox_free), or null
// A live instance by its control handle, boxed or not; a live box.
inline Obj *obj_by(Box b);
inline Obj *box_by(Box b);
inline Box box_handle(const Obj *o) { return Box{o ? token_of(o->handle) : 0}; }
inline uint32_t box_number(const Obj *o) { return token_number(o->handle); }
void obj_release(Obj *o); // the host side of a box: inlets, outlets, cords, box object
void free_box(Obj *o);    // runs the free routine, then releases the box and its record
void obj_destroy(Obj *o); // gives back the record and forgets the instance
void objects_reset();
Obj *create_box(ClassRec *c, int64_t argc, t_atom *argv);
Status no_box(Box b);

// Wiring and routing (wiring.cpp).
void compact_outlets(Obj *o);
// Sends along every cord of the outlet, in the order they were made.
void outlet_send(OutletRec *out, t_symbol *selector, int32_t argc, const t_atom *argv);
InletRec *inlet_make(Obj *o);   // a new last inlet
OutletRec *outlet_make(Obj *o); // a new last outlet
Obj *obj_make(ClassRec *c);     // a zeroed, guarded record of the class, registered as a live object
// A live box record of class c made by the host itself, with its first
// inlet: what object_alloc and jbox_new make for a module.
Obj *host_obj_new(ClassRec *c);

// The host's own boxes (host_boxes.cpp): message and print.
ClassRec *host_class(std::string_view name); // null when the host has no box class of that name
Obj *host_box_new(ClassRec *c, const Dict &saved);
// A message reaching a host box's inlet; false when the box does not take it.
bool host_box_receive(Obj *o, int64_t inlet, t_symbol *selector, int32_t argc, const t_atom *argv);
void host_box_click(Obj *o);
// The host-owned attributes of host boxes beyond patching_rect ("text").
bool host_attr_apply(Obj *o, const AttrRec *a, int32_t argc, const t_atom *argv);
bool host_attr_read(const Obj *o, const AttrRec *a, std::vector<zhost::Value> &out);
void wiring_release(Obj *o); // the cords into and out of o, its inlets and outlets
void outlet_release(OutletRec *out);
void inlet_aim(InletRec *in, OutletRec *out);
// Delivers a message to an inlet of a live box; false when nothing took it.
bool deliver(Obj *o, int64_t inlet, t_symbol *selector, int32_t argc, const t_atom *argv);
// One message from outside under way: a delivery the host makes, or a send
// a module makes while none is under way. Its deliveries are counted from
// 0, and a stopped message is over when the outermost one ends.
class MessageScope {
public:
    MessageScope();
    ~MessageScope();
    MessageScope(const MessageScope &) = delete;
    MessageScope &operator=(const MessageScope &) = delete;
};
void sinks_reset();
// Keeps what reached a sink (its atoms, in the arena) and lists the sink as
// one that received (Host::sinks_received_take).
void sink_record(SinkRec *sink, t_symbol *selector, int32_t argc, const t_atom *argv);

// Lists the box for Host::activity_take, once.
void note_active(Obj *o);

// Dispatch (dispatch.cpp).
bool dispatch(Obj *o, t_symbol *selector, int32_t argc, const t_atom *argv);
// Why the module's routine for the message was not called, when its type
// codes ask for a number (1 or 2) and the message brings a symbol or no
// atom; "" otherwise.
std::string argument_fault(const Obj *o, int64_t inlet, const t_symbol *selector, int32_t argc, const t_atom *argv);

// ===========================================================================
// Calls into a module: counted, and the object they run for is current so
// that allocations can be attributed to it.

struct Creation {
    std::vector<void *> pending; // blocks taken while creating, before object_alloc
    std::vector<Obj *> made;     // objects allocated while creating
};
struct Frame {
    Obj *obj = nullptr;
    Creation *creating = nullptr; // set for a creation routine
};
// The frames of the calls under way, innermost last. A call into a module
// pushes one.
class FrameStack {
public:
    void push(Frame f) {
        if (size_ == cap_) [[unlikely]]
            grow();
        buf_[size_++] = f;
    }
    void pop() { --size_; }
    bool empty() const { return size_ == 0; }
    Frame &back() { return buf_[size_ - 1]; }
    void clear() { size_ = 0; }
    void reserve(size_t n);

private:
    void grow();
    std::unique_ptr<Frame[]> buf_;
    size_t size_ = 0, cap_ = 0;
};
// Which routine of the module a call runs: what it is ("message",
// "attribute setter", ...), its class and the message's or attribute's
// name. The texts are the registry's own and live as long as the class.
struct Routine {
    const char *kind = nullptr;
    const std::string *cls = nullptr;
    const std::string *name = nullptr;
};
// The routine under way, innermost, published for a watchdog on another
// thread (Host::routine_running); relaxed atomics, since a routine that
// hangs stays put while it is read.
struct RunningRoutine {
    std::atomic<const char *> kind{nullptr};
    std::atomic<const std::string *> cls{nullptr}, name{nullptr};
};
extern RunningRoutine g_running;
// Routines that must not be called again (Host::stop_before): set only in
// a validator's child after a routine hung, so the check costs one branch.
extern bool g_stopping;
void stop_if_listed(const Routine &r);
std::string routine_name(const char *kind, const std::string *cls, const std::string *name);
class ModuleCall {
public:
    inline ModuleCall(Obj *o, Routine r, Creation *creating = nullptr); // below: needs the state
    inline ~ModuleCall();
    ModuleCall(const ModuleCall &) = delete;
    ModuleCall &operator=(const ModuleCall &) = delete;

private:
    Routine outer_;
};
Frame *current_frame();

// Applies atoms to x's attribute the way the host does: the module's
// setter, the host's colour setter, the host's own attributes, or a direct
// field write when there is no setter. Returns the setter's result.
t_zelvo_err attr_apply(Obj *o, AttrRec *a, int32_t argc, t_atom *argv);
// Sets an attribute as the inspector and attribute messages do: attr_apply
// on a copy of the atoms, then a redraw when the attribute carries "paint".
t_zelvo_err attr_set_impl(Obj *o, AttrRec *a, int32_t argc, const t_atom *argv);
// The value as the module's getter (where it registered one) or the field
// gives it; *why is set when it cannot be read.
std::vector<zhost::Value> attr_read(Obj *o, const AttrRec *a, Status *why);
t_zelvo_err setrgba_impl(Obj *o, AttrRec *a, int32_t argc, t_atom *argv);
void apply_palette(Obj *o);

// ===========================================================================
// Dictionaries and atoms (dict.cpp)

struct DictRec {
    void *handle = nullptr;
    std::vector<std::pair<t_symbol *, std::vector<t_atom>>> entries;
};
DictRec *dict_new(const Dict &d);
void dict_free(DictRec *d);
DictRec *dict_of(const void *h); // a live dictionary, or null
Dict dict_export(const DictRec *d);
std::vector<t_atom> atoms_of(const std::vector<Value> &values);
void atoms_into(const Value *values, size_t n, t_atom *out); // out holds n atoms
Value value_of(const t_atom &a);
std::vector<Value> values_of(int64_t argc, const t_atom *argv);
int64_t atom_long_impl(const t_atom *a);
double atom_float_impl(const t_atom &a, bool *is_number);
DictRec *dictionaryarg_impl(int64_t argc, const t_atom *argv);
void dicts_reset();

// ===========================================================================
// Memory (memory.cpp)

struct Block {
    int64_t size = 0;
    uint64_t owner = 0; // number of the box, 0 for none
    bool patch = true;  // taken after the modules were loaded, so part of the patch
    bool live = true;   // not given back yet
};
struct Memory {
    std::unordered_map<const void *, Block> blocks; // given back ones too, until the patch is cleared
    int64_t live_blocks = 0, bytes = 0;
    std::vector<std::pair<void *, size_t>>
        released_records; // instance records given back, with their sizes, kept until the patch is cleared
    int64_t fail_skip = 0, fail_count = 0;
};
void *mem_new(int64_t size); // counted, attributed, subject to fault injection, with guard bytes behind it
// Gives a live block back. `who` names the caller in the violation raised
// when something was written past the block's end.
void mem_free(void *p, const char *who);
bool mem_known(const void *p, int64_t *size = nullptr); // a live block
// The atoms a module's routine handed over: argc of them in a block of
// sysmem_newptr, which becomes the host's and goes back. `what` ("getvalueof",
// "getter") and the attribute a (for a getter) name the routine in a violation.
std::vector<Value> atoms_handed_over(const char *what, const Obj *o, const AttrRec *a, int32_t argc, t_atom *argv);
bool allocation_fails();              // consumes one step of fault injection
void memory_reset(bool keep_modules); // keep_modules: blocks taken while defining stay; checks the others' guards
MemoryBalance patch_memory();         // blocks the patch holds
void memory_assign_pending(Creation *c, Obj *o);
void *record_alloc(size_t size);               // an instance record, zeroed, with guard bytes behind it
bool guard_intact(const void *p, size_t size); // nothing was written past the end of a record or block
void record_free(void *p, size_t size);        // kept, poisoned, until the patch is cleared

// ===========================================================================
// Views and drawing (drawing.cpp)

struct GraphicsRec {
    void *handle = nullptr;
    Canvas *canvas = nullptr;
    ViewRec *view = nullptr;
};
struct ViewRec {
    void *handle = nullptr;
    std::vector<Obj *> placed; // the boxes that sit here
    int painting = 0;          // paints under way in it
};
struct Views {
    // The context of the paint under way: nearly every drawing call names
    // it. Both are null while no box paints.
    const void *hot = nullptr;
    GraphicsRec *hot_rec = nullptr;
    std::vector<std::unique_ptr<ViewRec>> all; // in order of creation; null once freed
    std::vector<GraphicsRec *> painting;       // contexts of the paints under way
    std::vector<uint64_t> dirty;               // box tokens marked by jbox_redraw, each once
};
ViewRec *view_of(const void *h); // a live view, or null
// Calls the paint routine of a box placed in a live view (with scale > 0
// rendered where the host can).
Result<Picture> paint_box(Obj *o, ViewRec *view, double scale);
void place_remove(Obj *o, size_t i);
void views_reset();
void mark_redraw(Obj *o);

// ===========================================================================
// Presets (dispatch.cpp)

struct PresetSlot {
    std::vector<std::pair<uint64_t, int64_t>> entries; // box token, value
};
struct Presets {
    std::vector<PresetSlot> slots;
    PresetSlot scratch;     // what a "preset" message records; never kept
    Obj *storing = nullptr; // the box being asked through "preset"
    int64_t target = -1;    // the slot preset_int records into; -1: scratch
};
void preset_record(Obj *o, int64_t n);
// The storing state for one box while it is asked through "preset": its
// preset_int calls go to preset `slot`, or with slot -1 to a scratch preset
// that is discarded (how a "preset" message is answered). Nests: the state
// before is restored at the end.
class PresetStoring {
public:
    PresetStoring(Obj *o, int64_t slot);
    ~PresetStoring();
    PresetStoring(const PresetStoring &) = delete;
    PresetStoring &operator=(const PresetStoring &) = delete;

private:
    Obj *saved_obj_;
    int64_t saved_slot_;
};

// ===========================================================================
// Modules (loader.cpp: the one place that knows the platform)

void *lib_open(const std::string &path, std::string *error);
void *lib_symbol(void *lib, const char *name);
void lib_close(void *lib);

// ===========================================================================
// The state

struct HostState {
    bool defining = false; // ext_main is running
    bool trace_on = false;
    uint32_t checks_off = 0; // bit c: Check c is switched off (Host::disable_check)
    Counters counters;
    std::vector<std::string> violations;
    std::vector<std::string> trace;
    FrameStack frames;
    Handles handles;
    Memory memory;
    Classes classes;
    Objects objects;
    Views views;
    Presets presets;
    std::vector<std::unique_ptr<DictRec>> dicts; // live ones; a freed one is null until the patch is cleared
    std::vector<void *> modules;                 // in order of loading
};

// The live Host's state. While no Host is live it points to a state of its
// own that nothing reads, so that a stray call from a module finds no live
// handle and crashes nothing.
extern HostState *g_host;
inline HostState &st() { return *g_host; }

inline ModuleCall::ModuleCall(Obj *o, Routine r, Creation *creating) {
    if (g_stopping) [[unlikely]]
        stop_if_listed(r);
    HostState &s = st();
    ++s.counters.module_calls;
    s.frames.push(Frame{o, creating});
    outer_ = {g_running.kind.load(std::memory_order_relaxed), g_running.cls.load(std::memory_order_relaxed),
              g_running.name.load(std::memory_order_relaxed)};
    g_running.kind.store(r.kind, std::memory_order_relaxed);
    g_running.cls.store(r.cls, std::memory_order_relaxed);
    g_running.name.store(r.name, std::memory_order_relaxed);
}
inline ModuleCall::~ModuleCall() {
    st().frames.pop();
    g_running.kind.store(outer_.kind, std::memory_order_relaxed);
    g_running.cls.store(outer_.cls, std::memory_order_relaxed);
    g_running.name.store(outer_.name, std::memory_order_relaxed);
}

inline void *token_data(const void *handle, Kind k) {
    const uint64_t t = token_of(handle);
    // The tag and the kind in one compare.
    if ((t >> token_bits::kind_shift) != (token_bits::tag << 4 | static_cast<uint64_t>(k))) return nullptr;
    const Handles &h = st().handles;
    const size_t slot = t & token_bits::slot_mask;
    return slot < h.slots.size() && h.slots[slot].token == t ? h.slots[slot].data : nullptr;
}

inline Obj *obj_by(Box b) {
    return token_get<Obj>(reinterpret_cast<const void *>(static_cast<uintptr_t>(b.id)), Kind::Box);
}
inline Obj *box_by(Box b) {
    Obj *o = obj_by(b);
    return o && o->boxed && !o->freeing ? o : nullptr;
}

inline const RecordEntry *record_live(const void *p) {
    const Handles &h = st().handles;
    const size_t i = (reinterpret_cast<uintptr_t>(p) >> 4) % Handles::cache_slots;
    if (p && h.cache_key[i] == p) return h.cache_val[i];
    return record_lookup(p);
}

// Releases the patch: every box (free routines included), view, sink,
// dictionary, preset and block; with keep_modules the classes and modules
// stay. Returns what the free routines raised and the memory left held.
Teardown release_patch_parts(bool keep_modules);

// Results of the control API. status_since: `ok` unless a violation was
// raised since there were violations_before of them.
Status status_since(size_t violations_before, Status ok = {});
Status fail(Code code, std::string reason, int64_t result = 0);

// ===========================================================================
// Violations and the trace (trace.cpp)

void violation(std::string text);

// The contract checks a test may switch off, one at a time, to show that
// each is needed (Host::disable_check): with it off, the fault it is there
// for goes through unreported. A check whose absence would let the host
// itself use a dead handle is not among them. check_name gives the name the
// control API knows it by.
enum class Check : uint8_t {
    FreeRoutineFreesBox, // the free routine calls jbox_free
    JboxFreeInFree,      // jbox_free only in the free routine, or by a creation routine giving up
    AllocInCreation,     // object_alloc only in a creation routine
    SetmethodInExtMain,  // an attribute's routines are set while ext_main runs
    FieldInRecord,       // an attribute's field lies inside the record, behind its header
    DynletBracket,       // outlets come and go only between dynlet_begin and dynlet_end
    PresetIntInStore,    // preset_int only while a preset is stored
    PresetIntBox,        // preset_int only for the box being stored
    AtomsInBlock,        // atoms handed over lie in a block of sysmem_newptr
    AtomsFitBlock,       // and no more of them than the block holds
    BlockLive,           // sysmem_freeptr gets a live block
    BlockGuard,          // nothing is written past the end of a block
    RecordGuard,         // nothing is written past the end of an instance record
    AssistRoom,          // an assist text fits the room it is promised
    AssistTerminated,    // and ends with a zero
    Count
};
const char *check_name(Check c);
// Whether check c is on: every one is, unless a test switched it off.
inline bool checking(Check c) { return !(st().checks_off >> static_cast<unsigned>(c) & 1u); }
// The same, with the text made only then and out of the way of the hot
// paths, which then need no room for making it.
template <class F> [[gnu::cold, gnu::noinline]] void violation_with(F text) { violation(text()); }
template <class F> [[gnu::cold, gnu::noinline]] Status failing(F make) { return make(); }
// "fn: what VALUE is not a live what"
void bad_handle(const char *fn, const char *what, const void *p);

// One argument of a trace line, formatted when it is made (only when tracing).
struct Arg {
    std::string s;
    Arg(const char *text);
    Arg(const t_symbol *s);
    Arg(const void *handle);
    Arg(double d);
    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0> Arg(T v) : s(std::to_string(v)) {}
    static Arg raw(std::string text);

private:
    struct RawTag {};
    Arg(RawTag, std::string text) : s(std::move(text)) {}
};
Arg a_routine(zelvo_method fn);
Arg a_atoms(int64_t argc, const t_atom *argv);
Arg a_atom(const t_atom *a);
Arg a_out(const void *p, const char *what); // "&long", or 0 for null
Arg a_rgba(const t_jrgba *c);
Arg a_rect(const t_rect &r);
Arg a_pt(const t_pt &p);
Arg a_doubles(const double *d, int64_t count);
Arg a_mapping(const t_parameter_mapping *m);
void trace_call(const char *name, std::initializer_list<Arg> args);
// The same, out of the way of the call it traces: the arguments are
// formatted only here, so that a call made while tracing is off costs a
// count and a test.
template <class... T> [[gnu::noinline, gnu::cold]] void trace_lazy(const char *name, T... args) {
    trace_call(name, {Arg(args)...});
}

// Every public zelvo.h function starts with this.
#define ZH_CALL(name, ...)                                                                                             \
    do {                                                                                                               \
        ::zhost::detail::HostState &zh_state = ::zhost::detail::st();                                                  \
        ++zh_state.counters.host_calls;                                                                                \
        if (__builtin_expect(zh_state.trace_on, 0)) ::zhost::detail::trace_lazy(name __VA_OPT__(, ) __VA_ARGS__);      \
    } while (0)

} // namespace zhost::detail

#endif // ZHOST_HOST_INTERNAL_H
