// checking.h: what every check of a module runs on, for the validator's
// checks and for a suite's own (a profile, a fuzzer): the one host of the
// checks, the seeded choices that replay exactly, and the comparisons and
// texts of values that failure messages use. It knows no class.

#ifndef ZELVO_VALIDATE_CHECKING_H
#define ZELVO_VALIDATE_CHECKING_H

#include "zelvo_host.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zcheck {

// ---------------------------------------------------------------------------
// The host the checks run on

// The one live host of the checks.
zhost::Host &host();
// A new host with the module loaded; fails when it does not load.
zhost::Status fresh_host(const std::string &module);
// A host with the module loaded and a clean patch. The first call (or one
// for another module) makes it; later ones clear the patch and keep the
// module loaded, so that a fuzzer does not load it for every input. Fails
// (Code::unclean) when the previous patch left violations or memory behind.
zhost::Status clean_host(const std::string &module);
// Clears the patch and destroys the host; fails as clear_patch does.
zhost::Status end_host();

// ---------------------------------------------------------------------------
// Choices

// Where the choices come from. Every random decision goes through here, so
// that a seed (or an input) replays exactly.
class Source {
public:
    virtual ~Source() = default;
    // The next `bytes` (1 to 8) bytes of choice, little-endian.
    virtual uint64_t take(int bytes) = 0;
    // True once a finite source has nothing left (later takes give 0).
    virtual bool exhausted() const { return false; }

    uint64_t below(uint64_t n); // 0 .. n - 1 (n > 0)
    bool coin() { return take(1) & 1; }
    int64_t any_long();  // the boundaries most of the time, else any bits
    double any_double(); // NaN, infinities, signed zeros, boundaries, any bits
    int32_t any_int32() { return static_cast<int32_t>(any_long()); }
    zhost::Value any_value(); // an atom of any kind
    std::vector<zhost::Value> any_values(int max_count);
    t_pt any_point(double w, double h);
    t_rect any_rect();
};

// splitmix64: small, fast and the same on every platform and compiler.
class SeededSource final : public Source {
public:
    explicit SeededSource(uint64_t seed) : state_(seed) {}
    uint64_t take(int bytes) override;

private:
    uint64_t state_;
};

// Reads the fuzzer's input; zeros once it runs out.
class ByteSource final : public Source {
public:
    ByteSource(const uint8_t *data, size_t size) : p_(data), n_(size) {}
    uint64_t take(int bytes) override;
    bool exhausted() const override { return n_ == 0; }

private:
    const uint8_t *p_;
    size_t n_;
};

// A stable 64-bit hash of a text, to give each check its own stream.
uint64_t hash_text(const std::string &s);

// Host contract violations, as problems; clears them.
std::vector<std::string> take_violations();

// Equality that holds a NaN equal to itself (bit for bit), as saved state
// must come back.
bool same(const std::vector<zhost::Value> &a, const std::vector<zhost::Value> &b);
bool same(const zhost::Dict &a, const zhost::Dict &b);

// JSON has no NaN or infinities: a saved state holding them cannot come
// back from its JSON text, so it is compared as a dictionary only.
bool json_safe(const zhost::Dict &d);

// Text of a value list for messages: [1, 2.5, "sym"].
std::string show(const std::vector<zhost::Value> &values);
std::string show(double v);

} // namespace zcheck

#endif
