// classes.cpp: the class registry: methods with their type codes,
// attributes bound to fields, their metadata, sticky categories, styles and
// the parameter mapping record. The values of attributes are read and
// written in attributes.cpp.
#include "classes.h"
#include "dict.h"
#include "handles.h"
#include "host_boxes.h"
#include "host_state.h"
#include "symbols.h"
#include "trace.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>

namespace zhost::detail {

namespace {

// class_new writes this value into pub.host_magic of a new class record. need_class does not read
// it: it goes by the handle table.
constexpr uint32_t class_magic = 0x5A434C53u; // "ZCLS"
// The most type codes one class or message may have. Both readers of variadic codes stop here, so
// a list without its closing 0 cannot make them walk on through the stack.
constexpr int max_codes = 16;

// Looks the pointer up in the handle table before anything is read through it, and reports a bad
// one. The cast back to ClassRec needs pub to be the record's first member, because class_new
// files the record's address but hands out the address of pub.
ClassRec *need_class(HostState &s, const char *fn, const t_class *c) {
    if (!record_is(s.handles, c, Kind::Class)) {
        bad_handle(s, fn, "class", c);
        return nullptr;
    }
    return reinterpret_cast<ClassRec *>(const_cast<t_class *>(c));
}

// Tests for null only. The entry points call it before they build a std::string from a module's
// text, which a null pointer would make undefined.
bool need_text(HostState &state, const char *fn, const char *what, const char *s) {
    if (s) return true;
    violation(state, std::string(fn) + ": " + what + " 0 is not a string");
    return false;
}

// Guards the calls that change a class. Creating an attribute and looking one up do not pass
// through here, so those two also work while s.defining is false.
bool need_defining(HostState &s, const char *fn) {
    if (s.defining) return true;
    violation(s, std::string(fn) + ": called outside ext_main");
    return false;
}

// A class-definition call on an attribute named by text: the attribute must exist.
AttrRec *need_class_attr(HostState &s, const char *fn, ClassRec *c, const char *name) {
    // The null check comes first because attr_find takes a string_view, which cannot be built from
    // a null pointer.
    if (!need_text(s, fn, "attribute name", name)) return nullptr;
    AttrRec *a = attr_find(c, name);
    if (!a) violation(s, std::string(fn) + ": class \"" + c->info.name + "\" has no attribute \"" + name + "\"");
    return a;
}

} // namespace

// Makes an attribute that belongs to no class yet; class_addattr or jbox_initclass attaches it. An
// offset of -1 means that no field of the instance record stands behind it. The result is a plain
// pointer into a record that s.classes.attrs owns until classes_reset.
AttrRec *attr_make(HostState &s, const char *name, t_symbol *type, int64_t size, zelvo_method get, zelvo_method set,
                   int64_t offset) {
    auto a = std::make_unique<AttrRec>();
    a->info.name = name;
    a->name = sym(name);
    a->info.type = type ? type->text : "";
    a->field = field_kind(a->info.type);
    a->info.size = size;
    a->info.offset = offset;
    a->type = type;
    a->getter = get;
    a->setter = set;
    a->info.has_getter = get != nullptr;
    a->info.setter = set;
    a->info.setter_name = set ? routine_text(s.handles, set) : "";
    AttrRec *p = a.get();
    // The module gets this token, not the record's address. It is made from the plain pointer,
    // which stays good after the move below because only the unique_ptr moves, not the record.
    p->handle = token_new(s.handles, Kind::Attr, p);
    s.classes.attrs.push_back(std::move(a));
    return p;
}

namespace {

// Parses metadata text the way a saved value reads: "0." is a float, "2" an
// integer, anything else a symbol.
Value parse_token(const std::string &t) {
    int64_t l = 0;
    auto rl = std::from_chars(t.data(), t.data() + t.size(), l);
    // The whole token has to be used up, not just its start. "2" ends at the last character and is
    // an integer; "0." stops at the point and goes on to the float parse; "10ms" fails both and
    // becomes a symbol. An integer too large for 64 bits reports out of range here and so ends up
    // as a float.
    if (rl.ec == std::errc() && rl.ptr == t.data() + t.size()) return atom_long(l);
    double d = 0;
    auto rd = std::from_chars(t.data(), t.data() + t.size(), d);
    if (rd.ec == std::errc() && rd.ptr == t.data() + t.size()) return atom_float(d);
    return atom_sym(t);
}

// Splits at white space, so "0. 0. 1. 1." gives four floats and an empty or blank text gives no
// values. There is no quoting: a symbol with a space in it comes out as two values.
std::vector<Value> parse_values(const std::string &text) {
    std::vector<Value> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        size_t j = i;
        while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j]))) ++j;
        if (j > i) out.push_back(parse_token(text.substr(i, j - i)));
        i = j;
    }
    return out;
}

// Stores one metadata entry and updates the fields derived from it. "paint" and "save" switch
// their flag on by being present, whatever the text says, while "default" has its text parsed into
// values.
void meta_set(AttrRec *a, const std::string &key, const std::string &type, const std::string &text) {
    if (key == "default") a->default_value = parse_values(text);
    if (key == "paint") a->paints = true;
    if (key == "save") a->saved = true;
    // A key given twice keeps its place in the list and takes the new type and text, so a key
    // appears once.
    for (MetaEntry &m : a->info.meta) {
        if (m.key == key) {
            m.type = type;
            m.text = text;
            return;
        }
    }
    a->info.meta.push_back(MetaEntry{key, type, text});
}

