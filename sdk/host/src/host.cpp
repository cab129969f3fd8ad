// host.cpp: the Host object: its lifecycle (construction, clearing the
// patch, teardown), loading modules, and the trace, violations and counters.
#include "classes.h"
#include "dict.h"
#include "handles.h"
#include "host_state.h"
#include "loader.h"
#include "module_calls.h"
#include "objects.h"
#include "presets.h"
#include "sysmem.h"
#include "trace.h"
#include "views.h"
#include "wiring.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace zhost::detail {

namespace {

// What a call finds while no Host is live (g_host points here): a state
// that holds no live handle and that nothing reads, so that a stray call
// from a module is reported into it as a bad handle, and crashes nothing.
HostState &orphan() {
    static HostState s;
    return s;
}

// The patch's violations so far, then forgotten.
std::vector<std::string> take_violations(HostState &s) {
    std::vector<std::string> v;
    v.swap(s.violations);
    return v;
}

} // namespace

HostState *g_host = &orphan();

// Frees every box first (their free routines run while the modules are
// still loaded), then whatever else the patch holds. Returns what the
// free routines raised, the blocks found written past their end, and the
// patch memory still held once every box was gone.
Teardown release_patch_parts(HostState &s, bool keep_modules) {
    Teardown t;
    objects_reset(s);
    t.violations = take_violations(s);
    t.leaked = patch_memory(s.memory);
    views_reset(s);
    dicts_reset(s);
    s.presets = Presets{};
    sinks_reset(s);
    if (!keep_modules) classes_reset(s);
    memory_reset(s, keep_modules);
    for (std::string &v : take_violations(s)) t.violations.push_back(std::move(v)); // blocks written past their end
    handles_reset(s.handles, keep_modules);
    s.frames.clear();
    s.counters = Counters{};
    s.trace.clear();
    if (!keep_modules) {
        for (auto it = s.modules.rbegin(); it != s.modules.rend(); ++it) lib_close(*it);
        s.modules.clear();
    }
    return t;
}

} // namespace zhost::detail

namespace zhost {

using namespace detail;

const char *code_name(Code c) {
    switch (c) {
    case Code::ok: return "ok";
    case Code::load_failed: return "load_failed";
    case Code::no_such_class: return "no_such_class";
    case Code::no_such_box: return "no_such_box";
    case Code::no_such_sink: return "no_such_sink";
    case Code::no_such_view: return "no_such_view";
    case Code::no_such_inlet: return "no_such_inlet";
    case Code::no_such_outlet: return "no_such_outlet";
    case Code::no_such_attribute: return "no_such_attribute";
    case Code::no_such_method: return "no_such_method";
    case Code::wrong_type_codes: return "wrong_type_codes";
    case Code::not_taken: return "not_taken";
    case Code::refused: return "refused";
    case Code::violation: return "violation";
    case Code::duplicate: return "duplicate";
    case Code::busy: return "busy";
    case Code::bad_argument: return "bad_argument";
    case Code::not_in_view: return "not_in_view";
    case Code::unclean: return "unclean";
    }
    return "?";
}

Host::Host() : state_(std::make_unique<HostState>()) {
    if (g_host != &orphan()) throw std::logic_error("zhost::Host: another Host is live");
    state_->frames.reserve(64); // calls into a module seldom nest deeper
    g_host = state_.get();
}

Host::~Host() {
    HostState &s = *state_;
    const Teardown t = release_patch_parts(s, false);
    // Nobody is left to ask: what teardown found goes to standard error.
    for (const std::string &v : t.violations) std::fprintf(stderr, "zhost: teardown: %s\n", v.c_str());
    g_host = &orphan();
}

Result<Teardown> Host::clear_patch() {
    HostState &s = *state_;
    Result<Teardown> r;
    r.value = release_patch_parts(s, true);
    const Teardown &t = r.value;
    if (!t.violations.empty() || t.leaked.blocks != 0) {
        r.status.code = Code::unclean;
        std::string why;
        for (const std::string &v : t.violations) why += (why.empty() ? "" : "; ") + v;
        if (t.leaked.blocks != 0)
            why += (why.empty() ? "" : "; ") + std::to_string(t.leaked.blocks) + " blocks (" +
                   std::to_string(t.leaked.bytes) + " bytes) still held";
        r.status.reason = why;
    }
    return r;
}

Status Host::load_module(const std::string &path) {
    Status r;
    std::string why;
    void *lib = lib_open(path, &why);
    if (!lib) return Status{Code::load_failed, "cannot load " + path + ": " + why, 0};
    auto entry = reinterpret_cast<zelvo_ext_main>(lib_symbol(lib, "ext_main"));
    if (!entry) {
        lib_close(lib);
        return Status{Code::load_failed, path + " has no ext_main", 0};
    }
    HostState &s = *state_;
    s.modules.push_back(lib);
    static int host_token; // what ext_main receives; a module need not read it
    const size_t before = s.violations.size();
    s.defining = true;
    {
        DescribedCall call(s, nullptr, {"ext_main", nullptr, nullptr});
        entry(&host_token);
    }
    s.defining = false;
    return status_since(s, before);
}

void Host::trace_enable(bool on) { state_->trace_on = on; }
bool Host::trace_enabled() const { return state_->trace_on; }
std::vector<std::string> Host::trace_take() {
    HostState &s = *state_;
    std::vector<std::string> out;
    out.swap(s.trace);
    return out;
}
void Host::trace_clear() { state_->trace.clear(); }

std::vector<std::string> Host::violations() const { return state_->violations; }
size_t Host::violation_count() const { return state_->violations.size(); }
void Host::violations_clear() { state_->violations.clear(); }

std::vector<std::string> Host::check_names() {
    std::vector<std::string> names;
    for (unsigned c = 0; c < static_cast<unsigned>(Check::Count); ++c) names.emplace_back(check_name(Check(c)));
    return names;
}

Status Host::disable_check(std::string_view name) {
    HostState &s = *state_;
    for (unsigned c = 0; c < static_cast<unsigned>(Check::Count); ++c) {
        if (name != check_name(Check(c))) continue;
        s.checks_off |= 1u << c;
        return {};
    }
    return fail(Code::bad_argument, "no check is named " + escaped_quoted(std::string(name)));
}

Counters Host::counters() const { return state_->counters; }
void Host::counters_clear() { state_->counters = Counters{}; }

} // namespace zhost

namespace zhost::detail {

Status status_since(const HostState &s, size_t violations_before, Status ok) {
    const auto &v = s.violations;
    if (v.size() > violations_before) return Status{Code::violation, v[violations_before], ok.result};
    return ok;
}

Status fail(Code code, std::string reason, int64_t result) { return Status{code, std::move(reason), result}; }

} // namespace zhost::detail
