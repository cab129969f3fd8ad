// zelvo_host.h: the control API of the stand-in host.
//
// The module sees the host through zelvo.h. Everything else (the tests,
// zelvo-sim, the validator, the fuzzer, the benchmarks) drives the host
// through this header, and only through it: there are no back doors.
//
// One Host object owns all of the host's state. Constructing it is a fresh
// start; destroying it is teardown. At most one Host lives at a time, since
// a module's calls into zelvo.h reach the one that is live. A session:
//
//   zhost::Host host;
//   if (auto loaded = host.load_module(path); !loaded) fail(loaded.reason);
//   zhost::Dict saved; saved.set_long("count", 4);   // a class "counter" of the module
//   auto made = host.box_new("counter", saved);       // Result<Box>
//   if (!made) fail(made.status.reason);
//   zhost::Box box = *made;
//   zhost::Sink s = host.sink_new("s0");
//   host.connect(box, 0, s);                          // what outlet 0 sends arrives at s
//   host.send_long(box, 0, 3);                        // "int" 3 to inlet 0
//   host.send(box, 0, "hello", {zhost::atom_long(1)}); // any message, to any inlet
//   auto left = host.clear_patch();                   // frees the boxes: their free
//   if (!left) fail(left.status.reason);              // routines' faults come back here
//
// Results. Every call that can fail returns a Status (or a Result<T>: a
// Status with a value) that says why: the code names the kind of failure,
// reason says it in words naming the offending value, and result carries
// the module routine's own result where it has one (a setter's, getvalueof's,
// preset's, stdargs's). A call that raises a contract violation fails with
// Code::violation and the violation's text as its reason; the violation
// stays in violations() as well.
//
// Handles. Boxes and sinks are named by Box and Sink, small values the host
// never gives out twice: a released one stays recognisably stale for the
// rest of the run. Inlets, outlets and views are the module-side handles
// (t_inlet *, t_outlet *, t_patcherview *), which are not addresses but
// tokens with the same guarantee.
//
// Handles in the trace get stable names by kind and order of appearance:
// class#1, box#1, pbox#1 (the patcher's box object kept under "#B"),
// inlet#1, outlet#1, dict#1, attr#1, view#1, jgraphics#1, fn#1 (a routine
// of the module, numbered on first appearance), atom lists as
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
// its calls into a module, make no line.

#ifndef ZELVO_HOST_H
#define ZELVO_HOST_H

#include "zelvo.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(_WIN32)
#if defined(ZELVO_BUILDING_HOST)
#define ZHOST_API __declspec(dllexport)
#else
#define ZHOST_API __declspec(dllimport)
#endif
#else
#define ZHOST_API __attribute__((visibility("default")))
#endif