// Reads the values a format string describes from va.
struct Formatted {
    std::vector<t_atom> atoms;
    std::vector<Arg> args; // their trace text, made only while tracing
    // False after a bad symbol or an unknown letter. The atoms are then incomplete, and the
    // callers give up without using them.
    bool ok = true;
};
Formatted read_format(HostState &state, const char *fn, const char *fmt, va_list ap) {
    Formatted f;
    // A null format reads nothing and leaves ok true, so the callers must still test the format
    // for null themselves.
    for (const char *p = fmt; p && *p; ++p) {
        t_atom a{};
        switch (*p) {
        case 's': {
            // The argument is taken from the list before it is judged. Even a bad symbol uses up
            // its place, so the letters after it still read their own arguments. It is also traced
            // before the check, so the trace shows the bad value.
            t_symbol *s = va_arg(ap, t_symbol *);
            if (state.trace_on) f.args.push_back(trace_arg(state, s));
            if (!is_symbol(s)) {
                bad_handle(state, fn, "symbol", s);
                f.ok = false;
                // This continues the for loop, not the switch, and so skips the push_back below:
                // no atom is stored for a bad symbol, but later ones are still read and checked.
                continue;
            }
            a.type = ZELVO_TYPE_SYM;
            a.w.s = s;
            break;
        }
        case 'l': {
            int64_t v = va_arg(ap, int64_t);
            if (state.trace_on) f.args.emplace_back(v);
            a.type = ZELVO_TYPE_LONG;
            a.w.l = v;
            break;
        }
        case 'd': {
            // A float passed through variadic arguments arrives promoted to double, so this reads
            // both.
            double v = va_arg(ap, double);
            if (state.trace_on) f.args.emplace_back(v);
            a.type = ZELVO_TYPE_FLOAT;
            a.w.f = v;
            break;
        }
        default:
            violation(state, std::string(fn) + ": format \"" + fmt + "\" has an unknown letter");
            f.ok = false;
            return f; // the rest of the arguments cannot be read safely
        }
        f.atoms.push_back(a);
    }
    return f;
}

// Joins the values with single spaces, the form parse_values splits again. No atoms give an empty
// text.
std::string atoms_text(HostState &state, const std::vector<t_atom> &atoms) {
    std::string s;
    for (const t_atom &a : atoms) {
        if (!s.empty()) s += ' ';
        s += to_text(value_of(state, a));
    }
    return s;
}

// Rebuilds the public description from the live records, which are what the definition calls
// change. Host::find_class runs it before each answer. The info object stays where it is, but its
// lists are cleared and refilled, so references to their elements from an earlier answer no longer
// hold.
void sync_info(HostState &s, ClassRec *c) {
    c->info.flags = c->pub.flags;
    c->info.methods.clear();
    for (const MethodRec &m : c->methods)
        c->info.methods.push_back(MethodInfo{m.name, m.codes, m.fn, routine_text(s.handles, m.fn)});
    c->info.attrs.clear();
    for (const AttrRec *a : c->attrs) {
        c->info.attrs.push_back(a->info);
        // The parsed default lives in the AttrRec, not in its info, so copying info alone would
        // lose it.
        c->info.attrs.back().default_value = a->default_value;
    }
}

// A box class's fields lie behind the box header, any other class's behind
// the object header.
bool field_fits(const ClassRec *c, const AttrRec *a) {
    const int64_t header = static_cast<int64_t>(c->is_box ? sizeof(t_jbox) : sizeof(t_object));
    return field_inside(a->info.offset, a->info.size, field_size(a->field), c->info.instance_size, header);
}

} // namespace

// Tells whether an array field lies wholly between the header and the end of the record. With a
// record of 128 bytes and 8-byte elements, offset 96 leaves room for 32 / 8 = 4 elements, so 4
// fit; offset 100 leaves 28 / 8 = 3, so 4 do not. An offset equal to the record size leaves no
// room and fails for every count.
bool field_inside(int64_t offset, int64_t elements, size_t elem, int64_t record, int64_t header) {
    if (elem == 0 || elements < 1 || offset < header || offset > record) return false;
    // offset + elements * elem <= record, without forming either product or sum.
    const int64_t room = record - offset;
    return elements <= room / static_cast<int64_t>(elem);
}

// Matches the type name exactly. A name not listed gives Field::None, whose size of 0 makes
// field_inside refuse it, so an attribute with an offset and an unknown type does not count as
// fitting.
Field field_kind(std::string_view type) {
    if (type == "atom_long" || type == "long") return Field::Long;
    if (type == "int32") return Field::Int32;
    if (type == "char") return Field::Char;
    if (type == "float64") return Field::Float64;
    if (type == "float32") return Field::Float32;
    if (type == "symbol") return Field::Symbol;
    if (type == "object") return Field::Object;
    return Field::None;
}

// Bytes per element as they lie in the instance record. A new kind of field needs a case here, or
// it falls through to 0 and never fits.
size_t field_size(Field f) {
    switch (f) {
    case Field::Long:
    case Field::Float64: return 8;
    case Field::Int32:
    case Field::Float32: return 4;
    case Field::Char: return 1;
    case Field::Symbol:
    case Field::Object: return sizeof(void *);
    case Field::None: break;
    }
    return 0;
}

