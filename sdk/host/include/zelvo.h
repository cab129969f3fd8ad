/*
 * zelvo.h: the Zelvo host API, as a module sees it.
 *
 * This is the whole boundary between a module and the host. A module
 * includes this header and a few C standard headers, links against ZelvoAPI
 * (ZelvoAPI.dll on Windows, libZelvoAPI.so elsewhere) and talks to the host
 * through nothing else.
 *
 * The call sequence, in the order a module meets it:
 *
 *   1. The host loads the module by path and looks up its one export,
 *      ext_main. It calls ext_main once, before any instance exists.
 *   2. ext_main defines a class: class_new, then methods (class_addmethod)
 *      and attributes (attr_offset_new and friends, class_addattr, metadata),
 *      then class_register. From that moment the class belongs to the host.
 *   3. The host creates instances: it calls the class's creation routine,
 *      which allocates the record with object_alloc and sets the box up with
 *      jbox_new ... jbox_ready.
 *   4. The host calls the instance's methods one at a time, from one thread:
 *      messages, attribute setters, paint, mouse events,
 *      state queries. A message at inlet 0 goes to the method of its name;
 *      when the class has none, but an attribute of that name, its atoms go
 *      to the attribute's setter as they are ("outputs 3" sets outputs).
 *      A method may send out of the box's outlets (outlet_bang and the rest),
 *      which may bring a message back into the same instance before the send
 *      returns (see "Sending out of an outlet").
 *   5. The host calls the free routine, which ends with jbox_free.
 *
 * Handles. Classes, objects, attribute objects, symbols, dictionaries,
 * inlets, outlets, patcher views and graphics contexts are host handles. A
 * module treats them as opaque, with two exceptions that it may touch: the
 * flags word of the class record (t_class) and the first-inlet slot of the
 * box header (t_jbox). Every function checks each handle it is given; a
 * handle that is not live, or is of the wrong kind, is a contract violation.
 * The host records it, does nothing else and returns 0 or a null handle.
 *
 * Ownership. Whatever a module hands over at class definition (classes,
 * attribute objects, symbols, routines) belongs to the host from then on.
 * Memory from sysmem_newptr belongs to whoever holds it until it goes back
 * through sysmem_freeptr. Dictionaries passed to a module stay the host's.
 *
 * Widths. Every integer has a fixed width, as the host passes it. Geometry
 * is 64-bit floating point. All functions use C linkage.
 */
#ifndef ZELVO_H
#define ZELVO_H

#include <stddef.h>
#include <stdint.h>

/* The version of this binary interface. A change to any record, signature
 * or meaning below that an existing module would notice raises it. */
#define ZELVO_ABI_VERSION 2

#if defined(_WIN32)
#if defined(ZELVO_BUILDING_HOST)
#define ZELVO_API __declspec(dllexport)
#else
/* dllimport makes the address of a host function, such as the one a module
 * registers as a method, the host's own address rather than a local thunk. */
#define ZELVO_API __declspec(dllimport)
#endif
#else
#define ZELVO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Basic types
 * --------------------------------------------------------------------- */

/* Result of the host functions that report success: 0 is success. */
typedef int64_t t_zelvo_err;
#define ZELVO_ERR_NONE 0
#define ZELVO_ERR_GENERIC (-1)
#define ZELVO_ERR_INVALID_HANDLE (-2)

/* Type codes. class_new and class_addmethod take a list of them, ended by
 * ZELVO_TYPE_END, that tells the host how to call the routine. Atoms carry
 * the same numbers as their type tag. */
#define ZELVO_TYPE_END 0    /* ends a list; a list of only this: the instance alone */
#define ZELVO_TYPE_LONG 1   /* the instance and one int32_t (an atom's low 32 bits) */
#define ZELVO_TYPE_FLOAT 2  /* the instance and one double */
#define ZELVO_TYPE_SYM 3    /* atom tag only: a symbol */
#define ZELVO_TYPE_OBJ 4    /* atom tag only: an object handle */
#define ZELVO_TYPE_GIMME 8  /* creation routine: (t_symbol *s, int16_t argc, t_atom *argv) */
#define ZELVO_TYPE_DIRECT 9 /* called directly with the message's own arguments (below) */

