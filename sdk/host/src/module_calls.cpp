// module_calls.cpp: calls into a module: the frames of the calls under way,
// the routine running (published for a watchdog on another thread) and
// the routines a validator's child must not call again.
#include "module_calls.h"
#include "host_state.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace zhost::detail {

std::atomic<const Routine *> g_running{nullptr};
bool g_stopping = false;

namespace {
std::vector<std::string> &stop_list() {
    static std::vector<std::string> list;
    return list;
}
void (*g_stopped)(const std::string &) = nullptr;
} // namespace

std::string routine_name(const char *kind, const std::string *cls, const std::string *name) {
    if (!kind) return "";
    std::string out = kind;
    if (name) out += " " + escaped_quoted(*name);
    if (cls) out += " of class " + escaped_quoted(*cls);
    return out;
}

void stop_if_listed(const Routine &r) {
    const std::string text = routine_name(r.kind, r.cls, r.name);
    for (const std::string &listed : stop_list()) {
        if (listed != text) continue;
        if (g_stopped) g_stopped(text);
        std::_Exit(3);
    }
}

void FrameStack::reserve(size_t n) {
    if (n <= cap_) return;
    auto bigger = std::make_unique<Frame[]>(n);
    std::copy(buf_.get(), buf_.get() + size_, bigger.get());
    buf_ = std::move(bigger);
    cap_ = n;
}

void FrameStack::grow() { reserve(cap_ ? 2 * cap_ : 16); }

Frame *current_frame(FrameStack &frames) { return frames.empty() ? nullptr : &frames.back(); }

} // namespace zhost::detail

namespace zhost {

std::string routine_running() {
    const detail::Routine *r = detail::g_running.load(std::memory_order_relaxed);
    return r ? detail::routine_name(r->kind, r->cls, r->name) : "";
}

void stop_before(const std::vector<std::string> &routines, void (*stopped)(const std::string &routine)) {
    detail::stop_list() = routines;
    detail::g_stopped = stopped;
    detail::g_stopping = !routines.empty();
}

} // namespace zhost
