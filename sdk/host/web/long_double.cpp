// long_double.cpp: the compares of 128-bit long doubles, which strtod,
// printf and fmodl use (the host's JSON reader reads numbers with strtod;
// the help page's program has neither it nor printf, and links none of
// this). In Debian's emscripten 3.1.6 the 64-bit compiler-rt defines them
// returning a 64-bit number where the C library (and the compiler) call them
// for a 32-bit one; the linker then replaces every call with a trap, so the
// first strtod that needs one stops the program. These are the same compares
// with the right type, taken in place of compiler-rt's.
#include <cstdint>
#include <cstring>

namespace {

struct Quad {
    uint64_t low, high; // the sign, the 15-bit exponent and 48 bits of the fraction in high
};

Quad bits_of(long double v) {
    Quad q;
    static_assert(sizeof q == sizeof v);
    std::memcpy(&q, &v, sizeof q);
    return q;
}

constexpr uint64_t kMagnitude = ~(uint64_t{1} << 63);

bool is_nan(Quad q) { return ((q.high >> 48) & 0x7fff) == 0x7fff && ((q.high & 0xffffffffffffULL) | q.low) != 0; }

// -1, 0 or 1 as a is below, equal to or above b; unordered when either is a NaN.
int order(long double x, long double y, int unordered) {
    const Quad a = bits_of(x), b = bits_of(y);
    if (is_nan(a) || is_nan(b)) return unordered;
    if (((a.high & kMagnitude) | a.low | (b.high & kMagnitude) | b.low) == 0) return 0; // +0 and -0
    const bool a_negative = a.high >> 63, b_negative = b.high >> 63;
    if (a_negative != b_negative) return a_negative ? -1 : 1;
    if (a.high == b.high && a.low == b.low) return 0;
    const uint64_t ah = a.high & kMagnitude, bh = b.high & kMagnitude;
    const bool a_smaller = ah < bh || (ah == bh && a.low < b.low);
    return a_smaller != a_negative ? -1 : 1;
}

} // namespace

// As libgcc defines them: the result compared with 0 gives the answer, and
// a NaN makes every ordered compare false.
extern "C" {
int __eqtf2(long double a, long double b) { return order(a, b, 1); }
int __netf2(long double a, long double b) { return order(a, b, 1); }
int __lttf2(long double a, long double b) { return order(a, b, 1); }
int __letf2(long double a, long double b) { return order(a, b, 1); }
int __cmptf2(long double a, long double b) { return order(a, b, 1); }
int __gttf2(long double a, long double b) { return order(a, b, -1); }
int __getf2(long double a, long double b) { return order(a, b, -1); }
int __unordtf2(long double a, long double b) { return is_nan(bits_of(a)) || is_nan(bits_of(b)); }
}