// Methods and attributes are found by their interned name: a pointer compare.
const MethodRec *method_find(const ClassRec *c, const t_symbol *name) {
    // Remembers the last method found, so repeated sends of one message skip the scan. A null name
    // never takes this shortcut. The cached pointer aims into c->methods, so it holds only while
    // the elements there stay in place.
    if (name == c->hot_method_name && name) return c->hot_method;
    const auto &n = c->method_names;
    // method_names runs parallel to methods: entry i of one names entry i of the other. Code that
    // adds a method must extend both in the same order.
    for (size_t i = 0; i < n.size(); ++i)
        if (n[i] == name) {
            c->hot_method_name = name;
            c->hot_method = &c->methods[i];
            return c->hot_method;
        }
    return nullptr;
}

// sym_find only looks the text up. class_addmethod interns each name it registers, so a text
// without a symbol cannot name a method of any class.
const MethodRec *method_find(const ClassRec *c, std::string_view name) {
    const t_symbol *s = sym_find(name);
    return s ? method_find(c, s) : nullptr;
}

namespace {

// The routine of the message named `name` when registered with the type
// codes `want`, else null.
const MethodRec *known_routine(const ClassRec *c, const t_symbol *name, Sig want) {
    // A message has at most one entry, since class_addmethod replaces an existing one, so the
    // first match decides. A "bang" registered with other codes than wanted therefore gives null.
    for (const MethodRec &m : c->methods)
        if (m.sym == name) return m.sig == want ? &m : nullptr;
    return nullptr;
}

// Finds what ClassRec::on_bang, on_int and on_float stand for, after the
// class's methods changed.
void find_known_routines(ClassRec *c) {
    // All three are worked out afresh each time, so a message registered again with other type
    // codes also loses its shortcut.
    const Names &n = names();
    c->on_bang = known_routine(c, n.bang, Sig::None);
    c->on_int = known_routine(c, n.int_, Sig::Long);
    c->on_float = known_routine(c, n.float_, Sig::Float);
}

std::string codes_text(const std::vector<int> &codes) {
    std::string s = "[";
    for (size_t i = 0; i < codes.size(); ++i) s += (i ? ", " : "") + std::to_string(codes[i]);
    return s + "]";
}
} // namespace

// Finds a routine that the host may call with the signature want. Calling through a function
// pointer of another signature is undefined, so a mismatch is refused, not tried. A missing
// routine only fills *why; wrong codes are reported as a violation too. On success *why is left as
// it was.
const MethodRec *direct_method(HostState &s, const ClassRec *c, const t_symbol *name, Sig want, Status *why) {
    const MethodRec *m = method_find(c, name);
    if (!m) {
        *why = fail(Code::no_such_method, "class \"" + c->info.name + "\" has no \"" + name->text + "\" routine");
        return nullptr;
    }
    if (m->sig == want) return m;
    // The text knows two cases, [9] for Sig::Direct and [] for anything else, so it suits callers
    // that ask for Sig::Direct or Sig::None. Another want needs its own text here.
    const std::string need = want == Sig::Direct ? "[9]" : "[]";
    const std::string text = "\"" + name->text + "\" of class \"" + c->info.name + "\" is registered with type codes " +
                             codes_text(m->codes) + ", not " + need + ": the host does not call it";
    violation(s, text);
    *why = fail(Code::wrong_type_codes, text);
    return nullptr;
}

// Searches the names in step with attrs and remembers a hit in hot_attr_name and hot_attr; a miss
// leaves the remembered pair alone. The cached pointer is the AttrRec itself, not a place in
// c->attrs, so it survives that list growing.
AttrRec *attr_scan(const ClassRec *c, const t_symbol *name) {
    const auto &n = c->attr_names;
    for (size_t i = 0; i < n.size(); ++i)
        if (n[i] == name) {
            c->hot_attr_name = name;
            c->hot_attr = c->attrs[i];
            return c->hot_attr;
        }
    return nullptr;
}

AttrRec *attr_find(const ClassRec *c, std::string_view name) {
    const t_symbol *s = sym_find(name);
    return s ? attr_find(c, s) : nullptr;
}

// The key is the pair of name space and class name, so one name can stand in several name spaces.
// A class that was made but not registered is not found.
ClassRec *class_lookup(HostState &s, const std::string &name, const std::string &name_space) {
    for (auto &[key, c] : s.classes.registered)
        if (key.first == name_space && key.second == name) return c;
    return nullptr;
}

// The plain pointers in registered go before the records in all that they point to, and the
// attributes go last because the classes point to them. Every ClassRec and AttrRec pointer
// obtained earlier is dead afterwards.
void classes_reset(HostState &s) {
    Classes &c = s.classes;
    c.registered.clear();
    c.all.clear();
    c.attrs.clear();
}

// Anything other than "get" sets the setter, and which must not be null. The info fields change
// along with the routine, since sync_info copies info without looking at the routines. A null fn
// takes the accessor away.
void attr_setmethod(HostState &s, AttrRec *a, const t_symbol *which, zelvo_method fn) {
    if (which->text == "get") {
        a->getter = fn;
        a->info.has_getter = fn != nullptr;
    } else {
        a->setter = fn;
        a->info.setter = fn;
        a->info.setter_name = fn ? routine_text(s.handles, fn) : "";
    }
}

