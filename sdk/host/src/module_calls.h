// module_calls.h: calls into a module: counted, and the object they run
// for is current so that allocations can be attributed to it
// (module_calls.cpp). Used by every part that calls a module's routine.
#ifndef ZHOST_MODULE_CALLS_H
#define ZHOST_MODULE_CALLS_H

#include "classes.h"
#include "objects.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace zhost::detail {

struct Creation {
    std::vector<void *> pending; // blocks taken while creating, before object_alloc
    std::vector<Obj *> made;     // objects allocated while creating
};
struct Frame {
    Obj *obj = nullptr;
    Creation *creating = nullptr; // set for a creation routine
};
// The frames of the calls under way, innermost last. A call into a module
// pushes one.
class FrameStack {
public:
    void push(Frame f) {
        if (size_ == cap_) grow();
        buf_[size_++] = f;
    }
    void pop() { --size_; }
    bool empty() const { return size_ == 0; }
    Frame &back() { return buf_[size_ - 1]; }
    void clear() {
        size_ = 0;
        innermost_obj = nullptr;
    }
    void reserve(size_t n);
    // back().obj, kept at hand by ModuleCall (null outside every call): a
    // routine passes its own record back in nearly every host call it makes.
    Obj *innermost_obj = nullptr;

private:
    void grow();
    std::unique_ptr<Frame[]> buf_;
    size_t size_ = 0, cap_ = 0;
};
// The routine under way, innermost, published for a watchdog on another
// thread (zhost::routine_running): the description its ModuleCall was given,
// null outside every routine. One relaxed pointer, since a routine that
// hangs keeps its call, and the description, while it is read. It
// belongs to the process: the watchdog that reads it holds no Host.
extern std::atomic<const Routine *> g_running;
// Routines that must not be called again (zhost::stop_before): set only in
// a validator's child after a routine hung, so the check costs one branch.
// For the process, as the child it is set in runs one check.
extern bool g_stopping;
void stop_if_listed(const Routine &r);
std::string routine_name(const char *kind, const std::string *cls, const std::string *name);
struct HostState;
// A call into a module under way, from its start to its end: it counts the
// call, pushes its frame and publishes the routine (inline, in host_state.h).
class ModuleCall {
public:
    // A routine described by a record that outlives the call: a message's
    // method record, or a DescribedCall's own.
    inline ModuleCall(HostState &s, Obj *o, const Routine *r, Creation *creating = nullptr);
    inline ModuleCall(HostState &s, Obj *o, const MethodRec *m);
    inline ~ModuleCall();
    ModuleCall(const ModuleCall &) = delete;
    ModuleCall &operator=(const ModuleCall &) = delete;

private:
    HostState &state_;
    const Routine *outer_;
    Obj *outer_obj_;
};
// A call into a routine that has no description of its own (a creation,
// free or attribute routine): the call holds one while it runs.
class DescribedCall {
public:
    DescribedCall(HostState &s, Obj *o, Routine r, Creation *creating = nullptr)
        : routine_(r), call_(s, o, &routine_, creating) {}

private:
    Routine routine_;
    ModuleCall call_;
};
Frame *current_frame(FrameStack &frames); // the innermost call's frame, or null

} // namespace zhost::detail

#endif // ZHOST_MODULE_CALLS_H
