// memory.cpp: sysmem blocks, accounted by size and by the box whose routine
// took them, with fault injection for the tests; and the instance records.
// A block or record given back stays allocated (and poisoned under ASan)
// until the patch is cleared, so that its address is not handed out again
// while a module may still hold it: a stale pointer stays recognisably
// stale. Blocks and records alike carry guard bytes behind their end, so
// that a module writing past one is caught where no sanitizer runs (under
// Wine): a block's when it goes back or the patch is cleared, a record's
// when its box goes. Under ASan a block's guard is poisoned as well, as the
// allocator's own red zone behind it would be, so that the sanitizer stops a
// read or write past the block where it happens.
#include "classes.h"
#include "dict.h"
#include "handles.h"
#include "host_state.h"
#include "module_calls.h"
#include "objects.h"
#include "sysmem.h"
#include "trace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define ZHOST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZHOST_ASAN 1
#endif
#endif
#if defined(ZHOST_ASAN)
#include <sanitizer/asan_interface.h>
#define ZHOST_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ZHOST_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define ZHOST_POISON(p, n) ((void)(p), (void)(n))
#define ZHOST_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace zhost::detail {

namespace {

constexpr int64_t max_block = int64_t{1} << 30;

// The guard behind every block and record: 32 bytes of a pattern that
// zeroed memory, small integers and pointers do not make.
constexpr size_t guard_size = 32;
constexpr uint64_t guard_word = 0xA5A5A5A5A5A5A5A5ull;

void *guarded_alloc(size_t size) {
    auto *p = static_cast<unsigned char *>(std::calloc(1, size + guard_size));
    if (!p) return nullptr;
    std::memset(p + size, 0xA5, guard_size);
    return p;
}

void guarded_release(void *p, size_t size) {
    ZHOST_UNPOISON(p, size + guard_size);
    std::free(p);
}

void check_block_guard(HostState &s, const void *p, const Block &b, const char *who) {
    if (!checking(s, Check::BlockGuard)) return;
    const auto *guard = static_cast<const unsigned char *>(p) + b.size;
    ZHOST_UNPOISON(guard, guard_size);
    const bool intact = guard_intact(p, static_cast<size_t>(b.size));
    ZHOST_POISON(guard, guard_size);
    if (intact) return;
    violation_with(s, [&] {
        return std::string(who) + (*who ? ": " : "") + handle_text(s.handles, p) + " was written past the end of its " +
               std::to_string(b.size) + " bytes" + (b.owner ? " (taken by box#" + std::to_string(b.owner) + ")" : "");
    });
}

void account(Objects &objects, uint64_t owner, int64_t blocks, int64_t bytes) {
    if (!owner) return;
    MemoryBalance &b = objects.held[owner];
    b.blocks += blocks;
    b.bytes += bytes;
}

} // namespace

bool allocation_fails(Memory &m) {
    if (m.fail_count <= 0) return false;
    if (m.fail_skip > 0) {
        --m.fail_skip;
        return false;
    }
    --m.fail_count;
    return true;
}

void *mem_new(HostState &s, int64_t size) {
    ++s.counters.allocations;
    if (size < 0 || size > max_block || allocation_fails(s.memory)) return nullptr;
    // Zero-filled so that a run never depends on what the heap held before.
    auto *p = static_cast<unsigned char *>(guarded_alloc(static_cast<size_t>(size)));
    if (!p) return nullptr;
    ZHOST_POISON(p + size, guard_size);
    Block b;
    b.size = size;
    b.patch = !s.defining;
    if (Frame *f = current_frame(s.frames)) {
        if (f->obj) b.owner = box_number(f->obj);
        else if (f->creating) f->creating->pending.push_back(p);
    }
    Memory &m = s.memory;
    m.blocks[p] = b;
    ++m.live_blocks;
    m.bytes += size;
    account(s.objects, b.owner, 1, size);
    record_add(s.handles, p, Kind::Block, nullptr);
    return p;
}

void mem_free(HostState &s, void *p, const char *who) {
    Memory &m = s.memory;
    auto it = m.blocks.find(p);
    if (it == m.blocks.end() || !it->second.live) return;
    Block &b = it->second;
    check_block_guard(s, p, b, who);
    b.live = false;
    --m.live_blocks;
    m.bytes -= b.size;
    account(s.objects, b.owner, -1, -b.size);
    record_release(s.handles, p);
    ZHOST_POISON(p, static_cast<size_t>(b.size));
}

bool mem_known(const Memory &m, const void *p, int64_t *size) {
    auto it = m.blocks.find(p);
    if (it == m.blocks.end() || !it->second.live) return false;
    if (size) *size = it->second.size;
    return true;
}

void memory_assign_pending(HostState &s, Creation *c, Obj *o) {
    for (void *p : c->pending) {
        auto it = s.memory.blocks.find(p);
        if (it == s.memory.blocks.end() || !it->second.live || it->second.owner) continue;
        it->second.owner = box_number(o);
        account(s.objects, it->second.owner, 1, it->second.size);
    }
    c->pending.clear();
}