namespace zhost {

namespace detail {
struct HostState;
}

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
// A float in its shortest round-trip form ("27.009999999999998", "2").
ZHOST_API std::string number_text(double d);
// Text in double quotes, a quote or backslash in it escaped with a backslash.
ZHOST_API std::string escaped_quoted(const std::string &text);
// The text in double quotes, as script messages show words, nothing escaped;
// a long text is cut after 80 bytes, its length given.
ZHOST_API std::string cut_quoted(const std::string &s);
// Why a word of integer digits has no 64-bit value: "<word> lies outside
// the 64-bit integer range (...)".
ZHOST_API std::string integer_range_error(std::string_view text);
// The text as it may reach a terminal: control characters (ESC, NUL, C1
// controls), characters that show nothing or turn the text around (the byte
// order mark, zero-width characters, direction controls) and bytes that are
// not UTF-8 are shown escaped, as \x1b, \u009b, \ufeff or \xff; tab and
// carriage return as \t and \r.
ZHOST_API std::string printable(std::string_view text);

// A message named by its atoms, as a patch cord names it: none is "bang";
// a symbol first is the selector of the atoms after it; several numbers are
// "list"; a number alone is "int" or "float".
struct Message {
    std::string selector;
    std::vector<Value> args;
};
ZHOST_API Message message_of(std::vector<Value> atoms);

// The rule for a box's rectangle (patching_rect, a patch file's "rect"),
// wherever it comes from: each number within +-1000000 (far beyond any
// screen, it keeps every sum of coordinates exact and finite; NaN breaks
// it) and no negative size. The host holds every setting of patching_rect
// to it: a box's saved state at box_new, and the attribute set by any path
// (attr_set, a message at inlet 0 from a cord or from outside, the module's
// own calls), which leaves the rectangle as it was. The first number that
// breaks it (0 x, 1 y, 2 width, 3 height) and why; nullopt when it holds.
struct RectFault {
    size_t index;
    const char *why; // "is beyond +-1000000", "a size cannot be negative"
};
ZHOST_API std::optional<RectFault> rect_fault(const t_rect &r);
// "width: a size cannot be negative", or "" when the rectangle holds.
ZHOST_API std::string rect_fault_text(const t_rect &r);
// The rule itself, as messages state it.
inline constexpr const char *rect_rule = "a rectangle holds coordinates within +-1000000 and no negative size";

// An ordered dictionary of saved state: keys keep the order they were set
// in; setting an existing key replaces its value in place.
struct Dict {
    std::vector<std::pair<std::string, std::vector<Value>>> entries;
    ZHOST_API void set(const std::string &key, std::vector<Value> values);
    ZHOST_API void set_long(const std::string &key, int64_t v);
    ZHOST_API const std::vector<Value> *get(const std::string &key) const;
    bool operator==(const Dict &o) const { return entries == o.entries; }
};
// ---------------------------------------------------------------------------
// Saved state as JSON
//
// One codec serves every reader of saved state in JSON: the host's
// (saved_state_from_json), zelvo-sim's box NAME {JSON}, and the "state" and
// "args" of a box in a patch file. Its rules:
// - a number written as integer digits is an integer atom, within the 64-bit
//   range: a larger one is refused, never wrapped or read as a float;
// - a number with a fraction or an exponent is a float atom, and finite;
// - a string is a symbol, and holds no NUL character;
// - an array is a list of such values, one level deep;
// - null, booleans and objects are no values of saved state.
// Each reader names the place ("outputs", $.boxes[0].state.outputs) before
// the reason these give, as "PLACE: REASON".

// JSON object text of a dictionary, one member per entry, in order; single
// values as scalars, several as arrays; JSON holds only UTF-8, so a byte of
// a symbol that is not becomes U+FFFD. A float that is no finite number has
// no JSON form (it is written as null, which no reader takes): the host's
// message box and the saved fields the host writes take none, and keep what
// they had; a module's own setter may still keep one.
ZHOST_API std::string dict_to_json(const Dict &d);
// Saved state as the codec reads it: an object of members by the rules
// above, each key once; read as the parser walks it, so deep or huge text
// stops at once. nullopt, with why (naming the key and where, or the byte
// and an excerpt of malformed text), on anything else. What dict_to_json
// writes of a dictionary reads back equal to it.
ZHOST_API std::optional<Dict> saved_state_from_json(std::string_view text, std::string *fault = nullptr);

namespace saved_json {
// What a JSON parser hands a reader, as an atom, or nullopt with the reason
// in *why. An integer within 64 bits signed is atom_long(v) as it is; these
// are the values that may be refused:
// an integer above INT64_MAX, which parsers read as unsigned;
ZHOST_API std::optional<Value> unsigned_atom(uint64_t v, std::string *why);
// a number that is not a 64-bit integer, with its text as written (integer
// digits beyond 64 bits are refused as integers, not read as a float);
ZHOST_API std::optional<Value> float_atom(double v, std::string_view written, std::string *why);
// a string.
ZHOST_API std::optional<Value> string_atom(std::string text, std::string *why);
// Why a value of this kind ("null", "a boolean", "an object", "an array")
// is refused where saved state holds a value; element: inside an array.
ZHOST_API std::string kind_refused(std::string_view kind, bool element);
} // namespace saved_json

// ---------------------------------------------------------------------------
// Results

enum class Code : uint8_t {
    ok,
    load_failed,   // the module could not be loaded, or has no ext_main
    no_such_class, // no class of that name is registered
    no_such_box,   // not a live box
    no_such_sink,
    no_such_view,
    no_such_inlet,
    no_such_outlet,
    no_such_attribute,
    no_such_method,   // the class has no routine for the request
    wrong_type_codes, // the routine is registered with other type codes than the call needs
    not_taken,        // nothing took the message
    refused,          // the routine returned null or an error (see result)
    violation,        // the call raised a contract violation (see reason)
    duplicate,        // the cord exists already
    busy,             // not while a box paints in the view
    bad_argument,
    not_in_view, // the box has no place in that view
    unclean,     // clear_patch found what the patch left behind
};
// The code's name: "ok", "no_such_box", ...
ZHOST_API const char *code_name(Code c);

struct Status {
    Code code = Code::ok;
    std::string reason; // "" when ok
    int64_t result = 0; // the routine's own result, where it has one
    bool ok() const { return code == Code::ok; }
    explicit operator bool() const { return ok(); }
};

template <class T> struct Result {
    Status status;
    T value{};
    bool ok() const { return status.ok(); }
    explicit operator bool() const { return status.ok(); }
    T &operator*() { return value; }
    const T &operator*() const { return value; }
    T *operator->() { return &value; }
    const T *operator->() const { return &value; }
};

// ---------------------------------------------------------------------------
// Handles of the control side

// A handle of the control side: a number never given out twice in a run, 0
// for none. Each kind is its own type, so a Box cannot be passed as a Sink.
template <class Kind> struct Id {
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(Id a, Id b) { return a.id == b.id; }
    friend bool operator!=(Id a, Id b) { return a.id != b.id; }
    friend bool operator<(Id a, Id b) { return a.id < b.id; }
};
// A box, as the control API names it.
using Box = Id<struct BoxKind>;
// A sink: the end of a cord that records what arrives.
using Sink = Id<struct SinkKind>;

struct Received {
    std::string message; // "int", "float", "list", "bang" or the selector
    std::vector<Value> args;
};

// What happened to a box since the last Host::activity_take.
struct BoxActivity {
    Box box;
    uint64_t arrivals = 0;    // messages that cords brought it (a message sent to it by the host is none)
    int64_t first_inlet = -1; // where the first of them arrived
    Received first;           // the first of them
    uint64_t redraws = 0;     // jbox_redraw calls for it
};

// Where a cord leads: an inlet of a box, or a sink (box 0).
struct CordEnd {
    Box box;
    int64_t inlet = 0;
    Sink sink;
};

// Runaway messages: a message crosses at most max_cord_depth cords into
// boxes in a row (a loop), and one message sent from outside (by the
// control API, a click, a module's routine called by the host) makes at
// most max_deliveries deliveries into boxes in all, whatever boxes and
// modules send on its way (a fan-out that multiplies: 40 levels of two
// boxes, each corded to both of the next, would make 2^40). Past either
// limit the host stops the message at the next cord into a box. The whole
// message stops there (no cord delivers anything more until it has unwound
// to where it was sent) and the host records the cord; nothing else
// changes, so the patch goes on working. Cords into sinks are not counted:
// they set nothing off. A stopped message is the patch's fault, not a
// module's: it is not a contract violation.
constexpr int64_t max_cord_depth = 256;
constexpr int64_t max_deliveries = 1000000;
struct CordStop {
    enum class Limit : uint8_t { depth, deliveries }; // which limit it met
    Box from;
    int64_t outlet = 0;
    Box to;
    int64_t inlet = 0;
    std::string message; // its selector: "int", "bang", "hello"
    Limit limit = Limit::depth;
};

// ---------------------------------------------------------------------------
// Counters, memory, the class registry

struct Counters {
    uint64_t module_calls = 0;    // routines of a module that the host has called
    uint64_t host_calls = 0;      // calls a module made into zelvo.h functions
    uint64_t gensym_calls = 0;    // gensym, gensym_tr
    uint64_t allocations = 0;     // sysmem_newptr and object_alloc calls
    uint64_t redraw_requests = 0; // jbox_redraw calls
    uint64_t paints = 0;          // paint methods the host has called
    uint64_t drawing_calls = 0;   // jgraphics_* calls made on a context
};

struct MemoryBalance {
    int64_t blocks = 0; // sysmem blocks outstanding
    int64_t bytes = 0;
};

struct MetaEntry {
    std::string key;  // "label", "basic", ...; "category" from a sticky
    std::string type; // "long", "symbol", ...
    std::string text; // the value as text
};
struct AttrInfo {
    std::string name;
    std::string type;        // "atom_long", "float64", "symbol", ...
    int64_t size = 1;        // elements
    int64_t offset = -1;     // byte offset in the record; -1 for the host's own
    bool host_owned = false; // patching_rect, style
    bool has_getter = false;
    zelvo_method setter = nullptr;
    std::string setter_name;     // "fn#3", "jgraphics_attr_setrgba" or "" for none
    std::string category;        // from the sticky category, "" for none
    bool styled = false;         // class_attr_setstyle was called
    std::string stylemap;        // class_attr_stylemap's name, "" for none
    std::vector<MetaEntry> meta; // every entry, in the order made
    // What a box gets when its saved state leaves the attribute out: the
    // "default" metadata, or the host's own default (patching_rect's size
    // is the box's default size).
    std::vector<Value> default_value;
};
struct MethodInfo {
    std::string name;
    std::vector<int> codes; // the type codes, without the closing 0
    zelvo_method fn = nullptr;
    std::string fn_name; // "fn#4" or a host function's name
};
struct ClassInfo {
    std::string name;
    std::string name_space; // "" until registered
    uint32_t flags = 0;
    int64_t instance_size = 0;
    std::vector<int> new_codes;
    std::vector<MethodInfo> methods; // in order of registration
    std::vector<AttrInfo> attrs;     // in order of addition
    bool mappable = false;
    int32_t mapping_first_code = 0, mapping_second_code = 0;
    std::string mapping_attribute;
    bool mapping_remainder_zero = false;
};

struct PresetEntry {
    Box box;
    int64_t value;
};
// What a preset store did: the preset's index and, for every box asked
// through "preset", what its routine returned.
struct StoredPreset {
    int64_t index = -1;
    std::vector<std::pair<Box, int64_t>> results;
};

// What clear_patch found: the violations raised while the boxes were freed
// (and any left unread before), and the memory the module left behind.
struct Teardown {
    std::vector<std::string> violations;
    MemoryBalance leaked;
};

// The drawing calls of one paint, in order, as the canvas takes them: what
// a host that cannot render (the Windows build) keeps, so that a host that
// can replays it into the same pixels.
struct Drawing {
    double width = 0, height = 0; // of the box, in its units
    std::vector<double> ops;      // each call: its opcode, then its operands
};
// One call per line ("rectangle 0 0 39 32"), numbers in their shortest
// round-trip form, so that the text replays exactly. And back.
ZHOST_API std::string drawing_to_text(const Drawing &d);
ZHOST_API Result<Drawing> drawing_from_text(const std::string &text);

// What a render can be, whatever asks for it: scales from min_render_scale
// to max_render_scale pixels per unit, and at most max_render_pixels on
// each side. Outside them a paint is recorded but not rendered, so that a
// hostile size stays cheap.
constexpr double min_render_scale = 1.0 / 1024, max_render_scale = 1024;
constexpr int max_render_pixels = 4096;

// What a paint gave. When scale > 0 the drawing is recorded and, where the
// host renders with Cairo, rendered at that scale (pixels per unit).
struct Picture {
    bool rendered = false;      // false where the host cannot render (Windows)
    std::string why_not;        // why it was not rendered
    int width = 0, height = 0;  // pixels
    std::vector<uint32_t> argb; // premultiplied ARGB32, row-major
    double scale = 1.0;
    Drawing drawing; // the calls made, when scale > 0
    // The pixel at box coordinates (x, y), as 0xAARRGGBB.
    ZHOST_API uint32_t at(double x, double y) const;
};
// Renders a recorded drawing through the Cairo canvas, as the paint that
// made it would have been rendered. Fails where the host cannot render.
ZHOST_API Result<Picture> replay(const Drawing &d, double scale);
// Writes the picture as PNG.
ZHOST_API Status write_png(const Picture &p, const std::string &path);
// True where this build of the host renders with Cairo.
ZHOST_API bool can_render();

// The modifier flag that Shift gives a box's mouse routines: the select
// flag of a patching host's mouse events.
constexpr int32_t select_flag = 2;

// A module path as a person gave it, made a file path: a bare name (no
// folder part) is the file in the current folder, "./NAME", never one that
// the platform's loader would look for on its library search path.
ZHOST_API std::string module_file_path(const std::string &given);

// The module routine running now, the innermost one, as text: `message
// "bang" of class "x"`, `attribute setter "size" of class "x"`, `attribute
// getter ...`, `creation routine of class "x"`, `free routine of class "x"`
// or `ext_main`; "" when the host is not inside a module. Safe to call from
// another thread: a watchdog names with it the routine that hangs.
ZHOST_API std::string routine_running();
// From now on a call of one of these routines (named as routine_running
// names them) is not made: `stopped` is called with its name instead, and
// must end the process (the process ends if it returns). The validator sets
// this in a check's child once a routine has hung, so that no check waits
// on it again.
ZHOST_API void stop_before(const std::vector<std::string> &routines, void (*stopped)(const std::string &routine));

#if defined(ZELVO_WEB)
// The browser build loads no libraries: a module is linked into the program
// and named here, and load_module(name) then finds it.
ZHOST_API void link_module(const std::string &name, zelvo_ext_main ext_main);
#endif

// Where tabs and cords go around a box: zelvo_patch_layout.h.

// ---------------------------------------------------------------------------
// The host

class Host {
public:
    // A fresh host. Throws std::logic_error while another Host is live.
    ZHOST_API Host();
    // Teardown: frees every box (running its free routine), then unloads the
    // modules. Call clear_patch() first to see what the free routines broke.
    ZHOST_API ~Host();
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    // Frees every box (their free routines run), view, sink, dictionary and
    // preset, and clears the trace, counters and violations; the modules and
    // their classes stay. Fails with Code::unclean, listing them, when the
    // free routines raised violations, violations were left unread, or
    // blocks of memory are still held. Either way the patch starts clean.
    ZHOST_API Result<Teardown> clear_patch();