/* Class flag: the creation routine receives the box's saved-state
 * dictionary among its creation arguments, as an object atom. */
#define ZELVO_CLASS_FLAG_DICTIONARY_ARG 4u

/* Class flag set by the host, in class_new, on every class a module
 * defines. A module leaves it as it is (it ORs its own bits in). */
#define ZELVO_CLASS_FLAG_MODULE 0x80000000u

/* Box flag bits for jbox_new. The host interprets them; they only change
 * how the box is shown and clicked, never what reaches the module. */
#define ZELVO_BOX_FLAG_NO_OUTLINE 0x01
#define ZELVO_BOX_FLAG_NO_GROW_Y 0x02
#define ZELVO_BOX_FLAG_NO_GROW_X 0x04
#define ZELVO_BOX_FLAG_DRAW_FIRST_IN 0x40

/* Opaque host handles. */
typedef struct t_symbol t_symbol;
typedef struct t_dictionary t_dictionary;
typedef struct t_inlet t_inlet;
typedef struct t_outlet t_outlet;
typedef struct t_patcherview t_patcherview;
typedef struct t_jgraphics t_jgraphics;

/* Every host object begins with this header. Its contents are the host's. */
typedef struct t_object {
    uint64_t host_magic;
    void *host_private;
} t_object;

/* The class record. A module may OR bits into flags (ZELVO_CLASS_FLAG_*)
 * while it defines the class; the bits already set (ZELVO_CLASS_FLAG_MODULE)
 * stay as they are. The rest of the record is the host's. */
typedef struct t_class {
    uint32_t host_magic;
    uint32_t flags;
} t_class;

/* The box header: the first field of a user-interface box's instance
 * record. jbox_new sets it up. A module may then write first_inlet: set to
 * the instance itself, messages to inlet 0 reach the instance's methods. */
typedef struct t_jbox {
    t_object ob;
    void *first_inlet;
    void *host_reserved[3];
} t_jbox;

/* A tagged value. type is one of ZELVO_TYPE_LONG, _FLOAT, _SYM, _OBJ. */
typedef struct t_atom {
    int64_t type;
    union {
        int64_t l;
        double f;
        t_symbol *s;
        void *o;
    } w;
} t_atom;

/* Colour: red, green, blue, alpha, each 0 to 1. */
typedef struct t_jrgba {
    double red;
    double green;
    double blue;
    double alpha;
} t_jrgba;

/* Rectangle in the box's own coordinates: origin top left, y downwards. */
typedef struct t_rect {
    double x;
    double y;
    double width;
    double height;
} t_rect;

typedef struct t_pt {
    double x;
    double y;
} t_pt;

/* The parameter mapping record handed to class_parameter_mappable. The
 * meaning of the two codes is the host's; the remainder must be zero. */
typedef struct t_parameter_mapping {
    int32_t first_code;
    int32_t second_code;
    t_symbol *attribute;
    uint8_t remainder[48];
} t_parameter_mapping;

/* A routine of the module as the host stores it. The host casts it back to
 * the exact signature its type codes (or its message) give before calling. */
typedef void (*zelvo_method)(void);

/* Signatures the host calls routines with. */
typedef void *(*zelvo_new_routine)(t_symbol *s, int16_t argc, t_atom *argv);
typedef void (*zelvo_free_routine)(void *x);
typedef void (*zelvo_bang_routine)(void *x);
typedef void (*zelvo_long_routine)(void *x, int32_t n);
typedef void (*zelvo_float_routine)(void *x, double f);
typedef t_zelvo_err (*zelvo_setter_routine)(void *x, void *attr, int32_t argc, t_atom *argv);
/* An attribute getter: stores at *argc the count and at *argv a block of
 * sysmem_newptr holding the atoms (the block becomes the host's). */
