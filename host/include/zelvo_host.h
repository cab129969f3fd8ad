// zelvo_host.h: the control API of the stand-in host.
//
// The module sees the host through zelvo.h. Everything else (the tests,
// zelvo-sim, the validator, the fuzzer, the benchmarks) drives the host
// through this header, and only through it: there are no back doors.
//
// The host is one process-wide state, like a real host. reset() returns it
// to the state of a fresh start: every box, view, sink, dictionary, class
// and module is gone, the trace, the counters and the violations are
// cleared. A typical session:
//
//   zhost::reset();
//   auto loaded = zhost::load_module(path);            // calls ext_main
//   zhost::Dict saved; saved.set_long("outputs", 4);
//   void *box = zhost::box_new("dorvex2", saved);
//   zhost::Sink *s = zhost::sink_new("s3");
//   zhost::connect(box, 3, s);
//   zhost::send_long(box, 0, 3);                        // "int" 3 to the control inlet
//   zhost::send(box, 1, "hello", {zhost::atom_long(1)});  // leaves by outlet 3
//   zhost::box_free(box);
//
// Handles in the trace get stable names by kind and order of appearance
// since reset: class#1, box#1, pbox#1 (the patcher's box object kept under
// "#B"), inlet#1, outlet#1, dict#1, attr#1, view#1, jgraphics#1, fn#1 (a
// routine of the module, numbered on first appearance), atom lists as
// [1, 2.5, "sym"], colours as rgba(r, g, b, a), rectangles as
// rect(x, y, w, h), points as pt(x, y), out-pointers as &long, &rect,
// &rgba, &object, &atom. Symbols and strings are printed as their text in
// double quotes (a quote or backslash in the text gets a backslash before
// it); floats in their shortest round-trip form; null as 0. Host functions
// handed over as routines print by name (jbox_notify). A single atom passed
// in prints as its contents ([5]), a dash array as [2, 2], a parameter
// mapping record as mapping(first, second, "attribute"), a block from
// sysmem_newptr as block#1, a pointer the host never handed out as 0x<hex>.
// Only calls a module makes are traced: what the host does on its own, and
// its calls into a module, make no line. reset() leaves tracing on or off
// as it was.

#ifndef ZELVO_HOST_H
#define ZELVO_HOST_H

#include "zelvo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#if defined(_WIN32)
#  if defined(ZELVO_BUILDING_HOST)
#    define ZHOST_API __declspec(dllexport)
#  else
#    define ZHOST_API __declspec(dllimport)
#  endif
#else
#  define ZHOST_API __attribute__((visibility("default")))
#endif

