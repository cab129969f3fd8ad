/*
 * geometry.h: the layout of the switch, shared by painting and hit testing.
 *
 * Every term is computed from the box's width and height in one view and
 * the number of outlets, in exactly this grouping, so that a contact is
 * hit exactly where it is drawn. Nothing of it is stored in the instance.
 */
#ifndef DORVEX2_GEOMETRY_H
#define DORVEX2_GEOMETRY_H

#include "dorvex2.h"

typedef struct dorvex2_geometry {
    double height;
    double column_width;     /* one column per outlet */
    double contact_diameter; /* contacts and the pivot are circles this wide */
    double contact_top;
    double contact_bottom;
    double pivot_top;
    double pivot_centre_x; /* above the rightmost contact */
    double pivot_centre_y;
    double first_column_centre;
    double mid_height;
    double line_width;
    double dash_length; /* a whole number, at least 2 */
} dorvex2_geometry;

static inline dorvex2_geometry dorvex2_geometry_of(double w, double h, int64_t outlet_count) {
    const double n = static_cast<double>(outlet_count);
    dorvex2_geometry g;
    g.height = h;
    g.column_width = w / n;
    g.contact_diameter = h * 0.14;
    g.contact_top = (h * 0.9) - g.contact_diameter;
    g.contact_bottom = g.contact_top + g.contact_diameter;
    g.pivot_top = h * 0.1;
    g.pivot_centre_x = (n - 0.5) * g.column_width;
    g.pivot_centre_y = (g.contact_diameter * 0.5) + g.pivot_top;
    g.first_column_centre = g.column_width * 0.5;
    g.mid_height = h * 0.5;
    g.line_width = h * 0.06;
    g.dash_length = g.line_width < 2.0 ? 2.0 : static_cast<double>(dorvex2_truncate_int32(g.line_width));
    return g;
}

/* The x of contact i's centre; i may be the position (64-bit) or a loop
 * counter, converted to a double either way. */
static inline double dorvex2_contact_centre_x(const dorvex2_geometry *g, double i) {
    return (i + 0.5) * g->column_width;
}

static inline double dorvex2_contact_left(const dorvex2_geometry *g, double i) {
    return ((i + 0.5) * g->column_width) - (g->contact_diameter * 0.5);
}

/* The square that holds contact i's circle; also its hit area. */
static inline t_rect dorvex2_contact_rect(const dorvex2_geometry *g, double i) {
    const t_rect r = {dorvex2_contact_left(g, i), g->contact_top, g->contact_diameter, g->contact_diameter};
    return r;
}

static inline t_rect dorvex2_pivot_rect(const dorvex2_geometry *g) {
    const t_rect r = {g->pivot_centre_x - (g->contact_diameter * 0.5), g->pivot_top, g->contact_diameter,
                      g->contact_diameter};
    return r;
}

#endif /* DORVEX2_GEOMETRY_H */
