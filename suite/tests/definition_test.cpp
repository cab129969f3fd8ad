// The class definition: what ext_main hands the host, call by call, and the
// class the host ends up holding.
#include "fixture.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace {

using dtest::host;

using dtest::Bindings;
using dtest::Dorvex2Test;

std::string q(const std::string &text) { return "\"" + text + "\""; }

// The calls of ext_main, written out from the definition steps. Every symbol
// argument is looked up just before the call that takes it, left to right.
class Expected {
public:
    // The expected calls in order. The helpers below append to this list, so the order in which
    // they are called is itself part of what is tested.
    std::vector<std::string> lines;

    void add(const std::string &line) { lines.push_back(line); }
    void gensym(const std::string &text) { add("gensym(" + q(text) + ")"); }

    // The codes arrive as ready-made text, including the zero that ends the list: "9, 0" is one
    // argument code and a bare "0" means none. The class registry later shows these as {9} and {}.
    void message(const std::string &routine, const std::string &name, const std::string &codes) {
        add("class_addmethod({c}, " + routine + ", " + q(name) + ", " + codes + ")");
    }

    // Two arguments and six zeros make up the eight that object_method_imp takes after the
    // message. p1 and p2 are pasted in as they are, so a caller passing a symbol must quote it
    // first.
    void send(const std::string &attr, const std::string &msg, const std::string &p1, const std::string &p2) {
        add("object_method_imp(" + attr + ", " + q(msg) + ", " + p1 + ", " + p2 + ", 0, 0, 0, 0, 0, 0)");
    }

    // The getter is passed as 0, so the attribute has none of its own, and only the setter is
    // replaced. Both symbols of a call, the message and then its argument, are looked up before
    // that call, which gives the gensym pairs.
    void setmethods(const std::string &attr, const std::string &setter) {
        gensym("setmethod");
        gensym("get");
        send(attr, "setmethod", q("get"), "0");
        gensym("setmethod");
        gensym("set");
        send(attr, "setmethod", q("set"), setter);
    }

    // Fetches the attribute back from the class by name; the calls after it then work on the
    // attribute object.
    void attr_get(const std::string &name) {
        gensym(name);
        add("class_attr_get({c}, " + q(name) + ")");
    }

    // Only the type is looked up as a symbol here. The attribute name and the key get no gensym
    // line, and neither does the text, which is parsed according to the type.
    void meta(const std::string &attr, const std::string &key, const std::string &type, const std::string &text) {
        gensym(type);
        add("class_attr_addattr_parse({c}, " + q(attr) + ", " + q(key) + ", " + q(type) + ", 0, " + q(text) + ")");
    }

    // Labels differ from other metadata: the text goes through gensym_tr and is attached with the
    // format call and an "s" format, rather than being parsed.
    void label(const std::string &attr, const std::string &text) {
        gensym("symbol");
        add("gensym_tr(" + q(text) + ")");
        add("class_attr_addattr_format({c}, " + q(attr) + ", \"label\", \"symbol\", 0, \"s\", " + q(text) + ")");
    }

    // "default" typed by the attribute object's answer to "gettype".
    void typed_default(const std::string &attr, const std::string &handle, const std::string &type,
                       const std::string &text) {
        // The type is asked of the attribute object rather than looked up by name, so a gettype
        // message stands where meta would have a gensym line. For "outputs" the answer is
        // atom_long, and the default is then parsed from "2".
        gensym("gettype");
        send(handle, "gettype", "0", "0");
        add("class_attr_addattr_parse({c}, " + q(attr) + ", \"default\", " + q(type) + ", 0, " + q(text) + ")");
    }

    // Makes a category attribute and sets it as sticky, so that attributes added from here on
    // carry it until close_category. The handle is the placeholder for the object just made.
    void open_category(const std::string &category, const std::string &handle) {
        add("gensym_tr(" + q(category) + ")");
        add("attribute_new_format(\"category\", 0, 0, \"s\", " + q(category) + ")");
        gensym("sticky_attr");
        gensym("category");
        add("class_sticky({c}, \"sticky_attr\", \"category\", " + handle + ")");
    }

    void close_category() {
        gensym("sticky_attr");
        gensym("category");
        add("class_sticky_clear({c}, \"sticky_attr\", \"category\")");
    }