namespace zhost {

// ---------------------------------------------------------------------------
// Values

// A value as the host's control side holds it: an atom with owned text.
struct Value {
    enum class Kind { Long, Float, Symbol };
    Kind kind = Kind::Long;
    int64_t l = 0;
    double f = 0.0;
    std::string s;
    ZHOST_API bool operator==(const Value &o) const;
};
ZHOST_API Value atom_long(int64_t v);
ZHOST_API Value atom_float(double v);
ZHOST_API Value atom_sym(const std::string &s);
// "5", "2.5", "hello" (floats always carry a '.' or an exponent: "2.")
ZHOST_API std::string to_text(const Value &v);
ZHOST_API std::string to_text(const std::vector<Value> &list); // space-separated

// An ordered dictionary of saved state: keys keep the order they were set
// in; setting an existing key replaces its value in place.
struct Dict {
    std::vector<std::pair<std::string, std::vector<Value>>> entries;
    ZHOST_API void set(const std::string &key, std::vector<Value> values);
    ZHOST_API void set_long(const std::string &key, int64_t v);
    ZHOST_API const std::vector<Value> *get(const std::string &key) const;
    bool operator==(const Dict &o) const { return entries == o.entries; }
};
// JSON object text of a dictionary, one member per entry, in order; single
// values as scalars, several as arrays. And back: nullopt on malformed text.
ZHOST_API std::string dict_to_json(const Dict &d);
ZHOST_API std::optional<Dict> dict_from_json(const std::string &json, std::string *error = nullptr);

// ---------------------------------------------------------------------------
// Lifecycle and modules

ZHOST_API void reset();

struct LoadResult {
    bool ok = false;
    std::string error; // "cannot load PATH: REASON" or "PATH has no ext_main"
};
// Loads the module at path, looks up ext_main and calls it once with a
// non-null host pointer. The module stays loaded until reset().
ZHOST_API LoadResult load_module(const std::string &path);

// ---------------------------------------------------------------------------
// Trace, violations and counters

ZHOST_API void trace_enable(bool on);
ZHOST_API bool trace_enabled();
ZHOST_API std::vector<std::string> trace_take(); // returns the lines so far and clears them
ZHOST_API void trace_clear();

// Contract violations: one line each, naming the function and the value
// that broke it, e.g. "inlet_to: inlet 0x1234 is not a live inlet".
ZHOST_API std::vector<std::string> violations();
ZHOST_API void violations_clear();

struct Counters {
    uint64_t module_calls = 0;     // routines of a module that the host has called
    uint64_t host_calls = 0;       // calls a module made into zelvo.h functions
    uint64_t gensym_calls = 0;     // gensym, gensym_tr
    uint64_t allocations = 0;      // sysmem_newptr and object_alloc calls
    uint64_t redraw_requests = 0;  // jbox_redraw calls
    uint64_t paints = 0;           // paint methods the host has called
    uint64_t drawing_calls = 0;    // jgraphics_* calls made on a context
};
ZHOST_API Counters counters();
ZHOST_API void counters_clear();

// ---------------------------------------------------------------------------
// Memory

struct MemoryBalance {
    int64_t blocks = 0; // sysmem blocks outstanding
    int64_t bytes = 0;
};
ZHOST_API MemoryBalance memory_total();
// Blocks taken while a routine of box (or its creation) was running and not
// given back yet.
ZHOST_API MemoryBalance memory_of(void *box);
// The next n calls of sysmem_newptr and object_alloc after skip successful
// ones yield null. fail_allocations(0) turns this off.
ZHOST_API void fail_allocations(int64_t n, int64_t skip = 0);

// ---------------------------------------------------------------------------
// The class registry, read-only

struct MetaEntry {
    std::string key;   // "label", "basic", ...; "category" from a sticky
    std::string type;  // "long", "symbol", ...
    std::string text;  // the value as text
};
struct AttrInfo {
    std::string name;
    std::string type;          // "atom_long", "float64", "symbol", ...
    int64_t size = 1;          // elements
    int64_t offset = -1;       // byte offset in the record; -1 for the host's own
    bool host_owned = false;   // patching_rect, style
    bool has_getter = false;
    zelvo_method setter = nullptr;
    std::string setter_name;   // "fn#3", "jgraphics_attr_setrgba" or "" for none
    std::string category;      // from the sticky category, "" for none
    bool styled = false;       // class_attr_setstyle was called
    std::string stylemap;      // class_attr_stylemap's name, "" for none
    std::vector<MetaEntry> meta; // every entry, in the order made
};
struct MethodInfo {
    std::string name;
    std::vector<int> codes;    // the type codes, without the closing 0
    zelvo_method fn = nullptr;
    std::string fn_name;       // "fn#4" or a host function's name
};
struct ClassInfo {
    std::string name;
    std::string name_space;    // "" until registered
    uint32_t flags = 0;
    int64_t instance_size = 0;
    std::vector<int> new_codes;
    std::vector<MethodInfo> methods;  // in order of registration
    std::vector<AttrInfo> attrs;      // in order of addition
    bool mappable = false;
    int32_t mapping_first_code = 0, mapping_second_code = 0;
    std::string mapping_attribute;
    bool mapping_remainder_zero = false;
};
// Null when no such class is registered in name_space.
ZHOST_API const ClassInfo *find_class(const std::string &name, const std::string &name_space = "box");
ZHOST_API std::vector<std::string> class_names(const std::string &name_space = "box");

// ---------------------------------------------------------------------------
// Boxes

// Creates a box of the class from saved state, as a patch being opened
// would: the dictionary goes to the creation routine among the creation
// arguments. Two classes are the host's own, and no module defines them:
//   "message"  one inlet, one outlet; attribute "text", the stored message
//              (saved). bang, or a click, sends the stored message out of
//              the outlet, named by its atoms as send() names them (an
//              empty one sends nothing); "set ATOM..." replaces it without
//              sending; anything else is not taken.
//   "print"    one inlet, no outlet: records whatever arrives into its sink
//              (box_sink).
// Both save patching_rect; find_class finds them too. Returns the instance, or null when the creation routine did.
// A record the routine allocated and then gave up on (returning null, after
// jbox_free when it had called jbox_new) is given back by the host.
ZHOST_API void *box_new(const std::string &cls, const Dict &saved);
// Creates a box with exactly these creation arguments (no dictionary is
// added): for testing what the creation routine does without one.
ZHOST_API void *box_new_args(const std::string &cls, const std::vector<Value> &args);
// Creates a box from legacy box arguments: the class's "stdargs" turns them
// into a dictionary, from which the box is created. out_dict, when given,
// receives that dictionary.
ZHOST_API void *box_new_legacy(const std::string &cls, const std::vector<Value> &args,
                               Dict *out_dict = nullptr);
// Calls "stdargs" alone, on a fresh dictionary (or on none when null_dict),
// with exactly argc atoms (argc may differ from args.size()). Returns the
// routine's result; the dictionary's entries go to *out.
ZHOST_API int64_t call_stdargs(const std::string &cls, const std::vector<Value> &args, int32_t argc,
                               bool null_dict, Dict *out);
ZHOST_API void box_free(void *box);
// The sink a print box records into, null for any other box.
struct Sink;
ZHOST_API Sink *box_sink(void *box);
ZHOST_API bool box_live(void *box);
ZHOST_API std::vector<void *> boxes();
// The box's saved state: patching_rect first, then every attribute that
// carries "save", in class order.
ZHOST_API Dict box_save(void *box);
// The trace name of a handle ("box#1", "outlet#3"), "" when unknown. A
// released handle keeps its name until reset() (or until the host hands the
// same address out again), so that messages about it stay readable.
ZHOST_API std::string handle_name(const void *handle);

// Structure as the host sees it.
ZHOST_API int64_t inlet_count(void *box);
ZHOST_API int64_t outlet_count(void *box);
ZHOST_API t_outlet *outlet_at(void *box, int64_t index);     // null when out of range
ZHOST_API t_inlet *inlet_at(void *box, int64_t index);       // inlet 0 is the first inlet
ZHOST_API t_outlet *inlet_target(void *box, int64_t inlet);  // where inlet_to aimed it, or null
ZHOST_API bool in_dynlet_bracket(void *box);

// ---------------------------------------------------------------------------
// Cords and sinks

struct Received {
    std::string message;       // "int", "float", "list", "bang" or the selector
    std::vector<Value> args;
};
struct Sink;                  // records what arrives
ZHOST_API Sink *sink_new(const std::string &name);
ZHOST_API const std::vector<Received> &sink_received(const Sink *s);
ZHOST_API void sink_clear(Sink *s);
ZHOST_API std::string sink_name(const Sink *s);
// Fan-out: an outlet delivers along its cords one at a time, in the order
// the cords were made (sinks and boxes alike), and depth first: whatever a
// delivery sets off downstream is over before the next cord delivers.
//
// A cord from the box's outlet to the sink; false when there is no such outlet.
ZHOST_API bool connect(void *box, int64_t outlet, Sink *s);
// A cord from a box's outlet to an inlet of a box, the same box included
// (both inlets of a dorvex2, say). False when either end does not exist or
// that cord exists already.
ZHOST_API bool connect_boxes(void *from, int64_t outlet, void *to, int64_t inlet);
ZHOST_API int64_t cord_count(void *box, int64_t outlet);
// Where the outlet's cords lead, in the order they deliver: a box's inlet,
// or a sink (box null).
struct CordEnd {
    void *box = nullptr;
    int64_t inlet = 0;
    Sink *sink = nullptr;
};
ZHOST_API std::vector<CordEnd> cords_from(void *box, int64_t outlet);

// Loops: a message crosses at most max_cord_depth cords into boxes in a
// row; the host stops it at the next one. The whole message stops there (no
// cord delivers anything more until it has unwound to where it was sent)
// and the host records the cord; nothing else changes, so the patch goes on
// working. A stopped message is the patch's fault, not a module's: it is
// not a contract violation.
constexpr int64_t max_cord_depth = 256;
struct CordStop {
    void *from = nullptr;
    int64_t outlet = 0;
    void *to = nullptr;
    int64_t inlet = 0;
    std::string message; // its selector: "int", "bang", "hello"
};
// The stops since the last take, oldest first (the newest 1024 are kept).
ZHOST_API std::vector<CordStop> cord_stops_take();

// ---------------------------------------------------------------------------
// Messages

// Sends a message to an inlet of the box. Inlet 0 dispatches to the class's
// methods by selector and type codes: "bang", "int" (the low 32 bits of the
// first atom), "float" and any other registered message that takes atoms.
// An inlet aimed with inlet_to passes the message to its outlet, whatever it
// is. A number alone is "int" or "float"; several atoms are "list".
// "preset" reaching inlet 0 (from here or by a cord) is answered as in
// preset_store for that one box: its preset_int calls are accepted, but go
// into a scratch preset that is discarded, so the stored presets and
// preset_last_result stay as they were.
// Returns false when nothing took the message.
ZHOST_API bool send(void *box, int64_t inlet, const std::string &selector, const std::vector<Value> &args);
ZHOST_API bool send_bang(void *box, int64_t inlet);
ZHOST_API bool send_long(void *box, int64_t inlet, int64_t v);
ZHOST_API bool send_float(void *box, int64_t inlet, double v);
// Sends a message to a box with its raw atoms (for the validator and the
// fuzzer: types that Value cannot express, such as object atoms).
ZHOST_API bool send_atoms(void *box, int64_t inlet, const std::string &selector, int32_t argc, t_atom *argv);

// ---------------------------------------------------------------------------
// Attributes

// Sets an attribute through its setter (or the host's field write), as the
// inspector would. A styled colour attribute starts, at creation, from the
// host's palette entry of its style map name, or else of its own name:
//   "bgcolor"     rgba(0.2, 0.2, 0.2, 1)
//   "color"       rgba(0.95, 0.95, 0.95, 1)
//   "accentcolor" rgba(0.35, 0.65, 0.95, 1)
// (a name with no entry leaves the field as it is); the saved state applied
// afterwards overrides it. Marks the box for redraw when the attribute carries
// "paint". False when the class has no such attribute.
ZHOST_API bool attr_set(void *box, const std::string &name, const std::vector<Value> &values);
ZHOST_API bool attr_set_atoms(void *box, const std::string &name, int32_t argc, t_atom *argv);
ZHOST_API std::optional<std::vector<Value>> attr_get(void *box, const std::string &name);

// What the box's routines reported since the last take, oldest first:
// object_attr_touch's attribute names and object_notify's message texts
// ("modified"). Each call returns the list and clears it. Each list keeps
// the newest 1024 entries since the last take (older ones are dropped).
ZHOST_API std::vector<std::string> touches_take(void *box);
ZHOST_API std::vector<std::string> notifications_take(void *box);

// ---------------------------------------------------------------------------
// Presets and the value

// Asks every box through "preset"; returns the preset's index (0 for the
// first stored since reset).
ZHOST_API int64_t preset_store();
// Recalls a stored preset: each box gets its value back as "int".
ZHOST_API bool preset_recall(int64_t index);
struct PresetEntry { void *box; int64_t value; };
ZHOST_API std::vector<PresetEntry> preset_contents(int64_t index);
// The result the box's "preset" routine returned on the last store.
ZHOST_API int64_t preset_last_result();

// "getvalueof" as the host uses it: count 0, no array; the host frees the
// block it receives. nullopt when the box has no such method.
ZHOST_API std::optional<std::vector<Value>> value_get(void *box);
// "getvalueof" with the caller's own arguments, raw.
ZHOST_API int64_t call_getvalueof(void *box, int32_t *argc, t_atom **argv);
ZHOST_API bool value_set(void *box, const std::vector<Value> &values);
ZHOST_API int64_t call_setvalueof(void *box, int32_t argc, t_atom *argv);

// Assist text, or nullopt when the box wrote none.
ZHOST_API std::optional<std::string> assist(void *box, int32_t kind, int32_t index);

// ---------------------------------------------------------------------------
// Views, painting and the mouse

ZHOST_API t_patcherview *view_new();
ZHOST_API void view_free(t_patcherview *view);
// Places the box in the view with that rectangle (x, y ignored for drawing).
ZHOST_API void view_place(t_patcherview *view, void *box, t_rect rect);
ZHOST_API std::vector<t_patcherview *> views_of(void *box);

// Paints every box marked by jbox_redraw (or an attribute with "paint") in
// every view it sits in, then clears the marks. Returns the paints made.
ZHOST_API int64_t idle();
ZHOST_API bool redraw_pending(void *box);

// Calls the box's paint method in the view now. When scale > 0 the drawing
// is also rendered with Cairo at that scale (pixels per unit).
struct Picture {
    bool rendered = false;         // false where the host cannot render (Windows)
    std::string why_not;           // why it was not rendered
    int width = 0, height = 0;     // pixels
    std::vector<uint32_t> argb;    // premultiplied ARGB32, row-major
    // The pixel at box coordinates (x, y), as 0xAARRGGBB.
    ZHOST_API uint32_t at(double x, double y) const;
    double scale = 1.0;
};
ZHOST_API Picture paint(void *box, t_patcherview *view, double scale = 0.0);
// Writes the picture as PNG; false (with the reason) when it cannot.
ZHOST_API bool write_png(const Picture &p, const std::string &path, std::string *error = nullptr);
// True where this build of the host renders with Cairo.
ZHOST_API bool can_render();

// Paints the whole view as a patch, at scale pixels per unit, from (0, 0)
// to 12 units beyond the furthest box: a light background, the cords
// between the boxes placed in the view (straight, outlet to inlet), each
// box at its rectangle (module boxes through their paint routines, message
// and print boxes by the host with their text), and the inlets and outlets
// as tabs along the top and bottom edges. Not rendered without Cairo.
ZHOST_API Picture paint_view(t_patcherview *view, double scale);
// Where cords meet a box placed at r: the middle of the outlet's tab on the
// bottom edge, and of the inlet's on the top edge.
ZHOST_API t_pt outlet_point(const t_rect &r, int64_t outlet, int64_t outlets);
ZHOST_API t_pt inlet_point(const t_rect &r, int64_t inlet, int64_t inlets);

ZHOST_API void mouse_down(void *box, t_patcherview *view, t_pt point, int32_t modifiers);
ZHOST_API void mouse_move(void *box, t_patcherview *view, t_pt point, int32_t modifiers);
ZHOST_API void mouse_leave(void *box, t_patcherview *view, t_pt point, int32_t modifiers);

// ---------------------------------------------------------------------------
// Raw access for the validator and the fuzzer: call a method by name with
// its direct signature, looked up in the box's class. Null when absent.
ZHOST_API zelvo_method method_of(void *box, const std::string &name);
// Calls a method through the host's dispatch so that it is counted and its
// allocations are attributed to the box.
ZHOST_API void call_direct_paint(void *box, t_patcherview *view);

} // namespace zhost

#endif // ZELVO_HOST_H
