// wiring.h: making inlets and outlets, and routing messages along cords
// to boxes and sinks (wiring.cpp). Used by objects.cpp, which makes a box's
// inlets and outlets, and by whatever sends a message into the patch.
#ifndef ZHOST_WIRING_H
#define ZHOST_WIRING_H

#include "classes.h"
#include "objects.h"
#include "zelvo.h"

#include <cstdint>

namespace zhost::detail {

void compact_outlets(Obj *o);
// Sends along every cord of the outlet, in the order they were made.
void outlet_send(HostState &s, OutletRec *out, t_symbol *selector, int32_t argc, const t_atom *argv);
InletRec *inlet_make(HostState &s, Obj *o);   // a new last inlet
OutletRec *outlet_make(HostState &s, Obj *o); // a new last outlet
void wiring_release(HostState &s, Obj *o);    // the cords into and out of o, its inlets and outlets
void outlet_release(HostState &s, OutletRec *out);
void inlet_aim(InletRec *in, OutletRec *out);
// Delivers a message to an inlet of a live box; false when nothing took it.
bool deliver(HostState &s, Obj *o, int64_t inlet, t_symbol *selector, int32_t argc, const t_atom *argv,
             KnownRoutine known = nullptr);
// One message from outside under way: a delivery the host makes, or a send
// a module makes while none is under way. Its deliveries are counted from
// 0, and a stopped message is over when the outermost one ends.
class MessageScope {
public:
    explicit MessageScope(Objects &objects);
    ~MessageScope();
    MessageScope(const MessageScope &) = delete;
    MessageScope &operator=(const MessageScope &) = delete;

private:
    Objects &objects_;
};
void sinks_reset(HostState &s);
// Keeps what reached a sink (its atoms, in the arena) and lists the sink as
// one that received (Host::sinks_received_take).
void sink_record(HostState &s, SinkRec *sink, t_symbol *selector, int32_t argc, const t_atom *argv);

// Lists the box for Host::activity_take, once; out of line, so that the
// host calls that list a box keep no registers for the listing.
[[gnu::noinline]] void note_active(HostState &s, Obj *o);

} // namespace zhost::detail

#endif // ZHOST_WIRING_H
