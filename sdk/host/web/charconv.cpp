// charconv.cpp: the double conversions that charconv.h declares, built on
// the C library's strtod and snprintf (correctly rounded in musl, once the
// long double compares they use work: long_double.cpp).
#include "charconv.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

_LIBCPP_BEGIN_NAMESPACE_STD

namespace {

to_chars_result put(char *first, char *last, const std::string &text) {
    if (static_cast<size_t>(last - first) < text.size()) return {last, errc::value_too_large};
    std::memcpy(first, text.data(), text.size());
    return {first + text.size(), errc()};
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
    const bool negative = std::signbit(value);
    const std::string sign = negative ? "-" : "";
    if (std::isnan(value)) return put(first, last, sign + "nan");
    if (std::isinf(value)) return put(first, last, sign + "inf");
    if (value == 0) return put(first, last, sign + "0");

    // The fewest significant digits that read back as the value.
    char buf[64];
    int precision = 1;
    for (; precision < 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*e", precision - 1, value);
        if (std::strtod(buf, nullptr) == value) break;
    }
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, std::fabs(value));
    std::string digits;
    const char *p = buf;
    for (; *p && *p != 'e'; ++p)
        if (digit(*p)) digits += *p;
    const int exponent = std::atoi(p + 1);
    const int n = static_cast<int>(digits.size());

    std::string scientific = digits.substr(0, 1);
    if (n > 1) scientific += "." + digits.substr(1);
    const int magnitude = exponent < 0 ? -exponent : exponent;
    scientific += std::string(exponent < 0 ? "e-" : "e+") + (magnitude < 10 ? "0" : "") + std::to_string(magnitude);

    std::string fixed;
    if (exponent >= n - 1) {
        // A whole number: every digit of it, as printf gives it exactly.
        std::snprintf(buf, sizeof buf, "%.0f", std::fabs(value));
        fixed = buf;
    } else if (exponent >= 0) {
        fixed = digits.substr(0, exponent + 1) + "." + digits.substr(exponent + 1);
    } else {
        fixed = "0." + std::string(-exponent - 1, '0') + digits;
    }
    return put(first, last, sign + (fixed.size() <= scientific.size() ? fixed : scientific));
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
        value = negative ? -std::nan("") : std::nan("");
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
    const std::string text(first, p);
    const double v = std::strtod(text.c_str(), nullptr);
    if (std::isinf(v) || (v == 0 && nonzero)) return {p, errc::result_out_of_range};
    value = v;
    return {p, errc()};
}

_LIBCPP_END_NAMESPACE_STD
