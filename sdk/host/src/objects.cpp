// objects.cpp: instances and boxes: creation and freeing, the box header,
// notifications, the box object and object_method_imp.
#include "objects.h"
#include "attributes.h"
#include "classes.h"
#include "dict.h"
#include "handles.h"
#include "host_boxes.h"
#include "host_state.h"
#include "module_calls.h"
#include "symbols.h"
#include "sysmem.h"
#include "trace.h"
#include "views.h"
#include "wiring.h"

#include <algorithm>
#include <cstring>

namespace zhost::detail {

namespace {

constexpr uint64_t obj_magic = 0x5A454C564F4F424Aull; // "ZELVOOBJ"

// Every entry here that takes a box, an object or a symbol checks it with
// these, given the state the entry found.
Obj *need_box(HostState &s, const char *fn, const void *x) {
    Obj *o = box_of(s, x);
    if (!o) bad_handle_cold(fn, "box", x);
    return o;
}

Obj *need_obj(HostState &s, const char *fn, const void *x) {
    Obj *o = obj_of(s, x);
    if (!o) bad_handle_cold(fn, "object", x);
    return o;
}

// Whatever the module may treat as an object: an instance, a box object,
// an attribute object.
bool is_object(HostState &s, const void *p) {
    return obj_of(s, p) || token_get<BoxObject>(s.handles, p, Kind::BoxObject) ||
           token_get<AttrRec>(s.handles, p, Kind::Attr);
}

void rect_from_dict(const HostState &s, Obj *o, int64_t argc, const t_atom *argv) {
    o->patching_rect = t_rect{0, 0, 0, 0};
    if (const AttrRec *a = attr_find(o->cls, "patching_rect"); a && a->default_value.size() == 4) {
        double v[4];
        for (int i = 0; i < 4; ++i) {
            const Value &d = a->default_value[i];
            v[i] = d.kind == Value::Kind::Float ? d.f : d.kind == Value::Kind::Long ? static_cast<double>(d.l) : 0;
        }
        o->patching_rect = t_rect{v[0], v[1], v[2], v[3]};
    }
    const DictRec *d = dictionaryarg_impl(s.handles, argc, argv);
    if (!d) return;
    for (const auto &[key, atoms] : d->entries) {
        if (key->text != "patching_rect" || atoms.size() < 4) continue;
        double v[4];
        for (int i = 0; i < 4; ++i) {
            bool num = false;
            v[i] = atom_float_impl(atoms[i], &num);
            if (!num) return;
        }
        // A rectangle that breaks the rule is not taken: the box keeps its
        // default, as it does for one of fewer than four numbers.
        if (!rect_fault({v[0], v[1], v[2], v[3]})) o->patching_rect = t_rect{v[0], v[1], v[2], v[3]};
    }
}

void link(HostState &state, Obj *o) {
    Objects &s = state.objects;
    o->prev = s.last;
    (s.last ? s.last->next : s.first) = o;
    s.last = o;
}

void unlink(HostState &state, Obj *o) {
    Objects &s = state.objects;
    (o->prev ? o->prev->next : s.first) = o->next;
    (o->next ? o->next->prev : s.last) = o->prev;
    o->prev = o->next = nullptr;
}

// The first notification since the last take lists the box; out of line,
// and finding the state as trace_lazy does, so that object_notify keeps no
// registers for the list.
[[gnu::noinline]] void list_notified(Obj *o) {
    o->listed_notified = true;
    st().objects.notified.push_back(box_handle(o));
}

t_atom obj_atom(void *p) {
    t_atom a{};
    a.type = ZELVO_TYPE_OBJ;
    a.w.o = p;
    return a;
}

} // namespace

Obj *obj_of(HostState &s, const void *p) {
    // The record of the object whose routine runs is live until it returns:
    // the host frees a record only after its routines are done with it.
    if (Obj *o = s.frames.innermost_obj; o && o->record == p) return o;
    const RecordEntry *r = record_live(s.handles, p);
    return r && r->kind == Kind::Box ? static_cast<Obj *>(r->data) : nullptr;
}

Obj *box_of(HostState &s, const void *p) {
    Obj *o = obj_of(s, p);
    return o && o->boxed && !o->freeing ? o : nullptr;
}

Status no_box(HostState &s, Box b) {
    const std::string name = handle_name_of(s.handles, reinterpret_cast<const void *>(static_cast<uintptr_t>(b.id)));
    return fail(Code::no_such_box, (name.empty() ? "box " + std::to_string(b.id) : name) + " is not a live box");
}

void obj_release(HostState &s, Obj *o) {
    o->freeing = true;
    o->redraw = false;
    ++s.objects.topology;
    wiring_release(s, o);
    while (!o->places.empty()) place_remove(o, o->places.size() - 1);
    token_release(s.handles, o->pbox.handle);
    o->pbox.handle = nullptr;
}

// Gives back the record and forgets the instance. The host side of a box
// must be released first.
void obj_destroy(HostState &s, Obj *o) {
    if (checking(s, Check::RecordGuard) && !guard_intact(o->record, static_cast<size_t>(o->cls->info.instance_size)))
        violation(s, handle_text(s.handles, o->record) + " wrote past the end of its " +
                         std::to_string(o->cls->info.instance_size) + "-byte record");
    token_release(s.handles, o->handle);
    record_release(s.handles, o->record);
    record_free(s.memory, o->record, static_cast<size_t>(o->cls->info.instance_size));
    unlink(s, o);
    delete o;
}

// Runs the free routine and releases the object. The routine must end with
// jbox_free; a box it leaves standing is released all the same.
void free_box(HostState &s, Obj *o) {
    if (o->cls->host_box != HostBox::None) obj_release(s, o); // the host's own boxes have no free routine
    if (o->cls->mfree) {
        o->in_free = true;
        DescribedCall call(s, o, {"free routine", &o->cls->info.name, nullptr});
        reinterpret_cast<zelvo_free_routine>(o->cls->mfree)(o->record);
    }
    o->in_free = false;
    if (o->boxed && !o->freeing) {
        if (checking(s, Check::FreeRoutineFreesBox))
            violation(s, "free routine of \"" + o->cls->info.name + "\" did not call jbox_free on " +
                             handle_text(s.handles, o->record));
        obj_release(s, o);
    }
    obj_destroy(s, o);
}

// Frees every object in order of creation: each costs only what it holds.
void objects_reset(HostState &state) {
    Objects &s = state.objects;
    while (Obj *o = s.first) {
        if (o->boxed && !o->freeing) free_box(state, o);
        else {
            obj_release(state, o);
            obj_destroy(state, o);
        }
    }
    s.held.clear();
    s.cords_deep = 0;
    s.nesting = 0;
    s.delivered = 0;
    s.stopping = false;
    s.stops.clear();
    s.notified.clear();
    s.active.clear();
}

Obj *obj_make(HostState &s, ClassRec *c) {
    void *rec = record_alloc(static_cast<size_t>(c->info.instance_size));
    if (!rec) return nullptr;
    Obj *o = new Obj;
    o->record = rec;
    o->cls = c;
    o->handle = token_new(s.handles, Kind::Box, o);
    auto *hdr = static_cast<t_object *>(rec);
    hdr->host_magic = obj_magic;
    hdr->host_private = nullptr;
    link(s, o);
    record_add(s.handles, rec, Kind::Box, o, token_number(o->handle)); // the record and its Box share a name
    return o;
}

Obj *host_obj_new(HostState &s, ClassRec *c) {
    Obj *o = obj_make(s, c);
    if (!o) return nullptr;
    o->boxed = true;
    static_cast<t_jbox *>(o->record)->first_inlet = o->record;
    inlet_make(s, o);
    o->pbox.owner = o;
    o->pbox.handle = token_new(s.handles, Kind::BoxObject, &o->pbox);
    return o;
}

// Runs a class's creation routine and keeps what it makes only when it is
// a proper box (or plain object) of that class.
Obj *create_box(HostState &s, ClassRec *c, int64_t argc, t_atom *argv) {
    const int16_t n = static_cast<int16_t>(std::clamp<int64_t>(argc, 0, INT16_MAX));
    void *x = nullptr;
    Creation made;
    {
        DescribedCall call(s, nullptr, {"creation routine", &c->info.name, nullptr}, &made);
        if (c->info.new_codes.empty()) x = reinterpret_cast<void *(*)(void)>(c->mnew)();
        else x = reinterpret_cast<zelvo_new_routine>(c->mnew)(sym(c->info.name), n, argv);
    }
    Obj *o = x ? obj_of(s, x) : nullptr;
    if (x && (!o || std::find(made.made.begin(), made.made.end(), o) == made.made.end())) {
        violation(s, "creation routine of \"" + c->info.name + "\" returned " + handle_text(s.handles, x) +
                         ", which it did not allocate");
        o = nullptr;
    }
    if (o && o->freeing) {
        violation(s, "creation routine of \"" + c->info.name + "\" returned " + handle_text(s.handles, x) +
                         " after calling jbox_free on it");
        o = nullptr;
    }
    if (o && c->is_box && !o->boxed) {
        violation(s, "creation routine of \"" + c->info.name + "\" returned " + handle_text(s.handles, x) +
                         " without calling jbox_new");
        o = nullptr;
    }
    if (o && o->boxed && static_cast<t_jbox *>(o->record)->first_inlet != o->record)
        violation(s, "creation routine of \"" + c->info.name + "\": box " + handle_text(s.handles, x) +
                         " did not set its first inlet to itself");
    // Records the routine gave up on go back to the host. One it left as a
    // live box (jbox_new without jbox_free) is a fault of the routine.
    for (Obj *m : made.made) {
        if (m == o || !obj_of(s, m->record)) continue;
        if (m->boxed && !m->freeing) {
            violation(s, "creation routine of \"" + c->info.name + "\" left " + handle_text(s.handles, m->record) +
                             " behind without jbox_free");
            obj_release(s, m);
        }
        obj_destroy(s, m);
    }
    return o;
}

void SymLog::push_slow(t_symbol *s) {
    const uint32_t room = std::min(cap, room_ ? room_ * 2 : 8);
    auto grown = std::make_unique<t_symbol *[]>(room);
    std::copy(buf_.get(), buf_.get() + size_, grown.get());
    buf_ = std::move(grown);
    room_ = room;
    buf_[size_++] = s;
}

std::vector<std::string> SymLog::take() {
    std::vector<std::string> out;
    out.reserve(size_);
    for (uint32_t i = 0; i < size_; ++i) out.push_back(buf_[(head_ + i) % size_]->text);
    size_ = 0; // keeps its room: a box reporting steadily allocates nothing more
    head_ = 0;
    return out;
}

} // namespace zhost::detail

