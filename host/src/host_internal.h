// host_internal.h: the stand-in host's records and the helpers its parts share.
//
// One process-wide State holds everything a module can see. The public
// zelvo.h functions are thin wrappers: they count the call, write the trace
// line, check every handle against the registry and then call an internal
// routine of the host. The host's own code calls the internal routines
// only, so nothing it does on its own shows up in the trace.
#ifndef ZHOST_HOST_INTERNAL_H
#define ZHOST_HOST_INTERNAL_H

#include "zelvo.h"
#include "zelvo_host.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace zhost::detail {
class Canvas;
struct SinkRec;
struct ClassRec;
struct AttrRec;
struct Obj;
} // namespace zhost::detail

// The opaque handles of zelvo.h, as the host defines them.
struct t_symbol {
    std::string text;
};
struct t_dictionary {
    std::vector<std::pair<t_symbol *, std::vector<t_atom>>> entries;
};
struct t_outlet;
struct t_inlet {
    zhost::detail::Obj *owner = nullptr;
    t_outlet *target = nullptr; // set by inlet_to
};
// Where a cord ends: a sink, or inlet `inlet` of the box `to`. Freeing a box
// removes every cord into it, so `to` is live while the cord exists.
struct Cord {
    zhost::detail::SinkRec *sink = nullptr;
    zhost::detail::Obj *to = nullptr;
    int64_t inlet = 0;
    uint64_t id = 0; // rises in order of connection
};
struct t_outlet {
    zhost::detail::Obj *owner = nullptr;
    size_t index = 0;             // its slot in the owner's outlets
    uint64_t id = 0;              // never reused, unlike the address
    std::vector<Cord> cords;      // in order of connection
    std::vector<t_inlet *> aimed; // inlets aimed here with inlet_to
};
struct t_jgraphics {
    zhost::detail::Canvas *canvas = nullptr;
    t_patcherview *view = nullptr;
};
struct t_patcherview {
    std::vector<std::pair<uint64_t, t_rect>> places; // box serial -> its rectangle here
    t_jgraphics context; // a handle only while a box paints in this view
};