    // Loads the module at path, looks up ext_main and calls it once with a
    // non-null host pointer. The module stays loaded until the Host goes.
    // Reason: "cannot load PATH: REASON" or "PATH has no ext_main".
    ZHOST_API Status load_module(const std::string &path);

    // -- Trace, violations and counters
    ZHOST_API void trace_enable(bool on);
    ZHOST_API bool trace_enabled() const;
    ZHOST_API std::vector<std::string> trace_take(); // the lines so far, cleared
    ZHOST_API void trace_clear();
    // Contract violations: one line each, naming the function and the value
    // that broke it, e.g. "inlet_to: inlet outlet#3 is not a live inlet".
    ZHOST_API std::vector<std::string> violations() const;
    ZHOST_API size_t violation_count() const;
    ZHOST_API void violations_clear();
    ZHOST_API Counters counters() const;
    ZHOST_API void counters_clear();

    // -- Checks, for the host's own tests
    // Each contract check that a test may switch off has a name, e.g.
    // "block_guard" (nothing written past the end of a sysmem block);
    // check_names() lists them all. disable_check(name) switches that one
    // check off for the life of this host, so that a test can show the
    // check is needed: with it off, the fault it is there for goes through
    // unreported. Nothing but a test of the host has reason to call it.
    // Fails with Code::bad_argument, "no check is named NAME", otherwise.
    ZHOST_API static std::vector<std::string> check_names();
    ZHOST_API Status disable_check(std::string_view name);

