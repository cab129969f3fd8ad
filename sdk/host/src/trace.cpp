// trace.cpp: contract violations, the names of the checks a test may switch
// off, the trace of module calls, and the text forms the trace and the
// messages share (numbers, quoted and printable text).
#include "trace.h"
#include "handles.h"
#include "host_state.h"
#include "symbols.h"
#include "sysmem.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zhost {
namespace detail {

// Turns what a module does into text and appends it to two lists in HostState, one for contract
// violations and one for traced calls. ZH_CALL leads to trace_lazy, which turns each argument into
// an Arg through an overload of trace_arg, and trace_call joins these into one line. This happens
// before the entry point checks its arguments, so the formatters meet null pointers, dead handles
// and wrong counts first. Violations must only be appended while a call runs: senders such as
// send_to compare the list's size before and after to learn whether the call broke a rule.
void violation(HostState &s, std::string text) { s.violations.push_back(std::move(text)); }

// The word in what appears twice, before the handle and at the end: with "outlet" the text reads
// "fn: outlet X is not a live outlet". The pointer is only named through handle_text, not followed
// here.
void bad_handle(HostState &s, const char *fn, const char *what, const void *p) {
    violation(s, std::string(fn) + ": " + what + " " + handle_text(s.handles, p) + " is not a live " + what);
}

// ---------------------------------------------------------------------------
// Checks that a test may switch off

const char *check_name(Check c) {
    switch (c) {
    case Check::FreeRoutineFreesBox: return "free_routine_frees_box";
    case Check::JboxFreeInFree: return "jbox_free_in_free";
    case Check::AllocInCreation: return "alloc_in_creation";
    case Check::SetmethodInExtMain: return "setmethod_in_ext_main";
    case Check::FieldInRecord: return "field_in_record";
    case Check::DynletBracket: return "dynlet_bracket";
    case Check::PresetIntInStore: return "preset_int_in_store";
    case Check::PresetIntBox: return "preset_int_box";
    case Check::AtomsInBlock: return "atoms_in_block";
    case Check::AtomsFitBlock: return "atoms_fit_block";
    case Check::BlockLive: return "block_live";
    case Check::BlockGuard: return "block_guard";
    case Check::RecordGuard: return "record_guard";
    case Check::AssistRoom: return "assist_room";
    case Check::AssistTerminated: return "assist_terminated";
    // Count is the number of checks, not a check, so it leaves the switch and gets "?".
    case Check::Count: break;
    }
    return "?";
}

// ---------------------------------------------------------------------------
// Formatting

} // namespace detail

// The shortest digits that read back as the same double, whatever the locale: 0.1 gives "0.1" and
// 1.0 gives "1", so a whole float looks like an integer in a trace.
std::string number_text(double d) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    // to_chars writes no terminating zero, so r.ptr marks the end.
    return std::string(buf, r.ptr);
}

std::string escaped_quoted(const std::string &text) {
    std::string s;
    s.reserve(text.size() + 2);
    s += '"';
    for (char c : text) {
        // Only the quote and the backslash get a backslash before them: a"b becomes "a\"b".
        // Control bytes pass unchanged; printable is the function that spells those out.
        if (c == '"' || c == '\\') s += '\\';
        s += c;
    }
    s += '"';
    return s;
}

// Long words are cut, so that a message stays a line.
constexpr size_t kQuotedBytes = 80;

std::string cut_quoted(const std::string &s) {
    // The limit counts bytes, not characters: 80 bytes are shown whole, while 81 show the first
    // 80, then "..." and "(81 bytes)".
    if (s.size() <= kQuotedBytes) return "\"" + s + "\"";
    return "\"" + s.substr(0, kQuotedBytes) + "...\" (" + std::to_string(s.size()) + " bytes)";
}

// Only words the message; the caller has already found that the number does not fit.
std::string integer_range_error(std::string_view text) {
    return cut_quoted(std::string(text)) + " lies outside the 64-bit integer range (-9223372036854775808 to "
                                           "9223372036854775807)";
}

static const char kHex[] = "0123456789abcdef";