typedef t_zelvo_err (*zelvo_getter_routine)(void *x, void *attr, int32_t *argc, t_atom **argv);
/* Direct (ZELVO_TYPE_DIRECT) messages the host sends, by message name: */
typedef void (*zelvo_paint_routine)(void *x, t_patcherview *view); /* "paint" */
typedef void (*zelvo_mouse_routine)(void *x, t_patcherview *view, t_pt point,
                                    int32_t modifiers); /* "mousedown", "mousemove", "mouseleave" */
typedef void (*zelvo_assist_routine)(void *x, void *b, int32_t kind, int32_t index,
                                     char *text); /* "assist": text holds >= 256 bytes */
typedef t_zelvo_err (*zelvo_getvalueof_routine)(void *x, int32_t *argc, t_atom **argv);
typedef t_zelvo_err (*zelvo_setvalueof_routine)(void *x, int32_t argc, t_atom *argv);
typedef t_zelvo_err (*zelvo_stdargs_routine)(t_dictionary *d, t_symbol *s, int32_t argc, t_atom *argv);
typedef t_zelvo_err (*zelvo_notify_routine)(void *x, t_symbol *s, t_symbol *msg, void *sender, void *data);
/* "preset" is registered with ZELVO_TYPE_END alone; the host calls it with
 * this signature and passes its result on. */
typedef t_zelvo_err (*zelvo_preset_routine)(void *x);

/* The one export of a module, called once after loading. The argument is
 * the host's; a module need not read it. */
typedef void (*zelvo_ext_main)(void *host);

/* ------------------------------------------------------------------------
 * Symbols and translated text
 * --------------------------------------------------------------------- */

/* The interned symbol for s. The same text always gives the same handle,
 * which lives until the host exits. s must not be null. */
ZELVO_API t_symbol *gensym(const char *s);

/* The symbol of s's translation into the host's language (the text itself
 * when there is none). */
ZELVO_API t_symbol *gensym_tr(const char *s);

/* s's translation as a string that the host owns and keeps alive. */
ZELVO_API const char *str_tr(const char *s);

/* The host's table of common symbols. A module may ignore the result. */
ZELVO_API void *common_symbols_gettable(void);

/* ------------------------------------------------------------------------
 * Class definition (only while ext_main runs)
 * --------------------------------------------------------------------- */

/* A new class named name. mnew and mfree are the creation and free
 * routines, size the instance record's size in bytes (at least a t_jbox),
 * mmenu must be null. type is the first type code; the further codes follow
 * as pointer-sized integers, the list closed by a pointer-sized 0: write
 * ZELVO_CLASS_NEW_END, since a plain 0 is an int, which the host would read
 * as half a pointer. Returns the class record, or null. */
ZELVO_API t_class *class_new(const char *name, zelvo_method mnew, zelvo_method mfree, int64_t size, zelvo_method mmenu,
                             int16_t type, ...);

/* The pointer-sized 0 that closes class_new's list of type codes. */
#define ZELVO_CLASS_NEW_END ((intptr_t)0)

/* Gives a user-interface box class the host's box attributes (patching_rect
 * and style, in that order) and the box machinery. flags must be 0. */
ZELVO_API t_zelvo_err jbox_initclass(t_class *c, int64_t flags);

/* Binds message name to routine m. The type codes follow as int, ended by
 * ZELVO_TYPE_END. A second method of the same name replaces the first. */
ZELVO_API t_zelvo_err class_addmethod(t_class *c, zelvo_method m, const char *name, ...);

/* A new attribute object for a field at byte offset offset of the instance
 * record, of host type type ("atom_long", "float64", "symbol", ...). get
 * and set may be null: the host then reads and writes the field itself.
 * The attribute belongs to the caller until class_addattr. */
ZELVO_API t_object *attr_offset_new(const char *name, t_symbol *type, int64_t flags, zelvo_method get, zelvo_method set,
                                    int64_t offset);

/* As attr_offset_new for an array of size elements of type. offsetcount
 * must be 0: the array has a fixed size. */
