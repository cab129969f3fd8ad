// objects.cpp: instances and boxes, their inlets, outlets and cords, sinks,
// message routing and dispatch, notifications and attribute access.
#include "host_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace zhost::detail {

namespace {

constexpr uint64_t obj_magic = 0x5A454C564F4F424Aull;  // "ZELVOOBJ"
constexpr uint64_t pbox_magic = 0x5A454C564F424F58ull; // "ZELVOBOX"
constexpr size_t max_stops = 1024; // loop stops kept until taken

Objects &objs() { return st().objects; }

// Raises the violation itself when x is not a live box, so a caller just returns its own error
// value on null. A record counts as a box from jbox_new until its release begins.
Obj *need_box(const char *fn, const void *x) {
    Obj *o = box_of(x);
    if (!o) bad_handle(fn, "box", x);
    return o;
}

// Looser than need_box: a record that object_alloc returned but jbox_new has not yet turned into a
// box passes as well.
Obj *need_obj(const char *fn, const void *x) {
    Obj *o = obj_of(x);
    if (!o) bad_handle(fn, "object", x);
    return o;
}

bool need_symbol(const char *fn, const t_symbol *s) {
    if (is_symbol(s)) return true;
    bad_handle(fn, "symbol", s);
    return false;
}

// Whatever begins with a t_object header: an instance, a box object, an
// attribute object.
bool is_object(const void *p) {
    const Handle *h = handle_find(p);
    return h && (h->kind == Kind::Box || h->kind == Kind::BoxObject || h->kind == Kind::Attr);
}


struct Palette {
    const char *name;
    t_jrgba colour;
};
constexpr Palette palette[] = {
    {"bgcolor", {0.2, 0.2, 0.2, 1.0}},
    {"color", {0.95, 0.95, 0.95, 1.0}},
    {"accentcolor", {0.35, 0.65, 0.95, 1.0}},
};

// Styled colour attributes start from the host's palette; saved values,
// applied after, override it.
void apply_palette(Obj *o) {
    for (AttrRec *a : o->cls->attrs) {
        // The copy below writes a whole four-part colour of doubles, so an attribute of another
        // type or with fewer than four elements is passed over. field_ok keeps the write inside
        // the record.
        if (!a->info.styled || !a->field_ok || a->info.type != "float64" || a->info.size < 4) continue;
        // The stylemap names the palette entry to use; without one the attribute's own name is
        // tried. When neither matches an entry, the field keeps what it holds.
        const std::string &entry = a->info.stylemap.empty() ? a->info.name : a->info.stylemap;
        for (const Palette &p : palette)
            if (entry == p.name)
                std::memcpy(static_cast<char *>(o->record) + a->info.offset, &p.colour, sizeof(t_jrgba));
    }
}

// Works from the weakest source to the strongest: a built-in 39 by 32 rectangle, then the class's
// default when it has exactly four values, then the patching_rect of the saved dictionary.
void rect_from_dict(Obj *o, int64_t argc, const t_atom *argv) {
    o->patching_rect = t_rect{0, 0, 39, 32};
    if (const AttrRec *a = attr_find(o->cls, "patching_rect"); a && a->default_value.size() == 4) {
        double v[4];
        for (int i = 0; i < 4; ++i) {
            const Value &d = a->default_value[i];
            // A default that is not a number counts as 0 here, whereas a saved rectangle with such
            // an entry is not used.
            v[i] = d.kind == Value::Kind::Float ? d.f : d.kind == Value::Kind::Long ? static_cast<double>(d.l) : 0;
        }
        o->patching_rect = t_rect{v[0], v[1], v[2], v[3]};
    }
    const t_dictionary *d = dictionaryarg_impl(argc, argv);
    if (!d) return;
    for (const auto &[key, atoms] : d->entries) {
        // A saved list longer than four atoms is accepted and its first four are used; a shorter
        // one is ignored.
        if (key->text != "patching_rect" || atoms.size() < 4) continue;
        double v[4];
        for (int i = 0; i < 4; ++i) {
            bool num = false;
            v[i] = atom_float_impl(atoms[i], &num);
            // Leaves before the assignment, so a half-read rectangle does not reach the box and
            // the one set so far stays.
            if (!num) return;
        }
        o->patching_rect = t_rect{v[0], v[1], v[2], v[3]};
    }
}

// Guard bytes behind every record: a module that writes past the end of its
// record is caught when the record goes back.
constexpr size_t record_guard = 32;
constexpr unsigned char guard_byte = 0xA5;

// Gives back the record and forgets the instance. The host side of a box
// must be released first.
void obj_destroy(Obj *o) {
    Objects &s = objs();
    // The guard is looked for at instance_size. It sits there only if obj_new was given that same
    // size, so the two must agree for every class whose records are made.
    const auto *guard = static_cast<const unsigned char *>(o->record) + o->cls->info.instance_size;
    for (size_t i = 0; i < record_guard; ++i)
        if (guard[i] != guard_byte) {
            // One report per record is enough, however many guard bytes were changed.
            violation(handle_text(o->record) + " wrote past the end of its " +
                      std::to_string(o->cls->info.instance_size) + "-byte record");
            break;
        }
    views_forget_box(o->serial);
    // The handle has to go before the memory does: once freed, the address may be handed out
    // again, and a handle still marked live would lead to a dead Obj.
    handle_remove(o->record);
    std::free(o->record);
    // Erasing the map entry destroys the Obj, so this comes last and o must not be used by the
    // caller afterwards.
    s.by_serial.erase(o->serial);
}

// Takes out's cords into boxes off those boxes' lists of feeders.
void unfeed(t_outlet *out) {
    // The feeders list has one entry per cord, and the first removal for a box takes out's entries
    // together; further cords to the same box then find nothing to remove. The cord list itself
    // stays, since both callers go on to destroy the outlet.
    for (const Cord &c : out->cords) {
        if (!c.to) continue;
        auto &f = c.to->feeders;
        f.erase(std::remove(f.begin(), f.end(), out), f.end());
    }
}

// Takes the inlet off the list of the outlet it is aimed at.
void unaim(t_inlet *in) {
    if (!in->target) return;
    auto &a = in->target->aimed;
    // Both sides of the link are cleared together. An inlet left on the list would be written to
    // through a dangling pointer when the outlet is deleted later.
    a.erase(std::remove(a.begin(), a.end(), in), a.end());
    in->target = nullptr;
}

// A zeroed record of size bytes for class c, with the guard bytes behind it,
// registered as a live object.
Obj *obj_new(ClassRec *c, size_t size) {
    // The guard lies beyond the size the module knows about, so the module is entitled to the
    // first size bytes and no more.
    void *rec = std::calloc(1, size + record_guard);
    if (!rec) return nullptr;
    std::memset(static_cast<unsigned char *>(rec) + size, guard_byte, record_guard);
    Objects &s = objs();
    auto o = std::make_unique<Obj>();
    o->record = rec;
    o->cls = c;
    // Counting starts at 1, which leaves 0 free to mean no box.
    o->serial = ++s.next_serial;
    auto *hdr = static_cast<t_object *>(rec);
    hdr->host_magic = obj_magic;
    hdr->host_private = o.get();
    // The plain pointer is kept because ownership moves into by_serial below. The Obj stays at the
    // same address there until obj_destroy erases it.
    Obj *p = o.get();
    // A new object at a reused address replaces the old serial, so serial_of_box answers for the
    // latest object at that address.
    s.last_serial[rec] = p->serial;
    s.by_serial.emplace(p->serial, std::move(o));
    // The Obj travels as the handle's data, which is how obj_of gets from a module's pointer to
    // the host's record without reading the module's memory.
    handle_add(rec, Kind::Box, p);
    return p;
}

t_inlet *inlet_make(Obj *o) {
    auto in = std::make_unique<t_inlet>();
    in->owner = o;
    t_inlet *p = in.get();
    handle_add(p, Kind::Inlet);
    // The inlet lives behind a unique_ptr, so its address, which is the module's handle, stays the
    // same when the vector grows.
    o->inlets.push_back(std::move(in));
    return p;
}

t_atom obj_atom(void *p) {
    t_atom a{};
    a.type = ZELVO_TYPE_OBJ;
    a.w.o = p;
    return a;
}

} // namespace

