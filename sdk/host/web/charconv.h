// charconv.h: std::to_chars and std::from_chars for double, which the libc++
// of Debian's emscripten 3.1.6 does not have (it has them for integers only).
// The browser build (ZELVO_WEB) includes this before every C++ source, so
// that the host and zelvo-sim compile unchanged; charconv.cpp gives what
// GCC's libstdc++ gives natively, and numbers_test.cpp checks that both
// builds agree.
#ifndef ZHOST_WEB_CHARCONV_H
#define ZHOST_WEB_CHARCONV_H

#include <charconv>

_LIBCPP_BEGIN_NAMESPACE_STD

// The shortest text that reads back as the same double, fixed or scientific,
// whichever is shorter (fixed on a tie): "0.1", "1e+20", "1e-04", "-0", "inf".
to_chars_result to_chars(char *first, char *last, double value);
// A decimal number ("-1.5e3", ".5", "5."), "inf", "infinity" or "nan" (any
// case), without a leading '+' or blank; general format only. A value
// beyond the range of a double, or one that would be rounded to 0, is
// result_out_of_range and leaves value as it was.
from_chars_result from_chars(const char *first, const char *last, double &value,
                             chars_format fmt = chars_format::general);

_LIBCPP_END_NAMESPACE_STD

#endif