    // A colour is four float64 values stored in the record from the given offset, and is set by
    // the host's own jgraphics_attr_setrgba instead of a routine of the module.
    void colour(const std::string &name, const std::string &handle, size_t offset) {
        gensym("float64");
        add("attr_offset_array_new(" + q(name) + ", \"float64\", 4, 0, 0, 0, 0, " + std::to_string(offset) + ")");
        add("class_addattr({c}, " + handle + ")");
        attr_get(name);
        setmethods(handle, "jgraphics_attr_setrgba");
    }
};

// Placeholders such as {c} or {a_int} stand for objects and routines whose names are not known
// beforehand. Reusing one, as with {a_int} in both the "Value" part and the later defaults, refers
// to the same object again.
std::vector<std::string> expected_definition() {
    Expected e;
    e.add("common_symbols_gettable()");
    // The record size follows the struct through sizeof, so adding a field needs no change here.
    // The 8 is the argument code of the creation routine and the 0 after it ends the list.
    e.add("class_new(\"dorvex2\", {new}, {free}, " + std::to_string(sizeof(dorvex2_instance)) + ", 0, 8, 0)");
    e.add("jbox_initclass({c}, 0)");

    // The order of these messages also fixes their positions in the registered method list, which
    // the later tests walk by index.
    e.message("{bang}", "bang", "0");
    e.message("{int}", "int", "1, 0");
    e.message("{float}", "float", "2, 0");
    e.message("{mousedown}", "mousedown", "9, 0");
    e.message("{mousemove}", "mousemove", "9, 0");
    e.message("{mouseleave}", "mouseleave", "9, 0");
    e.message("{paint}", "paint", "9, 0");
    e.message("{preset}", "preset", "0");
    e.message("{assist}", "assist", "9, 0");
    e.message("{getvalueof}", "getvalueof", "9, 0");
    e.message("{setvalueof}", "setvalueof", "9, 0");
    // The host's own routine handles "notify", so it is named literally instead of through a
    // placeholder.
    e.message("jbox_notify", "notify", "9, 0");
    e.message("{stdargs}", "stdargs", "9, 0");

    e.open_category("Value", "{cat_value}");

    e.gensym("atom_long");
    e.add("attr_offset_new(\"int\", \"atom_long\", 0, 0, 0, " + std::to_string(offsetof(dorvex2_instance, position)) +
          ")");
    e.add("class_addattr({c}, {a_int})");
    e.attr_get("int");
    e.setmethods("{a_int}", "{int_set}");
    e.label("int", "Toggle Value");
    // "int" gets only its label and "basic" at this stage. Its default, save and paint entries are
    // added near the end, after both categories are closed, and the expected metadata order
    // reflects that.
    e.meta("int", "basic", "long", "1");

    e.gensym("atom_long");
    e.add("attr_offset_new(\"outputs\", \"atom_long\", 0, 0, 0, " +
          std::to_string(offsetof(dorvex2_instance, outlet_count)) + ")");
    e.add("class_addattr({c}, {a_outputs})");
    e.attr_get("outputs");
    e.setmethods("{a_outputs}", "{outputs_set}");
    e.label("outputs", "Number of Outputs");
    e.typed_default("outputs", "{a_outputs}", "atom_long", "2");
    e.meta("outputs", "save", "long", "1");
    e.meta("outputs", "paint", "long", "1");

    // The first category has to be cleared before the next one opens, or the colours would not be
    // kept apart from "Value".
    e.close_category();
    e.open_category("Color", "{cat_color}");

    e.colour("bgcolor", "{a_bg}", offsetof(dorvex2_instance, bgcolor));
    e.meta("bgcolor", "paint", "long", "1");
    e.meta("bgcolor", "style", "symbol", "rgba");
    e.label("bgcolor", "Background Color");
    e.add("class_attr_setstyle({c}, \"bgcolor\")");
    e.meta("bgcolor", "save", "long", "1");
    // Only bgcolor has a preview entry; it sits between "save" and "basic", and metadata order is
    // compared, so it cannot be moved freely.
    e.meta("bgcolor", "preview", "symbol", "rect_fill");
    e.meta("bgcolor", "basic", "long", "1");

    e.colour("color", "{a_color}", offsetof(dorvex2_instance, color));
    e.meta("color", "paint", "long", "1");
    e.meta("color", "style", "symbol", "rgba");
    e.label("color", "Selected Position Color");
    e.add("class_attr_setstyle({c}, \"color\")");
    e.meta("color", "save", "long", "1");
    e.meta("color", "basic", "long", "1");

    e.colour("switchcolor", "{a_switch}", offsetof(dorvex2_instance, switchcolor));
    e.meta("switchcolor", "paint", "long", "1");
    e.meta("switchcolor", "style", "symbol", "rgba");
    e.label("switchcolor", "Switch Contacts Color");
    e.add("class_attr_setstyle({c}, \"switchcolor\")");
    e.meta("switchcolor", "save", "long", "1");
    e.meta("switchcolor", "basic", "long", "1");
    // switchcolor is the one colour mapped onto a named style colour, and this comes after it has
    // been marked as styled.
    e.add("class_attr_stylemap({c}, \"switchcolor\", \"accentcolor\")");

    e.close_category();

    // "style" is never added by the calls above: it is the host's attribute, and only its metadata
    // is extended. For the three colours this entry comes last, behind their own metadata.
    for (const char *name : {"bgcolor", "color", "style", "switchcolor"}) {
        e.gensym("symbol");
        e.add("str_tr(\"7.0.0\")");
        e.add("class_attr_addattr_parse({c}, " + q(name) + ", \"introduced\", \"symbol\", 0, \"7.0.0\")");
    }

    // patching_rect also belongs to the host, so it has to be fetched by name before it can be
    // asked for its type. Its default is one text holding all four numbers.
    e.attr_get("patching_rect");
    e.typed_default("patching_rect", "{a_rect}", "float64", "0. 0. 39. 32.");
    e.attr_get("int");
    e.typed_default("int", "{a_int}", "atom_long", "0");
    e.meta("int", "save", "long", "1");
    e.meta("int", "paint", "long", "1");

    // Registration comes once the attributes and their metadata are complete; only the mapping and
    // a few symbol lookups follow.
    e.gensym("box");
    e.add("class_register(\"box\", {c})");

    // The mapping record's own printing is the host's; its contents are
    // checked through the class registry below.
    e.gensym("outputs");
    e.add("class_parameter_mappable({c}, {*})");

    // These lookups come last and no call takes their result, so they stand alone in the trace.
    for (const char *cached : {"modified", "bgcolor", "color", "switchcolor"}) e.gensym(cached);
    return e.lines;
}