    // -- Memory
    ZHOST_API MemoryBalance memory_total() const;
    // Blocks taken while a routine of box (or its creation) was running and
    // not given back yet.
    ZHOST_API MemoryBalance memory_of(Box box) const;
    // The next n calls of sysmem_newptr and object_alloc after skip
    // successful ones yield null. fail_allocations(0) turns this off.
    ZHOST_API void fail_allocations(int64_t n, int64_t skip = 0);

    // -- The class registry, read-only. Null when no such class is registered.
    ZHOST_API const ClassInfo *find_class(const std::string &name, const std::string &name_space = "box");
    ZHOST_API std::vector<std::string> class_names(const std::string &name_space = "box") const;

    // -- Boxes
    // Creates a box of the class from saved state, as a patch being opened
    // would: the dictionary goes to the creation routine among the creation
    // arguments. Fails with no_such_class, refused (the routine returned
    // null; a record it allocated and gave up on is given back) or violation.
    // Two classes are the host's own, and no module defines them:
    //   "message"  one inlet, one outlet; attribute "text", the stored message
    //              (saved). bang, or a click, sends the stored message out of
    //              the outlet, named by its atoms as send() names them (an
    //              empty one sends nothing); "set ATOM..." replaces it without
    //              sending; anything else is not taken.
    //   "print"    one inlet, no outlet: records whatever arrives into its
    //              sink (box_sink).
    // Both save patching_rect; find_class finds them too.
    ZHOST_API Result<Box> box_new(const std::string &cls, const Dict &saved);
    // Creates a box with exactly these creation arguments (no dictionary).
    ZHOST_API Result<Box> box_new_args(const std::string &cls, const std::vector<Value> &args);
    // Creates a box from legacy box arguments: the class's "stdargs" turns
    // them into a dictionary, from which the box is created. out_dict, when
    // given, receives that dictionary.
    ZHOST_API Result<Box> box_new_legacy(const std::string &cls, const std::vector<Value> &args,
                                         Dict *out_dict = nullptr);
    // Calls "stdargs" alone, on a fresh dictionary (or on none when
    // null_dict), with exactly argc atoms (argc may differ from args.size()).
    // The value is the dictionary's entries; status.result the routine's.
    ZHOST_API Result<Dict> call_stdargs(const std::string &cls, const std::vector<Value> &args, int32_t argc,
                                        bool null_dict);
    // Runs the free routine and releases the box.
    ZHOST_API Status box_free(Box box);
    // The sink a print box records into; none for any other box.
    ZHOST_API Sink box_sink(Box box) const;
    ZHOST_API bool box_live(Box box) const;
    ZHOST_API std::vector<Box> boxes() const; // in order of creation
    // The box's saved state: patching_rect first, then every attribute that
    // carries "save", in class order, each read as attr_get reads it.
    ZHOST_API Result<Dict> box_save(Box box);
    // The trace name of a handle ("box#1", "outlet#3"), "" when unknown. A
    // released handle keeps its name.
    ZHOST_API std::string handle_name(Box box) const;
    ZHOST_API std::string handle_name(const void *handle) const;