static void escape_byte(std::string &out, unsigned char c) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

// The length of the well-formed UTF-8 sequence at s[i], 0 when there is none.
static size_t utf8_length(std::string_view s, size_t i) {
    // char may be signed, and a byte such as 0xe2 would then compare as negative, hence the cast.
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    const size_t n = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c <= 0xdf ? 2 : 0;
    // A sequence cut off by the end of the text counts as malformed; this must come before the
    // loop, which reads up to s[i + n - 1].
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((b(i + k) & 0xc0) != 0x80) return 0;
    // No overlong forms, surrogates or code points beyond U+10FFFF.
    if ((c == 0xe0 && b(i + 1) < 0xa0) || (c == 0xed && b(i + 1) > 0x9f) || (c == 0xf0 && b(i + 1) < 0x90) ||
        (c == 0xf4 && b(i + 1) > 0x8f))
        return 0;
    return n;
}

// The code point of a three-byte UTF-8 sequence.
static unsigned code_point3(std::string_view text, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(text[i + k])); };
    // Needs a sequence that utf8_length has measured as three bytes. For e2 80 8b the parts are
    // 0x2000, 0 and 0x0b, together U+200B.
    return (b(0) & 0x0f) << 12 | (b(1) & 0x3f) << 6 | (b(2) & 0x3f);
}

// Characters that show nothing, or turn the text around them: the byte
// order mark (U+FEFF), the zero-width ones (U+200B to U+200F, U+2060 to
// U+2064) and the direction controls (U+202A to U+202E, U+2066 to U+2069).
// A name holding one would read as another.
static bool invisible(unsigned cp) {
    return cp == 0xfeff || (cp >= 0x200b && cp <= 0x200f) || (cp >= 0x202a && cp <= 0x202e) ||
           (cp >= 0x2060 && cp <= 0x2064) || (cp >= 0x2066 && cp <= 0x2069);
}