using namespace zhost;
using namespace zhost::detail;

extern "C" {

ZELVO_API void *object_alloc(t_class *c) {
    ZH_CALL("object_alloc", c);
    HostState &s = st();
    if (!record_is(s.handles, c, Kind::Class)) {
        bad_handle(s, "object_alloc", "class", c);
        return nullptr;
    }
    ClassRec *k = reinterpret_cast<ClassRec *>(c);
    Frame *f = current_frame(s.frames);
    const bool creating = f && f->creating;
    if (!creating && checking(s, Check::AllocInCreation)) {
        violation(s, "object_alloc: called outside a creation routine");
        return nullptr;
    }
    ++s.counters.allocations;
    if (allocation_fails(s.memory)) return nullptr;
    Obj *o = obj_make(s, k);
    if (!o || !creating) return o ? o->record : nullptr; // unchecked: a record no creation owns
    f->creating->made.push_back(o);
    if (!f->obj) {
        f->obj = o;
        memory_assign_pending(s, f->creating, o);
    }
    return o->record;
}

ZELVO_API t_zelvo_err jbox_new(t_jbox *b, int64_t flags, int64_t argc, t_atom *argv) {
    ZH_CALL("jbox_new", b, flags, argc, a_atoms(argc, argv));
    HostState &s = st();
    Obj *o = need_obj(s, "jbox_new", b);
    if (!o) return ZELVO_ERR_INVALID_HANDLE;
    if (o->boxed) {
        violation(s, "jbox_new: " + handle_text(s.handles, b) + " is already a box");
        return ZELVO_ERR_GENERIC;
    }
    if (!o->cls->is_box) {
        violation(s, "jbox_new: class \"" + o->cls->info.name + "\" of " + handle_text(s.handles, b) +
                         " was not given jbox_initclass");
        return ZELVO_ERR_GENERIC;
    }
    if (argc < 0 || (argc > 0 && !argv)) {
        violation(s, "jbox_new: " + std::to_string(argc) + " atoms at " + handle_text(s.handles, argv));
        argc = 0;
    }
    o->boxed = true;
    o->box_flags = flags;
    inlet_make(s, o);
    o->pbox.owner = o;
    o->pbox.handle = token_new(s.handles, Kind::BoxObject, &o->pbox);
    rect_from_dict(s, o, argc, argv);
    apply_palette(o);
    return ZELVO_ERR_NONE;
}

ZELVO_API void jbox_ready(t_jbox *b) {
    ZH_CALL("jbox_ready", b);
    need_box(st(), "jbox_ready", b);
}

// Only the free routine releases its box, or a creation routine giving up on
// the record it made: anywhere else the box would be left unfreeable, its
// free routine never to run again.
ZELVO_API void jbox_free(t_jbox *b) {
    ZH_CALL("jbox_free", b);
    HostState &s = st();
    Obj *o = need_box(s, "jbox_free", b);
    if (!o) return;
    const Frame *f = current_frame(s.frames);
    const bool giving_up =
        f && f->creating && std::find(f->creating->made.begin(), f->creating->made.end(), o) != f->creating->made.end();
    if (!o->in_free && !giving_up && checking(s, Check::JboxFreeInFree)) {
        violation(s, "jbox_free: " + handle_text(s.handles, b) +
                         " is neither in its free routine nor given up by its creation routine");
        return;
    }
    obj_release(s, o);
}

ZELVO_API void jbox_redraw(t_jbox *b) {
    ZH_CALL("jbox_redraw", b);
    HostState &s = st();
    Obj *o = need_box(s, "jbox_redraw", b);
    if (!o) return;
    ++s.counters.redraw_requests;
    if (!o->listed_active) note_active(s, o);
    ++o->redraws;
    if (!o->redraw) mark_redraw(s, o);
}

ZELVO_API t_zelvo_err jbox_notify(void *x, t_symbol *s, t_symbol *msg, void *sender, void *data) {
    ZH_CALL("jbox_notify", x, s, msg, sender, data);
    HostState &state = st();
    if (!need_box(state, "jbox_notify", x) || !need_symbol("jbox_notify", "symbol", s) ||
        !need_symbol("jbox_notify", "symbol", msg))
        return ZELVO_ERR_INVALID_HANDLE;
    if (sender && !is_object(state, sender)) {
        bad_handle(state, "jbox_notify", "object", sender);
        return ZELVO_ERR_INVALID_HANDLE;
    }
    return ZELVO_ERR_NONE;
}

ZELVO_API t_zelvo_err object_notify(void *x, t_symbol *s, void *data) {
    ZH_CALL("object_notify", x, s, data);
    Obj *o = need_obj(st(), "object_notify", x);
    if (!o || !need_symbol("object_notify", "symbol", s)) return ZELVO_ERR_INVALID_HANDLE;
    if (!o->listed_notified) list_notified(o);
    o->notifications.push(s);
    return ZELVO_ERR_NONE;
}

ZELVO_API t_zelvo_err object_attr_touch(void *x, t_symbol *attrname) {
    ZH_CALL("object_attr_touch", x, attrname);
    Obj *o = need_obj(st(), "object_attr_touch", x);
    if (!o || !need_symbol("object_attr_touch", "symbol", attrname)) return ZELVO_ERR_INVALID_HANDLE;
    if (!attr_find(o->cls, attrname)) {
        violation_cold([x, attrname](const HostState &s) {
            return "object_attr_touch: " + handle_text(s.handles, x) + " has no attribute \"" + attrname->text + "\"";
        });
        return ZELVO_ERR_GENERIC;
    }
    o->touches.push(attrname);
    return ZELVO_ERR_NONE;
}

ZELVO_API void *object_method_imp(void *x, t_symbol *s, void *p1, void *p2, void *p3, void *p4, void *p5, void *p6,
                                  void *p7, void *p8) {
    // The state is looked up only where it is needed, which keeps it out of
    // what runs for every call. The routine gets its number here, as every
    // routine does when first handed over, traced or not (a pointer
    // compare: symbols are interned).
    const Names &n = names();
    if (s == n.setmethod && p2) note_routine(st().handles, reinterpret_cast<zelvo_method>(p2));
    ZH_CALL("object_method_imp", x, s, p1, p2, p3, p4, p5, p6, p7, p8);
    HostState &state = st();
    AttrRec *a = token_get<AttrRec>(state.handles, x, Kind::Attr);
    BoxObject *b = a ? nullptr : token_get<BoxObject>(state.handles, x, Kind::BoxObject);
    if (!a && !b && !obj_of(state, x)) {
        violation(state, "object_method_imp: receiver " + handle_text(state.handles, x) + " is not a live object");
        return nullptr;
    }
    if (!need_symbol("object_method_imp", "symbol", s)) return nullptr;
    auto refuse = [&]() -> void * {
        violation(st(), "object_method_imp: " + handle_text(st().handles, x) + " does not answer \"" + s->text + "\"");
        return nullptr;
    };
    if (a) {
        if (s == n.gettype) return attr_type_symbol(a);
        if (s != n.setmethod) return refuse();
        const t_symbol *which = static_cast<const t_symbol *>(p1);
        if (which != n.get && which != n.set) {
            violation(st(), "object_method_imp: setmethod on " + handle_text(st().handles, x) +
                                " needs \"get\" or \"set\", not " + handle_text(st().handles, p1));
            return nullptr;
        }
        if (a->owner && !st().defining && checking(st(), Check::SetmethodInExtMain)) {
            violation(st(), "object_method_imp: setmethod on " + handle_text(st().handles, x) + " outside ext_main");
            return nullptr;
        }
        attr_setmethod(st(), a, which, reinterpret_cast<zelvo_method>(p2));
        return nullptr;
    }
    if (b) {
        Obj *o = b->owner;
        if (s == n.dynlet_begin) {
            ++o->dynlet_depth;
        } else if (s == n.dynlet_end) {
            if (o->dynlet_depth == 0)
                violation(st(),
                          "object_method_imp: dynlet_end on " + handle_text(st().handles, x) + " without dynlet_begin");
            else if (--o->dynlet_depth == 0) compact_outlets(o);
        } else {
            return refuse();
        }
        return nullptr;
    }
    return refuse();
}

ZELVO_API t_zelvo_err object_obex_lookup(void *x, t_symbol *key, t_object **val) {
    ZH_CALL("object_obex_lookup", x, key, a_out(val, "&object"));
    HostState &s = st();
    Obj *o = need_box(s, "object_obex_lookup", x);
    if (!o || !need_symbol("object_obex_lookup", "symbol", key)) return ZELVO_ERR_INVALID_HANDLE;
    if (!val) {
        violation(s, "object_obex_lookup: result pointer 0");
        return ZELVO_ERR_GENERIC;
    }
    if (key != names().box_object) return ZELVO_ERR_GENERIC;
    *val = static_cast<t_object *>(o->pbox.handle);
    return ZELVO_ERR_NONE;
}

ZELVO_API t_zelvo_err attr_dictionary_process(void *x, t_dictionary *d) {
    ZH_CALL("attr_dictionary_process", x, d);
    HostState &s = st();
    Obj *o = need_obj(s, "attr_dictionary_process", x);
    if (!o) return ZELVO_ERR_INVALID_HANDLE;
    DictRec *r = dict_of(s.handles, d);
    if (!r) {
        bad_handle(s, "attr_dictionary_process", "dictionary", d);
        return ZELVO_ERR_INVALID_HANDLE;
    }
    const auto entries = r->entries; // a setter may write to the dictionary
    const void *handle = o->handle;
    for (auto &[key, atoms] : entries) {
        if (token_get<Obj>(s.handles, handle, Kind::Box) != o) break; // a setter freed it
        AttrRec *a = attr_find(o->cls, key);
        if (!a) continue;
        std::vector<t_atom> copy = atoms;
        attr_apply(s, o, a, static_cast<int32_t>(copy.size()), copy.data());
    }
    return ZELVO_ERR_NONE;
}

} // extern "C"