// Closes the gaps deleted outlets left, keeping the order.
void compact_outlets(Obj *o) {
    if (o->dead_outlets == 0) return;
    auto &outs = o->outlets;
    outs.erase(std::remove(outs.begin(), outs.end(), nullptr), outs.end());
    // outlet_delete finds its slot through the stored index, so the survivors are renumbered at
    // once. With slots A, empty, C, the outlet C moves from index 2 to 1.
    for (size_t i = 0; i < outs.size(); ++i) outs[i]->index = i;
    o->dead_outlets = 0;
}

// Walks the cords in place, in the order they were made. A receiver may delete this outlet or free a
// box at the end of a cord (the topology count shows it): then the outlet
// is looked up again and the walk goes on with the first cord connected
// after the last one served.
void outlet_send(t_outlet *out, t_symbol *selector, int32_t argc, const t_atom *argv) {
    Objects &s = objs();
    // The id is noted at the start because a new outlet could appear at the same address after
    // this one is deleted; ids do not repeat.
    const uint64_t id = out->id;
    uint64_t seen = s.topology, last = 0;
    size_t i = 0;
    for (;;) {
        if (s.topology != seen) {
            seen = s.topology;
            // The registry is asked by address before out is read, since out may already be
            // destroyed. An outlet that is gone or replaced ends the walk.
            if (!handle_is(out, Kind::Outlet) || out->id != id) return;
            // Finds the place by cord id, not by position. With cords 4, 7 and 9, suppose serving
            // 7 frees the box at the end of 4: the list is now 7, 9 and the old position 2 would
            // miss 9, while searching for the first id above 7 gives position 1.
            for (i = 0; i < out->cords.size() && out->cords[i].id <= last;) ++i;
        }
        if (i >= out->cords.size()) return;
        // Set when a loop was cut further down; the remaining cords of the outlets on the way back
        // are then not served.
        if (s.stopping) return;
        const Cord c = out->cords[i++];
        // Noted before the delivery, because the cord may no longer exist when it returns.
        last = c.id;
        if (c.sink) {
            // A sink keeps its own copy of the values, so they outlast the caller's atoms.
            c.sink->received.push_back(Received{selector->text, values_of(argc, argv)});
        } else if (c.to->boxed && !c.to->freeing) {
            if (s.cords_deep >= max_cord_depth) {
                // A loop of cords: the whole message stops here, so that a loop
                // with several cords in it cannot multiply its way round either.
                s.stopping = true;
                // Drops the oldest stop, so the newest ones remain for cord_stops_take.
                if (s.stops.size() >= max_stops) s.stops.erase(s.stops.begin());
                s.stops.push_back(CordStop{box_handle(out->owner), static_cast<int64_t>(out->index),
                                           box_handle(c.to), c.inlet, selector->text});
                return;
            }
            // Measures depth along one path and not the number of deliveries: an outlet with three
            // cords to three boxes reaches them each at the same depth, because the count is taken
            // back after each one.
            ++s.cords_deep;
            deliver(c.to, c.inlet, selector, argc, argv);
            --s.cords_deep;
        }
    }
}



// The kind is checked before the data is cast, since handles of other kinds carry no Obj there.
Obj *obj_of(const void *p) {
    const Handle *h = handle_find(p);
    return h && h->kind == Kind::Box ? static_cast<Obj *>(h->data) : nullptr;
}

Obj *box_of(const void *p) {
    Obj *o = obj_of(p);
    // Leaves out a record before jbox_new and one whose release has begun, although both still
    // have a live handle.
    return o && o->boxed && !o->freeing ? o : nullptr;
}

Obj *host_obj_new(ClassRec *c) {
    Obj *o = obj_new(c, sizeof(t_jbox));
    if (!o) return nullptr;
    o->boxed = true;
    // The first inlet of a box must be the box itself; create_box checks the same rule for boxes
    // that a module makes.
    static_cast<t_jbox *>(o->record)->first_inlet = o->record;
    inlet_make(o);
    return o;
}

t_outlet *outlet_make(Obj *o) {
    // Closing the gaps first makes the vector's size the true next index. With slots A, empty, C,
    // the new outlet gets index 2, not 3.
    compact_outlets(o);
    auto out = std::make_unique<t_outlet>();
    out->owner = o;
    out->index = o->outlets.size();
    // Outlets and cords draw from one counter, which objects_reset leaves running.
    out->id = ++objs().next_id;
    t_outlet *p = out.get();
    handle_add(p, Kind::Outlet);
    o->outlets.push_back(std::move(out));
    return p;
}

Obj *obj_by_serial(uint64_t serial) {
    auto it = objs().by_serial.find(serial);
    return it == objs().by_serial.end() ? nullptr : it->second.get();
}

uint64_t serial_of_box(const void *box) {
    auto it = objs().last_serial.find(box);
    return it == objs().last_serial.end() ? 0 : it->second;
}