// Starts with no bindings and lets trace_is fill them in while matching. The names found in the
// trace are then compared with what the class holds, which ties the calls made to their effect.
TEST_F(Dorvex2Test, ExtMainMakesTheDefinitionCallsInOrder) {
    Bindings bound;
    ASSERT_TRUE(dtest::trace_is(definition_trace, expected_definition(), &bound));

    // The routines named in the trace are the ones the class now holds.
    const zhost::ClassInfo *cls = host().find_class("dorvex2");
    ASSERT_NE(cls, nullptr);
    const std::vector<std::string> routines = {"bang",       "int",    "float",  "mousedown", "mousemove",
                                               "mouseleave", "paint",  "preset", "assist",    "getvalueof",
                                               "setvalueof", "notify", "stdargs"};
    ASSERT_EQ(cls->methods.size(), routines.size());
    for (size_t i = 0; i < routines.size(); ++i) {
        // "notify" has no placeholder in the expected trace, so bound.at would throw for it; its
        // literal name is used instead.
        const std::string want = routines[i] == "notify" ? "jbox_notify" : bound.at(routines[i]);
        EXPECT_EQ(cls->methods[i].fn_name, want) << routines[i];
    }
    // The trace shows each setter being handed over; this confirms that it ended up on the right
    // attribute, so swapping the two would be noticed.
    for (const zhost::AttrInfo &a : cls->attrs) {
        if (a.name == "int") {
            EXPECT_EQ(a.setter_name, bound.at("int_set"));
        }
        if (a.name == "outputs") {
            EXPECT_EQ(a.setter_name, bound.at("outputs_set"));
        }
    }
}

