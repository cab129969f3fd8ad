/*
 * switch.cpp: the instance record, its outlets, the control messages and
 * the exchange of the position with presets, value queries and legacy
 * box arguments.
 *
 * The data inlet is aimed at the selected outlet, so data never passes
 * through the module: selecting an outlet means storing its index and
 * re-aiming the inlet, which dorvex2_set_position does for everyone.
 */
#include "dorvex2.h"

/* The box flags handed to jbox_new (71): no outline, no growing by the
 * host's handles in either direction, and the first inlet drawn. */
static const int64_t dorvex2_box_flags =
    ZELVO_BOX_FLAG_NO_OUTLINE | ZELVO_BOX_FLAG_NO_GROW_Y | ZELVO_BOX_FLAG_NO_GROW_X | ZELVO_BOX_FLAG_DRAW_FIRST_IN;
static_assert(dorvex2_box_flags == 71, "the host expects the box flags 71");

static const int64_t dorvex2_default_outputs = 2;
static const int64_t dorvex2_min_outputs = 2;
static const int64_t dorvex2_max_outputs = 64;

/* ========================================================================
 * Creation and release
 * ===================================================================== */

/* The host calls this to make a box, with the box's saved-state dictionary
 * among the creation arguments. Without a dictionary no instance is made.
 * The outlets are built through the outputs setter, which also selects
 * outlet 0; the stored attributes (a saved int among them) follow. */
void *dorvex2_new(t_symbol *s, int16_t argc, t_atom *argv) {
    (void)s;
    int64_t count = dorvex2_default_outputs;

    t_dictionary *const d = object_dictionaryarg(argc, argv);
    if (!d) return nullptr;
    dorvex2_instance *const x = static_cast<dorvex2_instance *>(object_alloc(dorvex2_class));
    if (!x) return nullptr;

    jbox_new(&x->box, dorvex2_box_flags, argc, argv);
    x->position = -1;
    x->box.first_inlet = x;
    x->data_inlet = inlet4(x, nullptr, nullptr, nullptr);
    x->hover = -1;

    if (dictionary_hasentry(d, gensym("outputs"))) dictionary_getlong(d, gensym("outputs"), &count);
    t_atom atom = {};
    atom_setlong(&atom, count);
    dorvex2_outputs_set(x, nullptr, 1, &atom);

    /* Without memory for the outlet array the box has no outlets: make no
     * box rather than one that cannot route. The host reclaims the record. */
    if (x->outlet_count == 0) {
        jbox_free(&x->box);
        return nullptr;
    }

    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}

/* The host calls this when the box is deleted. The host side of the box
 * goes first, its outlets with it; then the array that named them. */
void dorvex2_free(dorvex2_instance *x) {
    jbox_free(&x->box);
    if (x->outlets) sysmem_freeptr(x->outlets);
}

/* ========================================================================
 * Selection and outlets
 * ===================================================================== */

/* The one way an outlet is selected: clamps the index to the outlets,
 * stores it and re-aims the data inlet when it changed, and tells the host
 * that int changed. Sends no notification and asks for no redraw. */
void dorvex2_set_position(dorvex2_instance *x, int32_t index) {
    if (index < 0) index = 0;
    if (static_cast<int64_t>(index) >= x->outlet_count) index = static_cast<int32_t>(x->outlet_count - 1);
    if (index == x->position) return;
    x->position = index;
    inlet_to(x->data_inlet, x->outlets[x->position]);
    object_attr_touch(x, gensym("int"));
}

/* Replaces the outlet array with one of n handles: the first outlets keep
 * their handles (and so their cords), surplus ones are deleted, missing
 * ones appended. Without memory for the new array nothing changes. */
static void dorvex2_resize_outlets(dorvex2_instance *x, int64_t n) {
    const int64_t old = x->outlet_count;
    t_outlet **const fresh = static_cast<t_outlet **>(sysmem_newptr(n * static_cast<int64_t>(sizeof(t_outlet *))));
    if (!fresh) return;

    const int64_t kept = old < n ? old : n;
    for (int64_t i = 0; i < kept; ++i) fresh[i] = x->outlets[i];
    for (int64_t i = n; i < old; ++i)
        if (x->outlets[i]) outlet_delete(x->outlets[i]);
    for (int64_t i = old; i < n; ++i) fresh[i] = outlet_append(x, nullptr, nullptr);

    if (x->outlets) sysmem_freeptr(x->outlets);
    x->outlets = fresh;
    x->outlet_count = n;
}

/* The setter of outputs: the host calls it when the attribute is set, and
 * creation calls it to build the first outlets. The change is bracketed by
 * "dynlet_begin" and "dynlet_end" to the box object, as the host requires.
 * Sends no modified notification and asks for no redraw: the host redraws,
 * since outputs carries "paint". */