void obj_release(Obj *o) {
    // Set first, so that from here on box_of and box_by no longer accept this box.
    o->freeing = true;
    o->redraw = false;
    // Tells an outlet_send already under way that its cord list or its outlet may have changed;
    // without it the walk would go on with stale positions.
    ++objs().topology;
    // The cords into this box, found through its feeders (an outlet with
    // several cords here is listed once per cord; the first pass takes all).
    for (t_outlet *f : o->feeders) {
        auto &cs = f->cords;
        cs.erase(std::remove_if(cs.begin(), cs.end(), [&](const Cord &c) { return c.to == o; }), cs.end());
    }
    // Cleared before the box's own outlets are handled, which also settles a cord from the box to
    // itself: the pass above has already taken it off the outlet.
    o->feeders.clear();
    for (auto &in : o->inlets) {
        unaim(in.get());
        handle_remove(in.get());
    }
    for (auto &out : o->outlets) {
        // A deleted outlet that has not been compacted away leaves a null slot.
        if (!out) continue;
        // Other boxes list these outlets as feeders; the entries must go before the outlets are
        // destroyed, or releasing such a box later would follow a dead pointer.
        unfeed(out.get());
        for (t_inlet *in : out->aimed) in->target = nullptr;
        handle_remove(out.get());
    }
    // The objects are destroyed after their handles have been released. The record and the Obj
    // themselves remain until obj_destroy.
    o->inlets.clear();
    o->outlets.clear();
    o->dead_outlets = 0;
    if (o->pbox) handle_remove(o->pbox.get());
    o->pbox.reset();
}

// Runs a class's creation routine and keeps what it makes only when it is
// a proper box (or plain object) of that class.
Obj *create_box(ClassRec *c, int64_t argc, t_atom *argv) {
    // The routine takes a 16-bit count, so the number is brought into range instead of wrapping:
    // 40000 becomes 32767 and a negative count becomes 0.
    const int16_t n = static_cast<int16_t>(std::clamp<int64_t>(argc, 0, INT16_MAX));
    void *x = nullptr;
    std::vector<Obj *> made;
    {
        // The frame starts without an object. object_alloc requires such a creating frame, enters
        // what it makes in the frame's list and names the first one as the frame's object.
        ModuleCall call(nullptr, true);
        // A class registered without type codes has a creation routine that takes no arguments, so
        // it is called through a different signature.
        if (c->info.new_codes.empty())
            x = reinterpret_cast<void *(*)(void)>(c->mnew)();
        else
            x = reinterpret_cast<zelvo_new_routine>(c->mnew)(sym(c->info.name), n, argv);
        // Copied while the creation frame is still the current one.
        made = current_frame()->made;
    }
    Obj *o = x ? obj_of(x) : nullptr;
    // Being a live instance is not enough: returning a box from an earlier creation is refused
    // too, as it would give two owners to one box. A handle of another kind makes obj_of return
    // null and ends here as well.
    if (x && (!o || std::find(made.begin(), made.end(), o) == made.end())) {
        violation("creation routine of \"" + c->info.name + "\" returned " + handle_text(x) +
                  ", which it did not allocate");
        o = nullptr;
    }
    if (o && o->freeing) {
        violation("creation routine of \"" + c->info.name + "\" returned " + handle_text(x) +
                  " after calling jbox_free on it");
        o = nullptr;
    }
    // A class that was not set up as a box class may return a plain object, so the demand for
    // jbox_new applies to box classes alone.
    if (o && c->is_box && !o->boxed) {
        violation("creation routine of \"" + c->info.name + "\" returned " + handle_text(x) +
                  " without calling jbox_new");
        o = nullptr;
    }
    // This one is reported but the box is kept. dispatch refuses messages to a box in that state.
    if (o && o->boxed && static_cast<t_jbox *>(o->record)->first_inlet != o->record)
        violation("creation routine of \"" + c->info.name + "\": box " + handle_text(x) +
                  " did not set its first inlet to itself");
    // Records the routine gave up on go back to the host. One it left as a
    // live box (jbox_new without jbox_free) is a fault of the routine.
    for (Obj *m : made) {
        // A record whose return was rejected above is in the list as well, and since o is null by
        // then it is cleaned up here.
        if (m == o || !obj_by_serial(m->serial)) continue;
        if (m->boxed && !m->freeing) {
            violation("creation routine of \"" + c->info.name + "\" left " + handle_text(m->record) +
                      " behind without jbox_free");
            // Cords, inlets and handles have to come off before the record is destroyed. Records
            // that were given up with jbox_free have been through this already.
            obj_release(m);
        }
        obj_destroy(m);
    }
    return o;
}

bool dispatch(Obj *o, t_symbol *selector, int32_t argc, const t_atom *argv) {
    // The module owns this field and may have changed it since creation, so it is tested at each
    // message and not just once.
    if (static_cast<t_jbox *>(o->record)->first_inlet != o->record) return false;
    const MethodRec *m = method_find(o->cls, selector);
    if (!m) return false;
    const zelvo_method fn = m->fn;
    const t_atom *first = argc > 0 ? argv : nullptr;
    // The module answers "preset" with preset_int, so a "preset" message is
    // answered as in a store of this one box, into a preset that is discarded.
    std::optional<PresetStoring> storing;
    // Held in an optional that lives to the end of the function, so the storing state covers the
    // call below and the earlier state comes back on return.
    if (selector == names().preset) storing.emplace(o, -1);
    switch (m->sig) {
    case Sig::None: {
        ModuleCall call(o);
        reinterpret_cast<zelvo_bang_routine>(fn)(o->record);
        break;
    }
    case Sig::Long: {
        // A float outside the 32-bit range is held at its limit, so 3000000000.0 arrives as
        // 2147483647. A long is narrowed by a cast, so 4294967297 arrives as 1. Without an atom
        // the routine gets 0.
        const int32_t v = first ? static_cast<int32_t>(first->type == ZELVO_TYPE_FLOAT
                                                           ? std::clamp<int64_t>(atom_long_impl(first), INT32_MIN, INT32_MAX)
                                                           : atom_long_impl(first))
                                : 0;
        ModuleCall call(o);
        reinterpret_cast<zelvo_long_routine>(fn)(o->record, v);
        break;
    }
    case Sig::Float: {
        bool num = false;
        // A float method called without atoms gets 0.0.
        const double v = first ? atom_float_impl(*first, &num) : 0.0;
        ModuleCall call(o);
        reinterpret_cast<zelvo_float_routine>(fn)(o->record, v);
        break;
    }
    case Sig::Gimme: {
        // The routine gets its own copy, which it may write to.
        const int16_t n = static_cast<int16_t>(std::clamp<int32_t>(argc, 0, INT16_MAX));
        // Up to 16 atoms are copied on the stack, which spares the common short message a heap
        // allocation. Longer lists go to the vector, which must stay alive until the routine
        // returns.
        t_atom small[16];
        std::vector<t_atom> big;
        t_atom *copy = small;
        if (n > 16) {
            big.assign(argv, argv + n);
            copy = big.data();
        } else if (n > 0) {
            std::copy(argv, argv + n, small);
        }
        // With no atoms the routine is given a null pointer and not the address of the unused
        // array.
        ModuleCall call(o);
        reinterpret_cast<void (*)(void *, t_symbol *, int16_t, t_atom *)>(fn)(o->record, selector, n,
                                                                               n > 0 ? copy : nullptr);
        break;
    }
    case Sig::Direct:
    case Sig::Other: return false; // direct methods answer the host's own requests, not messages
    }
    return true;
}

