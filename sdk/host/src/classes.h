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
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zhost::detail {

struct ClassRec;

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
const MethodRec *direct_method(HostState &s, const ClassRec *c, const t_symbol *name, Sig want, Status *why);
ClassRec *class_lookup(HostState &s, const std::string &name, const std::string &name_space);
void classes_reset(HostState &s);
void attr_setmethod(HostState &s, AttrRec *a, const t_symbol *which, zelvo_method fn); // which: "get" or "set"
t_symbol *attr_type_symbol(const AttrRec *a);
AttrRec *attr_find(const ClassRec *c, const t_symbol *name);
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