ZELVO_API t_object *attr_offset_array_new(const char *name, t_symbol *type, int64_t size, int64_t flags,
                                          zelvo_method get, zelvo_method set, int64_t offsetcount, int64_t offset);

/* A free-standing attribute (not bound to a field) holding the values that
 * fmt describes ("s": one t_symbol *) and that follow it. type may be null.
 * Used to make the category attribute handed to class_sticky. */
ZELVO_API t_object *attribute_new_format(const char *name, t_symbol *type, int64_t flags, const char *fmt, ...);

/* Adds an attribute object to the class; the host owns it from now on. */
ZELVO_API t_zelvo_err class_addattr(t_class *c, t_object *attr);

/* The class's attribute object named attrname, or null. */
ZELVO_API t_object *class_attr_get(t_class *c, t_symbol *attrname);

/* Adds the metadata entry key (of type type, value parsed from text) to
 * the class's attribute attrname. type is required (a null type is a
 * violation). Entries keep the order they were made in; a second entry
 * with the same key replaces the first in place. flags: 0. */
ZELVO_API t_zelvo_err class_attr_addattr_parse(t_class *c, const char *attrname, const char *key, t_symbol *type,
                                               int64_t flags, const char *text);

/* As class_attr_addattr_parse with the value given by fmt and what follows
 * ("s": a t_symbol *, "l": an int64_t, "d": a double). type is required. */
ZELVO_API t_zelvo_err class_attr_addattr_format(t_class *c, const char *attrname, const char *key, t_symbol *type,
                                                int64_t flags, const char *fmt, ...);

/* Marks attrname as styled: a new instance gets its value from the host's
 * palette entry of the same name (or of its style map name). */
ZELVO_API t_zelvo_err class_attr_setstyle(t_class *c, const char *attrname);

/* Styled attrname takes its palette value from the entry mapname. */
ZELVO_API t_zelvo_err class_attr_stylemap(t_class *c, const char *attrname, const char *mapname);

/* Opens a sticky setting: every attribute added from now until
 * class_sticky_clear with the same kind and name gets thing's value as its
 * metadata entry name. kind must be "sticky_attr"; thing becomes the host's. */
ZELVO_API t_zelvo_err class_sticky(t_class *c, t_symbol *kind, t_symbol *name, t_object *thing);

/* Closes the sticky setting opened by class_sticky. kind must be
 * "sticky_attr", as there. */
ZELVO_API t_zelvo_err class_sticky_clear(t_class *c, t_symbol *kind, t_symbol *name);

/* Registers the class in the name space ("box"). Instances can be made
 * from then on. */
ZELVO_API t_zelvo_err class_register(t_symbol *name_space, t_class *c);

/* Declares the class a mappable parameter. The host copies the record
 * during the call; the caller keeps ownership of it. */
ZELVO_API t_zelvo_err class_parameter_mappable(t_class *c, t_parameter_mapping *record);

/* ------------------------------------------------------------------------
 * Objects and boxes
 * --------------------------------------------------------------------- */

/* A new instance record of c's size, zero in every byte behind the object
 * header, or null when there is no memory. Only from a creation routine.
 * A creation routine may give up after object_alloc: it returns null, and
 * if it called jbox_new on the record it calls jbox_free first. Either way
 * the host takes the record back; giving up so is no violation. (A record
 * left as a live box, jbox_new without jbox_free, is one.) */
ZELVO_API void *object_alloc(t_class *c);

/* Sets up the box header of a new instance from its creation arguments
 * (argc atoms at argv): the box's rectangle, its styled colours from the
 * host's palette, its first inlet. flags: ZELVO_BOX_FLAG_* bits. */
ZELVO_API t_zelvo_err jbox_new(t_jbox *b, int64_t flags, int64_t argc, t_atom *argv);

/* The last step of creation: the box is complete. */
ZELVO_API void jbox_ready(t_jbox *b);

/* Releases the host side of the box, its inlets and outlets with their
 * cords included. The record stays readable until the free routine returns
 * (or the creation routine that gives up returns null, see object_alloc);
 * the host then releases it. */
