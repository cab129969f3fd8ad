// state.cpp: the host's lifecycle (reset, loading a module) and a box's
// stored state: presets, the value exchange, legacy box arguments, saving
// and assist texts.
#include "host_internal.h"

#include <algorithm>
#include <cstring>

namespace zhost::detail {

namespace {

// Takes the host from loading a module to tearing everything down, and exchanges stored state with
// boxes. load_module runs a module's entry routine once; reset destroys objects first and closes
// libraries last. Presets work by callback: preset_store marks a box as the one being asked and
// calls its routine, which answers through preset_int into the marked slot, and preset_recall
// later sends the numbers back as messages. The value and assist functions find a method by name,
// call it under a ModuleCall and check what it left behind.
struct Slot {
    std::vector<std::pair<uint64_t, PresetEntry>> entries; // serial, entry
};

// One record shared by the whole process. PresetStoring changes storing and target as a pair, and
// preset_int reads them to decide whether a box may record and where the number goes.
struct Presets {
    // preset_store appends here and nothing is removed before presets_reset, so an index handed
    // out earlier keeps its meaning.
    std::vector<Slot> slots;
    Slot scratch;           // what a "preset" message records; never kept
    Obj *storing = nullptr; // the box being asked through "preset"
    int64_t target = -1;    // the slot preset_int records into; -1: scratch
    int64_t last_result = 0;
};

Presets &presets() {
    static Presets p;
    return p;
}

// Library handles in load order; reset walks them backwards.
std::vector<void *> &modules() {
    static std::vector<void *> m;
    return m;
}

// Finds a routine by name alone. The type codes it was registered with are not compared here, so
// the caller has to cast the result to the signature that belongs to the name.
zelvo_method direct(Obj *o, const char *name) {
    const MethodRec *m = method_find(o->cls, name);
    return m ? m->fn : nullptr;
}

} // namespace

bool preset_storing_for(const Obj *o) { return presets().storing == o; }

// Expects the caller to have checked that o is the box being asked. A box may record several
// numbers in one store: each is appended, and recall replays them in that order.
void preset_record(Obj *o, int64_t n) {
    Presets &p = presets();
    Slot &s = p.target >= 0 ? p.slots[p.target] : p.scratch;
    // Recall looks the box up by its serial; the record pointer travels in the entry that
    // preset_contents hands out.
    s.entries.emplace_back(o->serial, PresetEntry{o->record, n});
}

// Marks o as the box being asked for as long as this object lives. The initialisers read the
// previous pair before the body overwrites it, so one store may nest inside another.
PresetStoring::PresetStoring(Obj *o, int64_t slot) : saved_obj_(presets().storing), saved_slot_(presets().target) {
    Presets &p = presets();
    if (slot < 0) p.scratch.entries.clear();
    p.storing = o;
    p.target = slot;
}

// Puts the outer pair back, which is null and -1 when no store was in progress; preset_int then
// refuses calls again.
PresetStoring::~PresetStoring() {
    Presets &p = presets();
    p.storing = saved_obj_;
    p.target = saved_slot_;
}

void presets_reset() { presets() = Presets{}; }

} // namespace zhost::detail

using namespace zhost;
using namespace zhost::detail;

extern "C" ZELVO_API t_zelvo_err preset_int(void *x, int64_t n) {
    ZH_CALL("preset_int", x, n);
    Obj *o = box_of(x);
    if (!o) {
        bad_handle("preset_int", "box", x);
        return ZELVO_ERR_INVALID_HANDLE;
    }
    // Has to precede the next check, whose message reads storing->record and would follow a null
    // pointer.
    if (!presets().storing) {
        violation("preset_int: " + handle_text(x) + " called it outside a preset store");
        return ZELVO_ERR_GENERIC;
    }
    if (!preset_storing_for(o)) {
        violation("preset_int: " + handle_text(x) + " is not the box being stored (" +
                  handle_text(presets().storing->record) + ")");
        return ZELVO_ERR_GENERIC;
    }
    preset_record(o, n);
    return ZELVO_ERR_NONE;
}

