/*
 * display.cpp: painting the switch, and the mouse.
 *
 * The picture: the background; the input lead down to the pivot at the top
 * of the rightmost column; the arm curving from the pivot to the selected
 * contact; a lead below every contact; the dashed control line from the
 * top of the first column to mid-height and across to above the selected
 * contact; the pivot; the contacts, the one under the mouse in the line
 * colour while the select flag is held.
 */
#include "geometry.h"

/* ========================================================================
 * Painting
 * ===================================================================== */

/* The host calls this to draw the box in a view, after a redraw request
 * among other times. Draws everything from scratch from the current state;
 * changes nothing, allocates nothing and looks up no symbol. */
void dorvex2_paint(dorvex2_instance *x, t_patcherview *patcherview) {
    t_jrgba background = {}, line = {}, contact = {};
    object_attr_getjrgba(x, sym_bgcolor, &background);
    object_attr_getjrgba(x, sym_color, &line);
    object_attr_getjrgba(x, sym_switchcolor, &contact);
    t_jgraphics *const g = patcherview_get_jgraphics(patcherview);
    t_rect rect = {};
    jbox_get_rect_for_view(x, patcherview, &rect);

    const dorvex2_geometry geo = dorvex2_geometry_of(rect.width, rect.height, x->outlet_count);
    const double selected_x = dorvex2_contact_centre_x(&geo, static_cast<double>(x->position));

    jgraphics_set_source_jrgba(g, &background);
    jgraphics_rectangle(g, 0, 0, rect.width, rect.height);
    jgraphics_fill(g);

    jgraphics_set_source_jrgba(g, &line);
    jgraphics_set_line_width(g, geo.line_width);

    /* Input lead. */
    jgraphics_move_to(g, geo.pivot_centre_x, 0);
    jgraphics_line_to(g, geo.pivot_centre_x, geo.pivot_top);
    jgraphics_stroke(g);

    /* The arm leaves the pivot downwards and meets the contact from above;
     * one stroke draws it with every contact lead. */
    jgraphics_move_to(g, geo.pivot_centre_x, geo.pivot_centre_y);
    jgraphics_curve_to(g, geo.pivot_centre_x, geo.contact_top, selected_x, geo.pivot_centre_y, selected_x,
                       geo.contact_top);
    for (int32_t i = 0; i < x->outlet_count; ++i) {
        const double centre = dorvex2_contact_centre_x(&geo, static_cast<double>(i));
        jgraphics_move_to(g, centre, geo.contact_bottom);
        jgraphics_line_to(g, centre, geo.height);
    }
    jgraphics_stroke(g);

    /* Control line; its run across follows the selection. */
    double dashes[2] = {geo.dash_length, geo.dash_length};
    jgraphics_set_dash(g, dashes, 2, 0);
    jgraphics_move_to(g, geo.first_column_centre, 0);
    jgraphics_line_to(g, geo.first_column_centre, geo.mid_height);
    jgraphics_line_to(g, selected_x, geo.mid_height);
    jgraphics_stroke(g);
    jgraphics_set_dash(g, nullptr, 0, 0);

    const t_rect pivot = dorvex2_pivot_rect(&geo);
    jgraphics_set_source_jrgba(g, &line);
    jgraphics_ellipse(g, pivot.x, pivot.y, pivot.width, pivot.height);
    jgraphics_fill(g);

    for (int32_t i = 0; i < x->outlet_count; ++i) {
        const t_rect r = dorvex2_contact_rect(&geo, static_cast<double>(i));
        jgraphics_set_source_jrgba(g, i == x->hover ? &line : &contact);
        jgraphics_ellipse(g, r.x, r.y, r.width, r.height);
        jgraphics_fill(g);
    }
}

/* ========================================================================
 * Hit test and mouse
 * ===================================================================== */

/* The contact whose square holds the point (the lowest index where squares
 * overlap), or -1. The pivot and the rest of the box are no targets. */
static int32_t dorvex2_hit_contact(dorvex2_instance *x, t_patcherview *patcherview, t_pt point) {
    t_rect rect = {};
    jbox_get_rect_for_view(x, patcherview, &rect);
    const dorvex2_geometry geo = dorvex2_geometry_of(rect.width, rect.height, x->outlet_count);
    if (x->outlet_count < 1) return -1;
    for (int32_t i = 0; i < x->outlet_count; ++i)
        if (jgraphics_ptinrect(point, dorvex2_contact_rect(&geo, static_cast<double>(i)))) return i;
    return -1;
}

/* The host calls this on a click in the box. A plain click steps like
 * "bang"; with the select flag it picks the contact under the mouse, and
 * does nothing at all off the contacts. Leaves the highlight alone. */
void dorvex2_mousedown(dorvex2_instance *x, t_patcherview *patcherview, t_pt point, int32_t modifiers) {
    if (!(modifiers & DORVEX2_SELECT_FLAG)) {
        dorvex2_bang(x);
        return;
    }
    const int32_t contact = dorvex2_hit_contact(x, patcherview, point);
    if (contact == -1) return;
    dorvex2_set_position(x, contact);
    dorvex2_notify_and_redraw(x);
}

/* The host calls this as the mouse moves over the box. With the select
 * flag the contact under the mouse is highlighted; a redraw is asked for
 * only when the highlight changes. */
void dorvex2_mousemove(dorvex2_instance *x, t_patcherview *patcherview, t_pt point, int32_t modifiers) {
    const int32_t hover = (modifiers & DORVEX2_SELECT_FLAG) ? dorvex2_hit_contact(x, patcherview, point) : -1;
    if (hover == x->hover) return;
    x->hover = hover;
    jbox_redraw(&x->box);
}

/* The host calls this when the mouse leaves the box: the highlight goes. */
void dorvex2_mouseleave(dorvex2_instance *x, t_patcherview *patcherview, t_pt point, int32_t modifiers) {
    (void)patcherview;
    (void)point;
    (void)modifiers;
    if (x->hover == -1) return;
    x->hover = -1;
    jbox_redraw(&x->box);
}
