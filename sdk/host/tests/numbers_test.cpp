// Numbers as the host writes and reads them: every build must agree with the
// native one, byte for byte. The browser build (ZELVO_WEB) has its own
// double conversions (web/charconv.cpp, with the JavaScript engine's digits)
// and long double compares for the C library's strtod, which the JSON reader
// uses (web/long_double.cpp); this runs there under node and natively alike.
// A plain program, since GoogleTest is not built for the browser.
#include "zelvo_host.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

namespace {

int failures = 0;

void check(bool ok, const std::string &what) {
    if (ok) return;
    ++failures;
    std::printf("FAILED: %s\n", what.c_str());
}

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// The shortest text that reads back, fixed or scientific, whichever is shorter.
void formatting() {
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {1.0, "1"},
        {0.1, "0.1"},
        {0.3, "0.3"},
        {0.1 + 0.2, "0.30000000000000004"},
        {2.0 / 3.0, "0.6666666666666666"},
        {27.01 + 1e-15, "27.01"},
        {27.009999999999998, "27.009999999999998"},
        {-2.5, "-2.5"},
        {100.0, "100"},
        {123456.0, "123456"},
        {1234567.0, "1234567"},
        {1230000.0, "1230000"},      // 7 bytes against 1.23e+06
        {12300000000.0, "1.23e+10"}, // 8 bytes against 11
        {1e15, "1e+15"},
        {1e20, "1e+20"},
        {1e21, "1e+21"},
        {1e22, "1e+22"},
        {1e100, "1e+100"},
        // A whole number written fixed shows every digit of the double, not
        // the shortest digits padded with zeros.
        {123456789012345680000.0, "123456789012345683968"},
        {144115188075855877.0, "144115188075855872"},
        {9007199254740993.0, "9007199254740992"},
        // 2^50 + 1/4 lies halfway between the shortest candidates ...624.2
        // and ...624.3: the even digit.
        {1125899906842624.25, "1125899906842624.2"},
        {0.001, "0.001"},       // fixed on a tie with 1e-03
        {0.000123, "0.000123"}, // and with 1.23e-04
        {1e-4, "1e-04"},
        {1e-7, "1e-07"},
        {-1e-7, "-1e-07"},
        {1.5e-7, "1.5e-07"},
        {1.5e-300, "1.5e-300"},
        {5e-324, "5e-324"},
        {-5e-324, "-5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {inf, "inf"},
        {-inf, "-inf"},
        {nan, "nan"},
        {-nan, "-nan"},
    };
    for (const auto &c : cases) {
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, c.value);
        const std::string got(buf, r.ptr);
        check(r.ec == std::errc() && got == c.text, std::string("to_chars gives ") + got + ", not " + c.text);
        check(zhost::number_text(c.value) == c.text, "number_text gives " + zhost::number_text(c.value));
    }
    // Too little room: value_too_large, and the end of the buffer.
    char small[3];
    const auto r = std::to_chars(small, small + sizeof small, 0.125);
    check(r.ec == std::errc::value_too_large && r.ptr == small + sizeof small, "to_chars into 3 bytes of 0.125");
    // A float atom always shows that it is one.
    check(zhost::to_text(zhost::atom_float(2.0)) == "2.",
          "to_text of the float 2 is " + zhost::to_text(zhost::atom_float(2.0)));
    check(zhost::to_text(zhost::atom_float(0.25)) == "0.25", "to_text of the float 0.25");
}

