// checking.cpp: the host of the checks, seeded choices and value texts. See
// checking.h.

#include "checking.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace zcheck {

using zhost::Value;

// ===========================================================================
// Choices

uint64_t Source::below(uint64_t n) {
    // A range of one value draws nothing from the source, and 0 never reaches the modulo below.
    if (n <= 1) return 0;
    // Takes the fewest bytes that cover n, so a finite input lasts longer: 256 needs one byte, 257
    // needs two. The modulo favours low results when n does not divide the range: with n = 200, 0
    // to 55 come from two byte values each.
    const int bytes = n <= 0x100 ? 1 : n <= 0x10000 ? 2 : n <= 0x100000000ull ? 4 : 8;
    return take(bytes) % n;
}

int64_t Source::any_long() {
    static const int64_t edges[] = {
        0,
        1,
        -1,
        2,
        3,
        4,
        5,
        7,
        8,
        63,
        64,
        65,
        100,
        -5,
        INT32_MAX,
        INT32_MIN,
        int64_t{INT32_MAX} + 1,
        int64_t{INT32_MIN} - 1,
        int64_t{UINT32_MAX},
        int64_t{1} << 32,
        (int64_t{1} << 32) + 1,
        INT64_MAX,
        INT64_MIN,
    };
    // The two extra outcomes lie past the table: with 23 edges, k = 23 gives a small number from
    // -128 to 127 and k = 24 gives eight raw bytes.
    const uint64_t k = below(sizeof edges / sizeof edges[0] + 2);
    if (k < sizeof edges / sizeof edges[0]) return edges[k];
    return k == sizeof edges / sizeof edges[0] ? int64_t(take(1)) - 128 : static_cast<int64_t>(take(8));
}

double Source::any_double() {
    const double inf = std::numeric_limits<double>::infinity();
    static const double edges[] = {
        0.0,
        -0.0,
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(),
        inf,
        -inf,
        0.5,
        -0.5,
        1.99,
        -1.5,
        2.9,
        1.0,
        63.0,
        64.0,
        1e300,
        -1e300,
        2147483647.5,
        2147483648.0,
        -2147483649.0,
        9.3e18,
        -9.3e18,
        std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::max(),
        std::numeric_limits<double>::lowest(),
    };
    const uint64_t k = below(sizeof edges / sizeof edges[0] + 2);
    if (k < sizeof edges / sizeof edges[0]) return edges[k];
    // One byte in quarter steps: 0 gives -32.0 and 255 gives 31.75.
    if (k == sizeof edges / sizeof edges[0]) return double(int64_t(take(1)) - 128) / 4.0;
    // Raw bits reach NaN payloads and subnormals that converting a number would not give.
    const uint64_t bits = take(8);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

Value Source::any_value() {
    static const char *const symbols[] = {"", "int", "outputs", "bang", "x", "#B", "dynlet_end"};
    switch (below(3)) {
    case 0: return zhost::atom_long(any_long());
    case 1: return zhost::atom_float(any_double());
    default: return zhost::atom_sym(symbols[below(sizeof symbols / sizeof symbols[0])]);
    }
}

std::vector<Value> Source::any_values(int max_count) {
    // The length is 0 to max_count inclusive. max_count must not be negative: the cast would turn
    // -2 into a huge count.
    std::vector<Value> out(below(uint64_t(max_count) + 1));
    for (auto &v : out) v = any_value();
    return out;
}

t_pt Source::any_point(double w, double h) {
    auto coord = [&](double extent) {
        switch (below(4)) {
        // Thousandths of the extent, with both edges included: 0 gives 0 and 1000 gives the extent
        // itself.
        case 0: return extent * double(below(1001)) / 1000.0; // inside
        case 1: return coin() ? -1.0 - double(below(100)) : extent + 1.0 + double(below(100));
        default: return any_double();
        }
    };
    // Braces evaluate left to right, so x draws its choices before y. Function arguments would
    // leave that order to the compiler, and a seed would no longer replay the same point.
    return t_pt{coord(w), coord(h)};
}

t_rect Source::any_rect() {
    auto size = [&] {
        static const double sizes[] = {39, 32, 0, 1, 10, 10000, 100, 60, 50, 33.3, 0.5, 1e-300, 1e9, -1};
        const uint64_t k = below(sizeof sizes / sizeof sizes[0] + 2);
        if (k < sizeof sizes / sizeof sizes[0]) return sizes[k];
        return k == sizeof sizes / sizeof sizes[0] ? double(take(2) % 2000) : any_double();
    };
    const double x = coin() ? 0.0 : any_double(), y = coin() ? 0.0 : any_double();
    return t_rect{x, y, size(), size()};
}

uint64_t SeededSource::take(int bytes) {
    // The state moves one step per call, whatever the width, so changing how many takes a check
    // makes shifts all its later choices.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // Eight bytes return whole because shifting a 64-bit one by 64 is undefined.
    return bytes >= 8 ? z : z & ((uint64_t{1} << (8 * bytes)) - 1);
}

uint64_t ByteSource::take(int bytes) {
    uint64_t v = 0;
    // A short input leaves the missing high bytes 0: take(4) with 0x34 0x12 left gives 0x1234.
    for (int i = 0; i < bytes && n_ > 0; ++i, --n_) v |= uint64_t(*p_++) << (8 * i);
    return v;
}

uint64_t hash_text(const std::string &s) {
    uint64_t h = 0xCBF29CE484222325ull; // FNV-1a
    // The unsigned char keeps bytes above 127 from being sign-extended, so the hash does not
    // depend on the platform's char.
    for (unsigned char c : s) h = (h ^ c) * 0x100000001B3ull;
    return h;
}

// ===========================================================================
// Values

bool same(const std::vector<Value> &a, const std::vector<Value> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind) return false;
        // Floats match by bits or by value: the bits let a NaN equal itself, the value lets -0
        // equal +0. NaNs with different payloads still differ.
        if (a[i].kind == Value::Kind::Float ? std::memcmp(&a[i].f, &b[i].f, sizeof(double)) != 0 && a[i].f != b[i].f
                                            : !(a[i] == b[i]))
            return false;
    }
    return true;
}

