// host_boxes.cpp: the host's own box classes, which a patch needs in order
// to be tried and which no module defines: "message", which sends its stored
// message when banged or clicked, and "print", which records what arrives.
//
// They are boxes like any other to the rest of the host: cords reach them
// and leave them, they save and reopen, and their attributes are set and
// read through the same calls. Their classes are made once and outlive
// reset(), as the symbols do; they are not in the module registry, so a
// module's class list stays its own.
#include "host_boxes.h"
#include "attributes.h"
#include "classes.h"
#include "dict.h"
#include "handles.h"
#include "host_state.h"
#include "objects.h"
#include "symbols.h"
#include "wiring.h"

#include <algorithm>
#include <cmath>

namespace zhost::detail {

namespace {

struct HostClasses {
    ClassRec message, print;
    AttrRec message_rect, message_text, print_rect;
};

void rect_attr(AttrRec &a, ClassRec &owner, double width, double height) {
    a.info.name = "patching_rect";
    a.name = sym("patching_rect");
    a.info.type = "float64";
    a.info.size = 4;
    a.info.host_owned = true;
    a.owner = &owner;
    a.default_value = {atom_float(0), atom_float(0), atom_float(width), atom_float(height)};
    a.info.meta.push_back(
        MetaEntry{"default", "float64", "0. 0. " + to_text(atom_float(width)) + " " + to_text(atom_float(height))});
}

void host_class_init(ClassRec &c, const char *name, HostBox kind) {
    c.info.name = name;
    c.info.name_space = "box";
    c.is_box = true;
    c.host_box = kind;
    c.info.instance_size = static_cast<int64_t>(sizeof(t_jbox));
}

void host_classes_init(HostClasses &k) {
    host_class_init(k.message, "message", HostBox::Message);
    host_class_init(k.print, "print", HostBox::Print);
    rect_attr(k.message_rect, k.message, 60, 22);
    rect_attr(k.print_rect, k.print, 60, 22);
    AttrRec &t = k.message_text;
    t.info.name = "text";
    t.name = sym("text");
    t.info.type = "atom";
    t.info.size = 0; // any number of atoms
    t.info.host_owned = true;
    t.owner = &k.message;
    t.info.meta = {MetaEntry{"label", "symbol", "Message"}, MetaEntry{"save", "long", "1"}};
    t.saved = true;
    k.message.attrs = {&k.message_rect, &k.message_text};
    k.print.attrs = {&k.print_rect};
    for (ClassRec *c : {&k.message, &k.print})
        for (const AttrRec *a : c->attrs) c->attr_names.push_back(a->name);
}

HostClasses &classes() {
    static HostClasses h;
    static const bool made = (host_classes_init(h), true);
    (void)made;
    return h;
}

// The stored message as send() would name it: a leading symbol is the
// selector; a number alone is "int" or "float"; several atoms are "list".
void message_send(HostState &s, Obj *o) {
    if (o->message.empty() || o->outlets.empty() || !o->outlets[0]) return;
    const std::vector<t_atom> atoms = o->message; // a "set" on the way round may replace it
    const Names &n = names();
    t_symbol *selector = nullptr;
    size_t skip = 0;
    if (atoms[0].type == ZELVO_TYPE_SYM) {
        selector = atoms[0].w.s;
        skip = 1;
    } else if (atoms.size() > 1) {
        selector = n.list;
    } else {
        selector = atoms[0].type == ZELVO_TYPE_FLOAT ? n.float_ : n.int_;
    }
    const int32_t argc = static_cast<int32_t>(atoms.size() - skip);
    outlet_send(s, o->outlets[0].get(), selector, argc, argc > 0 ? atoms.data() + skip : nullptr);
}

} // namespace

ClassRec *host_class(std::string_view name) {
    HostClasses &h = classes();
    if (name == h.message.info.name) return &h.message;
    if (name == h.print.info.name) return &h.print;
    return nullptr;
}

Obj *host_box_new(HostState &s, ClassRec *c, const Dict &saved) {
    Obj *o = host_obj_new(s, c);
    if (!o) return nullptr;
    const std::vector<Value> &rect = c->attrs.front()->default_value;
    o->patching_rect = t_rect{rect[0].f, rect[1].f, rect[2].f, rect[3].f};
    if (c->host_box == HostBox::Message) outlet_make(s, o);
    if (c->host_box == HostBox::Print) {
        auto sink = std::make_unique<SinkRec>();
        sink->name = c->info.name;
        sink->handle = token_new(s.handles, Kind::Sink, sink.get());
        o->print_to = sink.get();
        s.objects.sinks.push_back(std::move(sink));
    }
    // Saved state as a module box takes it: known attributes applied in
    // order, any other entry left alone.
    for (const auto &[key, values] : saved.entries) {
        AttrRec *a = attr_find(c, key);
        if (!a) continue;
        std::vector<t_atom> atoms = atoms_of(values);
        attr_apply(s, o, a, static_cast<int32_t>(atoms.size()), atoms.data());
    }
    return o;
}

bool host_box_receive(HostState &s, Obj *o, int64_t inlet, t_symbol *selector, int32_t argc, const t_atom *argv) {
    if (inlet != 0) return false;
    switch (o->cls->host_box) {
    case HostBox::Print: sink_record(s, o->print_to, selector, argc, argv); return true;
    case HostBox::Message:
        if (selector == names().bang) {
            message_send(s, o);
            return true;
        }
        if (selector->text == "set") {
            host_attr_apply(o, o->cls->attrs[1], argc, argv);
            return true;
        }
        return false;
    case HostBox::None: break;
    }
    return false;
}

// A click on a message box is a bang sent to it.
void host_box_click(HostState &s, Obj *o) {
    if (o->cls->host_box == HostBox::Message) deliver(s, o, 0, names().bang, 0, nullptr);
}

bool host_attr_apply(Obj *o, const AttrRec *a, int32_t argc, const t_atom *argv) {
    if (a->info.name != "text" || o->cls->host_box != HostBox::Message) return false;
    // A float that is no finite number has no form in saved state (JSON has
    // none): such a message is not taken, and the box keeps the one it had.
    for (int32_t i = 0; argv && i < argc; ++i)
        if (argv[i].type == ZELVO_TYPE_FLOAT && !std::isfinite(argv[i].w.f)) return false;
    o->message.clear();
    for (int32_t i = 0; argv && i < argc; ++i) {
        const t_atom &x = argv[i];
        // Only what a message box can show and save: numbers and symbols.
        if (x.type == ZELVO_TYPE_LONG || x.type == ZELVO_TYPE_FLOAT || (x.type == ZELVO_TYPE_SYM && is_symbol(x.w.s)))
            o->message.push_back(x);
    }
    return true;
}

bool host_attr_read(HostState &s, const Obj *o, const AttrRec *a, std::vector<Value> &out) {
    if (a->info.name != "text" || o->cls->host_box != HostBox::Message) return false;
    out = values_of(s, static_cast<int64_t>(o->message.size()), o->message.data());
    return true;
}

} // namespace zhost::detail

namespace zhost {

Sink Host::box_sink(Box box) const {
    const detail::Obj *o = detail::box_by(*state_, box);
    return o && o->print_to ? Sink{detail::token_of(o->print_to->handle)} : Sink{};
}

} // namespace zhost