ZELVO_API void jbox_free(t_jbox *b);

/* Asks the host to paint the box again later. Only marks it: the host calls
 * the paint method of each marked box when it next idles. */
ZELVO_API void jbox_redraw(t_jbox *b);

/* The host's notification handler for boxes, registered as the "notify"
 * method. It handles attribute change notices for the box. x must be a
 * box; s (the sender's name) and msg (the notice) must be symbols, never
 * null; sender is the object that sends the notice (an instance, box
 * object or attribute object), or null when there is none. The host does
 * not call it itself: it is the module's "notify" method. */
ZELVO_API t_zelvo_err jbox_notify(void *x, t_symbol *s, t_symbol *msg, void *sender, void *data);

/* Sends notification s with data to everything that listens to x. */
ZELVO_API t_zelvo_err object_notify(void *x, t_symbol *s, void *data);

/* Reports that the value of x's attribute attrname has changed. */
ZELVO_API t_zelvo_err object_attr_touch(void *x, t_symbol *attrname);

/* Sends message s, with eight pointer-sized arguments, to object x (an
 * instance, an attribute object or a box object) and returns its result.
 * Attribute objects answer "setmethod" (p1: "get" or "set", p2: the
 * routine; returns 0) and "gettype" (returns the type symbol). Box objects
 * answer "dynlet_begin" and "dynlet_end" (returns 0). */
ZELVO_API void *object_method_imp(void *x, t_symbol *s, void *p1, void *p2, void *p3, void *p4, void *p5, void *p6,
                                  void *p7, void *p8);

/* Stores at *val the object kept for x under key, or leaves it unchanged.
 * Under "#B" the host keeps the patcher's box object for a box instance. */
ZELVO_API t_zelvo_err object_obex_lookup(void *x, t_symbol *key, t_object **val);

/* The saved-state dictionary among creation arguments, or null. */
ZELVO_API t_dictionary *object_dictionaryarg(int64_t argc, t_atom *argv);

/* Applies each entry of d that names an attribute of x's class to x,
 * through the attribute's setter, in the dictionary's order. */
ZELVO_API t_zelvo_err attr_dictionary_process(void *x, t_dictionary *d);

/* ------------------------------------------------------------------------
 * Inlets and outlets
 * --------------------------------------------------------------------- */

/* Adds an inlet to box x after its existing ones and returns it. who, s1
 * and s2 must be null. */
ZELVO_API t_inlet *inlet4(void *x, void *who, const char *s1, const char *s2);

/* Aims inlet at outlet: from now on every message that arrives at the
 * inlet leaves by the outlet unchanged, with no routine in between. */
ZELVO_API t_zelvo_err inlet_to(t_inlet *inlet, t_outlet *outlet);

/* Appends an outlet to the right of x's outlets and returns it. type and
 * label must be null. Only between "dynlet_begin" and "dynlet_end" sent to
 * x's box object (see object_obex_lookup). */
ZELVO_API t_outlet *outlet_append(void *x, t_symbol *type, t_symbol *label);

/* Removes an outlet and its cords from its box. Only between
 * "dynlet_begin" and "dynlet_end". */
ZELVO_API void outlet_delete(t_outlet *outlet);

/* ------------------------------------------------------------------------
 * Sending out of an outlet
 *
 * A module sends a message out of one of its own outlets with these. The
 * host delivers it along the outlet's cords one at a time, in the order
 * the cords were made, and depth first: the call returns once every
 * delivery, and whatever each one set off downstream, is over. So a send
 * from inside a method may re-enter the module (a cord back into the same
 * box calls its method again before the send returns); a routine that sends
 * keeps its record consistent before it sends. A message crosses at most
 * 256 cords into boxes in a row, and one message from outside (an event)
 * makes at most 1,000,000 deliveries into boxes in all, whatever the module
 * sends on the way; past either limit the host stops the whole message and
 * reports where, and the patch goes on working. The send still returns
 * ZELVO_ERR_NONE then: a stopped message is the patch's doing, not the
 * module's.
 *
 * Preconditions, for each: outlet is a live outlet of the box whose routine
 * is running (its creation and free routines included), from outlet_append;
 * not from inside a paint method, which only draws. argv points to argc
 * atoms (argc >= 0; argv may be null only when argc is 0), each an integer,
 * a float or a symbol: what a cord carries. The atoms stay the caller's; a
 * receiver gets them as they are and may not keep them beyond its call.
 * A stale, foreign or null outlet, a paint in progress, a negative count, a
 * null array with atoms, a count beyond a sysmem_newptr block holding them,
 * or an atom of another type is a contract violation: the host sends
 * nothing and returns ZELVO_ERR_INVALID_HANDLE (for the outlet or the
 * selector) or ZELVO_ERR_GENERIC.
 * --------------------------------------------------------------------- */

