// host_test.h: what the host's own tests share: a fresh host with the
// fixture module loaded, and a check that no violation was left unread.
#ifndef ZHOST_TESTS_HOST_TEST_H
#define ZHOST_TESTS_HOST_TEST_H

#include "zelvo_host.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#ifndef HOST_FIXTURE_MODULE
#  error "HOST_FIXTURE_MODULE must name the fixture module"
#endif

namespace zhost {
// Values in failure messages as their text.
inline void PrintTo(const Value &v, std::ostream *os) { *os << to_text(v); }
} // namespace zhost

namespace htest {

inline std::string lines(const std::vector<std::string> &v) {
    std::string s;
    for (const std::string &l : v) s += "  " + l + "\n";
    return s;
}

// True when some line of v contains every one of parts.
inline bool has_line(const std::vector<std::string> &v, std::initializer_list<std::string> parts) {
    for (const std::string &l : v) {
        bool all = true;
        for (const std::string &p : parts) all = all && l.find(p) != std::string::npos;
        if (all) return true;
    }
    return false;
}

inline t_atom long_atom(int64_t v) {
    t_atom a{};
    a.type = ZELVO_TYPE_LONG;
    a.w.l = v;
    return a;
}

inline t_atom float_atom(double v) {
    t_atom a{};
    a.type = ZELVO_TYPE_FLOAT;
    a.w.f = v;
    return a;
}

inline int64_t long_attr(void *box, const std::string &name) {
    const auto v = zhost::attr_get(box, name);
    if (!v || v->size() != 1 || (*v)[0].kind != zhost::Value::Kind::Long) {
        ADD_FAILURE() << "attribute " << name << " is not one integer";
        return -999;
    }
    return (*v)[0].l;
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        zhost::reset();
        zhost::trace_enable(false);
        const zhost::LoadResult r = zhost::load_module(HOST_FIXTURE_MODULE);
        ASSERT_TRUE(r.ok) << r.error;
        zhost::counters_clear();
    }
    void TearDown() override {
        EXPECT_TRUE(zhost::violations().empty()) << "unexpected violations:\n" << lines(zhost::violations());
        zhost::reset();
        zhost::trace_enable(false);
    }
    // The violations so far, which are then forgotten.
    static std::vector<std::string> take_violations() {
        std::vector<std::string> v = zhost::violations();
        zhost::violations_clear();
        return v;
    }
};

} // namespace htest

#endif
