// memory.cpp: sysmem blocks, accounted by size and by the box whose routine
// took them, with fault injection for the tests.
#include "host_internal.h"

#include <cstdlib>

namespace zhost::detail {

namespace {

Memory &mem() { return st().memory; }

constexpr int64_t max_block = int64_t{1} << 30;

} // namespace

// Uses up the skips first, then the failures. After fail_allocations(2, 1) the next request
// succeeds, the two after it fail, and those after that succeed again.
bool allocation_fails() {
    Memory &m = mem();
    if (m.fail_count <= 0) return false;
    if (m.fail_skip > 0) {
        --m.fail_skip;
        return false;
    }
    --m.fail_count;
    return true;
}

void *mem_new(int64_t size) {
    ++st().counters.allocations;
    // A size out of range is refused before allocation_fails is asked, so it uses up no step of
    // the injected failures.
    if (size < 0 || size > max_block || allocation_fails()) return nullptr;
    // Zero-filled so that a run never depends on what the heap held before.
    void *p = std::calloc(1, size > 0 ? static_cast<size_t>(size) : 1);
    if (!p) return nullptr;
    // A request for 0 bytes gets a real one-byte block with an address of its own, but is
    // accounted as 0 bytes.
    Block b;
    b.size = size;
    b.patch = !st().defining;
    if (Frame *f = current_frame()) {
        // Inside a creation routine there is no object until object_alloc is called, so a block
        // taken earlier waits in the frame's pending list and memory_assign_pending gives it its
        // owner.
        if (f->obj) b.owner = f->obj->serial;
        else if (f->creating) f->pending.push_back(p);
    }
    mem().blocks[p] = b;
    mem().bytes += size;
    handle_add(p, Kind::Block);
    return p;
}

void mem_free(void *p) {
    auto it = mem().blocks.find(p);
    if (it == mem().blocks.end()) return;
    mem().bytes -= it->second.size;
    mem().blocks.erase(it);
    handle_remove(p);
    std::free(p);
}

bool mem_known(const void *p, int64_t *size) {
    auto it = mem().blocks.find(p);
    if (it == mem().blocks.end()) return false;
    if (size) *size = it->second.size;
    return true;
}

void memory_assign_pending(Frame *f, Obj *o) {
    for (void *p : f->pending) {
        // The routine may have freed a pending block before allocating its object, so an address
        // that is gone from the table is passed over.
        auto it = mem().blocks.find(p);
        if (it != mem().blocks.end()) it->second.owner = o->serial;
    }
    f->pending.clear();
}

void memory_reset(bool keep_modules) {
    Memory &m = mem();
    for (auto it = m.blocks.begin(); it != m.blocks.end();) {
        // Blocks taken while ext_main ran belong to the modules and outlive the patch.
        if (keep_modules && !it->second.patch) {
            ++it;
            continue;
        }
        handle_remove(it->first);
        std::free(const_cast<void *>(it->first));
        m.bytes -= it->second.size;
        it = m.blocks.erase(it);
    }
    m.fail_skip = m.fail_count = 0;
}

MemoryBalance patch_memory() {
    MemoryBalance b;
    for (auto &[p, blk] : mem().blocks) {
        if (!blk.patch) continue;
        ++b.blocks;
        b.bytes += blk.size;
    }
    return b;
}

uint64_t serial_of_box(const void *box); // objects.cpp

} // namespace zhost::detail

using namespace zhost::detail;

extern "C" {

ZELVO_API void *sysmem_newptr(int64_t size) {
    ZH_CALL("sysmem_newptr", size);
    if (size < 0 || size > max_block) {
        violation("sysmem_newptr: size " + std::to_string(size) + " is not a block size");
        // mem_new is not reached on this path, so the refused request is counted here.
        ++st().counters.allocations;
        return nullptr;
    }
    return mem_new(size);
}

ZELVO_API void sysmem_freeptr(void *p) {
    ZH_CALL("sysmem_freeptr", p);
    if (!p) return;
    if (!mem_known(p)) {
        violation("sysmem_freeptr: block " + handle_text(p) + " is not a live block");
        return;
    }
    mem_free(p);
}

} // extern "C"

namespace zhost {

MemoryBalance Host::memory_total() const {
    return MemoryBalance{static_cast<int64_t>(mem().blocks.size()), mem().bytes};
}

MemoryBalance Host::memory_of(Box box) const {
    MemoryBalance b;
    const uint64_t serial = box.id;
    if (!serial) return b;
    // Goes by serial, so blocks that a box left behind when it was freed still count for it.
    for (auto &[p, blk] : mem().blocks) {
        if (blk.owner != serial) continue;
        ++b.blocks;
        b.bytes += blk.size;
    }
    return b;
}

void Host::fail_allocations(int64_t n, int64_t skip) {
    // With n of 0 or less, injection is off and the skip is dropped too.
    mem().fail_count = n > 0 ? n : 0;
    mem().fail_skip = n > 0 && skip > 0 ? skip : 0;
}

} // namespace zhost