// Looks the class up by name and name space together, then checks the values passed at creation as
// the host stored them, such as the single creation code 8 without its closing zero.
TEST_F(Dorvex2Test, ClassIsRegisteredInTheBoxNameSpaceWithItsRecord) {
    const zhost::ClassInfo *cls = host().find_class("dorvex2", "box");
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->name, "dorvex2");
    EXPECT_EQ(cls->name_space, "box");
    EXPECT_EQ(cls->flags, ZELVO_CLASS_FLAG_MODULE | ZELVO_CLASS_FLAG_DICTIONARY_ARG);
    EXPECT_EQ(cls->instance_size, static_cast<int64_t>(sizeof(dorvex2_instance)));
    EXPECT_EQ(cls->new_codes, std::vector<int>({8}));

    const std::vector<std::string> names = host().class_names("box");
    EXPECT_NE(std::find(names.begin(), names.end(), "dorvex2"), names.end());

    // The trace leaves the mapping record as {*}, so its contents are verified here, field by
    // field.
    EXPECT_TRUE(cls->mappable);
    EXPECT_EQ(cls->mapping_first_code, 3);
    EXPECT_EQ(cls->mapping_second_code, 2);
    EXPECT_EQ(cls->mapping_attribute, "outputs");
    EXPECT_TRUE(cls->mapping_remainder_zero);

    // The definition keeps no memory of its own.
    EXPECT_EQ(host().memory_total().blocks, 0);
}

// The sizes are compared first and each message by position after that, so an extra, missing or
// reordered message fails.
TEST_F(Dorvex2Test, ClassOffersExactlyTheThirteenMessages) {
    struct Message {
        const char *name;
        std::vector<int> codes;
    };
    const std::vector<Message> want = {
        {"bang", {}},        {"int", {1}},    {"float", {2}},   {"mousedown", {9}}, {"mousemove", {9}},
        {"mouseleave", {9}}, {"paint", {9}},  {"preset", {}},   {"assist", {9}},    {"getvalueof", {9}},
        {"setvalueof", {9}}, {"notify", {9}}, {"stdargs", {9}},
    };
    const zhost::ClassInfo *cls = host().find_class("dorvex2");
    ASSERT_NE(cls, nullptr);
    ASSERT_EQ(cls->methods.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(cls->methods[i].name, want[i].name) << "method " << i;
        EXPECT_EQ(cls->methods[i].codes, want[i].codes) << want[i].name;
        EXPECT_NE(cls->methods[i].fn, nullptr) << want[i].name;
    }
    // Counting from zero, index 11 is "notify", the only one of the thirteen served by a named
    // host routine.
    EXPECT_EQ(cls->methods[11].fn_name, "jbox_notify");
}

// What one attribute must look like once registered. The setter field holds either a kind or a
// literal routine name, and expect_attribute decides how strictly to check it.
struct AttrWant {
    std::string name, type;
    int64_t size;
    // Also tells who owns the attribute: expect_attribute requires host_owned exactly when this is
    // -1.
    int64_t offset; // -1 for the host's own
    std::string category;
    std::string setter; // "module", "jgraphics_attr_setrgba" or "host"
    bool styled;
    std::string stylemap;
    std::vector<zhost::MetaEntry> meta;
};

// Order counts: the same entries in a different sequence are not equal. The size check comes first
// so that b is not indexed past its end.
bool same_meta(const std::vector<zhost::MetaEntry> &a, const std::vector<zhost::MetaEntry> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].key != b[i].key || a[i].type != b[i].type || a[i].text != b[i].text) return false;
    }
    return true;
}

// Puts one entry on each line for the failure message, so a difference in order or text between
// the two lists can be seen by eye.
std::string describe(const std::vector<zhost::MetaEntry> &meta) {
    std::string out;
    for (const auto &m : meta) out += "  " + m.key + " (" + m.type + ") \"" + m.text + "\"\n";
    return out;
}