namespace zhost::detail {
namespace {

// What became of a creation: the box, or why there is none.
Result<Box> created(HostState &s, const std::string &cls, Obj *o, size_t violations_before) {
    Result<Box> r;
    r.status = status_since(s, violations_before);
    if (o) r.value = box_handle(o);
    else if (r.status.ok()) r.status = fail(Code::refused, "the creation routine of \"" + cls + "\" returned 0");
    return r;
}

Status no_class(const std::string &cls) {
    return fail(Code::no_such_class, "no class \"" + cls + "\" is registered in \"box\"");
}

} // namespace
} // namespace zhost::detail

namespace zhost {

Result<Box> Host::box_new(const std::string &cls, const Dict &saved) {
    HostState &s = *state_;
    if (ClassRec *h = host_class(cls)) return created(s, cls, host_box_new(s, h, saved), s.violations.size());
    ClassRec *c = class_lookup(s, cls, "box");
    if (!c) return {no_class(cls), {}};
    const size_t before = s.violations.size();
    Obj *o;
    if (c->pub.flags & ZELVO_CLASS_FLAG_DICTIONARY_ARG) {
        DictRec *d = dict_new(s, saved);
        t_atom a = obj_atom(d->handle);
        o = create_box(s, c, 1, &a);
        dict_free(s, d);
    } else {
        o = create_box(s, c, 0, nullptr);
    }
    return created(s, cls, o, before);
}

Result<Box> Host::box_new_args(const std::string &cls, const std::vector<Value> &args) {
    HostState &s = *state_;
    ClassRec *c = class_lookup(s, cls, "box");
    if (!c) return {no_class(cls), {}};
    const size_t before = s.violations.size();
    std::vector<t_atom> atoms = atoms_of(args);
    Obj *o = create_box(s, c, static_cast<int64_t>(atoms.size()), atoms.data());
    return created(s, cls, o, before);
}

Status Host::box_free(Box box) {
    HostState &s = *state_;
    Obj *o = obj_by(*state_, box);
    if (!o || o->freeing) return no_box(s, box);
    const size_t before = s.violations.size();
    free_box(s, o);
    return status_since(s, before);
}

bool Host::box_live(Box box) const { return box_by(*state_, box) != nullptr; }

std::vector<Box> Host::boxes() const {
    HostState &s = *state_;
    std::vector<Box> out;
    for (Obj *o = s.objects.first; o; o = o->next)
        if (o->boxed && !o->freeing) out.push_back(box_handle(o));
    return out;
}

std::string Host::handle_name(Box box) const {
    HostState &s = *state_;
    return handle_name_of(s.handles, reinterpret_cast<const void *>(static_cast<uintptr_t>(box.id)));
}

std::vector<std::string> Host::touches_take(Box box) {
    Obj *o = obj_by(*state_, box);
    return o ? o->touches.take() : std::vector<std::string>{};
}

std::vector<std::string> Host::notifications_take(Box box) {
    Obj *o = obj_by(*state_, box);
    return o ? o->notifications.take() : std::vector<std::string>{};
}

void detail::note_active(HostState &s, Obj *o) {
    if (o->listed_active) return;
    o->listed_active = true;
    s.objects.active.push_back(box_handle(o));
}

std::vector<BoxActivity> Host::activity_take() {
    HostState &s = *state_;
    std::vector<BoxActivity> out;
    // A box freed since it was listed has nothing left here.
    for (const Box b : std::exchange(s.objects.active, {})) {
        Obj *o = obj_by(*state_, b);
        if (!o) continue;
        o->listed_active = false;
        if (o->boxed && !o->freeing)
            out.push_back(BoxActivity{b, o->arrivals, o->first_inlet, std::move(o->first_arrival), o->redraws});
        o->arrivals = o->redraws = 0;
        o->first_inlet = -1;
        o->first_arrival = {};
    }
    return out;
}

std::vector<std::pair<Box, std::vector<std::string>>> Host::notifications_take_all() {
    HostState &s = *state_;
    std::vector<std::pair<Box, std::vector<std::string>>> out;
    // A box freed, or taken alone, since it was listed has nothing left here.
    for (const Box b : std::exchange(s.objects.notified, {})) {
        Obj *o = obj_by(*state_, b);
        if (!o) continue;
        o->listed_notified = false;
        if (o->boxed && !o->freeing && !o->notifications.empty()) out.emplace_back(b, o->notifications.take());
    }
    return out;
}

} // namespace zhost
