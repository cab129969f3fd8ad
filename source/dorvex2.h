/*
 * dorvex2.h: the graphical switch box.
 *
 * A dorvex2 box has two inlets and 2 to 64 outlets. Inlet 0 (the control
 * inlet) selects an outlet; inlet 1 (the data inlet) is aimed by the host
 * at the selected outlet, so whatever arrives there leaves by that outlet
 * without passing through the module. The box draws a small switch whose
 * arm points at the selected outlet's contact.
 *
 * Files: dorvex2.cpp (entry and class definition), switch.cpp (instance,
 * outlets, control messages, stored state), display.cpp (painting, mouse),
 * geometry.h (the layout shared by painting and hit testing).
 */
#ifndef DORVEX2_H
#define DORVEX2_H

#include "zelvo.h"

#include <stdint.h>

/* ext_main is the module's one export. */
#if defined(_WIN32)
#define DORVEX2_EXPORT __declspec(dllexport)
#else
#define DORVEX2_EXPORT __attribute__((visibility("default")))
#endif

/* The record of one box. The host allocates it zero-filled and reads the
 * attribute fields (position, outlet_count and the colours) in place. */
typedef struct dorvex2_instance {
    t_jbox box;           /* the host's box header; must come first */
    int64_t position;     /* selected outlet, 0 .. outlet_count - 1; attribute int */
    int32_t hover;        /* contact under the mouse while selecting, -1 for none */
    int64_t outlet_count; /* 2 .. 64; attribute outputs */
    t_jrgba bgcolor;      /* attributes, written by the host's colour setter */
    t_jrgba color;
    t_jrgba switchcolor;
    t_outlet **outlets;  /* outlet_count handles, host memory owned by the box */
    t_inlet *data_inlet; /* inlet 1, aimed at outlets[position] */
} dorvex2_instance;

/* Module globals, written only while ext_main runs. */
extern t_class *dorvex2_class;
extern t_symbol *sym_modified;
extern t_symbol *sym_bgcolor;
extern t_symbol *sym_color;
extern t_symbol *sym_switchcolor;

/* The modifier flag that turns a click into a direct pick of a contact. */
#define DORVEX2_SELECT_FLAG 2

/* Entry (dorvex2.cpp): the module's one export. */
extern "C" DORVEX2_EXPORT void ext_main(void *r);

/* Instance, outlets, control messages and stored state (switch.cpp). */
void *dorvex2_new(t_symbol *s, int16_t argc, t_atom *argv);
void dorvex2_free(dorvex2_instance *x);
void dorvex2_set_position(dorvex2_instance *x, int32_t index);
t_zelvo_err dorvex2_outputs_set(dorvex2_instance *x, void *attr, int32_t argc, t_atom *argv);
void dorvex2_bang(dorvex2_instance *x);
void dorvex2_int(dorvex2_instance *x, int32_t n);
void dorvex2_float(dorvex2_instance *x, double f);
t_zelvo_err dorvex2_int_set(dorvex2_instance *x, void *attr, int32_t argc, t_atom *argv);
void dorvex2_assist(dorvex2_instance *x, void *b, int32_t kind, int32_t index, char *text);
t_zelvo_err dorvex2_preset(dorvex2_instance *x);
t_zelvo_err dorvex2_getvalueof(dorvex2_instance *x, int32_t *argc_out, t_atom **argv_out);
t_zelvo_err dorvex2_setvalueof(dorvex2_instance *x, int32_t argc, t_atom *argv);
t_zelvo_err dorvex2_stdargs(t_dictionary *d, t_symbol *s, int32_t argc, t_atom *argv);

/* Display and mouse (display.cpp). */
void dorvex2_paint(dorvex2_instance *x, t_patcherview *patcherview);
void dorvex2_mousedown(dorvex2_instance *x, t_patcherview *patcherview, t_pt point, int32_t modifiers);
void dorvex2_mousemove(dorvex2_instance *x, t_patcherview *patcherview, t_pt point, int32_t modifiers);
void dorvex2_mouseleave(dorvex2_instance *x, t_patcherview *patcherview, t_pt point, int32_t modifiers);

/* A float truncated toward zero to 32 bits. Out of range it saturates and
 * NaN gives 0, so no value is undefined. */
static inline int32_t dorvex2_truncate_int32(double f) {
    if (f != f) return 0;
    if (f <= -2147483648.0) return INT32_MIN;
    if (f >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(f);
}

/* The step to the next outlet, wrapping to the first: what "bang" and a
 * plain click select. Sums and comparisons are 64-bit. */
static inline int32_t dorvex2_next_position(const dorvex2_instance *x) {
    const int64_t next = x->position + 1;
    return next < x->outlet_count ? static_cast<int32_t>(next) : 0;
}

/* The modified notification and redraw request that follow every selection
 * made by a control message, the int setter and a click. */
static inline void dorvex2_notify_and_redraw(dorvex2_instance *x) {
    object_notify(x, sym_modified, nullptr);
    jbox_redraw(&x->box);
}

#endif /* DORVEX2_H */
