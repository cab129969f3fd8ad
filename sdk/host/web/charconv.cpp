// charconv.cpp: the double conversions that charconv.h declares. The digits
// come from the JavaScript engine, which already has exact conversions: in
// V8 toExponential() gives the shortest digits that read back, the nearest
// of them, a tie to the even one; BigInt a whole number's every digit;
// Number() the correctly rounded value (numbers_test.cpp checks them all).
// So the program carries neither the C library's printf and strtod nor the
// 128-bit long double arithmetic under them, some 22 KB of code. What
// std::to_chars writes and what std::from_chars accepts is decided here.
#include "charconv.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// Writes the text of value (positive and finite) at out, in ASCII, and
// returns its length: every digit of it when whole, else its shortest digits
// as "d.ddde+x". Pointers come as BigInt in a 64-bit program.
EM_JS(int, zhost_web_digits, (double value, int whole, char *out), {
    const s = whole ? BigInt(value).toString() : value.toExponential();
    for (let i = 0; i < s.length; ++i) HEAPU8[Number(out) + i] = s.charCodeAt(i);
    return s.length;
});

// The double nearest to the decimal number of n ASCII bytes at text.
EM_JS(double, zhost_web_value, (const char *text, size_t n), {
    let s = "";
    for (let i = 0; i < Number(n); ++i) s += String.fromCharCode(HEAPU8[Number(text) + i]);
    return Number(s);
});

_LIBCPP_BEGIN_NAMESPACE_STD

namespace {

// The longest text written: a sign, 17 digits, a point, "e-324".
constexpr size_t kLongest = 32;

to_chars_result put(char *first, char *last, const char *text, size_t n) {
    if (static_cast<size_t>(last - first) < n) return {last, errc::value_too_large};
    std::memcpy(first, text, n);
    return {first + n, errc()};
}

bool letter_is(char c, char lower) { return c == lower || c == lower - 'a' + 'A'; }

// The length of the word at [p, last) if it is text (ignoring case), else 0.
size_t word_at(const char *p, const char *last, const char *text) {
    const size_t n = std::strlen(text);
    if (static_cast<size_t>(last - p) < n) return 0;
    for (size_t i = 0; i < n; ++i)
        if (!letter_is(p[i], text[i])) return 0;
    return n;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

} // namespace

to_chars_result to_chars(char *first, char *last, double value) {
    char text[kLongest];
    char *end = text;
    if (std::signbit(value)) *end++ = '-';
    const double magnitude = std::fabs(value);
    if (const char *word = std::isnan(value) ? "nan" : std::isinf(value) ? "inf" : magnitude == 0 ? "0" : nullptr) {
        const size_t n = std::strlen(word);
        std::memcpy(end, word, n);
        return put(first, last, text, end + n - text);
    }

    // The shortest digits d.ddd and their power of ten.
    char shortest[kLongest];
    const int length = zhost_web_digits(magnitude, 0, shortest);
    char digits[kLongest];
    int n = 0, i = 0;
    for (; shortest[i] != 'e'; ++i)
        if (digit(shortest[i])) digits[n++] = shortest[i];
    const bool negative_exponent = shortest[i + 1] == '-';
    int exponent = 0;
    for (i += 2; i < length; ++i) exponent = exponent * 10 + (shortest[i] - '0');
    if (negative_exponent) exponent = -exponent;

    // Scientific: d[.ddd]e+XX, at least two digits of exponent.
    const int power = negative_exponent ? -exponent : exponent;
    const int scientific = n + (n > 1) + 2 + (power < 100 ? 2 : 3);
    // Fixed: every digit of a whole number, else the digits around a point.
    const int fixed = exponent >= n - 1 ? exponent + 1 : exponent >= 0 ? n + 1 : n + 1 - exponent;
    if (fixed <= scientific) {
        if (exponent >= n - 1) {
            end += zhost_web_digits(magnitude, 1, end);
        } else if (exponent >= 0) {
            end = std::copy(digits, digits + exponent + 1, end);
            *end++ = '.';
            end = std::copy(digits + exponent + 1, digits + n, end);
        } else {
            *end++ = '0';
            *end++ = '.';
            end = std::fill_n(end, -exponent - 1, '0');
            end = std::copy(digits, digits + n, end);
        }
    } else {
        *end++ = digits[0];
        if (n > 1) {
            *end++ = '.';
            end = std::copy(digits + 1, digits + n, end);
        }
        *end++ = 'e';
        *end++ = negative_exponent ? '-' : '+';
        if (power >= 100) *end++ = static_cast<char>('0' + power / 100);
        *end++ = static_cast<char>('0' + power / 10 % 10);
        *end++ = static_cast<char>('0' + power % 10);
    }
    return put(first, last, text, end - text);
}

from_chars_result from_chars(const char *first, const char *last, double &value, chars_format fmt) {
    const from_chars_result invalid{first, errc::invalid_argument};
    if (fmt != chars_format::general) return invalid;
    const char *p = first;
    const bool negative = p != last && *p == '-';
    if (negative) ++p;

    if (const size_t n = word_at(p, last, "infinity") ? 8 : word_at(p, last, "inf")) {
        value = negative ? -HUGE_VAL : HUGE_VAL;
        return {p + n, errc()};
    }
    if (word_at(p, last, "nan")) {
        p += 3;
        // "nan(chars)": letters, digits and '_' in parentheses.
        const char *q = p;
        if (q != last && *q == '(') {
            ++q;
            while (q != last && (digit(*q) || *q == '_' || ((*q | 0x20) >= 'a' && (*q | 0x20) <= 'z'))) ++q;
            if (q != last && *q == ')') p = q + 1;
        }
        const double nan = numeric_limits<double>::quiet_NaN();
        value = negative ? -nan : nan;
        return {p, errc()};
    }

    // digits [. digits] [e [sign] digits], with a digit somewhere before the e.
    bool any_digit = false, nonzero = false;
    for (; p != last && digit(*p); ++p) any_digit = true, nonzero |= *p != '0';
    if (p != last && *p == '.') {
        ++p;
        for (; p != last && digit(*p); ++p) any_digit = true, nonzero |= *p != '0';
    }
    if (!any_digit) return invalid;
    if (p != last && letter_is(*p, 'e')) {
        const char *q = p + 1;
        if (q != last && (*q == '+' || *q == '-')) ++q;
        if (q != last && digit(*q)) {
            while (q != last && digit(*q)) ++q;
            p = q;
        }
    }
    const double v = zhost_web_value(first, static_cast<size_t>(p - first));
    if (std::isinf(v) || (v == 0 && nonzero)) return {p, errc::result_out_of_range};
    value = v;
    return {p, errc()};
}

_LIBCPP_END_NAMESPACE_STD