void *record_alloc(size_t size) { return guarded_alloc(size); }

bool guard_intact(const void *p, size_t size) {
    const auto *guard = static_cast<const unsigned char *>(p) + size;
    // The guard starts wherever the size ends: read it a word at a time.
    static_assert(guard_size == 32);
    uint64_t w0, w1, w2, w3;
    std::memcpy(&w0, guard, 8);
    std::memcpy(&w1, guard + 8, 8);
    std::memcpy(&w2, guard + 16, 8);
    std::memcpy(&w3, guard + 24, 8);
    return ((w0 ^ guard_word) | (w1 ^ guard_word) | (w2 ^ guard_word) | (w3 ^ guard_word)) == 0;
}

std::vector<Value> atoms_handed_over(HostState &s, const char *what, const Obj *o, const AttrRec *a, int32_t argc,
                                     t_atom *argv) {
    if (!argv) return {};
    auto who = [&] {
        return std::string(what) + (a ? " of \"" + a->info.name + "\"" : "") + " of " +
               handle_text(s.handles, o->record);
    };
    int64_t size = 0;
    if (!mem_known(s.memory, argv, &size)) {
        if (checking(s, Check::AtomsInBlock))
            violation_with(s, [&] {
                return who() + " gave atoms at " + handle_text(s.handles, argv) +
                       ", which is no block of sysmem_newptr";
            });
        return {};
    }
    const int64_t room = size / static_cast<int64_t>(sizeof(t_atom));
    if ((argc > room || argc < 0) && checking(s, Check::AtomsFitBlock))
        violation_with(s, [&] {
            return who() + " gave " + std::to_string(argc) + " atoms in a block of " + std::to_string(room);
        });
    std::vector<Value> out = values_of(s, std::clamp<int64_t>(argc, 0, room), argv);
    mem_free(s, argv, what); // the block belongs to the host now
    return out;
}

void record_free(Memory &m, void *p, size_t size) {
    // Poisoning the header is enough to catch a read.
    ZHOST_POISON(p, sizeof(t_jbox));
    m.released_records.emplace_back(p, size);
}

void memory_reset(HostState &s, bool keep_modules) {
    Memory &m = s.memory;
    for (auto it = m.blocks.begin(); it != m.blocks.end();) {
        if (keep_modules && !it->second.patch && it->second.live) {
            ++it;
            continue;
        }
        void *p = const_cast<void *>(it->first);
        if (it->second.live) {
            check_block_guard(s, p, it->second, "");
            --m.live_blocks;
            m.bytes -= it->second.size;
        }
        record_forget(s.handles, p);
        guarded_release(p, static_cast<size_t>(it->second.size));
        it = m.blocks.erase(it);
    }
    for (auto [p, size] : m.released_records) {
        record_forget(s.handles, p);
        guarded_release(p, size);
    }
    m.released_records.clear();
    m.fail_skip = m.fail_count = 0;
}

MemoryBalance patch_memory(const Memory &m) {
    MemoryBalance b;
    for (auto &[p, blk] : m.blocks) {
        if (!blk.patch || !blk.live) continue;
        ++b.blocks;
        b.bytes += blk.size;
    }
    return b;
}

} // namespace zhost::detail

using namespace zhost::detail;

extern "C" {

ZELVO_API void *sysmem_newptr(int64_t size) {
    ZH_CALL("sysmem_newptr", size);
    HostState &s = st();
    if (size < 0 || size > max_block) {
        violation(s, "sysmem_newptr: size " + std::to_string(size) + " is not a block size");
        ++s.counters.allocations;
        return nullptr;
    }
    return mem_new(s, size);
}

ZELVO_API void sysmem_freeptr(void *p) {
    ZH_CALL("sysmem_freeptr", p);
    if (!p) return;
    HostState &s = st();
    if (!mem_known(s.memory, p)) {
        if (checking(s, Check::BlockLive))
            violation(s, "sysmem_freeptr: block " + handle_text(s.handles, p) + " is not a live block");
        return;
    }
    mem_free(s, p, "sysmem_freeptr");
}

} // extern "C"

namespace zhost {

MemoryBalance Host::memory_total() const { return MemoryBalance{state_->memory.live_blocks, state_->memory.bytes}; }

MemoryBalance Host::memory_of(Box box) const {
    if (!box) return {};
    const auto &held = state_->objects.held;
    auto it = held.find(token_number(reinterpret_cast<const void *>(static_cast<uintptr_t>(box.id))));
    return it == held.end() ? MemoryBalance{} : it->second;
}

void Host::fail_allocations(int64_t n, int64_t skip) {
    state_->memory.fail_count = n > 0 ? n : 0;
    state_->memory.fail_skip = n > 0 && skip > 0 ? skip : 0;
}

} // namespace zhost
