// views.h: patcher views, where boxes sit in them, and the graphics
// contexts of paints under way (views.cpp, painting.cpp). Used by painting,
// mouse events and the freeing of a box.
#ifndef ZHOST_VIEWS_H
#define ZHOST_VIEWS_H

#include "objects.h"
#include "zelvo.h"
#include "zelvo_host.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zhost::detail {

class Canvas;

struct GraphicsRec {
    void *handle = nullptr;
    Canvas *canvas = nullptr;
    ViewRec *view = nullptr;
};
struct ViewRec {
    void *handle = nullptr;
    std::vector<Obj *> placed; // the boxes that sit here
    int painting = 0;          // paints under way in it
};
struct Views {
    // The context of the paint under way: nearly every drawing call names
    // it. Both are null while no box paints.
    const void *hot = nullptr;
    GraphicsRec *hot_rec = nullptr;
    std::vector<std::unique_ptr<ViewRec>> all; // in order of creation; null once freed
    std::vector<GraphicsRec *> painting;       // contexts of the paints under way
    std::vector<uint64_t> dirty;               // box tokens marked by jbox_redraw, each once
};
ViewRec *view_of(const Handles &h, const void *p);     // a live view, or null
const Place *place_in(const Obj *o, const ViewRec *v); // the box's place in the view, or null
Status no_view(HostState &s, const void *v);           // the failure for a view that is not live
// Calls the paint routine of a box placed in a live view (with scale > 0
// rendered where the host can).
Result<Picture> paint_box(HostState &s, Obj *o, ViewRec *view, double scale);
void place_remove(Obj *o, size_t i);
void views_reset(HostState &s);
void mark_redraw(HostState &s, Obj *o);

} // namespace zhost::detail

#endif // ZHOST_VIEWS_H