namespace zhost {
namespace detail {

struct SinkRec {
    uint64_t id = 0; // its Sink handle
    std::string name;
    std::vector<Received> received;
};

// ---------------------------------------------------------------------------
// Handle registry (handles.cpp)

enum class Kind : uint8_t { Class, Box, BoxObject, Inlet, Outlet, Dict, Attr, View, Graphics, Block, Count };
const char *kind_word(Kind k); // "class", "box", ... as used in names and violations

struct Handle {
    Kind kind;
    uint32_t number;
    bool live;
    void *data; // for a box: its Obj
};
void handle_add(const void *p, Kind k, void *data = nullptr);
void handle_remove(const void *p);
const Handle *handle_find(const void *p);  // live handles only
const Handle *named(const void *p);        // live or released, for names in messages
inline bool handle_is(const void *p, Kind k) {
    const Handle *h = handle_find(p);
    return h && h->kind == k;
}
std::string handle_text(const void *p); // "box#1", "0" for null, "0x..." when unknown
void handles_reset(bool keep_modules); // keep_modules: classes, attributes and routines stay

// Routines handed over by a module: fn#N in order of first appearance.
void note_routine(zelvo_method fn);
std::string routine_text(zelvo_method fn); // "fn#3", "jbox_notify", "0"
zelvo_method host_routine_notify();
zelvo_method host_routine_setrgba();

// ---------------------------------------------------------------------------
// Symbols (symbols.cpp); they outlive reset()

t_symbol *sym(std::string_view text);
t_symbol *sym_find(std::string_view text); // null when never made: lookups by name make no symbol
bool is_symbol(const void *p);
// The symbols the host itself compares with, made once.
struct Names {
    t_symbol *bang, *int_, *float_, *list, *preset, *paint, *setmethod, *gettype, *get, *set, *dynlet_begin,
        *dynlet_end, *box_object, *mousedown, *mousemove, *mouseleave, *assist, *getvalueof, *setvalueof,
        *stdargs;
};
const Names &names();

// ---------------------------------------------------------------------------
// Classes and attributes (classes.cpp)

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
    t_object ob{}; // the handle; first so that the record's address is the handle
    AttrInfo info;
    t_symbol *name = nullptr;
    Field field = Field::None;
    zelvo_method getter = nullptr;
    zelvo_method setter = nullptr;
    t_symbol *type = nullptr;
    ClassRec *owner = nullptr;     // set by class_addattr
    std::vector<t_atom> held;      // a free-standing attribute's values
    std::vector<zhost::Value> default_value; // from the "default" metadata
    bool field_ok = false;         // offset and size lie within the record
};

// The host's own box classes (host_boxes.cpp), which no module defines.
enum class HostBox : uint8_t { None, Message, Print };

struct ClassRec {
    t_class pub{}; // first: the module reads and writes its flags
    ClassInfo info;
    zelvo_method mnew = nullptr, mfree = nullptr;
    bool is_box = false;
    HostBox host_box = HostBox::None;
    std::vector<AttrRec *> attrs;            // in order of addition
    std::vector<MethodRec> methods;          // in order of registration
    std::vector<std::pair<std::string, std::string>> stickies; // open sticky name -> text
};

const MethodRec *method_find(const ClassRec *c, const t_symbol *name);
const MethodRec *method_find(const ClassRec *c, std::string_view name);
// The routine the host calls directly for a request of its own ("paint",
// "assist", ...), when registered with the type codes `want` that call needs.
// Null otherwise, with *why saying so; a routine registered with other
// codes is a violation, and is not called.
const MethodRec *direct_method(const ClassRec *c, const t_symbol *name, Sig want, Status *why);
ClassRec *class_lookup(const std::string &name, const std::string &name_space);
void classes_reset();
void attr_setmethod(AttrRec *a, const t_symbol *which, zelvo_method fn); // which: "get" or "set"
t_symbol *attr_type_symbol(const AttrRec *a);
AttrRec *attr_find(const ClassRec *c, const t_symbol *name);
AttrRec *attr_find(const ClassRec *c, std::string_view name);
Field field_kind(std::string_view type);
size_t field_size(Field f);

// ---------------------------------------------------------------------------
// Objects and boxes (objects.cpp)

struct BoxObject {
    t_object ob{};
    Obj *owner = nullptr;
};

// What a box reported through object_notify or object_attr_touch since the
// last take: the newest `cap` entries, so a box nobody asks keeps its size.
class SymLog {
public:
    static constexpr size_t cap = 1024;
    void push(t_symbol *s);
    std::vector<std::string> take(); // oldest first, and clears
private:
    std::vector<t_symbol *> ring_;
    size_t head_ = 0; // the oldest once the ring is full
};

struct Obj {
    void *record = nullptr; // what object_alloc returned
    ClassRec *cls = nullptr;
    uint64_t serial = 0;
    bool boxed = false;     // jbox_new was called
    bool freeing = false;   // jbox_free was called
    bool in_free = false;   // its free routine is running
    int64_t box_flags = 0;
    std::unique_ptr<BoxObject> pbox;
    std::vector<std::unique_ptr<t_inlet>> inlets;   // inlet 0 is the first inlet
    // In order; a deleted outlet leaves an empty slot until the next
    // compact_outlets, so that deleting k outlets costs one pass, not k.
    std::vector<std::unique_ptr<t_outlet>> outlets;
    size_t dead_outlets = 0;
    std::vector<t_outlet *> feeders; // outlets with cords into this box, one entry per cord
    int dynlet_depth = 0;
    t_rect patching_rect{0, 0, 0, 0};
    t_symbol *style = nullptr;
    bool redraw = false;
    SymLog touches, notifications;
    std::vector<t_atom> message;     // a message box's stored message
    Sink print_to;                   // where a print box records what arrives
};

Obj *obj_of(const void *p);       // a live instance (boxed or not), or null
Obj *box_of(const void *p);       // a live box (after jbox_new, before jbox_free), or null
Obj *obj_by_serial(uint64_t serial);
void obj_release(Obj *o);         // the host side of a box: inlets, outlets, cords, box object
void free_box(Obj *o);            // runs the free routine, then releases the box and its record
void objects_reset();
bool deliver(Obj *o, int64_t inlet, t_symbol *selector, int32_t argc, const t_atom *argv);
bool dispatch(Obj *o, t_symbol *selector, int32_t argc, const t_atom *argv);
uint64_t serial_of_box(const void *box); // also for a box already freed; 0 when unknown
Obj *box_by(Box b);                      // a live box by its control handle, or null
Box box_handle(const Obj *o);
Obj *create_box(ClassRec *c, int64_t argc, t_atom *argv);
void sinks_reset();
// A live box record of class c made by the host itself, with its first
// inlet: what object_alloc and jbox_new make for a module.
Obj *host_obj_new(ClassRec *c);
t_outlet *outlet_make(Obj *o);
void compact_outlets(Obj *o); // closes the gaps deleted outlets left, keeping the order
// Sends along every cord of the outlet, in the order they were made.
void outlet_send(t_outlet *out, t_symbol *selector, int32_t argc, const t_atom *argv);

// ---------------------------------------------------------------------------
// The host's own boxes (host_boxes.cpp): message and print

// The paint routine of a box placed in a live view, called (views.cpp).
Result<Picture> paint_box(Obj *o, t_patcherview *view, double scale);

ClassRec *host_class(std::string_view name); // null when the host has no box class of that name
Obj *host_box_new(ClassRec *c, const Dict &saved);
// A message reaching a host box's inlet; false when the box does not take it.
bool host_box_receive(Obj *o, int64_t inlet, t_symbol *selector, int32_t argc, const t_atom *argv);
void host_box_click(Obj *o);
// The host-owned attributes of host boxes beyond patching_rect ("text").
bool host_attr_apply(Obj *o, const AttrRec *a, int32_t argc, const t_atom *argv);
bool host_attr_read(const Obj *o, const AttrRec *a, std::vector<zhost::Value> &out);

// ---------------------------------------------------------------------------
// Calls into a module: counted, and the object they run for is current so
// that allocations can be attributed to it.

struct Frame {
    Obj *obj = nullptr;
    bool creating = false;
    std::vector<void *> pending; // blocks taken while creating, before object_alloc
    std::vector<Obj *> made;     // objects allocated while creating
};
class ModuleCall {
public:
    explicit ModuleCall(Obj *o, bool creating = false);
    ~ModuleCall();
    ModuleCall(const ModuleCall &) = delete;
    ModuleCall &operator=(const ModuleCall &) = delete;
};
Frame *current_frame();

// ---------------------------------------------------------------------------
// Attribute values (classes.cpp)

// Applies atoms to x's attribute the way the host does: the module's
// setter, the host's colour setter, the host's own attributes, or a direct
// field write when there is no setter.
t_zelvo_err attr_apply(Obj *o, AttrRec *a, int32_t argc, t_atom *argv); // the setter's result
// The value as the module's getter (where it registered one) or the field
// gives it; *why is set when it cannot be read.
std::vector<zhost::Value> attr_read(Obj *o, const AttrRec *a, Status *why);
t_zelvo_err setrgba_impl(Obj *o, AttrRec *a, int32_t argc, t_atom *argv);

// ---------------------------------------------------------------------------
// Dictionaries and atoms (dict.cpp)

t_dictionary *dict_new(const Dict &d);
void dict_free(t_dictionary *d);
Dict dict_export(const t_dictionary *d);
std::vector<t_atom> atoms_of(const std::vector<Value> &values);
void atoms_into(const Value *values, size_t n, t_atom *out); // out holds n atoms
Value value_of(const t_atom &a);
std::vector<Value> values_of(int64_t argc, const t_atom *argv);
int64_t atom_long_impl(const t_atom *a);
double atom_float_impl(const t_atom &a, bool *is_number);
t_dictionary *dictionaryarg_impl(int64_t argc, const t_atom *argv);
void dicts_reset();

// ---------------------------------------------------------------------------
// Memory (memory.cpp)

void *mem_new(int64_t size);      // counted, attributed, subject to fault injection
void mem_free(void *p);           // the host's own release: no violation checks
bool mem_known(const void *p, int64_t *size = nullptr);
bool allocation_fails();          // consumes one step of fault injection
void memory_reset(bool keep_modules); // keep_modules: blocks taken while defining stay
MemoryBalance patch_memory();      // blocks the patch holds
void memory_assign_pending(Frame *f, Obj *o);

// ---------------------------------------------------------------------------
// Views (views.cpp)

void views_forget_box(uint64_t serial);
void views_reset();

// ---------------------------------------------------------------------------
// Presets (state.cpp)

bool preset_storing_for(const Obj *o);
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
void presets_reset();

// ---------------------------------------------------------------------------
// Modules (loader.cpp: the one place that knows the platform)

void *lib_open(const std::string &path, std::string *error);
void *lib_symbol(void *lib, const char *name);
void lib_close(void *lib);

// ---------------------------------------------------------------------------
// Counters, violations, trace (trace.cpp)

// The parts of the host's state, one per concern; HostState holds them all.

// Live and released handles (handles.cpp). A released one keeps its name
// (for messages about it) in place.
struct Registry {
    std::unordered_map<const void *, Handle> all;
    uint32_t next[static_cast<size_t>(Kind::Count)] = {};
    std::unordered_map<const void *, uint32_t> routines;
    uint32_t next_routine = 0;
    // The live handles found last, by address bits: a paint checks the same
    // context hundreds of times, a control message the same box a few.
    // Entries point into `all`, whose nodes stay put; a slot is cleared when
    // its handle is added or released.
    static constexpr size_t cache_slots = 8;
    const void *cache_key[cache_slots] = {};
    const Handle *cache_val[cache_slots] = {};
};

// The class registry (classes.cpp).
struct Classes {
    std::vector<std::unique_ptr<ClassRec>> all;
    std::vector<std::unique_ptr<AttrRec>> attrs;
    std::vector<std::pair<std::pair<std::string, std::string>, ClassRec *>> registered; // (ns, name)
};

// Instances, boxes and sinks (objects.cpp).
struct Objects {
    std::map<uint64_t, std::unique_ptr<Obj>> by_serial;
    std::unordered_map<const void *, uint64_t> last_serial; // freed boxes too
    uint64_t next_serial = 0;
    uint64_t next_id = 0;  // outlets and cords
    uint64_t topology = 0; // counts removals of outlets and cords
    std::vector<std::unique_ptr<SinkRec>> sinks; // Sink id i is sinks[i - 1]
    int64_t cords_deep = 0; // cords into boxes the message under way has crossed in a row
    int64_t nesting = 0;    // deliveries under way, the one sent from outside included
    bool stopping = false;  // a message went round a loop: no cord delivers until it has unwound
    std::vector<CordStop> stops; // the newest max_stops since the last take
};

// sysmem blocks (memory.cpp).
struct Block {
    int64_t size = 0;
    uint64_t owner = 0;  // serial of the box, 0 for none
    bool patch = true;   // taken after the modules were loaded, so part of the patch
};
struct Memory {
    std::unordered_map<const void *, Block> blocks;
    int64_t bytes = 0;
    int64_t fail_skip = 0, fail_count = 0;
};

// Views and the paints under way (views.cpp).
struct Views {
    std::vector<std::unique_ptr<t_patcherview>> all; // in order of creation
    std::vector<t_jgraphics *> painting;             // contexts of the paints under way
};

// Stored presets (state.cpp).
struct PresetSlot {
    std::vector<std::pair<uint64_t, int64_t>> entries; // serial, value
};
struct Presets {
    std::vector<PresetSlot> slots;
    PresetSlot scratch;     // what a "preset" message records; never kept
    Obj *storing = nullptr; // the box being asked through "preset"
    int64_t target = -1;    // the slot preset_int records into; -1: scratch
};

struct HostState {
    bool defining = false; // ext_main is running
    bool trace_on = false;
    Counters counters;
    std::vector<std::string> violations;
    std::vector<std::string> trace;
    std::vector<Frame> frames;
    Registry handles;
    Memory memory;
    Classes classes;
    Objects objects;
    Views views;
    Presets presets;
    std::unordered_map<const t_dictionary *, std::unique_ptr<t_dictionary>> dicts;
    std::vector<void *> modules; // in order of loading
};

// The live Host's state. While no Host is live it points to a state of its
// own that nothing reads, so that a stray call from a module finds no live
// handle and crashes nothing.
extern HostState *g_host;
inline HostState &st() { return *g_host; }

// Releases the patch: every box (free routines included), view, sink,
// dictionary, preset and block; with keep_modules the classes and modules
// stay. Returns what the free routines raised and the memory left held.
Teardown release_patch_parts(bool keep_modules);

// Results of the control API. status_since: `ok` unless a violation was
// raised since there were violations_before of them.
Status status_since(size_t violations_before, Status ok = {});
Status fail(Code code, std::string reason, int64_t result = 0);

void violation(std::string text);
// "fn: what VALUE is not a live what"
void bad_handle(const char *fn, const char *what, const void *p);

// One argument of a trace line, formatted when it is made (only when tracing).
struct Arg {
    std::string s;
    Arg(const char *text);
    Arg(const t_symbol *s);
    Arg(const void *handle);
    Arg(double d);
    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    Arg(T v) : s(std::to_string(v)) {}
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

// Every public zelvo.h function starts with this.
#define ZH_CALL(name, ...)                                                          \
    do {                                                                            \
        ::zhost::detail::HostState &zh_state = ::zhost::detail::st();               \
        ++zh_state.counters.host_calls;                                             \
        if (zh_state.trace_on) ::zhost::detail::trace_call(name, {__VA_ARGS__});    \
    } while (0)

} // namespace detail
} // namespace zhost

#endif // ZHOST_HOST_INTERNAL_H
