// sysmem.h: the memory a module takes: sysmem blocks and instance records,
// accounted and guarded (memory.cpp). Used by objects.cpp for records and
// by whatever takes atoms a module's routine handed over.
#ifndef ZHOST_SYSMEM_H
#define ZHOST_SYSMEM_H

#include "zelvo.h"
#include "zelvo_host.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zhost::detail {

struct Creation;
struct HostState;
struct Objects;
struct Obj;
struct AttrRec;

struct Block {
    int64_t size = 0;
    uint64_t owner = 0; // number of the box, 0 for none
    bool patch = true;  // taken after the modules were loaded, so part of the patch
    bool live = true;   // not given back yet
};
struct Memory {
    std::unordered_map<const void *, Block> blocks; // given back ones too, until the patch is cleared
    int64_t live_blocks = 0, bytes = 0;
    std::vector<std::pair<void *, size_t>>
        released_records; // instance records given back, with their sizes, kept until the patch is cleared
    int64_t fail_skip = 0, fail_count = 0;
};
void *mem_new(HostState &s,
              int64_t size); // counted, attributed, subject to fault injection, with guard bytes behind it
// Gives a live block back. `who` names the caller in the violation raised
// when something was written past the block's end.
void mem_free(HostState &s, void *p, const char *who);
bool mem_known(const Memory &m, const void *p, int64_t *size = nullptr); // a live block
// The atoms a module's routine handed over: argc of them in a block of
// sysmem_newptr, which becomes the host's and goes back. `what` ("getvalueof",
// "getter") and the attribute a (for a getter) name the routine in a violation.
std::vector<Value> atoms_handed_over(HostState &s, const char *what, const Obj *o, const AttrRec *a, int32_t argc,
                                     t_atom *argv);
bool allocation_fails(Memory &m); // consumes one step of fault injection
// keep_modules: blocks taken while defining stay; checks the others' guards
void memory_reset(HostState &s, bool keep_modules);
MemoryBalance patch_memory(const Memory &m); // blocks the patch holds
void memory_assign_pending(HostState &s, Creation *c, Obj *o);
void *record_alloc(size_t size);                   // an instance record, zeroed, with guard bytes behind it
bool guard_intact(const void *p, size_t size);     // nothing was written past the end of a record or block
void record_free(Memory &m, void *p, size_t size); // kept, poisoned, until the patch is cleared

} // namespace zhost::detail

#endif // ZHOST_SYSMEM_H
