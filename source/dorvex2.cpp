/*
 * dorvex2.cpp: the module's entry and the definition of the class.
 *
 * The host calls ext_main once, before any instance exists. It defines the
 * class with its messages, attributes and metadata in one fixed order, which
 * the host keeps (the inspector lists attributes and entries in that order).
 */
#include "dorvex2.h"

#include <stddef.h>

t_class *dorvex2_class;
t_symbol *sym_modified;
t_symbol *sym_bgcolor;
t_symbol *sym_color;
t_symbol *sym_switchcolor;

/* ========================================================================
 * DLL entry
 * ===================================================================== */

#if defined(_WIN32)
/* The one KERNEL32 call, declared here so the module needs no Windows
 * headers. */
extern "C" __declspec(dllimport) int __stdcall DisableThreadLibraryCalls(void *module);

/* Windows calls this at load and unload: it is the DLL's entry point, with
 * no C runtime start-up in front of it, since the module has no static
 * constructors, thread-local data or exit handlers to run. The module has
 * no per-thread state, so it asks for no thread notifications; it does
 * nothing else and always reports success. */
extern "C" int __stdcall DllMain(void *module, unsigned long reason, void *reserved) {
    (void)reserved;
    if (reason == 1 /* DLL_PROCESS_ATTACH */) DisableThreadLibraryCalls(module);
    return 1;
}
#endif

/* ========================================================================
 * Definition helpers
 *
 * Each looks up the symbols it needs left to right, immediately before the
 * host call that takes them, so the definition's calls come in one order.
 * ===================================================================== */