bool deliver(Obj *o, int64_t inlet, t_symbol *selector, int32_t argc, const t_atom *argv) {
    // Host::send checks the range in send_to to give a clear status; this check covers the calls
    // that come along cords.
    if (inlet < 0 || inlet >= static_cast<int64_t>(o->inlets.size())) return false;
    Objects &s = objs();
    // Counts the deliveries in progress, nested ones included, so that the outermost one can be
    // recognised on the way out.
    ++s.nesting;
    bool took = false;
    // The order decides who gets the message: a host box handles it itself, an inlet aimed with
    // inlet_to passes it straight out of that outlet without running a method, and otherwise inlet
    // 0 goes to the class's methods. Another inlet that is not aimed takes nothing.
    if (o->cls->host_box != HostBox::None) {
        took = host_box_receive(o, inlet, selector, argc, argv);
    } else if (t_outlet *target = o->inlets[inlet]->target) {
        outlet_send(target, selector, argc, argv);
        took = true;
    } else if (inlet == 0) {
        took = dispatch(o, selector, argc, argv);
    }
    // Clearing the flag any earlier would let the outlets further up resume a message that was
    // stopped for going round a loop.
    if (--s.nesting == 0) s.stopping = false; // a stopped message has unwound to where it was sent
    return took;
}

void SymLog::push(t_symbol *s) {
    // Until the ring is full head_ stays 0 and the order of the vector is the order of arrival.
    if (ring_.size() < cap) {
        ring_.push_back(s);
        return;
    }
    // The oldest entry is overwritten and head_ moves on to the next oldest. After 1025 pushes
    // slot 0 holds the newest entry and head_ is 1.
    ring_[head_] = s;
    head_ = (head_ + 1) % cap;
}

std::vector<std::string> SymLog::take() {
    std::vector<std::string> out;
    out.reserve(ring_.size());
    // Starts at the oldest and wraps round. The division is by the current size, which is above
    // zero whenever the loop body runs, so an empty log is fine.
    for (size_t i = 0; i < ring_.size(); ++i) out.push_back(ring_[(head_ + i) % ring_.size()]->text);
    ring_.clear(); // keeps its capacity: a box reporting steadily allocates nothing more
    head_ = 0;
    return out;
}

// Runs the free routine and releases the object. The routine must end with
// jbox_free; a box it leaves standing is released all the same.
void free_box(Obj *o) {
    // Releasing sets the freeing flag, so the check for a missing jbox_free further down does not
    // fire for these boxes.
    if (o->cls->host_box != HostBox::None) obj_release(o); // the host's own boxes have no free routine
    if (o->cls->mfree) {
        // jbox_free accepts the box while this is set. Without it the call that the free routine
        // has to make would be refused.
        o->in_free = true;
        ModuleCall call(o);
        reinterpret_cast<zelvo_free_routine>(o->cls->mfree)(o->record);
    }
    o->in_free = false;
    if (o->boxed && !o->freeing) {
        violation("free routine of \"" + o->cls->info.name + "\" did not call jbox_free on " + handle_text(o->record));
        obj_release(o);
    }
    obj_destroy(o);
}

void objects_reset() {
    Objects &s = objs();
    // Takes the first remaining object each time instead of iterating, because a free routine runs
    // in between and the map changes under it.
    while (!s.by_serial.empty()) {
        Obj *o = s.by_serial.begin()->second.get();
        // An object that is no live box, such as a record still without jbox_new, is released
        // without its free routine.
        if (o->boxed && !o->freeing) free_box(o);
        else if (obj_by_serial(o->serial) == o) {
            obj_release(o);
            obj_destroy(o);
        }
    }
    s.last_serial.clear();
    // Serials start over, but next_id and topology are left alone, so outlet and cord ids go on
    // rising across resets.
    s.next_serial = 0;
    s.cords_deep = 0;
    s.nesting = 0;
    s.stopping = false;
    s.stops.clear();
}

// Cords hold plain pointers to these records, so the boxes have to be gone, or must send nothing
// more, before the sinks are cleared.
void sinks_reset() { objs().sinks.clear(); }

} // namespace zhost::detail

using namespace zhost;
using namespace zhost::detail;