/* Sends "bang". */
ZELVO_API t_zelvo_err outlet_bang(t_outlet *outlet);

/* Sends "int" with the integer n (all 64 bits of it reach a receiver's
 * atoms; a routine registered with ZELVO_TYPE_LONG gets the low 32). */
ZELVO_API t_zelvo_err outlet_int(t_outlet *outlet, int64_t n);

/* Sends "float" with f. */
ZELVO_API t_zelvo_err outlet_float(t_outlet *outlet, double f);

/* Sends "list" with the argc atoms at argv. */
ZELVO_API t_zelvo_err outlet_list(t_outlet *outlet, int32_t argc, const t_atom *argv);

/* Sends the message selector with the argc atoms at argv: a message of
 * any name, "bang", "int", "float" and "list" included, which then reach a
 * receiver exactly as the calls above make them. selector is a symbol from
 * gensym. */
ZELVO_API t_zelvo_err outlet_anything(t_outlet *outlet, t_symbol *selector, int32_t argc, const t_atom *argv);

/* ------------------------------------------------------------------------
 * Dictionaries and atoms
 * --------------------------------------------------------------------- */

/* Non-zero when d holds key. */
ZELVO_API int64_t dictionary_hasentry(t_dictionary *d, t_symbol *key);

/* Stores key's value at *value when it is an integer (a float is
 * truncated). Leaves *value unchanged and returns an error otherwise. */
ZELVO_API t_zelvo_err dictionary_getlong(t_dictionary *d, t_symbol *key, int64_t *value);

/* Sets key to the argc atoms at argv (copied), appending a new key. */
ZELVO_API t_zelvo_err dictionary_appendatoms(t_dictionary *d, t_symbol *key, int64_t argc, t_atom *argv);

/* Sets key to the integer value, appending a new key. */
ZELVO_API t_zelvo_err dictionary_appendlong(t_dictionary *d, t_symbol *key, int64_t value);

/* The atom's value as a 64-bit integer: an integer as it is, a float
 * truncated toward zero (saturated, NaN giving 0), anything else 0. */
ZELVO_API int64_t atom_getlong(const t_atom *a);

/* Makes *a the integer atom v. */
ZELVO_API t_zelvo_err atom_setlong(t_atom *a, int64_t v);

/* ------------------------------------------------------------------------
 * Presets and memory
 * --------------------------------------------------------------------- */

/* Records n as x's value in the preset being stored. Only while the host
 * asks x through its "preset" method. */
ZELVO_API t_zelvo_err preset_int(void *x, int64_t n);

/* A fresh block of size bytes, or null. The host accounts for it until it
 * comes back through sysmem_freeptr. */
ZELVO_API void *sysmem_newptr(int64_t size);

/* Gives back a block from sysmem_newptr. Null is ignored. */
ZELVO_API void sysmem_freeptr(void *p);

/* ------------------------------------------------------------------------
 * Drawing (only inside a paint method, unless said otherwise)
 * --------------------------------------------------------------------- */

/* The graphics context that draws into the box in view, with the origin
 * at the box's top-left corner. Valid until the paint method returns. */
ZELVO_API t_jgraphics *patcherview_get_jgraphics(t_patcherview *view);