namespace {

template <typename Routine> zelvo_method as_method(Routine routine) { return reinterpret_cast<zelvo_method>(routine); }

/* The attribute object the host keeps for the class's attribute name. */
t_object *attribute_of(t_class *c, const char *name) {
    t_symbol *const attrname = gensym(name);
    return class_attr_get(c, attrname);
}

/* Binds an attribute's "get" or "set" routine. */
void set_method(t_object *attr, const char *which, zelvo_method routine) {
    t_symbol *const message = gensym("setmethod");
    t_symbol *const kind = gensym(which);
    object_method_imp(attr, message, kind, reinterpret_cast<void *>(routine), nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr);
}

/* Neither colour nor value attributes read through a getter of their own:
 * the host reads the bound field. */
void set_methods(t_object *attr, zelvo_method setter) {
    set_method(attr, "get", nullptr);
    set_method(attr, "set", setter);
}

void add_entry(t_class *c, const char *attrname, const char *key, const char *type, const char *text) {
    t_symbol *const type_symbol = gensym(type);
    class_attr_addattr_parse(c, attrname, key, type_symbol, 0, text);
}

void add_label(t_class *c, const char *attrname, const char *label) {
    t_symbol *const type_symbol = gensym("symbol");
    t_symbol *const text = gensym_tr(label);
    class_attr_addattr_format(c, attrname, "label", type_symbol, 0, "s", text);
}

/* A "default" entry whose type is the attribute's own, as the host says. */
void add_default(t_class *c, const char *attrname, t_object *attr, const char *text) {
    t_symbol *const message = gensym("gettype");
    t_symbol *const type_symbol = static_cast<t_symbol *>(
        object_method_imp(attr, message, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    class_attr_addattr_parse(c, attrname, "default", type_symbol, 0, text);
}

void add_introduced(t_class *c, const char *attrname) {
    t_symbol *const type_symbol = gensym("symbol");
    const char *const version = str_tr("7.0.0");
    class_attr_addattr_parse(c, attrname, "introduced", type_symbol, 0, version);
}

/* Every attribute added until close_category gets this category. */
void open_category(t_class *c, const char *category) {
    t_symbol *const name = gensym_tr(category);
    t_object *const thing = attribute_new_format("category", nullptr, 0, "s", name);
    t_symbol *const kind = gensym("sticky_attr");
    t_symbol *const key = gensym("category");
    class_sticky(c, kind, key, thing);
}

void close_category(t_class *c) {
    t_symbol *const kind = gensym("sticky_attr");
    t_symbol *const key = gensym("category");
    class_sticky_clear(c, kind, key);
}

t_object *add_long_attribute(t_class *c, const char *name, int64_t offset, zelvo_method setter) {
    t_symbol *const type_symbol = gensym("atom_long");
    class_addattr(c, attr_offset_new(name, type_symbol, 0, nullptr, nullptr, offset));
    t_object *const attr = attribute_of(c, name);
    set_methods(attr, setter);
    return attr;
}

/* A colour attribute with the host's colour setter and the entries that
 * open every colour: it repaints, it is a colour, its label, it takes the
 * host's style, it is saved. */
void add_colour_attribute(t_class *c, const char *name, int64_t offset, const char *label) {
    t_symbol *const type_symbol = gensym("float64");
    class_addattr(c, attr_offset_array_new(name, type_symbol, 4, 0, nullptr, nullptr, 0, offset));
    set_methods(attribute_of(c, name), as_method(jgraphics_attr_setrgba));
    add_entry(c, name, "paint", "long", "1");
    add_entry(c, name, "style", "symbol", "rgba");
    add_label(c, name, label);
    class_attr_setstyle(c, name);
    add_entry(c, name, "save", "long", "1");
}

} // namespace

/* ========================================================================
 * Entry and class definition
 * ===================================================================== */

/* Defines and registers the class, then caches the symbols that painting
 * and the notifications use. Runs once, from ext_main; no result of the
 * host is tested, since a host that cannot define a class cannot run it. */
static void dorvex2_define_class(void) {
    t_class *const c =
        class_new("dorvex2", as_method(dorvex2_new), as_method(dorvex2_free),
                  static_cast<int64_t>(sizeof(dorvex2_instance)), nullptr, ZELVO_TYPE_GIMME, ZELVO_CLASS_NEW_END);

    c->flags |= ZELVO_CLASS_FLAG_DICTIONARY_ARG;
    jbox_initclass(c, 0);

    class_addmethod(c, as_method(dorvex2_bang), "bang", ZELVO_TYPE_END);
    class_addmethod(c, as_method(dorvex2_int), "int", ZELVO_TYPE_LONG, ZELVO_TYPE_END);
    class_addmethod(c, as_method(dorvex2_float), "float", ZELVO_TYPE_FLOAT, ZELVO_TYPE_END);
    class_addmethod(c, as_method(dorvex2_mousedown), "mousedown", ZELVO_TYPE_DIRECT, ZELVO_TYPE_END);
    class_addmethod(c, as_method(dorvex2_mousemove), "mousemove", ZELVO_TYPE_DIRECT, ZELVO_TYPE_END);
    class_addmethod(c, as_method(dorvex2_mouseleave), "mouseleave", ZELVO_TYPE_DIRECT, ZELVO_TYPE_END);
    class_addmethod(c, as_method(dorvex2_paint), "paint", ZELVO_TYPE_DIRECT, ZELVO_TYPE_END);
    class_addmethod(c, as_method(dorvex2_preset), "preset", ZELVO_TYPE_END);
    class_addmethod(c, as_method(dorvex2_assist), "assist", ZELVO_TYPE_DIRECT, ZELVO_TYPE_END);
    class_addmethod(c, as_method(dorvex2_getvalueof), "getvalueof", ZELVO_TYPE_DIRECT, ZELVO_TYPE_END);
    class_addmethod(c, as_method(dorvex2_setvalueof), "setvalueof", ZELVO_TYPE_DIRECT, ZELVO_TYPE_END);
    class_addmethod(c, as_method(jbox_notify), "notify", ZELVO_TYPE_DIRECT, ZELVO_TYPE_END);
    class_addmethod(c, as_method(dorvex2_stdargs), "stdargs", ZELVO_TYPE_DIRECT, ZELVO_TYPE_END);

    open_category(c, "Value");

    add_long_attribute(c, "int", offsetof(dorvex2_instance, position), as_method(dorvex2_int_set));
    add_label(c, "int", "Toggle Value");
    add_entry(c, "int", "basic", "long", "1");

    t_object *const outputs =
        add_long_attribute(c, "outputs", offsetof(dorvex2_instance, outlet_count), as_method(dorvex2_outputs_set));
    add_label(c, "outputs", "Number of Outputs");
    add_default(c, "outputs", outputs, "2");
    add_entry(c, "outputs", "save", "long", "1");
    add_entry(c, "outputs", "paint", "long", "1");

    close_category(c);
    open_category(c, "Color");

    add_colour_attribute(c, "bgcolor", offsetof(dorvex2_instance, bgcolor), "Background Color");
    add_entry(c, "bgcolor", "preview", "symbol", "rect_fill");
    add_entry(c, "bgcolor", "basic", "long", "1");

    add_colour_attribute(c, "color", offsetof(dorvex2_instance, color), "Selected Position Color");
    add_entry(c, "color", "basic", "long", "1");

    add_colour_attribute(c, "switchcolor", offsetof(dorvex2_instance, switchcolor), "Switch Contacts Color");
    add_entry(c, "switchcolor", "basic", "long", "1");
    class_attr_stylemap(c, "switchcolor", "accentcolor");

    close_category(c);

    add_introduced(c, "bgcolor");
    add_introduced(c, "color");
    add_introduced(c, "style");
    add_introduced(c, "switchcolor");

    add_default(c, "patching_rect", attribute_of(c, "patching_rect"), "0. 0. 39. 32.");
    add_default(c, "int", attribute_of(c, "int"), "0");
    add_entry(c, "int", "save", "long", "1");
    add_entry(c, "int", "paint", "long", "1");

    dorvex2_class = c;
    class_register(gensym("box"), c);

    t_parameter_mapping mapping = {};
    mapping.first_code = 3;
    mapping.second_code = 2;
    mapping.attribute = gensym("outputs");
    class_parameter_mappable(c, &mapping);

    sym_modified = gensym("modified");
    sym_bgcolor = gensym("bgcolor");
    sym_color = gensym("color");
    sym_switchcolor = gensym("switchcolor");
}

/* The host calls this once after loading the module, before any instance
 * exists. The argument is the host's and is not read. */
void ext_main(void *r) {
    (void)r;
    common_symbols_gettable();
    dorvex2_define_class();
}