// Reading: how much of the text is a number, and what it is.
void parsing() {
    const double unchanged = 42.0;
    const struct {
        const char *text;
        std::errc ec;
        size_t used;
        double value;
    } cases[] = {
        {"1.5", std::errc(), 3, 1.5},
        {"-.5e-1", std::errc(), 6, -0.05},
        {".5", std::errc(), 2, 0.5},
        {"5.", std::errc(), 2, 5.0},
        {"00012", std::errc(), 5, 12.0},
        {"1.5e3x", std::errc(), 5, 1500.0},
        {"1e", std::errc(), 1, 1.0},
        {"1e+", std::errc(), 1, 1.0},
        {"0x10", std::errc(), 1, 0.0},
        {"4.9e-324", std::errc(), 8, 5e-324},
        {"2.4703282292062328e-324", std::errc(), 23, 5e-324},
        {"1.7976931348623157e308", std::errc(), 22, 1.7976931348623157e308},
        {"0.1", std::errc(), 3, 0.1},
        {"27.009999999999998", std::errc(), 18, 27.009999999999998},
        // Correctly rounded, however many digits: the exact value of 0.1,
        // 2^53 + 1 halfway between two doubles (to the even one), and just above it.
        {"0.1000000000000000055511151231257827021181583404541015625", std::errc(), 57, 0.1},
        {"9007199254740993", std::errc(), 16, 9007199254740992.0},
        {"9007199254740993.0000000000000000000001", std::errc(), 39, 9007199254740994.0},
        {"1E5", std::errc(), 3, 1e5},
        {"1e+5", std::errc(), 4, 1e5},
        {"-0", std::errc(), 2, -0.0},
        {"0e999", std::errc(), 5, 0.0},
        {"000.000e-5000", std::errc(), 13, 0.0},
        {"inf", std::errc(), 3, inf},
        {"INF", std::errc(), 3, inf},
        {"-Infinity", std::errc(), 9, -inf},
        {"infin", std::errc(), 3, inf},
        {"1e400", std::errc::result_out_of_range, 5, unchanged},
        {"-1e400", std::errc::result_out_of_range, 6, unchanged},
        {"1.7976931348623159e308", std::errc::result_out_of_range, 22, unchanged},
        {"1e-400", std::errc::result_out_of_range, 6, unchanged},
        {"2.4703282292062327e-324", std::errc::result_out_of_range, 23, unchanged},
        {"+1", std::errc::invalid_argument, 0, unchanged},
        {" 1", std::errc::invalid_argument, 0, unchanged},
        {"e5", std::errc::invalid_argument, 0, unchanged},
        {"-", std::errc::invalid_argument, 0, unchanged},
        {".", std::errc::invalid_argument, 0, unchanged},
        {"", std::errc::invalid_argument, 0, unchanged},
    };
    for (const auto &c : cases) {
        double v = unchanged;
        const size_t n = std::strlen(c.text);
        const auto r = std::from_chars(c.text, c.text + n, v);
        const bool same = v == c.value || (std::isnan(v) && std::isnan(c.value));
        char got[96];
        std::snprintf(got, sizeof got, "error %d after %zu bytes, %.17g", static_cast<int>(r.ec),
                      static_cast<size_t>(r.ptr - c.text), v);
        check(r.ec == c.ec && static_cast<size_t>(r.ptr - c.text) == c.used && same,
              std::string("from_chars \"") + c.text + "\": " + got);
    }
    // A NaN, with the characters in parentheses when they close.
    const struct {
        const char *text;
        size_t used;
    } nans[] = {{"nan", 3},      {"-nan", 4},      {"NaN", 3},    {"nan(123)", 8},
                {"nan(abc)", 8}, {"nan(a_1)x", 8}, {"nan(ab", 3}, {"nan(a-b)", 3}};
    for (const auto &c : nans) {
        double v = 0;
        const auto r = std::from_chars(c.text, c.text + std::strlen(c.text), v);
        check(r.ec == std::errc() && static_cast<size_t>(r.ptr - c.text) == c.used && std::isnan(v) &&
                  std::signbit(v) == (c.text[0] == '-'),
              std::string("from_chars \"") + c.text + "\"");
    }
}

// The host's own readers of numbers: a drawing record and saved state.
void readers() {
    const auto d = zhost::drawing_from_text("size 78 48\nsource 0.95 0.62 0.1 1\nline_width 1.5\nstroke\n");
    check(d.ok(), "drawing_from_text: " + d.status.reason);
    if (d.ok()) {
        check(d->width == 78 && d->height == 48, "the drawing's size");
        check(d->ops.size() == 8 && d->ops[1] == 0.95 && d->ops[2] == 0.62 && d->ops[6] == 1.5,
              "the drawing's operands");
        check(zhost::drawing_to_text(*d) == "size 78 48\nsource 0.95 0.62 0.1 1\nline_width 1.5\nstroke\n",
              "the drawing written back: " + zhost::drawing_to_text(*d));
    }
    check(!zhost::drawing_from_text("size 78 1e400\n").ok(), "a size beyond a double is refused");
    std::string error;
    const auto saved = zhost::saved_state_from_json(R"({"color":[1.0,0.62,0.1,1.0],"int":3,"x":-2.5e-3})", &error);
    check(saved.has_value(), "saved_state_from_json: " + error);
    if (saved) {
        const auto *color = saved->get("color");
        check(color && color->size() == 4 && (*color)[1].f == 0.62, "the colour read from JSON");
        check(zhost::dict_to_json(*saved) == R"({"color":[1.0,0.62,0.1,1.0],"int":3,"x":-0.0025})",
              "the saved state written back: " + zhost::dict_to_json(*saved));
    }
}

} // namespace

int main() {
    formatting();
    parsing();
    readers();
    std::printf("numbers: %s\n", failures ? "FAILED" : "all agree");
    return failures ? 1 : 0;
}