    // Structure as the host sees it.
    ZHOST_API int64_t inlet_count(Box box) const;
    ZHOST_API int64_t outlet_count(Box box) const;
    ZHOST_API t_outlet *outlet_at(Box box, int64_t index) const;    // null when out of range
    ZHOST_API t_inlet *inlet_at(Box box, int64_t index) const;      // inlet 0 is the first inlet
    ZHOST_API t_outlet *inlet_target(Box box, int64_t inlet) const; // where inlet_to aimed it, or null
    ZHOST_API bool in_dynlet_bracket(Box box) const;

    // -- Cords and sinks
    ZHOST_API Sink sink_new(const std::string &name);
    // What arrived, oldest first (empty for a sink that does not exist).
    // The list is made as it is read: it holds what had arrived by this
    // call, so read it again after sending more.
    ZHOST_API const std::vector<Received> &sink_received(Sink s) const;
    // The sinks (print boxes' included) that received anything since the
    // last call, each once, in the order they first did.
    ZHOST_API std::vector<Sink> sinks_received_take();
    ZHOST_API Status sink_clear(Sink s);
    ZHOST_API std::string sink_name(Sink s) const;
    // A cord from the box's outlet to the sink, or to an inlet of a box (the
    // same box included: an outlet corded back into its own box's inlet, say). A second cord
    // between the same ends is refused (Code::duplicate).
    //
    // Fan-out: an outlet delivers along its cords one at a time, in the
    // order the cords were made (sinks and boxes alike), and depth first:
    // whatever a delivery sets off downstream is over before the next cord
    // delivers.
    ZHOST_API Status connect(Box box, int64_t outlet, Sink s);
    ZHOST_API Status connect_boxes(Box from, int64_t outlet, Box to, int64_t inlet);
    // Removes the cord between those ends; fails when there is none.
    ZHOST_API Status disconnect_boxes(Box from, int64_t outlet, Box to, int64_t inlet);
    ZHOST_API int64_t cord_count(Box box, int64_t outlet) const;
    // Where the outlet's cords lead, in the order they deliver.
    ZHOST_API std::vector<CordEnd> cords_from(Box box, int64_t outlet) const;
    // The messages stopped since the last take (see max_cord_depth and
    // max_deliveries), oldest first; the newest 1024 are kept.
    ZHOST_API std::vector<CordStop> cord_stops_take();