extern "C" {

ZELVO_API void *object_alloc(t_class *c) {
    ZH_CALL("object_alloc", c);
    if (!handle_is(c, Kind::Class)) {
        bad_handle("object_alloc", "class", c);
        return nullptr;
    }
    // The cast holds because the public class structure is the first member of ClassRec, so the
    // handle and the record share an address.
    ClassRec *k = reinterpret_cast<ClassRec *>(c);
    Frame *f = current_frame();
    // An object made elsewhere would have no create_box to check it, hand it on or clean it up.
    if (!f || !f->creating) {
        violation("object_alloc: called outside a creation routine");
        return nullptr;
    }
    // Counted before the injected failure is asked for, so a request that is made to fail still
    // shows in the counter.
    ++st().counters.allocations;
    if (allocation_fails()) return nullptr;
    Obj *p = obj_new(k, static_cast<size_t>(k->info.instance_size));
    if (!p) return nullptr;
    f->made.push_back(p);
    // The first object made becomes the one that memory is charged to, for blocks already pending
    // and for those still to come. Further objects in the same creation are just added to the
    // list.
    if (!f->obj) {
        f->obj = p;
        memory_assign_pending(f, p);
    }
    return p->record;
}

ZELVO_API t_zelvo_err jbox_new(t_jbox *b, int64_t flags, int64_t argc, t_atom *argv) {
    ZH_CALL("jbox_new", b, flags, argc, a_atoms(argc, argv));
    Obj *o = need_obj("jbox_new", b);
    if (!o) return ZELVO_ERR_INVALID_HANDLE;
    if (o->boxed) {
        violation("jbox_new: " + handle_text(b) + " is already a box");
        return ZELVO_ERR_GENERIC;
    }
    // Without box set-up the class's record need not have the room for the box fields that the
    // host reads.
    if (!o->cls->is_box) {
        violation("jbox_new: class \"" + o->cls->info.name + "\" of " + handle_text(b) + " was not given jbox_initclass");
        return ZELVO_ERR_GENERIC;
    }
    if (argc < 0 || (argc > 0 && !argv)) {
        violation("jbox_new: " + std::to_string(argc) + " atoms at " + handle_text(argv));
        // Wrong arguments are reported, but the box is still made, as if there were no atoms.
        argc = 0;
    }
    o->boxed = true;
    o->box_flags = flags;
    // Makes inlet 0, the one whose messages go to the class's methods; inlets from inlet4 are
    // numbered after it.
    inlet_make(o);
    o->pbox = std::make_unique<BoxObject>();
    o->pbox->ob.host_magic = pbox_magic;
    // The box object refers to itself here, while owner leads back to the box. object_method_imp
    // follows owner when it gets a dynlet message.
    o->pbox->ob.host_private = o->pbox.get();
    o->pbox->owner = o;
    // The box object is a handle of its own, apart from the box, and obj_release takes it back.
    handle_add(o->pbox.get(), Kind::BoxObject);
    // The rectangle and colours are set before control returns to the module, so attributes it
    // applies afterwards, for instance through attr_dictionary_process, win over them.
    rect_from_dict(o, argc, argv);
    apply_palette(o);
    return ZELVO_ERR_NONE;
}

ZELVO_API void jbox_ready(t_jbox *b) {
    ZH_CALL("jbox_ready", b);
    // Nothing changes in the host here; the call is checked for a live box and that is its whole
    // effect.
    need_box("jbox_ready", b);
}

// Only the free routine releases its box, or a creation routine giving up on
// the record it made: anywhere else the box would be left unfreeable, its
// free routine never to run again.
ZELVO_API void jbox_free(t_jbox *b) {
    ZH_CALL("jbox_free", b);
    Obj *o = need_box("jbox_free", b);
    if (!o) return;
    const Frame *f = current_frame();
    // Covers whatever the current creation has made, not just its first object, so a routine may
    // give up a second box and keep the first.
    const bool giving_up =
        f && f->creating && std::find(f->made.begin(), f->made.end(), o) != f->made.end();
    if (!o->in_free && !giving_up) {
        violation("jbox_free: " + handle_text(b) + " is neither in its free routine nor given up by its creation routine");
        return;
    }
    // The record is still there afterwards, so the routine may go on reading its own fields;
    // free_box or create_box destroys it once the routine has returned.
    obj_release(o);
}

ZELVO_API void jbox_redraw(t_jbox *b) {
    ZH_CALL("jbox_redraw", b);
    Obj *o = need_box("jbox_redraw", b);
    if (!o) return;
    ++st().counters.redraw_requests;
    o->redraw = true;
}

ZELVO_API t_zelvo_err jbox_notify(void *x, t_symbol *s, t_symbol *msg, void *sender, void *data) {
    ZH_CALL("jbox_notify", x, s, msg, sender, data);
    // The checks stop at the first failure, so one call raises one violation. With valid arguments
    // the call has no further effect on the box.
    if (!need_box("jbox_notify", x) || !need_symbol("jbox_notify", s) || !need_symbol("jbox_notify", msg))
        return ZELVO_ERR_INVALID_HANDLE;
    if (sender && !is_object(sender)) {
        bad_handle("jbox_notify", "object", sender);
        return ZELVO_ERR_INVALID_HANDLE;
    }
    return ZELVO_ERR_NONE;
}

ZELVO_API t_zelvo_err object_notify(void *x, t_symbol *s, void *data) {
    ZH_CALL("object_notify", x, s, data);
    Obj *o = need_obj("object_notify", x);
    if (!o || !need_symbol("object_notify", s)) return ZELVO_ERR_INVALID_HANDLE;
    // Accepts an object that is not yet a box, so a notification sent before jbox_new is kept too.
    o->notifications.push(s);
    return ZELVO_ERR_NONE;
}

ZELVO_API t_zelvo_err object_attr_touch(void *x, t_symbol *attrname) {
    ZH_CALL("object_attr_touch", x, attrname);
    Obj *o = need_obj("object_attr_touch", x);
    if (!o || !need_symbol("object_attr_touch", attrname)) return ZELVO_ERR_INVALID_HANDLE;
    // An unknown name is reported and leaves no entry in the log.
    if (!attr_find(o->cls, attrname)) {
        violation("object_attr_touch: " + handle_text(x) + " has no attribute \"" + attrname->text + "\"");
        return ZELVO_ERR_GENERIC;
    }
    o->touches.push(attrname);
    return ZELVO_ERR_NONE;
}

ZELVO_API void *object_method_imp(void *x, t_symbol *s, void *p1, void *p2, void *p3, void *p4, void *p5, void *p6,
                                  void *p7, void *p8) {
    // The routine gets its number here, as every routine does when first
    // handed over, traced or not (a pointer compare: symbols are interned).
    const Names &n = names();
    if (s == n.setmethod && p2) note_routine(reinterpret_cast<zelvo_method>(p2));
    ZH_CALL("object_method_imp", x, s, p1, p2, p3, p4, p5, p6, p7, p8);
    const Handle *h = handle_find(x);
    if (!h) {
        violation("object_method_imp: receiver " + handle_text(x) + " is not a live object");
        return nullptr;
    }
    if (!need_symbol("object_method_imp", s)) return nullptr;
    auto refuse = [&]() -> void * {
        violation("object_method_imp: " + handle_text(x) + " does not answer \"" + s->text + "\"");
        return nullptr;
    };
    if (h->kind == Kind::Attr) {
        // The attribute's object header is the first member of AttrRec, so the handle can be cast
        // straight to the record.
        AttrRec *a = static_cast<AttrRec *>(x);
        if (s == n.gettype) return attr_type_symbol(a);
        if (s != n.setmethod) return refuse();
        const t_symbol *which = static_cast<const t_symbol *>(p1);
        // Compared as pointers, which works because symbols are interned, and which means p1 need
        // not be a valid symbol to be turned down.
        if (which != n.get && which != n.set) {
            violation("object_method_imp: setmethod on " + handle_text(x) + " needs \"get\" or \"set\", not " +
                      handle_text(p1));
            return nullptr;
        }
        // An attribute that belongs to a class may get its routines just while ext_main runs. A
        // free-standing one has no owner and may be changed later.
        if (a->owner && !st().defining) {
            violation("object_method_imp: setmethod on " + handle_text(x) + " outside ext_main");
            return nullptr;
        }
        attr_setmethod(a, which, reinterpret_cast<zelvo_method>(p2));
        return nullptr;
    }
    if (h->kind == Kind::BoxObject) {
        Obj *o = static_cast<BoxObject *>(x)->owner;
        if (s == n.dynlet_begin) {
            // Brackets may nest. After two begins, the first end leaves the depth at 1 and the
            // second brings it to 0, and that is when the gaps are closed.
            ++o->dynlet_depth;
        } else if (s == n.dynlet_end) {
            if (o->dynlet_depth == 0)
                violation("object_method_imp: dynlet_end on " + handle_text(x) + " without dynlet_begin");
            else if (--o->dynlet_depth == 0)
                compact_outlets(o);
        } else {
            return refuse();
        }
        return nullptr;
    }
    return refuse();
}

ZELVO_API t_zelvo_err object_obex_lookup(void *x, t_symbol *key, t_object **val) {
    ZH_CALL("object_obex_lookup", x, key, a_out(val, "&object"));
    Obj *o = need_box("object_obex_lookup", x);
    if (!o || !need_symbol("object_obex_lookup", key)) return ZELVO_ERR_INVALID_HANDLE;
    if (!val) {
        violation("object_obex_lookup: result pointer 0");
        return ZELVO_ERR_GENERIC;
    }
    // Another key is answered with an error code but raises no violation, and *val is left as it
    // was.
    if (key != names().box_object) return ZELVO_ERR_GENERIC;
    *val = &o->pbox->ob;
    return ZELVO_ERR_NONE;
}

ZELVO_API t_zelvo_err attr_dictionary_process(void *x, t_dictionary *d) {
    ZH_CALL("attr_dictionary_process", x, d);
    Obj *o = need_obj("attr_dictionary_process", x);
    if (!o) return ZELVO_ERR_INVALID_HANDLE;
    if (!handle_is(d, Kind::Dict)) {
        bad_handle("attr_dictionary_process", "dictionary", d);
        return ZELVO_ERR_INVALID_HANDLE;
    }
    const auto entries = d->entries; // a setter may write to the dictionary
    const uint64_t serial = o->serial;
    for (auto &[key, atoms] : entries) {
        // A setter runs module code, so the object is looked up again by serial before o is used
        // for the next entry.
        if (obj_by_serial(serial) != o) break;
        AttrRec *a = attr_find(o->cls, key);
        // A saved dictionary may hold keys that are no attributes of the class; they are skipped
        // without a message.
        if (!a) continue;
        std::vector<t_atom> copy = atoms;
        // The result is not looked at, so one setter that refuses does not keep the later entries
        // from being applied.
        attr_apply(o, a, static_cast<int32_t>(copy.size()), copy.data());
    }
    return ZELVO_ERR_NONE;
}

ZELVO_API t_inlet *inlet4(void *x, void *who, const char *s1, const char *s2) {
    ZH_CALL("inlet4", x, who, s1, s2);
    Obj *o = need_box("inlet4", x);
    if (!o) return nullptr;
    // The inlet is made in spite of this violation.
    if (who || s1 || s2) violation("inlet4: who, s1 and s2 must be 0");
    return inlet_make(o);
}

ZELVO_API t_zelvo_err inlet_to(t_inlet *inlet, t_outlet *outlet) {
    ZH_CALL("inlet_to", inlet, outlet);
    if (!handle_is(inlet, Kind::Inlet)) {
        bad_handle("inlet_to", "inlet", inlet);
        return ZELVO_ERR_INVALID_HANDLE;
    }
    if (outlet && !handle_is(outlet, Kind::Outlet)) {
        bad_handle("inlet_to", "outlet", outlet);
        return ZELVO_ERR_INVALID_HANDLE;
    }
    // A message at the inlet is sent straight out of the outlet, and obj_release takes down a
    // box's own links, so both ends have to belong to the same box.
    if (outlet && outlet->owner != inlet->owner) {
        violation("inlet_to: " + handle_text(outlet) + " is not an outlet of " + handle_text(inlet->owner->record) +
                  ", the box of " + handle_text(inlet));
        return ZELVO_ERR_GENERIC;
    }
    // Taking the old link off first keeps the inlet on one list at most, and aiming it twice at
    // the same outlet leaves a single entry. A null outlet ends here, with the inlet aimed
    // nowhere.
    unaim(inlet);
    inlet->target = outlet;
    if (outlet) outlet->aimed.push_back(inlet);
    return ZELVO_ERR_NONE;
}

ZELVO_API t_outlet *outlet_append(void *x, t_symbol *type, t_symbol *label) {
    ZH_CALL("outlet_append", x, type, label);
    Obj *o = need_box("outlet_append", x);
    if (!o) return nullptr;
    // Outlets may change just inside a bracket, and the test is for a depth above zero, so an
    // inner bracket serves as well.
    if (o->dynlet_depth == 0) {
        violation("outlet_append: " + handle_text(x) + " is not between dynlet_begin and dynlet_end");
        return nullptr;
    }
    if (type || label) violation("outlet_append: type and label must be 0");
    return outlet_make(o);
}

ZELVO_API void outlet_delete(t_outlet *outlet) {
    ZH_CALL("outlet_delete", outlet);
    if (!handle_is(outlet, Kind::Outlet)) {
        bad_handle("outlet_delete", "outlet", outlet);
        return;
    }
    Obj *o = outlet->owner;
    if (o->dynlet_depth == 0) {
        violation("outlet_delete: " + handle_text(o->record) + " is not between dynlet_begin and dynlet_end");
        return;
    }
    // From here to the reset of the slot, what points at the outlet is taken off before it is
    // destroyed: walks under way notice the new count, aimed inlets lose their target and the
    // receiving boxes lose a feeder.
    ++objs().topology;
    for (t_inlet *in : outlet->aimed) in->target = nullptr;
    unfeed(outlet);
    handle_remove(outlet);
    // The slot empties now; the outlets close up when the bracket ends or
    // the host next needs them in order.
    o->outlets[outlet->index].reset();
    // Lets compact_outlets return at once when there is nothing to close.
    ++o->dead_outlets;
}

} // extern "C"