/* Fills *rect with box's rectangle in view (any time, not only in paint). */
ZELVO_API t_zelvo_err jbox_get_rect_for_view(void *box, t_patcherview *view, t_rect *rect);

/* Non-zero when p lies inside r: x <= p.x < x + width and
 * y <= p.y < y + height (left and top edges in, right and bottom out; an
 * empty or NaN rectangle holds nothing). Needs no context. */
ZELVO_API int64_t jgraphics_ptinrect(t_pt p, t_rect r);

/* Fills *c with the current colour of x's attribute s (4 x float64). */
ZELVO_API t_zelvo_err object_attr_getjrgba(void *x, t_symbol *s, t_jrgba *c);

/* The host's setter for colour attributes: reads four numbers from the
 * atoms into the field (red, green, blue, alpha; a missing alpha is 1).
 * Each component is clamped to 0..1 and NaN becomes 0, so the field always
 * holds a colour that can be saved and reopened. */
ZELVO_API t_zelvo_err jgraphics_attr_setrgba(void *x, void *attr, int32_t argc, t_atom *argv);

/* Colour for the fills and strokes that follow. */
ZELVO_API void jgraphics_set_source_jrgba(t_jgraphics *g, const t_jrgba *c);

/* Line width for the strokes that follow. */
ZELVO_API void jgraphics_set_line_width(t_jgraphics *g, double width);

/* Dash pattern for the strokes that follow: count lengths at dashes,
 * starting at phase offset. A count of 0 (dashes may be null) turns
 * dashing off. */
ZELVO_API void jgraphics_set_dash(t_jgraphics *g, double *dashes, int32_t count, double offset);

/* Path building. Each adds to the current path. */
ZELVO_API void jgraphics_rectangle(t_jgraphics *g, double x, double y, double width, double height);
ZELVO_API void jgraphics_ellipse(t_jgraphics *g, double x, double y, double width, double height);
ZELVO_API void jgraphics_move_to(t_jgraphics *g, double x, double y);
ZELVO_API void jgraphics_line_to(t_jgraphics *g, double x, double y);
ZELVO_API void jgraphics_curve_to(t_jgraphics *g, double x1, double y1, double x2, double y2, double x3, double y3);

/* Strokes (or fills) the current path and clears it. */
ZELVO_API void jgraphics_stroke(t_jgraphics *g);
ZELVO_API void jgraphics_fill(t_jgraphics *g);

#ifdef __cplusplus
}
#endif

/* The sizes this interface freezes: a module built against them and a host
 * built against them agree, byte for byte, on both platforms. */
#ifdef __cplusplus
#define ZELVO_STATIC_ASSERT(cond, why) static_assert(cond, why)
#else
#define ZELVO_STATIC_ASSERT(cond, why) _Static_assert(cond, why)
#endif
ZELVO_STATIC_ASSERT(sizeof(void *) == 8, "the interface is 64-bit");
ZELVO_STATIC_ASSERT(sizeof(t_atom) == 16, "an atom is a 64-bit tag and a 64-bit value");
ZELVO_STATIC_ASSERT(sizeof(t_object) == 16, "the object header is two words");
ZELVO_STATIC_ASSERT(sizeof(t_jbox) == 48, "the box header is the object header and four words");
ZELVO_STATIC_ASSERT(offsetof(t_jbox, first_inlet) == 16, "the first-inlet slot follows the object header");
ZELVO_STATIC_ASSERT(sizeof(t_class) == 8, "the class record a module sees is two 32-bit words");
ZELVO_STATIC_ASSERT(sizeof(t_parameter_mapping) == 64, "the parameter mapping record is 64 bytes");
ZELVO_STATIC_ASSERT(offsetof(t_parameter_mapping, attribute) == 8, "the mapping's attribute follows its codes");
ZELVO_STATIC_ASSERT(sizeof(t_jrgba) == 32 && sizeof(t_rect) == 32 && sizeof(t_pt) == 16,
                    "colours, rectangles and points are doubles");
#undef ZELVO_STATIC_ASSERT

#endif /* ZELVO_H */