// For reading, not for decoding: a backslash in the text is copied as it is, so an escape and the
// same characters typed out look alike. Each branch moves i forward by at least one byte, which
// ends the loop.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\t') {
            out += "\\t";
            ++i;
        } else if (c == '\r') {
            out += "\\r";
            ++i;
        } else if (c < 0x20 || c == 0x7f) {
            // A newline has no short form of its own and comes out as \x0a.
            escape_byte(out, c);
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if (const size_t n = utf8_length(text, i); n == 0) {
            // Only this one byte is given up, and the next is tried afresh, so what follows a
            // broken sequence survives: c3 41 becomes \xc3A.
            escape_byte(out, c);
            ++i;
        } else if (n == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) {
            // U+0080 to U+009F: the C1 controls
            out += "\\u00";
            out += kHex[static_cast<unsigned char>(text[i + 1]) >> 4];
            out += kHex[static_cast<unsigned char>(text[i + 1]) & 15];
            i += 2;
        } else if (const unsigned cp = n == 3 ? code_point3(text, i) : 0; invisible(cp)) {
            out += "\\u";
            // Four hex digits, highest first. Sequences of two or four bytes arrive with cp 0,
            // which is not invisible, and are copied below.
            for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 15];
            i += 3;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

namespace detail {

// A null pointer gives a bare 0, which stays distinct from the string "0" in its quotes.
Arg::Arg(const char *text) : s(text ? escaped_quoted(text) : "0") {}
Arg::Arg(double d) : s(number_text(d)) {}
// For text that is formatted already; the public constructor would quote it again.
Arg Arg::raw(std::string text) { return Arg(RawTag{}, std::move(text)); }

Arg trace_arg(HostState &s, const t_symbol *sy) {
    // The text is read only once is_symbol has accepted the pointer; anything else is named as a
    // handle.
    return Arg::raw(is_symbol(sy) ? escaped_quoted(sy->text) : handle_text(s.handles, sy));
}
Arg trace_arg(HostState &s, const void *handle) {
    return Arg::raw(is_symbol(handle) ? escaped_quoted(static_cast<const t_symbol *>(handle)->text)
                                      : handle_text(s.handles, handle));
}

Arg trace_arg(HostState &s, RoutineArg r) { return Arg::raw(routine_text(s.handles, r.fn)); }

static std::string atom_text(HostState &s, const t_atom &a) {
    // The type decides which member of the union is read; an unknown type reads none and shows
    // "?".
    switch (a.type) {
    case ZELVO_TYPE_LONG: return std::to_string(a.w.l);
    case ZELVO_TYPE_FLOAT: return number_text(a.w.f);
    case ZELVO_TYPE_SYM: return trace_arg(s, static_cast<const void *>(a.w.s)).s;
    case ZELVO_TYPE_OBJ: return handle_text(s.handles, a.w.o);
    default: return "?";
    }
}

Arg trace_arg(HostState &state, AtomsArg atoms) {
    const int64_t argc = atoms.argc;
    const t_atom *argv = atoms.argv;
    if (!argv) return Arg::raw("0");
    // A hostile count must not make a huge line, nor read past a block of
    // sysmem_newptr that holds the atoms.
    int64_t shown = 256, size = 0;
    // A known block lowers the limit to the whole atoms it holds: with room for 3 and argc 5,
    // three are shown, then ", ...". For memory the host does not know, argc is taken at its word
    // up to 256.
    if (mem_known(state.memory, argv, &size))
        shown = std::min<int64_t>(shown, size / static_cast<int64_t>(sizeof(t_atom)));
    std::string s = "[";
    // A negative argc shows no atoms and leaves "[]".
    for (int64_t i = 0; i < argc && i < shown; ++i) {
        if (i) s += ", ";
        s += atom_text(state, argv[i]);
    }
    if (argc > shown) s += ", ...";
    s += "]";
    return Arg::raw(std::move(s));
}

Arg trace_arg(HostState &state, AtomArg atom) {
    const t_atom *a = atom.a;
    if (!a) return Arg::raw("0");
    std::string s = "[";
    s += atom_text(state, *a);
    s += ']';
    return Arg::raw(std::move(s));
}

// The trace line is made before the call fills its out parameter, so a label stands in for the
// value.
Arg a_out(const void *p, const char *what) { return Arg::raw(p ? what : "0"); }

Arg a_rgba(const t_jrgba *c) {
    if (!c) return Arg::raw("0");
    return Arg::raw("rgba(" + number_text(c->red) + ", " + number_text(c->green) + ", " + number_text(c->blue) + ", " +
                    number_text(c->alpha) + ")");
}

Arg a_rect(const t_rect &r) {
    return Arg::raw("rect(" + number_text(r.x) + ", " + number_text(r.y) + ", " + number_text(r.width) + ", " +
                    number_text(r.height) + ")");
}

Arg a_pt(const t_pt &p) { return Arg::raw("pt(" + number_text(p.x) + ", " + number_text(p.y) + ")"); }

Arg a_doubles(const double *d, int64_t count) {
    if (!d) return Arg::raw("0");
    std::string s = "[";
    // Stops at 64 values and, unlike the atom list, leaves no mark of the cut.
    for (int64_t i = 0; i < count && i < 64; ++i) {
        if (i) s += ", ";
        s += number_text(d[i]);
    }
    return Arg::raw(s + "]");
}

Arg trace_arg(HostState &s, MappingArg mapping) {
    const t_parameter_mapping *m = mapping.m;
    if (!m) return Arg::raw("0");
    return Arg::raw("mapping(" + std::to_string(m->first_code) + ", " + std::to_string(m->second_code) + ", " +
                    trace_arg(s, m->attribute).s + ")");
}

void trace_call(HostState &s, const char *name, std::initializer_list<Arg> args) {
    std::string line = name;
    line += '(';
    bool first = true;
    for (const Arg &a : args) {
        if (!first) line += ", ";
        first = false;
        line += a.s;
    }
    line += ')';
    // Added as the call begins, so calls made from within it follow it in the trace.
    s.trace.push_back(std::move(line));
}

} // namespace detail
} // namespace zhost