bool same(const zhost::Dict &a, const zhost::Dict &b) {
    if (a.entries.size() != b.entries.size()) return false;
    // Entries are compared by position, so the same keys in another order are not equal.
    for (size_t i = 0; i < a.entries.size(); ++i)
        if (a.entries[i].first != b.entries[i].first || !same(a.entries[i].second, b.entries[i].second)) return false;
    return true;
}

bool json_safe(const zhost::Dict &d) {
    for (auto &e : d.entries)
        for (auto &v : e.second)
            if (v.kind == Value::Kind::Float && !std::isfinite(v.f)) return false;
    return true;
}

std::string show(double v) { return zhost::number_text(v); }

std::string show(const std::vector<Value> &values) {
    std::string s = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) s += ", ";
        const Value &v = values[i];
        s += v.kind == Value::Kind::Long    ? std::to_string(v.l)
             : v.kind == Value::Kind::Float ? show(v.f)
                                            : "\"" + v.s + "\"";
    }
    return s + "]";
}

// ===========================================================================
// The host

namespace {
std::unique_ptr<zhost::Host> g_host;
std::string g_loaded; // the module g_host has loaded
} // namespace

// Needs a host made by fresh_host or clean_host; after end_host there is none to refer to.
zhost::Host &host() { return *g_host; }

zhost::Status fresh_host(const std::string &module) {
    g_host.reset(); // one host at a time
    g_loaded.clear();
    g_host = std::make_unique<zhost::Host>();
    zhost::Status loaded = g_host->load_module(module);
    // Stays empty after a failed load, so that clean_host tries the module again instead of
    // reusing this host.
    if (loaded) g_loaded = module;
    return loaded;
}

zhost::Status end_host() {
    if (!g_host) return {};
    // Turns off any allocation failure still armed, so that it cannot strike during the teardown.
    host().fail_allocations(0);
    const zhost::Status cleared = g_host->clear_patch().status;
    g_host.reset();
    g_loaded.clear();
    return cleared;
}

zhost::Status clean_host(const std::string &module) {
    if (!g_host || g_loaded != module) return fresh_host(module);
    return g_host->clear_patch().status;
}

std::vector<std::string> take_violations() {
    std::vector<std::string> out;
    for (auto &v : host().violations()) out.push_back("contract violation: " + v);
    // Cleared after copying, so the next call reports just what was raised since.
    host().violations_clear();
    return out;
}

} // namespace zcheck