    // -- Messages
    // Sends a message to an inlet of the box. Inlet 0 dispatches to the
    // class's methods by selector and type codes: "bang", "int" (the low 32
    // bits of the first atom), "float" and any other registered message
    // that takes atoms. A selector that names no method of the class but
    // one of its attributes sets that attribute, as attr_set does (an
    // attribute message: "outputs 3"), the atoms passed on as they are;
    // what the setter made of them is read back with attr_get. An
    // inlet aimed with inlet_to passes the message to its outlet, whatever
    // it is. An empty selector names the message by its atoms (message_of).
    // "preset" reaching inlet 0 is answered as in preset_store for that one
    // box, into a scratch preset that is discarded. Fails with not_taken
    // when nothing took it.
    ZHOST_API Status send(Box box, int64_t inlet, const std::string &selector, const std::vector<Value> &args);
    ZHOST_API Status send_bang(Box box, int64_t inlet);
    ZHOST_API Status send_long(Box box, int64_t inlet, int64_t v);
    ZHOST_API Status send_float(Box box, int64_t inlet, double v);
    // With its raw atoms (types Value cannot express, such as object atoms).
    ZHOST_API Status send_atoms(Box box, int64_t inlet, const std::string &selector, int32_t argc, t_atom *argv);

    // -- Attributes
    // Sets an attribute through its setter (or the host's field write), as
    // the inspector would; status.result is the setter's result, and a
    // setter's error fails the call with refused. A styled colour attribute
    // starts, at creation, from the host's palette entry of its style map
    // name, or else of its own name:
    //   "bgcolor"     rgba(0.2, 0.2, 0.2, 1)
    //   "color"       rgba(0.95, 0.95, 0.95, 1)
    //   "accentcolor" rgba(0.35, 0.65, 0.95, 1)
    // (a name with no entry leaves the field as it is); the saved state
    // applied afterwards overrides it. Marks the box for redraw when the
    // attribute carries "paint".
    ZHOST_API Status attr_set(Box box, const std::string &name, const std::vector<Value> &values);
    ZHOST_API Status attr_set_atoms(Box box, const std::string &name, int32_t argc, t_atom *argv);
    // The attribute's value: through the module's getter where it registered
    // one, else from its field.
    ZHOST_API Result<std::vector<Value>> attr_get(Box box, const std::string &name);