namespace zhost::detail {

Obj *box_by(Box b) {
    Obj *o = b ? obj_by_serial(b.id) : nullptr;
    // The same rule for a live box as in box_of, reached by serial instead of by address, so a
    // handle to a freed box cannot pick up a newer one at the same address.
    return o && o->boxed && !o->freeing ? o : nullptr;
}

Box box_handle(const Obj *o) { return o ? Box{o->serial} : Box{}; }

namespace {

Status no_box(Box b) { return fail(Code::no_such_box, "box " + std::to_string(b.id) + " is not a live box"); }

// What became of a creation: the box, or why there is none.
Result<Box> created(const std::string &cls, Obj *o, size_t violations_before) {
    // A box that was made is returned even if violations were raised on the way, with the status
    // telling of them. When the routine returned 0 and raised nothing, refused is reported;
    // otherwise the violation's status stands.
    Result<Box> r;
    r.status = status_since(violations_before);
    if (o) r.value = box_handle(o);
    else if (r.status.ok()) r.status = fail(Code::refused, "the creation routine of \"" + cls + "\" returned 0");
    return r;
}

Status no_class(const std::string &cls) {
    return fail(Code::no_such_class, "no class \"" + cls + "\" is registered in \"box\"");
}

SinkRec *sink_by(Sink s) {
    auto &all = objs().sinks;
    // Ids start at 1, so sink 1 is at position 0, and id 0 finds nothing.
    return s.id > 0 && s.id <= all.size() ? all[s.id - 1].get() : nullptr;
}

// The outlet of a live box, by index.
t_outlet *outlet_of(Obj *o, int64_t index) {
    // Indices from outside count the outlets that exist, so gaps are closed before one is used,
    // even in the middle of a bracket.
    compact_outlets(o);
    if (index < 0 || index >= static_cast<int64_t>(o->outlets.size())) return nullptr;
    return o->outlets[index].get();
}

Status no_outlet(Obj *o, int64_t index) {
    return fail(Code::no_such_outlet,
                handle_text(o->record) + " has no outlet " + std::to_string(index) + " (it has " +
                    std::to_string(o->outlets.size()) + ")");
}

} // namespace
} // namespace zhost::detail