// The attributes as the class must register them, in order.
std::vector<AttrWant> dorvex2_attributes() {
    using M = zhost::MetaEntry;
    // Entries that several attributes share word for word are written once; the rest are spelled
    // out where they are used.
    const M paint{"paint", "long", "1"}, save{"save", "long", "1"}, basic{"basic", "long", "1"};
    const M rgba{"style", "symbol", "rgba"}, introduced{"introduced", "symbol", "7.0.0"};
    // The two host attributes come first, followed by the module's five in the order they were
    // added. The size is the number of values, not bytes: 4 for the rectangle and the colours, 1
    // for the others.
    return {
        {"patching_rect", "float64", 4, -1, "", "host", false, "", {{"default", "float64", "0. 0. 39. 32."}}},
        {"style", "symbol", 1, -1, "", "host", false, "", {introduced}},
        {"int",
         "atom_long",
         1,
         static_cast<int64_t>(offsetof(dorvex2_instance, position)),
         "Value",
         "module",
         false,
         "",
         {{"label", "symbol", "Toggle Value"}, basic, {"default", "atom_long", "0"}, save, paint}},
        {"outputs",
         "atom_long",
         1,
         static_cast<int64_t>(offsetof(dorvex2_instance, outlet_count)),
         "Value",
         "module",
         false,
         "",
         {{"label", "symbol", "Number of Outputs"}, {"default", "atom_long", "2"}, save, paint}},
        {"bgcolor",
         "float64",
         4,
         static_cast<int64_t>(offsetof(dorvex2_instance, bgcolor)),
         "Color",
         "jgraphics_attr_setrgba",
         true,
         "",
         {paint,
          rgba,
          {"label", "symbol", "Background Color"},
          save,
          {"preview", "symbol", "rect_fill"},
          basic,
          introduced}},
        {"color",
         "float64",
         4,
         static_cast<int64_t>(offsetof(dorvex2_instance, color)),
         "Color",
         "jgraphics_attr_setrgba",
         true,
         "",
         {paint, rgba, {"label", "symbol", "Selected Position Color"}, save, basic, introduced}},
        {"switchcolor",
         "float64",
         4,
         static_cast<int64_t>(offsetof(dorvex2_instance, switchcolor)),
         "Color",
         "jgraphics_attr_setrgba",
         true,
         "accentcolor",
         {paint, rgba, {"label", "symbol", "Switch Contacts Color"}, save, basic, introduced}},
    };
}

// One attribute's registration against what it must be.
void expect_attribute(const zhost::AttrInfo &a, const AttrWant &w) {
    // Adds the attribute's name to any failure below, since the checks themselves do not say which
    // attribute they concern.
    SCOPED_TRACE(w.name);
    EXPECT_EQ(a.name, w.name);
    EXPECT_EQ(a.type, w.type);
    EXPECT_EQ(a.size, w.size);
    EXPECT_EQ(a.offset, w.offset);
    EXPECT_EQ(a.host_owned, w.offset == -1);
    EXPECT_FALSE(a.has_getter);
    EXPECT_EQ(a.category, w.category);
    EXPECT_EQ(a.styled, w.styled);
    EXPECT_EQ(a.stylemap, w.stylemap);
    EXPECT_TRUE(same_meta(a.meta, w.meta)) << "metadata:\n" << describe(a.meta) << "expected:\n" << describe(w.meta);
    // A module routine has no fixed name to compare with, so it is enough that one is set and its
    // name starts with "fn#". A literal name must match exactly, and for "host" the setter is not
    // checked at all.
    if (w.setter == "module") {
        EXPECT_NE(a.setter, nullptr);
        EXPECT_EQ(a.setter_name.rfind("fn#", 0), 0u) << a.setter_name;
    } else if (w.setter != "host") {
        EXPECT_EQ(a.setter_name, w.setter);
    }
}

TEST_F(Dorvex2Test, AttributesCarryTheirCategorySetterAndMetadataInOrder) {
    const std::vector<AttrWant> want = dorvex2_attributes();
    const zhost::ClassInfo *cls = host().find_class("dorvex2");
    ASSERT_NE(cls, nullptr);
    // Must stop the test on a mismatch, because the loop indexes both lists by the same i.
    ASSERT_EQ(cls->attrs.size(), want.size());
    std::string int_setter, outputs_setter;
    for (size_t i = 0; i < want.size(); ++i) {
        expect_attribute(cls->attrs[i], want[i]);
        // The names are kept for the comparison after the loop: the "fn#" check alone would also
        // pass if both attributes shared one routine.
        if (want[i].name == "int") int_setter = cls->attrs[i].setter_name;
        if (want[i].name == "outputs") outputs_setter = cls->attrs[i].setter_name;
    }
    // Each has a routine of its own.
    EXPECT_NE(int_setter, outputs_setter);
}

} // namespace