    // What the box's routines reported since the last take, oldest first:
    // object_attr_touch's attribute names and object_notify's message texts
    // ("modified"). Each keeps the newest 1024 entries since the last take.
    ZHOST_API std::vector<std::string> touches_take(Box box);
    ZHOST_API std::vector<std::string> notifications_take(Box box);
    // The same for every box that notified since its last take, in the order
    // they first did; it costs what was notified, not the number of boxes.
    ZHOST_API std::vector<std::pair<Box, std::vector<std::string>>> notifications_take_all();
    // The boxes that cords brought messages to, or that asked for a redraw,
    // since the last take, each once, in the order they first did: what a
    // front end shows of where a message went. Costs what happened, not the
    // number of boxes.
    ZHOST_API std::vector<BoxActivity> activity_take();

    // -- Presets and the value
    // Asks every box through "preset" into a new preset. Fails with refused
    // (naming the box) when a routine returned an error; the results of all
    // are in the value.
    ZHOST_API Result<StoredPreset> preset_store();
    // Recalls a stored preset: each box gets its value back as "int".
    ZHOST_API Status preset_recall(int64_t index);
    ZHOST_API std::vector<PresetEntry> preset_contents(int64_t index) const;

    // "getvalueof" as the host uses it: count 0, no array; the host frees
    // the block it receives. status.result: the routine's result.
    ZHOST_API Result<std::vector<Value>> value_get(Box box);
    // "getvalueof" with the caller's own arguments, raw.
    ZHOST_API Status call_getvalueof(Box box, int32_t *argc, t_atom **argv);
    ZHOST_API Status value_set(Box box, const std::vector<Value> &values);
    ZHOST_API Status call_setvalueof(Box box, int32_t argc, t_atom *argv);