namespace zhost {

// Modules stay loaded until the objects and classes that refer to their code are gone. Violations,
// trace and counters are cleared at the end, so anything recorded during the teardown goes with
// them.
void reset() {
    objects_reset(); // runs the free routines while the modules are still loaded
    views_reset();
    dicts_reset();
    presets_reset();
    sinks_reset();
    classes_reset();
    memory_reset();
    handles_reset();
    for (auto it = modules().rbegin(); it != modules().rend(); ++it) lib_close(*it);
    modules().clear();
    State &s = st();
    s.defining = false;
    s.counters = Counters{};
    s.violations.clear();
    s.trace.clear();
    s.frames.clear();
}

// On failure ok keeps its default and error holds the reason. ok set to true says that ext_main
// was found and has returned; as it returns nothing, problems in its class definitions do not show
// in the result.
LoadResult load_module(const std::string &path) {
    LoadResult r;
    std::string why;
    void *lib = lib_open(path, &why);
    if (!lib) {
        r.error = "cannot load " + path + ": " + why;
        return r;
    }
    auto entry = reinterpret_cast<zelvo_ext_main>(lib_symbol(lib, "ext_main"));
    if (!entry) {
        lib_close(lib);
        r.error = path + " has no ext_main";
        return r;
    }
    modules().push_back(lib);
    static int host_token; // what ext_main receives; a module need not read it
    // Set just around the entry call, because class definition is allowed only while ext_main
    // runs.
    st().defining = true;
    {
        // No box exists to be named as the caller, hence the null.
        ModuleCall call(nullptr);
        entry(&host_token);
    }
    st().defining = false;
    r.ok = true;
    return r;
}

// Opens a new slot and lets each box that has a "preset" method fill it. The slot exists even if
// no box records anything. The third store since a reset returns 2.
int64_t preset_store() {
    Presets &p = presets();
    p.slots.emplace_back();
    for (void *x : boxes()) {
        Obj *o = box_of(x);
        if (!o) continue;
        zelvo_method fn = direct(o, "preset");
        if (!fn) continue;
        PresetStoring storing(o, static_cast<int64_t>(p.slots.size()) - 1);
        ModuleCall call(o);
        // Overwritten for each box, so the value left is that of the last box asked.
        p.last_result = reinterpret_cast<zelvo_preset_routine>(fn)(x);
    }
    return static_cast<int64_t>(p.slots.size()) - 1;
}

// Returns false for an index out of range and true otherwise, even if every box in the slot has
// gone since.
bool preset_recall(int64_t index) {
    Presets &p = presets();
    if (index < 0 || index >= static_cast<int64_t>(p.slots.size())) return false;
    // A copy, because delivering a message runs module code, and a change to the slots meanwhile
    // would invalidate a reference into them.
    const std::vector<std::pair<uint64_t, PresetEntry>> entries = p.slots[index].entries;
    for (const auto &[serial, e] : entries) {
        Obj *o = obj_by_serial(serial);
        if (!o || !box_of(o->record)) continue;
        t_atom a{};
        a.type = ZELVO_TYPE_LONG;
        a.w.l = e.value;
        deliver(o, 0, names().int_, 1, &a);
    }
    return true;
}

// A bad index and a slot without entries both give an empty list. Entries of boxes that no longer
// exist are still included.
std::vector<PresetEntry> preset_contents(int64_t index) {
    std::vector<PresetEntry> out;
    Presets &p = presets();
    if (index < 0 || index >= static_cast<int64_t>(p.slots.size())) return out;
    for (const auto &[serial, e] : p.slots[index].entries) out.push_back(e);
    return out;
}

int64_t preset_last_result() { return presets().last_result; }

// ZELVO_ERR_GENERIC stands for a dead box or a missing method, but the routine may return the same
// number itself.
int64_t call_getvalueof(void *box, int32_t *argc, t_atom **argv) {
    Obj *o = box_of(box);
    zelvo_method fn = o ? direct(o, "getvalueof") : nullptr;
    if (!fn) return ZELVO_ERR_GENERIC;
    ModuleCall call(o);
    return reinterpret_cast<zelvo_getvalueof_routine>(fn)(box, argc, argv);
}

// No value means that the box is dead or has no getvalueof; an empty list means that it was asked
// but gave no usable atoms. The routine's own result code is ignored and the pointer it stored
// decides.
std::optional<std::vector<Value>> value_get(void *box) {
    Obj *o = box_of(box);
    if (!o || !direct(o, "getvalueof")) return std::nullopt;
    int32_t argc = 0;
    t_atom *argv = nullptr;
    call_getvalueof(box, &argc, &argv);
    std::vector<Value> out;
    if (!argv) return out;
    int64_t size = 0;
    if (!mem_known(argv, &size)) {
        violation("getvalueof of " + handle_text(box) + " gave atoms at " + handle_text(argv) +
                  ", which is no block of sysmem_newptr");
        return out;
    }
    // Atoms are 16 bytes, so a block of 40 bytes has room for 2. If the routine claims 3, that is
    // recorded and 2 are read.
    const int64_t room = size / static_cast<int64_t>(sizeof(t_atom));
    if (argc > room)
        violation("getvalueof of " + handle_text(box) + " gave " + std::to_string(argc) + " atoms in a block of " +
                  std::to_string(room));
    out = values_of(std::min<int64_t>(argc, room), argv);
    mem_free(argv); // the block belongs to the host now
    return out;
}

int64_t call_setvalueof(void *box, int32_t argc, t_atom *argv) {
    Obj *o = box_of(box);
    zelvo_method fn = o ? direct(o, "setvalueof") : nullptr;
    if (!fn) return ZELVO_ERR_GENERIC;
    ModuleCall call(o);
    return reinterpret_cast<zelvo_setvalueof_routine>(fn)(box, argc, argv);
}

// True says that the routine was called, not that it accepted the values. The atoms live in a
// local vector and are gone once this returns.
bool value_set(void *box, const std::vector<Value> &values) {
    Obj *o = box_of(box);
    if (!o || !direct(o, "setvalueof")) return false;
    std::vector<t_atom> atoms = atoms_of(values);
    call_setvalueof(box, static_cast<int32_t>(atoms.size()), atoms.data());
    return true;
}

// argc is separate from args so that a caller can pass a count that does not match the atoms. If
// the class or its method is missing, *out is left untouched.
int64_t call_stdargs(const std::string &cls, const std::vector<Value> &args, int32_t argc, bool null_dict, Dict *out) {
    ClassRec *c = class_lookup(cls, "box");
    const MethodRec *m = c ? method_find(c, "stdargs") : nullptr;
    if (!m) return ZELVO_ERR_GENERIC;
    // Room for every atom the routine may read, whatever argc claims.
    constexpr int64_t cap = 4096;
    std::vector<t_atom> atoms = atoms_of(args);
    // With 2 args and argc 5, three integer zeros are added. With argc 10000 the routine is told
    // 4096 and gets that many. A negative argc adds nothing but reaches the routine unchanged.
    const int64_t want = std::clamp<int64_t>(argc, 0, cap);
    if (static_cast<int64_t>(atoms.size()) < want) atoms.resize(want, t_atom{ZELVO_TYPE_LONG, {0}});
    t_dictionary *d = null_dict ? nullptr : dict_new(Dict{});
    t_zelvo_err r;
    {
        ModuleCall call(nullptr);
        r = reinterpret_cast<zelvo_stdargs_routine>(m->fn)(d, sym(cls), std::min<int32_t>(argc, cap),
                                                           atoms.empty() ? nullptr : atoms.data());
    }
    if (d) {
        // The contents must be copied out before dict_free releases the dictionary.
        if (out) *out = dict_export(d);
        dict_free(d);
    } else if (out) {
        *out = Dict{};
    }
    return r;
}

// Turns typed arguments into a dictionary through stdargs and creates the box from it. The result
// code of stdargs is not consulted: the box is made from whatever the routine stored.
void *box_new_legacy(const std::string &cls, const std::vector<Value> &args, Dict *out_dict) {
    ClassRec *c = class_lookup(cls, "box");
    if (!c || !method_find(c, "stdargs")) return nullptr;
    Dict d;
    call_stdargs(cls, args, static_cast<int32_t>(std::min<size_t>(args.size(), INT32_MAX)), false, &d);
    if (out_dict) *out_dict = d;
    return box_new(cls, d);
}

// Collects the rectangle and the attributes marked for saving; a dead box gives an empty
// dictionary.
Dict box_save(void *box) {
    Dict d;
    Obj *o = box_of(box);
    if (!o) return d;
    const t_rect &r = o->patching_rect;
    d.set("patching_rect", {atom_float(r.x), atom_float(r.y), atom_float(r.width), atom_float(r.height)});
    for (const AttrRec *a : o->cls->attrs) {
        // Already written above from the box's own field, which puts it first.
        if (a->info.name == "patching_rect") continue;
        // The presence of a "save" entry decides; its value is not looked at.
        const bool saved = std::any_of(a->info.meta.begin(), a->info.meta.end(),
                                       [](const MetaEntry &m) { return m.key == "save"; });
        if (!saved) continue;
        bool ok = false;
        std::vector<Value> v = attr_read(o, a, &ok);
        if (ok) d.set(a->info.name, std::move(v));
    }
    return d;
}

// Fills the buffer with a marker byte, lets the routine write, then reads from the remaining
// markers what it did. A routine that writes "Bang" and its zero changes 5 bytes, and 4 characters
// are returned.
std::optional<std::string> assist(void *box, int32_t kind, int32_t index) {
    Obj *o = box_of(box);
    zelvo_method fn = o ? direct(o, "assist") : nullptr;
    if (!fn) return std::nullopt;
    // The module may write 256 bytes (zelvo.h); the rest is a guard.
    constexpr size_t size = 512, promised = 256;
    constexpr char sentinel = '\x7f';
    char text[size];
    std::memset(text, sentinel, size);
    {
        ModuleCall call(o);
        reinterpret_cast<zelvo_assist_routine>(fn)(box, o->pbox.get(), kind, index, text);
    }
    if (!std::all_of(text + promised, text + size, [](char c) { return c == sentinel; }))
        violation("assist of " + handle_text(box) + " wrote past the " + std::to_string(promised) +
                  " bytes of the text buffer");
    // Tested before the search for a zero, so a routine that wrote nothing counts as having no
    // text rather than as one that forgot the terminator.
    if (std::all_of(text, text + size, [](char c) { return c == sentinel; })) return std::nullopt;
    const char *end = static_cast<const char *>(std::memchr(text, '\0', size));
    if (!end) {
        violation("assist of " + handle_text(box) + " wrote no terminating zero");
        return std::string(text, size);
    }
    return std::string(text, static_cast<size_t>(end - text));
}

} // namespace zhost
