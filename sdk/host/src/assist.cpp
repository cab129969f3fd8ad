// assist.cpp: a box's assist text for an inlet or outlet, asked of its
// assist routine, with the text buffer's room and its terminating zero
// checked.
#include "classes.h"
#include "handles.h"
#include "host_state.h"
#include "module_calls.h"
#include "objects.h"
#include "symbols.h"
#include "trace.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace zhost {

using namespace detail;

Result<std::optional<std::string>> Host::assist(Box box, int32_t kind, int32_t index) {
    HostState &s = *state_;
    Result<std::optional<std::string>> out;
    Obj *o = box_by(*state_, box);
    if (!o) return {no_box(s, box), {}};
    const size_t before = s.violations.size();
    const MethodRec *m = direct_method(s, o->cls, names().assist, Sig::Direct, &out.status);
    if (!m) return out;
    // The module may write 256 bytes (zelvo.h); the rest is a guard.
    constexpr size_t size = 512, promised = 256;
    constexpr char sentinel = '\x7f';
    char text[size];
    std::memset(text, sentinel, size);
    {
        ModuleCall call(s, o, m);
        reinterpret_cast<zelvo_assist_routine>(m->fn)(o->record, o->pbox.handle, kind, index, text);
    }
    if (checking(s, Check::AssistRoom) &&
        !std::all_of(text + promised, text + size, [](char c) { return c == sentinel; }))
        violation(s, "assist of " + handle_text(s.handles, o->record) + " wrote past the " + std::to_string(promised) +
                         " bytes of the text buffer");
    if (!std::all_of(text, text + size, [](char c) { return c == sentinel; })) {
        const char *end = static_cast<const char *>(std::memchr(text, '\0', size));
        if (!end) {
            if (checking(s, Check::AssistTerminated))
                violation(s, "assist of " + handle_text(s.handles, o->record) + " wrote no terminating zero");
            out.value = std::string(text, size);
        } else {
            out.value = std::string(text, static_cast<size_t>(end - text));
        }
    }
    out.status = status_since(s, before);
    return out;
}

} // namespace zhost