t_zelvo_err dorvex2_outputs_set(dorvex2_instance *x, void *attr, int32_t argc, t_atom *argv) {
    (void)attr;
    if (argc <= 0 || !argv) return 0;

    const int64_t v = atom_getlong(argv);
    const int64_t n = v < dorvex2_min_outputs ? dorvex2_min_outputs : v > dorvex2_max_outputs ? dorvex2_max_outputs : v;

    t_object *b = nullptr;
    object_obex_lookup(x, gensym("#B"), &b);
    object_method_imp(b, gensym("dynlet_begin"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr);
    if (n != x->outlet_count) dorvex2_resize_outlets(x, n);
    object_method_imp(b, gensym("dynlet_end"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);

    /* After a shrink below the selection this selects the last outlet. */
    dorvex2_set_position(x, static_cast<int32_t>(x->position));
    return 0;
}

/* ========================================================================
 * Control messages
 * ===================================================================== */

/* The host calls this for "bang" on the control inlet, and a plain click
 * does too: the next outlet, wrapping to the first. Like every control
 * message it then sends one modified notification and one redraw request,
 * also when the selection did not change. */
void dorvex2_bang(dorvex2_instance *x) {
    dorvex2_set_position(x, dorvex2_next_position(x));
    dorvex2_notify_and_redraw(x);
}

/* The host calls this for "int" on the control inlet: the outlet of that
 * index, clamped; then one modified notification and one redraw request. */
void dorvex2_int(dorvex2_instance *x, int32_t n) {
    dorvex2_set_position(x, n);
    dorvex2_notify_and_redraw(x);
}

/* The host calls this for "float" on the control inlet: truncated toward
 * zero, never rounded; then one modified notification and one redraw
 * request. */
void dorvex2_float(dorvex2_instance *x, double f) {
    dorvex2_set_position(x, dorvex2_truncate_int32(f));
    dorvex2_notify_and_redraw(x);
}

/* The setter of int: the host calls it when the attribute is set, among
 * others with a saved int during creation. Only the first atom counts; an
 * empty list changes nothing. */
t_zelvo_err dorvex2_int_set(dorvex2_instance *x, void *attr, int32_t argc, t_atom *argv) {
    (void)attr;
    if (argc <= 0 || !argv) return 0;
    dorvex2_set_position(x, static_cast<int32_t>(atom_getlong(argv)));
    dorvex2_notify_and_redraw(x);
    return 0;
}

/* Writes "Outlet " and index in decimal; at most 19 bytes with the zero. */
static void dorvex2_write_outlet_text(char *text, int32_t index) {
    static const char prefix[] = "Outlet ";
    char *out = text;
    for (const char *p = prefix; *p; ++p) *out++ = *p;

    int64_t value = index;
    if (value < 0) {
        *out++ = '-';
        value = -value;
    }
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) *out++ = digits[--count];
    *out = '\0';
}

static void dorvex2_write_text(char *text, const char *source) {
    while ((*text++ = *source++) != '\0') {}
}

/* The host asks this for the description of an inlet (kind 1) or an
 * outlet (kind 2). Writes at most 25 bytes; writes nothing for a request
 * it has no text for. */
void dorvex2_assist(dorvex2_instance *x, void *b, int32_t kind, int32_t index, char *text) {
    (void)x;
    (void)b;
    if (!text) return;
    if (kind == 1) {
        if (index == 0) dorvex2_write_text(text, "(bang/int) Control Inlet");
        else if (index == 1) dorvex2_write_text(text, "Data inlet");
    } else if (kind == 2) {
        dorvex2_write_outlet_text(text, index);
    }
}

/* ========================================================================
 * Stored state: presets, the value, legacy box arguments
 * ===================================================================== */

/* The host calls this while it stores a preset; the position goes into the
 * preset, and the host brings it back later as "int". */
t_zelvo_err dorvex2_preset(dorvex2_instance *x) { return preset_int(x, x->position); }

/* The host asks for the box's value: one integer atom holding the
 * position. Without an array of the caller's a new one-atom block is taken,
 * which then belongs to the caller. */
t_zelvo_err dorvex2_getvalueof(dorvex2_instance *x, int32_t *argc_out, t_atom **argv_out) {
    if (!argc_out || !argv_out) return 0;
    if (*argc_out <= 0 || !*argv_out) {
        t_atom *const atom = static_cast<t_atom *>(sysmem_newptr(static_cast<int64_t>(sizeof(t_atom))));
        if (!atom) return 0;
        *argv_out = atom;
    }
    *argc_out = 1;
    atom_setlong(*argv_out, x->position);
    return 0;
}

/* The host sets the box's value: the first atom names the outlet. Unlike
 * the control messages this sends no modified notification. */
t_zelvo_err dorvex2_setvalueof(dorvex2_instance *x, int32_t argc, t_atom *argv) {
    if (argc <= 0 || !argv) return 0;
    dorvex2_set_position(x, static_cast<int32_t>(atom_getlong(argv)));
    jbox_redraw(&x->box);
    return 0;
}

/* The host calls this before creating a box saved as legacy box arguments
 * (x, y, width, height, position): it turns them into the entries of the
 * dictionary the box is then created from. No instance exists yet. */
t_zelvo_err dorvex2_stdargs(t_dictionary *d, t_symbol *s, int32_t argc, t_atom *argv) {
    (void)s;
    if (!d || !argv || argc <= 3) return 0;
    dictionary_appendatoms(d, gensym("patching_rect"), 4, argv);
    if (argc >= 5) {
        const int64_t v = atom_getlong(argv + 4);
        dictionary_appendlong(d, gensym("int"), v);
    }
    return 0;
}
