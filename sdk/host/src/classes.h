// classes.h: the class registry's records: methods with their type codes
// and attributes bound to fields (classes.cpp). Used by whatever calls a
// module's routine by name or reads an attribute's place in a record.
#ifndef ZHOST_CLASSES_H
#define ZHOST_CLASSES_H

#include "symbols.h"
#include "zelvo.h"
#include "zelvo_host.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zhost::detail {

struct ClassRec;

// Which routine of the module a call runs: what it is ("message",
// "attribute setter", ...), its class and the message's or attribute's
// name. The texts are the registry's own and live as long as the class.
struct Routine {
    const char *kind = nullptr;
    const std::string *cls = nullptr;
    const std::string *name = nullptr;
};

// How the host calls a method, from its type codes (classified once).
enum class Sig : uint8_t { None, Long, Float, Gimme, Direct, Other };

struct MethodRec {
    std::string name;
    t_symbol *sym = nullptr;
    std::vector<int> codes;
    Sig sig = Sig::Other;
    zelvo_method fn = nullptr;
    Routine routine; // "message", the class's name and this name, for a ModuleCall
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
    std::deque<MethodRec> methods;              // in order of registration; they stay where they are
    std::vector<const t_symbol *> method_names; // methods[i]'s name, to scan
    // The method and attribute found last: a box asked the same again and
    // again finds it at once (methods and attributes never move).
    mutable const t_symbol *hot_method_name = nullptr, *hot_attr_name = nullptr;
    mutable const MethodRec *hot_method = nullptr;
    mutable AttrRec *hot_attr = nullptr;
    // The routines of "bang", "int" and "float" registered with the type
    // codes those messages need (none, 1, 2), or null: found as the class
    // adds its methods, so that the control API's sends look nothing up.
    const MethodRec *on_bang = nullptr, *on_int = nullptr, *on_float = nullptr;
    std::vector<std::pair<std::string, std::string>> stickies; // open sticky name -> text
};

// Which of a class's routines found once (ClassRec::on_int, ...) answers
// a message, when its sender knows; null: look it up.
using KnownRoutine = const MethodRec *ClassRec::*;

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
const MethodRec *direct_method(HostState &s, const ClassRec *c, const t_symbol *name, Sig want, Status *why);
ClassRec *class_lookup(HostState &s, const std::string &name, const std::string &name_space);
void classes_reset(HostState &s);
void attr_setmethod(HostState &s, AttrRec *a, const t_symbol *which, zelvo_method fn); // which: "get" or "set"
t_symbol *attr_type_symbol(const AttrRec *a);
// The attribute found last answers at once, inline; the rest is a scan of
// the class's names.
AttrRec *attr_scan(const ClassRec *c, const t_symbol *name);
inline AttrRec *attr_find(const ClassRec *c, const t_symbol *name) {
    if (name == c->hot_attr_name && name) return c->hot_attr;
    return attr_scan(c, name);
}
AttrRec *attr_find(const ClassRec *c, std::string_view name);
AttrRec *attr_make(HostState &s, const char *name, t_symbol *type, int64_t size, zelvo_method get, zelvo_method set,
                   int64_t offset);
Field field_kind(std::string_view type);
size_t field_size(Field f);
// Whether a field of `elements` elements of `elem` bytes at offset lies
// inside a record of `record` bytes, behind its first `header` bytes; no
// arithmetic on the way can overflow.
bool field_inside(int64_t offset, int64_t elements, size_t elem, int64_t record, int64_t header);

} // namespace zhost::detail

#endif // ZHOST_CLASSES_H