namespace zhost {

Result<Box> Host::box_new(const std::string &cls, const Dict &saved) {
    // The host's own classes are looked up first, so a registered class of the same name is not
    // reached from here. box_new_args does not look at them.
    if (ClassRec *h = host_class(cls)) return created(cls, host_box_new(h, saved), st().violations.size());
    ClassRec *c = class_lookup(cls, "box");
    if (!c) return {no_class(cls), {}};
    const size_t before = st().violations.size();
    Obj *o;
    // The saved dictionary goes to the routine just when the class asks for it by its flag;
    // otherwise the routine gets no atoms and saved is not used.
    if (c->pub.flags & ZELVO_CLASS_FLAG_DICTIONARY_ARG) {
        t_dictionary *d = dict_new(saved);
        t_atom a = obj_atom(d);
        o = create_box(c, 1, &a);
        // The dictionary is freed as soon as the creation is over, so a module has to take what it
        // needs from it while its routine runs.
        dict_free(d);
    } else {
        o = create_box(c, 0, nullptr);
    }
    return created(cls, o, before);
}

Result<Box> Host::box_new_args(const std::string &cls, const std::vector<Value> &args) {
    ClassRec *c = class_lookup(cls, "box");
    if (!c) return {no_class(cls), {}};
    const size_t before = st().violations.size();
    std::vector<t_atom> atoms = atoms_of(args);
    Obj *o = create_box(c, static_cast<int64_t>(atoms.size()), atoms.data());
    return created(cls, o, before);
}

Status Host::box_free(Box box) {
    // Looked up as an object and not as a box, so one without jbox_new can be freed here too. One
    // already being released is turned down, which keeps a free routine from starting its own
    // release again.
    Obj *o = box ? obj_by_serial(box.id) : nullptr;
    if (!o || o->freeing) return no_box(box);
    const size_t before = st().violations.size();
    free_box(o);
    return status_since(before);
}

bool Host::box_live(Box box) const { return box_by(box) != nullptr; }

std::vector<Box> Host::boxes() const {
    std::vector<Box> out;
    // The map is ordered by serial, so the boxes come out in the order they were created.
    for (auto &[serial, o] : objs().by_serial)
        if (o->boxed && !o->freeing) out.push_back(Box{serial});
    return out;
}

std::string Host::handle_name(Box box) const {
    Obj *o = box ? obj_by_serial(box.id) : nullptr;
    if (o) return handle_name(o->record);
    return "";
}

int64_t Host::inlet_count(Box box) const {
    Obj *o = box_by(box);
    return o ? static_cast<int64_t>(o->inlets.size()) : 0;
}

int64_t Host::outlet_count(Box box) const {
    Obj *o = box_by(box);
    if (!o) return 0;
    // Deleted outlets still occupy slots inside a bracket and would be counted without this.
    compact_outlets(o);
    return static_cast<int64_t>(o->outlets.size());
}

t_outlet *Host::outlet_at(Box box, int64_t index) const {
    Obj *o = box_by(box);
    return o ? outlet_of(o, index) : nullptr;
}

t_inlet *Host::inlet_at(Box box, int64_t index) const {
    Obj *o = box_by(box);
    if (!o || index < 0 || index >= static_cast<int64_t>(o->inlets.size())) return nullptr;
    return o->inlets[index].get();
}

t_outlet *Host::inlet_target(Box box, int64_t inlet) const {
    t_inlet *in = inlet_at(box, inlet);
    return in ? in->target : nullptr;
}

bool Host::in_dynlet_bracket(Box box) const {
    Obj *o = box_by(box);
    return o && o->dynlet_depth > 0;
}

Sink Host::sink_new(const std::string &name) {
    auto s = std::make_unique<SinkRec>();
    s->name = name;
    // Sinks are not removed one by one, so the size gives an unused id and position id - 1 stays
    // right.
    s->id = objs().sinks.size() + 1;
    objs().sinks.push_back(std::move(s));
    return Sink{objs().sinks.size()};
}

const std::vector<Received> &Host::sink_received(Sink s) const {
    // Gives an unknown sink an empty list that outlives the call, as the function returns a
    // reference.
    static const std::vector<Received> none;
    SinkRec *r = sink_by(s);
    return r ? r->received : none;
}

Status Host::sink_clear(Sink s) {
    SinkRec *r = sink_by(s);
    if (!r) return fail(Code::no_such_sink, "sink " + std::to_string(s.id) + " does not exist");
    r->received.clear();
    return {};
}

std::string Host::sink_name(Sink s) const {
    SinkRec *r = sink_by(s);
    return r ? r->name : "";
}

Status Host::connect(Box box, int64_t outlet, Sink s) {
    Obj *o = box_by(box);
    if (!o) return no_box(box);
    t_outlet *out = outlet_of(o, outlet);
    if (!out) return no_outlet(o, outlet);
    SinkRec *sink = sink_by(s);
    if (!sink) return fail(Code::no_such_sink, "sink " + std::to_string(s.id) + " does not exist");
    // A second cord to the same sink would record each message twice, so it is refused.
    for (const Cord &c : out->cords)
        if (c.sink == sink)
            return fail(Code::duplicate, "outlet " + std::to_string(outlet) + " of " + handle_text(o->record) +
                                             " is already connected to sink \"" + sink->name + "\"");
    out->cords.push_back(Cord{sink, nullptr, 0, ++objs().next_id});
    return {};
}

Status Host::connect_boxes(Box from, int64_t outlet, Box to, int64_t inlet) {
    Obj *f = box_by(from);
    if (!f) return no_box(from);
    Obj *t = box_by(to);
    if (!t) return no_box(to);
    t_outlet *out = outlet_of(f, outlet);
    if (!out) return no_outlet(f, outlet);
    if (inlet < 0 || inlet >= static_cast<int64_t>(t->inlets.size()))
        return fail(Code::no_such_inlet, handle_text(t->record) + " has no inlet " + std::to_string(inlet));
    // The inlet is part of the comparison: one outlet may feed two inlets of the same box, but not
    // the same inlet twice.
    for (const Cord &c : out->cords)
        if (c.to == t && c.inlet == inlet)
            return fail(Code::duplicate, "outlet " + std::to_string(outlet) + " of " + handle_text(f->record) +
                                             " is already connected to inlet " + std::to_string(inlet) + " of " +
                                             handle_text(t->record));
    // The cord and the feeder entry are made together, because obj_release of the receiving box
    // finds its incoming cords through feeders alone. Cords that close a loop are accepted here;
    // outlet_send stops them when a message runs round.
    out->cords.push_back(Cord{nullptr, t, inlet, ++objs().next_id});
    t->feeders.push_back(out);
    return {};
}

int64_t Host::cord_count(Box box, int64_t outlet) const {
    t_outlet *out = outlet_at(box, outlet);
    return out ? static_cast<int64_t>(out->cords.size()) : 0;
}

std::vector<CordEnd> Host::cords_from(Box box, int64_t outlet) const {
    std::vector<CordEnd> ends;
    if (t_outlet *out = outlet_at(box, outlet))
        for (const Cord &c : out->cords)
            ends.push_back(c.sink ? CordEnd{Box{}, 0, Sink{c.sink->id}} : CordEnd{box_handle(c.to), c.inlet, Sink{}});
    return ends;
}

std::vector<CordStop> Host::cord_stops_take() {
    std::vector<CordStop> out;
    // Swapping hands over the stops and leaves an empty list, so each stop is reported once.
    out.swap(objs().stops);
    return out;
}

namespace {

// Delivers to an inlet of a live box and says what became of it.
Status send_to(Obj *o, int64_t inlet, t_symbol *sel, int32_t argc, const t_atom *argv) {
    // Tested before the delivery, so that a missing inlet is told apart from an inlet where
    // nothing took the message.
    if (inlet < 0 || inlet >= static_cast<int64_t>(o->inlets.size()))
        return fail(Code::no_such_inlet, handle_text(o->record) + " has no inlet " + std::to_string(inlet));
    const size_t before = st().violations.size();
    const bool took = deliver(o, inlet, sel, argc, argv);
    Status s = status_since(before);
    // A violation raised during the delivery outranks the report that nothing took the message.
    if (s.ok() && !took)
        s = fail(Code::not_taken, "nothing at inlet " + std::to_string(inlet) + " of " + handle_text(o->record) +
                                      " took \"" + sel->text + "\"");
    return s;
}

} // namespace

Status Host::send_atoms(Box box, int64_t inlet, const std::string &selector, int32_t argc, t_atom *argv) {
    Obj *o = box_by(box);
    if (!o) return no_box(box);
    // Zero atoms with a null pointer is a normal call; a negative count, or atoms announced
    // without an address, is refused before the module sees it.
    if (argc < 0 || (argc > 0 && !argv))
        return fail(Code::bad_argument, std::to_string(argc) + " atoms at " + handle_text(argv));
    return send_to(o, inlet, sym(selector), argc, argv);
}

Status Host::send(Box box, int64_t inlet, const std::string &selector, const std::vector<Value> &args) {
    Obj *o = box_by(box);
    if (!o) return no_box(box);
    // Name the message by its atoms, as a patch cord would, when it has no
    // selector; a symbol alone is the selector.
    t_symbol *sel = nullptr;
    size_t skip = 0;
    // Without a selector, no values give bang, a single 5 gives the int selector, and a single
    // "foo" gives the selector foo with no atoms left. A list that begins with a symbol, such as
    // "foo" and 3, is sent as a list with both atoms.
    if (!selector.empty()) sel = sym(selector);
    else if (args.empty()) sel = names().bang;
    else if (args.size() > 1) sel = names().list;
    else if (args[0].kind == Value::Kind::Long) sel = names().int_;
    else if (args[0].kind == Value::Kind::Float) sel = names().float_;
    else {
        sel = sym(args[0].s);
        skip = 1;
    }
    const size_t n = args.size() - skip;
    t_atom small[16];
    std::vector<t_atom> big;
    t_atom *atoms = small;
    // Follows dispatch in keeping up to 16 atoms on the stack.
    if (n > 16) {
        big.resize(n);
        atoms = big.data();
    }
    atoms_into(args.data() + skip, n, atoms);
    return send_to(o, inlet, sel, static_cast<int32_t>(n), atoms);
}

namespace {
// One atom on the stack, straight to the inlet.
Status send_one(Box box, int64_t inlet, t_symbol *sel, const t_atom *a) {
    Obj *o = box_by(box);
    if (!o) return no_box(box);
    // A null atom stands for a message without arguments, as send_bang uses it.
    return send_to(o, inlet, sel, a ? 1 : 0, a);
}
} // namespace

Status Host::send_bang(Box box, int64_t inlet) { return send_one(box, inlet, names().bang, nullptr); }
Status Host::send_long(Box box, int64_t inlet, int64_t v) {
    t_atom a{};
    a.type = ZELVO_TYPE_LONG;
    a.w.l = v;
    return send_one(box, inlet, names().int_, &a);
}
Status Host::send_float(Box box, int64_t inlet, double v) {
    t_atom a{};
    a.type = ZELVO_TYPE_FLOAT;
    a.w.f = v;
    return send_one(box, inlet, names().float_, &a);
}

Status Host::attr_set_atoms(Box box, const std::string &name, int32_t argc, t_atom *argv) {
    Obj *o = box_by(box);
    if (!o) return no_box(box);
    AttrRec *a = attr_find(o->cls, name);
    if (!a) return fail(Code::no_such_attribute, handle_text(o->record) + " has no attribute \"" + name + "\"");
    // The atoms go to the setter as given, a null list or a negative count
    // included: how a setter takes those is part of what is being tested.
    std::vector<t_atom> copy;
    // A setter may write to its atoms; the copy keeps such writes away from the caller's array.
    if (argv && argc > 0) copy.assign(argv, argv + argc);
    const size_t before = st().violations.size();
    const t_zelvo_err r = attr_apply(o, a, argc, argv && argc > 0 ? copy.data() : argv);
    for (const MetaEntry &m : a->info.meta)
        if (m.key == "paint" && box_by(box)) o->redraw = true;
    // The setter's own result travels in the status, and a violation raised by the call takes
    // precedence over a refusal.
    Status s = status_since(before, Status{Code::ok, "", r});
    if (s.ok() && r != ZELVO_ERR_NONE)
        s = fail(Code::refused, "the setter of \"" + name + "\" returned " + std::to_string(r), r);
    return s;
}

Status Host::attr_set(Box box, const std::string &name, const std::vector<Value> &values) {
    std::vector<t_atom> atoms = atoms_of(values);
    return attr_set_atoms(box, name, static_cast<int32_t>(atoms.size()), atoms.data());
}

Result<std::vector<Value>> Host::attr_get(Box box, const std::string &name) {
    Obj *o = box_by(box);
    if (!o) return {no_box(box), {}};
    const AttrRec *a = attr_find(o->cls, name);
    if (!a) return {fail(Code::no_such_attribute, handle_text(o->record) + " has no attribute \"" + name + "\""), {}};
    const size_t before = st().violations.size();
    Status why;
    std::vector<Value> v = attr_read(o, a, &why);
    // A violation raised while reading outranks the reason that attr_read gave.
    Result<std::vector<Value>> r{status_since(before, why), std::move(v)};
    return r;
}

std::vector<std::string> Host::touches_take(Box box) {
    // Looks for an object and not a live box, so the log can be taken before jbox_new as well.
    // Taking it empties it.
    Obj *o = box ? obj_by_serial(box.id) : nullptr;
    return o ? o->touches.take() : std::vector<std::string>{};
}

std::vector<std::string> Host::notifications_take(Box box) {
    Obj *o = box ? obj_by_serial(box.id) : nullptr;
    return o ? o->notifications.take() : std::vector<std::string>{};
}

} // namespace zhost