    // The assist text; nullopt inside when the box wrote none.
    ZHOST_API Result<std::optional<std::string>> assist(Box box, int32_t kind, int32_t index);

    // -- Views, painting and the mouse
    ZHOST_API t_patcherview *view_new();
    // Fails with busy while a box paints in the view.
    ZHOST_API Status view_free(t_patcherview *view);
    // Places the box in the view with that rectangle (x, y ignored for drawing).
    ZHOST_API Status view_place(t_patcherview *view, Box box, t_rect rect);
    ZHOST_API std::vector<t_patcherview *> views_of(Box box) const;
    // Paints every box marked by jbox_redraw (or an attribute with "paint")
    // in every view it sits in, then clears the marks. Returns the paints.
    ZHOST_API int64_t idle();
    ZHOST_API bool redraw_pending(Box box) const;
    ZHOST_API Result<Picture> paint(Box box, t_patcherview *view, double scale = 0.0);
    // Paints the whole view as a patch, at scale pixels per unit, from (0, 0)
    // to 12 units beyond the furthest box: a light background, the cords
    // between the boxes placed in the view (straight, outlet to inlet), each
    // box at its rectangle (module boxes through their paint routines,
    // message and print boxes by the host with their text), and the inlets
    // and outlets as tabs along the top and bottom edges. Not rendered (with
    // why_not) without Cairo.
    ZHOST_API Result<Picture> paint_view(t_patcherview *view, double scale);
    ZHOST_API Status mouse_down(Box box, t_patcherview *view, t_pt point, int32_t modifiers);
    ZHOST_API Status mouse_move(Box box, t_patcherview *view, t_pt point, int32_t modifiers);
    ZHOST_API Status mouse_leave(Box box, t_patcherview *view, t_pt point, int32_t modifiers);

private:
    std::unique_ptr<detail::HostState> state_;
};

} // namespace zhost

#endif // ZELVO_HOST_H