// The type can be null when attribute_new_format got neither a type nor any values; the symbol is
// then made from the stored type text, which is empty.
t_symbol *attr_type_symbol(const AttrRec *a) { return a->type ? a->type : sym(a->info.type); }

} // namespace zhost::detail

using namespace zhost;
using namespace zhost::detail;

extern "C" {

// va_start needs the last named parameter, and here that is the int16_t the
// public signature fixes, which the language leaves undefined because it is
// promoted to int. Sound on both x86-64 ABIs all the same: System V passes
// it in r9 and Windows in its own 8-byte slot, exactly as an int, so the
// variadic codes after it start where va_start looks for them. C++20 has no
// form of va_start without that parameter, so the warning is silenced here
// alone (clang reads GCC's pragmas too).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wvarargs"
ZELVO_API t_class *class_new(const char *name, zelvo_method mnew, zelvo_method mfree, int64_t size, zelvo_method mmenu,
                             int16_t type, ...) {
    HostState &state = st();
    // The codes are collected before any check. A type of 0 means no codes, and then the variadic
    // list is not touched at all.
    std::vector<int> codes;
    bool closed = true;
    if (type != 0) {
        codes.push_back(type);
        va_list ap;
        va_start(ap, type);
        for (;;) {
            // Codes after the first are read at pointer width, unlike in class_addmethod, which
            // reads int. A caller must pass them, and the closing 0, as pointer-sized integers.
            const intptr_t v = va_arg(ap, intptr_t);
            if (v == 0) break;
            // The list already holds type, so at most 15 more codes fit, and the read after the
            // sixteenth code must give the closing 0. Anything else marks the list as not closed.
            if (codes.size() == max_codes) {
                closed = false;
                break;
            }
            codes.push_back(static_cast<int>(v));
        }
        va_end(ap);
    }
    note_routine(state.handles, mnew);
    note_routine(state.handles, mfree);
    // Counting and tracing come before the checks, so a refused call still leaves its line in the
    // trace.
    ++state.counters.host_calls;
    if (state.trace_on) { // the type codes, then the closing 0
        std::string line = "class_new(" + trace_arg(state, name).s + ", " + trace_arg(state, a_routine(mnew)).s + ", " +
                           trace_arg(state, a_routine(mfree)).s + ", " + std::to_string(size) + ", " +
                           trace_arg(state, a_routine(mmenu)).s;
        for (int code : codes) line += ", " + std::to_string(code);
        state.trace.push_back(line + ", 0)");
    }
    if (!need_defining(state, "class_new") || !need_text(state, "class_new", "name", name)) return nullptr;
    // These three tests report without returning, so one call can show several mistakes at once. A
    // missing creation routine or closing 0 stops the call further down; a menu routine is only
    // reported.
    if (!closed) violation(state, "class_new: the type codes of \"" + std::string(name) + "\" have no closing 0");
    if (!mnew) violation(state, "class_new: class \"" + std::string(name) + "\" has no creation routine");
    if (mmenu) violation(state, "class_new: menu routine " + routine_text(state.handles, mmenu) + " must be 0");
    // A record must at least hold the object header and may be at most 2^24 bytes, 16 MiB, that
    // limit included.
    if (size < static_cast<int64_t>(sizeof(t_object)) || size > (int64_t{1} << 24)) {
        violation(state, "class_new: size " + std::to_string(size) + " of \"" + name + "\" is not a record size");
        return nullptr;
    }
    if (!mnew || !closed) return nullptr;
    auto c = std::make_unique<ClassRec>();
    c->pub.host_magic = class_magic;
    c->pub.flags = ZELVO_CLASS_FLAG_MODULE;
    c->info.name = name;
    c->info.instance_size = size;
    c->info.new_codes = codes;
    c->mnew = mnew;
    c->mfree = mfree;
    // The pointer is taken before the record moves into s.classes.all, which owns it from then on.
    // The class exists now, but lookups by name find it only after class_register.
    ClassRec *p = c.get();
    record_add(state.handles, p, Kind::Class, p);
    state.classes.all.push_back(std::move(c));
    return &p->pub;
}
#pragma GCC diagnostic pop

// Turns a plain class into a box class and gives it the two attributes the host itself keeps. Call
// it before class_addattr: field_fits picks the header by is_box, so an attribute added earlier is
// measured against the smaller object header only.
ZELVO_API t_zelvo_err jbox_initclass(t_class *c, int64_t flags) {
    ZH_CALL("jbox_initclass", c, flags);
    HostState &s = st();
    ClassRec *k = need_class(s, "jbox_initclass", c);
    if (!k || !need_defining(s, "jbox_initclass")) return ZELVO_ERR_INVALID_HANDLE;
    if (flags != 0) violation(s, "jbox_initclass: flags " + std::to_string(flags) + " must be 0");
    // A second call would attach patching_rect and style twice.
    if (k->is_box) {
        violation(s, "jbox_initclass: class \"" + k->info.name + "\" is already a box class");
        return ZELVO_ERR_GENERIC;
    }
    if (k->info.instance_size < static_cast<int64_t>(sizeof(t_jbox))) {
        violation(s, "jbox_initclass: size " + std::to_string(k->info.instance_size) + " of \"" + k->info.name +
                         "\" cannot hold a box header");
        return ZELVO_ERR_GENERIC;
    }
    k->is_box = true;
    // Four floats with offset -1, so no field in the module's record is involved. Both attributes
    // are attached directly below, without class_addattr and its checks.
    AttrRec *rect = attr_make(s, "patching_rect", sym("float64"), 4, nullptr, nullptr, -1);
    rect->info.host_owned = true;
    rect->owner = k;
    // The one place the size of a new box is given: every tool reads it from
    // the class registry (AttrInfo::default_value).
    rect->default_value = {atom_float(0), atom_float(0), atom_float(39), atom_float(32)};
    AttrRec *style = attr_make(s, "style", sym("symbol"), 1, nullptr, nullptr, -1);
    style->info.host_owned = true;
    style->owner = k;
    k->attrs.push_back(rect);
    k->attrs.push_back(style);
    // The names go in the same order as the attributes, because attr_scan uses one index for both
    // lists.
    k->attr_names.push_back(rect->name);
    k->attr_names.push_back(style->name);
    return ZELVO_ERR_NONE;
}

ZELVO_API t_zelvo_err class_addmethod(t_class *c, zelvo_method m, const char *name, ...) {
    HostState &state = st();
    std::vector<int> codes;
    bool closed = false;
    va_list ap;
    va_start(ap, name);
    // Makes up to 17 reads: 16 codes and the closing 0. If the seventeenth is not 0 either, closed
    // stays false and the call is refused below.
    for (int i = 0; i <= max_codes; ++i) {
        const int v = va_arg(ap, int);
        if (v == 0) {
            closed = true;
            break;
        }
        codes.push_back(v);
    }
    va_end(ap);
    note_routine(state.handles, m);
    ++state.counters.host_calls;
    if (state.trace_on) {
        std::string line = "class_addmethod(" + trace_arg(state, static_cast<const void *>(c)).s + ", " +
                           trace_arg(state, a_routine(m)).s + ", " + trace_arg(state, name).s;
        for (int code : codes) line += ", " + std::to_string(code);
        state.trace.push_back(line + ", 0)");
    }
    ClassRec *k = need_class(state, "class_addmethod", c);
    if (!k || !need_defining(state, "class_addmethod") || !need_text(state, "class_addmethod", "name", name))
        return ZELVO_ERR_INVALID_HANDLE;
    if (!closed) {
        violation(state, "class_addmethod: the type codes of \"" + std::string(name) + "\" have no closing 0");
        return ZELVO_ERR_GENERIC;
    }
    if (!m) {
        violation(state, "class_addmethod: message \"" + std::string(name) + "\" has routine 0");
        return ZELVO_ERR_GENERIC;
    }
    t_symbol *s = sym(name);
    // The whole list has to match: one long code gives Sig::Long, while two long codes give
    // Sig::Other. This one value is what known_routine and direct_method compare later, instead of
    // the lists.
    const Sig sig = codes.empty()                                  ? Sig::None
                    : codes == std::vector<int>{ZELVO_TYPE_LONG}   ? Sig::Long
                    : codes == std::vector<int>{ZELVO_TYPE_FLOAT}  ? Sig::Float
                    : codes == std::vector<int>{ZELVO_TYPE_GIMME}  ? Sig::Gimme
                    : codes == std::vector<int>{ZELVO_TYPE_DIRECT} ? Sig::Direct
                                                                   : Sig::Other;
    auto same = [s](const MethodRec &r) { return r.sym == s; };
    // A message registered again is changed in place. Its index, the matching entry in
    // method_names and a pointer cached by method_find all stay right and see the new routine.
    if (auto r = std::find_if(k->methods.begin(), k->methods.end(), same); r != k->methods.end()) {
        r->codes = codes;
        r->sig = sig;
        r->fn = m;
    } else {
        MethodRec &added = k->methods.emplace_back(MethodRec{name, s, codes, sig, m, {}});
        // This can be filled in only after the record is in its list, because it points at the
        // record's own name. Like the cache in method_find, it needs the elements of methods to
        // stay where they are.
        added.routine = Routine{"message", &k->info.name, &added.name};
        k->method_names.push_back(s);
    }
    find_known_routines(k);
    return ZELVO_ERR_NONE;
}

// Describes a single field of a record whose class is not known yet, so only the sign of the
// offset is checked here; class_addattr checks the fit. Negative offsets are refused because -1
// marks an attribute without a field. flags goes no further than the trace.
ZELVO_API t_object *attr_offset_new(const char *name, t_symbol *type, int64_t flags, zelvo_method get, zelvo_method set,
                                    int64_t offset) {
    HostState &s = st();
    note_routine(s.handles, get);
    note_routine(s.handles, set);
    ZH_CALL("attr_offset_new", name, type, flags, a_routine(get), a_routine(set), offset);
    if (!need_text(s, "attr_offset_new", "name", name) || !need_symbol("attr_offset_new", "type", type)) return nullptr;
    if (offset < 0) {
        violation(s, "attr_offset_new: offset " + std::to_string(offset) + " of \"" + name + "\" is negative");
        return nullptr;
    }
    return static_cast<t_object *>(attr_make(s, name, type, 1, get, set, offset)->handle);
}

ZELVO_API t_object *attr_offset_array_new(const char *name, t_symbol *type, int64_t size, int64_t flags,
                                          zelvo_method get, zelvo_method set, int64_t offsetcount, int64_t offset) {
    HostState &s = st();
    note_routine(s.handles, get);
    note_routine(s.handles, set);
    ZH_CALL("attr_offset_array_new", name, type, size, flags, a_routine(get), a_routine(set), offsetcount, offset);
    if (!need_text(s, "attr_offset_array_new", "name", name) || !need_symbol("attr_offset_array_new", "type", type))
        return nullptr;
    if (offsetcount != 0)
        violation(s, "attr_offset_array_new: offsetcount " + std::to_string(offsetcount) + " must be 0");
    // Between 1 and 4096 elements are accepted. A nonzero offsetcount is only reported, and the
    // attribute is still made.
    if (offset < 0 || size < 1 || size > 4096) {
        violation(s, "attr_offset_array_new: \"" + std::string(name) + "\" has offset " + std::to_string(offset) +
                         " and size " + std::to_string(size));
        return nullptr;
    }
    return static_cast<t_object *>(attr_make(s, name, type, size, get, set, offset)->handle);
}

// Makes an attribute that carries its values itself instead of pointing into a record.
// class_sticky later reads them from held, for example as the text of a category.
ZELVO_API t_object *attribute_new_format(const char *name, t_symbol *type, int64_t flags, const char *fmt, ...) {
    HostState &state = st();
    va_list ap;
    va_start(ap, fmt);
    Formatted f = read_format(state, "attribute_new_format", fmt, ap);
    va_end(ap);
    ++state.counters.host_calls;
    if (state.trace_on) {
        std::string line = "attribute_new_format(" + trace_arg(state, name).s + ", " + trace_arg(state, type).s + ", " +
                           std::to_string(flags) + ", " + trace_arg(state, fmt).s;
        for (const Arg &a : f.args) line += ", " + a.s;
        state.trace.push_back(line + ")");
    }
    if (!need_text(state, "attribute_new_format", "name", name) ||
        !need_text(state, "attribute_new_format", "format", fmt))
        return nullptr;
    // Unlike the type of metadata, this one may be null; it then comes from the first value.
    if (type && !need_symbol("attribute_new_format", "type", type)) return nullptr;
    if (!f.ok) return nullptr;
    t_symbol *t = type;
    // The first value alone decides: format "sl" gives "symbol", "l" gives "long" and "d" gives
    // "float64". Without values the type stays null.
    if (!t && !f.atoms.empty())
        t = sym(f.atoms[0].type == ZELVO_TYPE_SYM ? "symbol" : f.atoms[0].type == ZELVO_TYPE_LONG ? "long" : "float64");
    AttrRec *a = attr_make(state, name, t, static_cast<int64_t>(f.atoms.size()), nullptr, nullptr, -1);
    a->held = f.atoms;
    return static_cast<t_object *>(a->handle);
}

// Both handles are looked up before either result is tested, so two bad ones are both reported. An
// attribute belongs to one class at most, and a name may occur once per class.
ZELVO_API t_zelvo_err class_addattr(t_class *c, t_object *attr) {
    ZH_CALL("class_addattr", c, attr);
    HostState &s = st();
    ClassRec *k = need_class(s, "class_addattr", c);
    AttrRec *a = need_attr(s, "class_addattr", attr);
    if (!k || !a || !need_defining(s, "class_addattr")) return ZELVO_ERR_INVALID_HANDLE;
    if (a->owner) {
        violation(s, "class_addattr: attribute \"" + a->info.name + "\" already belongs to class \"" +
                         a->owner->info.name + "\"");
        return ZELVO_ERR_GENERIC;
    }
    if (attr_find(k, a->info.name)) {
        violation(s, "class_addattr: class \"" + k->info.name + "\" already has an attribute \"" + a->info.name + "\"");
        return ZELVO_ERR_GENERIC;
    }
    a->owner = k;
    if (a->info.offset >= 0) {
        // With the FieldInRecord check switched off, field_ok is true even for a field that does
        // not fit. With it on, the misfit is reported, but the attribute is still added with
        // field_ok false and the call returns ZELVO_ERR_NONE.
        a->field_ok = field_fits(k, a) || !checking(s, Check::FieldInRecord);
        if (!a->field_ok)
            violation(s, "class_addattr: attribute \"" + a->info.name + "\" at offset " +
                             std::to_string(a->info.offset) + " does not fit the record of \"" + k->info.name + "\"");
    }
    // Copies the category that is open at this moment. Attributes added before class_sticky or
    // after class_sticky_clear do not get it, so the order of the module's calls matters.
    for (auto &[name, text] : k->stickies)
        if (name == "category") a->info.category = text;
    k->attrs.push_back(a);
    k->attr_names.push_back(a->name);
    return ZELVO_ERR_NONE;
}

// An unknown name gives null without a violation, so a module may use this to ask whether an
// attribute exists.
ZELVO_API t_object *class_attr_get(t_class *c, t_symbol *attrname) {
    ZH_CALL("class_attr_get", c, attrname);
    HostState &s = st();
    ClassRec *k = need_class(s, "class_attr_get", c);
    if (!k || !need_symbol("class_attr_get", "symbol", attrname)) return nullptr;
    AttrRec *a = attr_find(k, attrname);
    return a ? static_cast<t_object *>(a->handle) : nullptr;
}

// Stores the text as it came; only the key "default" has it parsed, in meta_set. The checks run
// from class to attribute to strings to type, and nothing is changed until all of them pass.
// Nonzero flags are reported but do not stop the call.
ZELVO_API t_zelvo_err class_attr_addattr_parse(t_class *c, const char *attrname, const char *key, t_symbol *type,
                                               int64_t flags, const char *text) {
    ZH_CALL("class_attr_addattr_parse", c, attrname, key, type, flags, text);
    HostState &s = st();
    ClassRec *k = need_class(s, "class_attr_addattr_parse", c);
    if (!k || !need_defining(s, "class_attr_addattr_parse")) return ZELVO_ERR_INVALID_HANDLE;
    AttrRec *a = need_class_attr(s, "class_attr_addattr_parse", k, attrname);
    if (!a || !need_text(s, "class_attr_addattr_parse", "key", key) ||
        !need_text(s, "class_attr_addattr_parse", "text", text))
        return ZELVO_ERR_GENERIC;
    if (!need_symbol("class_attr_addattr_parse", "type", type)) return ZELVO_ERR_GENERIC; // required: null too
    if (flags != 0) violation(s, "class_attr_addattr_parse: flags " + std::to_string(flags) + " must be 0");
    meta_set(a, key, type->text, text);
    return ZELVO_ERR_NONE;
}

// The variant with typed values. They are read before the checks, and a bad one makes the call
// fail without touching the attribute.
ZELVO_API t_zelvo_err class_attr_addattr_format(t_class *c, const char *attrname, const char *key, t_symbol *type,
                                                int64_t flags, const char *fmt, ...) {
    HostState &state = st();
    va_list ap;
    va_start(ap, fmt);
    Formatted f = read_format(state, "class_attr_addattr_format", fmt, ap);
    va_end(ap);
    ++state.counters.host_calls;
    if (state.trace_on) {
        std::string line = "class_attr_addattr_format(" + trace_arg(state, static_cast<const void *>(c)).s + ", " +
                           trace_arg(state, attrname).s + ", " + trace_arg(state, key).s + ", " +
                           trace_arg(state, type).s + ", " + std::to_string(flags) + ", " + trace_arg(state, fmt).s;
        for (const Arg &a : f.args) line += ", " + a.s;
        state.trace.push_back(line + ")");
    }
    ClassRec *k = need_class(state, "class_attr_addattr_format", c);
    if (!k || !need_defining(state, "class_attr_addattr_format")) return ZELVO_ERR_INVALID_HANDLE;
    AttrRec *a = need_class_attr(state, "class_attr_addattr_format", k, attrname);
    if (!a || !need_text(state, "class_attr_addattr_format", "key", key) ||
        !need_text(state, "class_attr_addattr_format", "format", fmt) || !f.ok)
        return ZELVO_ERR_GENERIC;
    if (!need_symbol("class_attr_addattr_format", "type", type)) return ZELVO_ERR_GENERIC; // required: null too
    if (flags != 0) violation(state, "class_attr_addattr_format: flags " + std::to_string(flags) + " must be 0");
    // The values become text and take the same path as class_attr_addattr_parse. For "default"
    // that text is parsed again, so a float must print with a point or exponent, or it would come
    // back as an integer.
    meta_set(a, key, type->text, atoms_text(state, f.atoms));
    return ZELVO_ERR_NONE;
}

ZELVO_API t_zelvo_err class_attr_setstyle(t_class *c, const char *attrname) {
    ZH_CALL("class_attr_setstyle", c, attrname);
    HostState &s = st();
    ClassRec *k = need_class(s, "class_attr_setstyle", c);
    if (!k || !need_defining(s, "class_attr_setstyle")) return ZELVO_ERR_INVALID_HANDLE;
    AttrRec *a = need_class_attr(s, "class_attr_setstyle", k, attrname);
    if (!a) return ZELVO_ERR_GENERIC;
    a->info.styled = true;
    return ZELVO_ERR_NONE;
}

ZELVO_API t_zelvo_err class_attr_stylemap(t_class *c, const char *attrname, const char *mapname) {
    ZH_CALL("class_attr_stylemap", c, attrname, mapname);
    HostState &s = st();
    ClassRec *k = need_class(s, "class_attr_stylemap", c);
    if (!k || !need_defining(s, "class_attr_stylemap")) return ZELVO_ERR_INVALID_HANDLE;
    AttrRec *a = need_class_attr(s, "class_attr_stylemap", k, attrname);
    if (!a || !need_text(s, "class_attr_stylemap", "map name", mapname)) return ZELVO_ERR_GENERIC;
    a->info.stylemap = mapname;
    return ZELVO_ERR_NONE;
}

// Opens a setting for the attributes added from now on. thing only supplies its held values as
// text and is not attached to the class; an attribute without held values gives an empty text.
ZELVO_API t_zelvo_err class_sticky(t_class *c, t_symbol *kind, t_symbol *name, t_object *thing) {
    ZH_CALL("class_sticky", c, kind, name, thing);
    HostState &s = st();
    ClassRec *k = need_class(s, "class_sticky", c);
    if (!k || !need_defining(s, "class_sticky") || !need_symbol("class_sticky", "symbol", kind) ||
        !need_symbol("class_sticky", "symbol", name))
        return ZELVO_ERR_INVALID_HANDLE;
    AttrRec *t = need_attr(s, "class_sticky", thing);
    if (!t) return ZELVO_ERR_INVALID_HANDLE;
    if (kind->text != "sticky_attr") {
        violation(s, "class_sticky: kind \"" + kind->text + "\" must be \"sticky_attr\"");
        return ZELVO_ERR_GENERIC;
    }
    const std::string text = atoms_text(s, t->held);
    // Opening a name that is already open replaces its text, so class_sticky_clear has a single
    // entry to remove.
    for (auto &[n, v] : k->stickies) {
        if (n == name->text) {
            v = text;
            return ZELVO_ERR_NONE;
        }
    }
    k->stickies.emplace_back(name->text, text);
    return ZELVO_ERR_NONE;
}

// Ends a setting for later attributes; those already added keep the category they copied. Clearing
// a name that is not open is reported as a violation.
ZELVO_API t_zelvo_err class_sticky_clear(t_class *c, t_symbol *kind, t_symbol *name) {
    ZH_CALL("class_sticky_clear", c, kind, name);
    HostState &s = st();
    ClassRec *k = need_class(s, "class_sticky_clear", c);
    if (!k || !need_defining(s, "class_sticky_clear") || !need_symbol("class_sticky_clear", "symbol", kind) ||
        !need_symbol("class_sticky_clear", "symbol", name))
        return ZELVO_ERR_INVALID_HANDLE;
    if (kind->text != "sticky_attr") {
        violation(s, "class_sticky_clear: kind \"" + kind->text + "\" must be \"sticky_attr\"");
        return ZELVO_ERR_GENERIC;
    }
    for (auto it = k->stickies.begin(); it != k->stickies.end(); ++it) {
        if (it->first == name->text) {
            // Erasing invalidates the iterator, so the loop must be left at once.
            k->stickies.erase(it);
            return ZELVO_ERR_NONE;
        }
    }
    violation(s, "class_sticky_clear: no sticky \"" + name->text + "\" is open on class \"" + k->info.name + "\"");
    return ZELVO_ERR_GENERIC;
}

// Makes a class findable by name space and name. The name comes from class_new, so two classes
// with the same name in the same name space compete for one entry.
ZELVO_API t_zelvo_err class_register(t_symbol *name_space, t_class *c) {
    ZH_CALL("class_register", name_space, c);
    HostState &s = st();
    ClassRec *k = need_class(s, "class_register", c);
    if (!k || !need_defining(s, "class_register") || !need_symbol("class_register", "name space", name_space))
        return ZELVO_ERR_INVALID_HANDLE;
    // A patch names a box by its class alone: a module's box class may not
    // take the name of one of the host's own ("message", "print").
    if (name_space->text == "box" && host_class(k->info.name)) {
        violation(s, "class_register: class \"" + k->info.name + "\" has the name of one of the host's own box " +
                         "classes; a module's box class needs a name of its own");
        return ZELVO_ERR_GENERIC;
    }
    k->info.name_space = name_space->text;
    auto key = std::make_pair(name_space->text, k->info.name);
    for (auto &[rk, rc] : s.classes.registered) {
        if (rk == key) {
            // Only the registered pointer changes. The earlier record stays in s.classes.all, so
            // pointers to it hold until classes_reset.
            rc = k; // a module loaded again defines its class again
            return ZELVO_ERR_NONE;
        }
    }
    s.classes.registered.emplace_back(key, k);
    return ZELVO_ERR_NONE;
}

// Reads the record during the call and does not keep the pointer to it. Its attribute may be null,
// which is stored as an empty name, but if set it must be a valid symbol. A second call overwrites
// the first.
ZELVO_API t_zelvo_err class_parameter_mappable(t_class *c, t_parameter_mapping *record) {
    ZH_CALL("class_parameter_mappable", c, a_mapping(record));
    HostState &s = st();
    ClassRec *k = need_class(s, "class_parameter_mappable", c);
    if (!k || !need_defining(s, "class_parameter_mappable")) return ZELVO_ERR_INVALID_HANDLE;
    if (!record) {
        violation(s, "class_parameter_mappable: record 0 is not a mapping record");
        return ZELVO_ERR_GENERIC;
    }
    if (record->attribute && !need_symbol("class_parameter_mappable", "symbol", record->attribute))
        return ZELVO_ERR_GENERIC;
    k->info.mappable = true;
    k->info.mapping_first_code = record->first_code;
    k->info.mapping_second_code = record->second_code;
    k->info.mapping_attribute = record->attribute ? record->attribute->text : "";
    // Starts as true and turns false at the first byte of the remainder that is not 0, so the
    // description shows whether the module left that part clear.
    k->info.mapping_remainder_zero = true;
    for (uint8_t b : record->remainder)
        if (b) k->info.mapping_remainder_zero = false;
    return ZELVO_ERR_NONE;
}

} // extern "C"

namespace zhost {

const ClassInfo *Host::find_class(const std::string &name, const std::string &name_space) {
    HostState &s = *state_;
    // In the name space "box" the host's own classes come first, which matches class_register
    // refusing a module's box class with such a name.
    ClassRec *c = name_space == "box" ? host_class(name) : nullptr;
    if (!c) c = class_lookup(s, name, name_space);
    if (!c) return nullptr;
    // The description is refreshed at each lookup, so changes made since the last one show up,
    // including flags written to the public part of the class.
    sync_info(s, c);
    return &c->info;
}

// Lists names in the order they were first registered; a class defined again keeps its place. It
// walks the registered list only and does not ask host_class.
std::vector<std::string> Host::class_names(const std::string &name_space) const {
    HostState &s = *state_;
    std::vector<std::string> out;
    for (auto &[key, c] : s.classes.registered)
        if (key.first == name_space) out.push_back(key.second);
    return out;
}

} // namespace zhost
